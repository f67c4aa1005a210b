#ifndef OUTPUTKINDS_H
#define OUTPUTKINDS_H

#include <QString>
#include <QStringList>

// The kinds of output the built-in profiles make, with the names a profile gives each (its
// format key, its extensions) and what its container takes: the one list that the converter's
// command line, the row's tags and the profile editor read.
namespace outputkinds {

struct OutputKind
{
    const char* name; // "Ogg Vorbis"
    // The format keys that name it (a profile's device in lower case), null-ended.
    const char* formatKeys[3];
    // The extensions of its container, lower case, null-ended: an output of any codec under
    // one of them is written by the same muxer and read by the same TagLib class.
    const char* extensions[4];
    bool lossless;       // no bitrate to choose
    bool oneAudioStream; // ffmpeg's muxer refuses a second audio stream
    bool holdsTags;      // false: a raw stream, which holds none
    bool tagLibWrites;   // TagLib writes the row's tags into it
    bool pictures;       // and the row's pictures
    bool xiphComments;   // its tags are Xiph comments
    // ffmpeg writes an INFO chunk of its own before the audio unless told to be bit-exact.
    bool ffmpegInfoChunk;
    // Its tags stand in a header before the audio, where ffmpeg leaves the room of zeros it
    // is asked for (-metadata_header_padding) and TagLib writes into that room in place;
    // without it, TagLib moves every byte of the audio to make the header larger.
    bool headerRoom;
    // The longest text a tag of its container holds, in UTF-16 units; 0: no limit that a
    // tag reaches. ffmpeg writes a longer one all the same, over the header's word for its
    // length, and no reader opens the file then.
    int longestText = 0;
    // Its tags stand before the audio too, but ffmpeg leaves no room of zeros there: it is
    // asked for room as fields of spaces, which the write of the row's tags takes out and
    // fills in place. The bytes each character of a tag's text takes in it; 0: no such room.
    int roomFieldCharSize = 0;
};

// The nine kinds, in the order the formats are usually listed. Kinds that share a container
// (AAC and ALAC in an MPEG-4 file) say the same of it.
const OutputKind* begin();
const OutputKind* end();

// Lets "for (const OutputKind& kind : outputkinds::all)" walk the list.
struct All
{
    const OutputKind* begin() const { return outputkinds::begin(); }
    const OutputKind* end() const { return outputkinds::end(); }
};
constexpr All all{};

// The kind whose container has the extension (any letter case); null for a container the
// table does not hold, which takes more than one audio stream, holds tags and gets only what
// ffmpeg copies into it.
const OutputKind* byExtension(const QString& extension);

// The format keys of the lossless kinds.
QStringList losslessFormats();

} // namespace outputkinds

#endif // OUTPUTKINDS_H
