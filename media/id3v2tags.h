#ifndef ID3V2TAGS_H
#define ID3V2TAGS_H

#include <QString>

namespace TagLib {
namespace ID3v2 {
class Tag;
} // namespace ID3v2
} // namespace TagLib

// The reading and writing of an ID3v2 tag's own frames: its rating (popularimeter frames), a
// whole copy of its frames, and the comment ffmpeg writes as a user text frame.
namespace id3v2tags {

// The rating of a tag as 0 to 5 stars, from the frame of a player we know; empty for none.
QString rating(TagLib::ID3v2::Tag* tag);
// Sets the rating (0 to 5 stars) in every player's frame, or in a new one of ours; an empty
// value removes them.
void setRating(const QString& value, TagLib::ID3v2::Tag* tag);

// Copies every frame of from into to, replacing to's frames of the same identity.
void duplicate(TagLib::ID3v2::Tag* from, TagLib::ID3v2::Tag* to);

// ffmpeg writes a comment into ID3v2 as a user text frame of that name, which is no comment
// to TagLib: it becomes the comment where there is none, and goes, so that it is not kept
// beside the comment in every output.
void foldConverterComment(TagLib::ID3v2::Tag* tag);

} // namespace id3v2tags

#endif // ID3V2TAGS_H
