/*
 * Presents up to three tags as one TagLib tag. The getters go through firstText() or
 * firstNumber(), which walk the tags in order and stop at the first that holds a value; the
 * setters go through setAllText() or setAllNumber(), which write to each tag present. The order
 * given to the constructor therefore decides which tag wins on reading. fileSubTags() stands
 * apart: it lists a file's tags by the file's class.
 */
#include "mediatagunion.h"

#include "basicfields.h"

#include <apefile.h>
#include <apetag.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mpcfile.h>
#include <mpegfile.h>
#include <trueaudiofile.h>
#include <wavfile.h>
#include <wavpackfile.h>
#include <xiphcomment.h>

namespace {

// With two tags given the list still has three entries, the last one null, so the entries match
// the three places of a union.
QVector<TagLib::Tag*> tagList(TagLib::Tag* first, TagLib::Tag* second, TagLib::Tag* third = nullptr)
{
    return {first, second, third};
}

} // namespace

MediaTagUnion::MediaTagUnion(TagLib::Tag* first, TagLib::Tag* second, TagLib::Tag* third,
                             bool bOwnsTags)
    : tags{first, second, third}
    , bOwns(bOwnsTags)
{
}

MediaTagUnion::~MediaTagUnion()
{
    // Tags got from a TagLib file belong to that file, so a union over them must be built with
    // bOwnsTags false. Deleting a null entry does nothing.
    if (bOwns)
        for (TagLib::Tag* t : tags)
            delete t;
}

TagLib::Tag* MediaTagUnion::tag(int indx) const
{
    return indx >= 0 && indx < MaxTags ? tags[indx] : nullptr;
}

QVector<TagLib::Tag*> MediaTagUnion::fileSubTags(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return tagList(mpeg->ID3v2Tag(), mpeg->APETag(), mpeg->ID3v1Tag());
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return tagList(flac->xiphComment(), flac->ID3v2Tag(), flac->ID3v1Tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return tagList(wav->ID3v2Tag(), wav->InfoTag());
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file))
        return tagList(mpc->APETag(), mpc->ID3v1Tag());
    if (auto* wavPack = dynamic_cast<TagLib::WavPack::File*>(file))
        return tagList(wavPack->APETag(), wavPack->ID3v1Tag());
    if (auto* trueAudio = dynamic_cast<TagLib::TrueAudio::File*>(file))
        return tagList(trueAudio->ID3v2Tag(), trueAudio->ID3v1Tag());
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file))
        return tagList(ape->APETag(), ape->ID3v1Tag());
    return {};
}

// The getter comes as a member pointer and is called virtually, so each tag kind answers with its
// own override. An empty text counts as missing: an empty ID3v2 title beside an ID3v1 title "Song"
// gives "Song".
TagLib::String MediaTagUnion::firstText(TagLib::String (TagLib::Tag::*field)() const) const
{
    for (TagLib::Tag* t : tags) {
        if (!t)
            continue;
        const TagLib::String text = (t->*field)();
        if (!text.isEmpty())
            return text;
    }
    return TagLib::String();
}

// Zero stands for no number, so a tag holding 0 is passed over, and 0 comes back when no tag has
// one.
unsigned int MediaTagUnion::firstNumber(unsigned int (TagLib::Tag::*field)() const) const
{
    for (TagLib::Tag* t : tags) {
        if (!t)
            continue;
        const unsigned int n = basicfields::heldNumber(t, field);
        if (n != 0)
            return n;
    }
    return 0;
}

TagLib::String MediaTagUnion::title() const
{
    return firstText(&TagLib::Tag::title);
}
TagLib::String MediaTagUnion::artist() const
{
    return firstText(&TagLib::Tag::artist);
}
TagLib::String MediaTagUnion::album() const
{
    return firstText(&TagLib::Tag::album);
}
TagLib::String MediaTagUnion::comment() const
{
    return firstText(&TagLib::Tag::comment);
}
TagLib::String MediaTagUnion::genre() const
{
    return firstText(&TagLib::Tag::genre);
}
unsigned int MediaTagUnion::year() const
{
    return firstNumber(&TagLib::Tag::year);
}
unsigned int MediaTagUnion::track() const
{
    return firstNumber(&TagLib::Tag::track);
}

// Writes to all tags present, as a tag left out would keep its old value, and firstText() would
// show it once the tags before it were cleared.
void MediaTagUnion::setAllText(void (TagLib::Tag::*field)(const TagLib::String&),
                               const TagLib::String& s)
{
    for (TagLib::Tag* t : tags)
        if (t)
            (t->*field)(s);
}

void MediaTagUnion::setAllNumber(void (TagLib::Tag::*field)(unsigned int), unsigned int n)
{
    for (TagLib::Tag* t : tags)
        if (t)
            (t->*field)(n);
}

void MediaTagUnion::setTitle(const TagLib::String& s)
{
    setAllText(&TagLib::Tag::setTitle, s);
}
void MediaTagUnion::setArtist(const TagLib::String& s)
{
    setAllText(&TagLib::Tag::setArtist, s);
}
void MediaTagUnion::setAlbum(const TagLib::String& s)
{
    setAllText(&TagLib::Tag::setAlbum, s);
}
void MediaTagUnion::setComment(const TagLib::String& s)
{
    setAllText(&TagLib::Tag::setComment, s);
}
void MediaTagUnion::setGenre(const TagLib::String& s)
{
    setAllText(&TagLib::Tag::setGenre, s);
}
void MediaTagUnion::setYear(unsigned int i)
{
    setAllNumber(&TagLib::Tag::setYear, i);
}
void MediaTagUnion::setTrack(unsigned int i)
{
    setAllNumber(&TagLib::Tag::setTrack, i);
}

bool MediaTagUnion::isEmpty() const
{
    for (TagLib::Tag* t : tags)
        if (t && !t->isEmpty())
            return false;
    return true;
}
