#ifndef MP4TAGS_H
#define MP4TAGS_H

#include <QString>

namespace TagLib {
namespace MP4 {
class Tag;
}
} // namespace TagLib

// The reading and writing of an MP4 tag's own items: its rating and a whole copy of its items.
namespace mp4tags {

// The rating of a tag as 0 to 5 stars; empty for none.
QString rating(TagLib::MP4::Tag* tag);
// Sets the rating (0 to 5 stars); an empty value removes it.
void setRating(const QString& value, TagLib::MP4::Tag* tag);
// Copies every item of from into to, replacing to's items of the same name.
void duplicate(TagLib::MP4::Tag* from, TagLib::MP4::Tag* to);

} // namespace mp4tags

#endif // MP4TAGS_H
