#ifndef XIPHTAGS_H
#define XIPHTAGS_H

#include <QString>

namespace TagLib {
namespace Ogg {
class XiphComment;
}
} // namespace TagLib

// The reading and writing of a Xiph comment's own fields: the rating a source brought and a
// whole copy of its fields. No rating of ours is written into one.
namespace xiphtags {

// The names a track's total goes by.
extern const char trackTotal[];
extern const char totalTracks[];

// The RATING field (0 to 100) as 1 to 5 stars; empty for none.
QString rating(TagLib::Ogg::XiphComment* tag);
// Copies every field of from into to, replacing to's fields of the same name.
void duplicate(TagLib::Ogg::XiphComment* from, TagLib::Ogg::XiphComment* to);

} // namespace xiphtags

#endif // XIPHTAGS_H
