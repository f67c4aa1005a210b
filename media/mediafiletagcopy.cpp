// The copying of tags: a value's own copy of a file's tag, and the copy of one tag into another,
// of the same kind or across kinds, the edits that cleared a field included.

#include "mediafiletags.h"

#include "asftags.h"
#include "basicfields.h"
#include "id3v2tags.h"
#include "mediatagunion.h"
#include "mp4tags.h"
#include "xiphtags.h"

#include <apetag.h>
#include <asftag.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <QSet>

namespace {

using basicfields::BasicField;

// The keys carried from one tag into another of a different kind, besides the basic fields.
const char mft_tagAdditional[][20] = {"rating", ""};

// Whether a tag holds a field: a number of it, or a text.
bool holdsField(const BasicField& field, TagLib::Tag* t)
{
    return field.isNumber() ? basicfields::heldNumber(t, field.number) > 0
                            : !basicfields::heldValues(t, field).isEmpty();
}

// The basic fields that from holds replace those of to, every value as it came, in the form
// of to's kind; an empty one of from clears to's only for a key in clearKeys.
void copyBasicFields(TagLib::Tag* from, TagLib::Tag* to, const QSet<QString>& clearKeys)
{
    for (const BasicField& field : basicfields::all)
        if (holdsField(field, from))
            basicfields::setHeldValues(to, field, basicfields::heldValues(from, field));
        else if (clearKeys.contains(field.key))
            basicfields::setHeldValues(to, field, TagLib::StringList());
}

// Empties the given basic fields of a tag.
void clearFields(TagLib::Tag* to, const QSet<QString>& keys)
{
    for (const BasicField& field : basicfields::all)
        if (keys.contains(field.key))
            basicfields::setHeldValues(to, field, TagLib::StringList());
}

// Fills the empty basic fields of to from another tag of the file, with its values as read.
void completeFrom(TagLib::Tag* other, TagLib::Tag* to)
{
    if (!other || !to)
        return;
    for (const BasicField& field : basicfields::all)
        if (!holdsField(field, to) && holdsField(field, other))
            basicfields::setHeldValues(to, field, basicfields::heldValues(other, field));
}

} // namespace

TagLib::Tag* MediaFileTags::copyTag(TagLib::File* file)
{
    if (!file)
        return nullptr;
    // The held tag of an MP3 is its ID3v2 tag, completed by ID3v1 and then APE values.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        auto* copy = new TagLib::ID3v2::Tag();
        id3v2tags::duplicate(mpeg->ID3v2Tag(), copy);
        id3v2tags::foldConverterComment(copy);
        completeFrom(mpeg->ID3v1Tag(), copy);
        completeFrom(mpeg->APETag(), copy);
        return copy;
    }
    // TagLib shows only a WAV file's ID3v2 tag, while ffmpeg writes WAV tags as RIFF INFO.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        auto* copy = new TagLib::ID3v2::Tag();
        id3v2tags::duplicate(wav->ID3v2Tag(), copy);
        id3v2tags::foldConverterComment(copy);
        completeFrom(wav->InfoTag(), copy);
        return copy;
    }
    const QVector<TagLib::Tag*> subTags = MediaTagUnion::fileSubTags(file);
    if (subTags.isEmpty()) {
        TagLib::Tag* copy = copyTag(file->tag());
        if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(copy))
            id3v2tags::foldConverterComment(id3v2);
        return copy;
    }
    TagLib::Tag* copies[MediaTagUnion::MaxTags] = {};
    bool bAny = false;
    for (int indx = 0; indx < subTags.size() && indx < MediaTagUnion::MaxTags; ++indx) {
        copies[indx] = copyTag(subTags[indx]);
        bAny = bAny || copies[indx];
    }
    if (!bAny)
        return nullptr;
    return new MediaTagUnion(copies[0], copies[1], copies[2]);
}

