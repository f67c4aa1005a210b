#ifndef BASICFIELDS_H
#define BASICFIELDS_H

#include <tag.h>
#include <tstringlist.h>

// The basic fields of a song's tags (title, artist, album, year, track, genre, comment) with
// the names each reader and writer knows them by: the one list that the tag value, the
// container reader and the converter's command line map from.
namespace basicfields {

// A field's name in each kind of tag: an ID3v2 frame, a Xiph field, an MP4 item, an ASF
// attribute (null: a field of the content description), an APE item, a RIFF INFO chunk.
struct KindNames
{
    const char* id3v2;
    const char* xiph;
    const char* mp4;
    const char* asf;
    const char* ape;
    const char* info;
};

struct BasicField
{
    const char* key; // the tag value's key: "title", "year", ...
    // FFmpeg's names of the field, first found first, null-ended: a demuxer hands an AIFF's
    // or a WMA's author on as its artist, a RIFF file's product as its album.
    const char* ffmpegNames[3];
    // The ASF attribute under which ffmpeg's WMA muxer keeps a copy of it; null: none.
    const char* asfCopy;
    KindNames kinds;
    // The field in TagLib's common tag: a text, or (year, track) a number, 0 for none.
    TagLib::String (TagLib::Tag::*text)() const;
    void (TagLib::Tag::*setText)(const TagLib::String&);
    unsigned int (TagLib::Tag::*number)() const;
    void (TagLib::Tag::*setNumber)(unsigned int);

    bool isNumber() const { return number != nullptr; }
};

constexpr int fieldCount = 7;

// The seven fields, in the order the tag value lists them.
const BasicField* begin();
const BasicField* end();

// The number a tag holds for a number field (&TagLib::Tag::year or &TagLib::Tag::track), read
// from the field's own text where the tag keeps one: 0 for none, and for a number larger
// than 2147483647, which TagLib would wrap. A year is whole, where TagLib reads an ID3v2 or
// RIFF INFO year by its first four characters.
unsigned int heldNumber(TagLib::Tag* tag, unsigned int (TagLib::Tag::*number)() const);

// The number a text starts with (spaces before it skipped): 0 for none, and for a number
// larger than 2147483647.
unsigned int numberOfText(const TagLib::String& text);

// The values a tag holds of a field, each as the tag holds its text: all of them where the
// kind keeps several (ID3v2, Xiph, MP4, APE, an ASF attribute), a date whole ("2004-05-03"),
// a track as written with the total the tag holds for it ("03/12"), a genre an ID3v2 tag
// holds by its number by its name, the comment of no description. Empty for none.
TagLib::StringList heldValues(TagLib::Tag* tag, const BasicField& field);

// The total a tag holds for its track ("12" of "03/12", a Vorbis comment's TRACKTOTAL, an
// MP4 file's second number), 0 for none.
unsigned int heldTotal(TagLib::Tag* tag);

// Sets a field of a tag to these values, in the tag's own form (none: the field goes). Where
// the kind holds one value of a field (an ASF content description, RIFF INFO, ID3v1) it takes
// the first; an ASF tag holds no track total. A number field takes texts that start with a
// number. Into a tag union they go into each of its tags.
void setHeldValues(TagLib::Tag* tag, const BasicField& field, const TagLib::StringList& values);

// The years every tag kind holds as typed are 1 to this; an ID3v1, ID3v2 or RIFF INFO tag
// holds no more (ID3v2.3 keeps it in four characters).
constexpr unsigned int largestFourDigitYear = 9999;

// FFmpeg's names of a rating: the one a demuxer gives a Xiph, Matroska or ASF rating, and the
// attribute of a WMA file, which the demuxers hand on under its own name.
extern const char* const ratingNames[2];
// FFmpeg's names of a track's total, which a demuxer hands on beside the track (a Vorbis
// comment's).
extern const char* const trackTotalNames[2];

// Lets "for (const BasicField& field : basicfields::all)" walk the list.
struct All
{
    const BasicField* begin() const { return basicfields::begin(); }
    const BasicField* end() const { return basicfields::end(); }
};
constexpr All all{};
} // namespace basicfields

#endif // BASICFIELDS_H
