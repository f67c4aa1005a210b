#ifndef BASICFIELDS_H
#define BASICFIELDS_H

#include <tag.h>

// The basic fields of a song's tags (title, artist, album, year, track, genre, comment) with
// the names each reader and writer knows them by: the one list that the tag value, the
// container reader and the converter's command line map from.
namespace basicfields {

struct BasicField
{
    const char* key; // the tag value's key: "title", "year", ...
    // FFmpeg's names of the field, first found first, null-ended: a demuxer hands an AIFF's
    // or a WMA's author on as its artist, a RIFF file's product as its album.
    const char* ffmpegNames[3];
    // The ASF attribute under which ffmpeg's WMA muxer keeps a copy of it; null: none.
    const char* asfCopy;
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

// The years every tag kind holds as typed are 1 to this; an ID3v1, ID3v2 or RIFF INFO tag
// holds no more (ID3v2.3 keeps it in four characters).
constexpr unsigned int largestFourDigitYear = 9999;

// FFmpeg's names of a rating: the one a demuxer gives a Xiph, Matroska or ASF rating, and the
// attribute of a WMA file, which the demuxers hand on under its own name.
extern const char* const ratingNames[2];

// Lets "for (const BasicField& field : basicfields::all)" walk the list.
struct All
{
    const BasicField* begin() const { return basicfields::begin(); }
    const BasicField* end() const { return basicfields::end(); }
};
constexpr All all{};
} // namespace basicfields

#endif // BASICFIELDS_H