TagLib::Tag* MediaFileTags::copyTag(TagLib::Tag* t)
{
    if (!t)
        return nullptr;
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t)) {
        auto* copy = new TagLib::ID3v2::Tag();
        id3v2tags::duplicate(id3v2, copy);
        return copy;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t)) {
        auto* copy = new TagLib::MP4::Tag();
        mp4tags::duplicate(mp4, copy);
        return copy;
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t)) {
        auto* copy = new TagLib::ASF::Tag();
        asftags::duplicate(asf, copy);
        return copy;
    }
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t)) {
        auto* copy = new TagLib::Ogg::XiphComment();
        xiphtags::duplicate(xiph, copy);
        return copy;
    }
    if (auto* ape = dynamic_cast<TagLib::APE::Tag*>(t)) {
        auto* copy = new TagLib::APE::Tag();
        const TagLib::APE::ItemListMap& items = ape->itemListMap();
        for (auto it = items.begin(); it != items.end(); ++it)
            copy->setItem(it->first, it->second);
        return copy;
    }
    if (dynamic_cast<TagLib::ID3v1::Tag*>(t)) {
        auto* copy = new TagLib::ID3v1::Tag();
        TagLib::Tag::duplicate(t, copy, true);
        return copy;
    }
    if (auto* all = dynamic_cast<MediaTagUnion*>(t))
        return new MediaTagUnion(copyTag(all->tag(0)), copyTag(all->tag(1)), copyTag(all->tag(2)));
    return nullptr;
}

void MediaFileTags::clearEditedFields(TagLib::Tag* from, TagLib::Tag* to) const
{
    QSet<QString> cleared;
    for (const BasicField& field : basicfields::all)
        if (editedKeys.contains(field.key) && getStringTag(field.key, from).isEmpty())
            cleared.insert(field.key);
    clearFields(to, cleared);
    for (int indx = 0; mft_tagAdditional[indx][0] != '\0'; ++indx) {
        const QString key = mft_tagAdditional[indx];
        if (editedKeys.contains(key) && getStringTag(key, from).isEmpty())
            setKindValue(key, QString(), to);
    }
}

void MediaFileTags::copyTag(TagLib::Tag* from, TagLib::Tag* to) const
{
    if (!from || !to)
        return;
    if (auto* all = dynamic_cast<MediaTagUnion*>(to)) {
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx)
            if (all->tag(indx))
                copyTag(from, all->tag(indx));
        return;
    }
    const int kind = tagsType(from);
    if (kind == tagsType(to) && kind != TagsUnion && kind != TagsNone) {
        switch (kind) {
        case TagsID3v2:
            id3v2tags::duplicate(static_cast<TagLib::ID3v2::Tag*>(from),
                                 static_cast<TagLib::ID3v2::Tag*>(to));
            break;
        case TagsMP4:
            mp4tags::duplicate(static_cast<TagLib::MP4::Tag*>(from),
                               static_cast<TagLib::MP4::Tag*>(to));
            break;
        case TagsASF:
            asftags::duplicate(static_cast<TagLib::ASF::Tag*>(from),
                               static_cast<TagLib::ASF::Tag*>(to));
            break;
        case TagsXiph:
            xiphtags::duplicate(static_cast<TagLib::Ogg::XiphComment*>(from),
                                static_cast<TagLib::Ogg::XiphComment*>(to));
            break;
        default:
            copyBasicFields(from, to, QSet<QString>());
            break;
        }
        clearEditedFields(from, to);
    } else {
        copyBasicFields(from, to, editedKeys);
        for (int indx = 0; mft_tagAdditional[indx][0] != '\0'; ++indx) {
            const QString key = mft_tagAdditional[indx];
            const QString value = key == "rating" ? ratingOf(from) : getStringTag(key, from);
            if (!value.isEmpty())
                setKindValue(key, value, to);
            else if (editedKeys.contains(key))
                setKindValue(key, QString(), to);
        }
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(to)) {
        for (const BasicField& field : basicfields::all)
            if (field.asfCopy
                && (editedKeys.contains(field.key) || !getStringTag(field.key, from).isEmpty()))
                asf->removeItem(field.asfCopy);
        asftags::dropEmptyFields(asf);
    }
}
