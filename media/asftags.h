#ifndef ASFTAGS_H
#define ASFTAGS_H

#include <QString>

namespace TagLib {
class String;
namespace ASF {
class Tag;
}
} // namespace TagLib

// The reading and writing of an ASF tag's own attributes and content description: its rating, a
// whole copy, and the fields TagLib leaves empty rather than gone.
namespace asftags {

// The texts of an ASF content description, each one text.
struct DescriptionField
{
    const char* name;
    TagLib::String (TagLib::ASF::Tag::*get)() const;
    void (TagLib::ASF::Tag::*set)(const TagLib::String&);
};
extern const DescriptionField descriptionFields[5];

// The rating of a tag as 1 to 5 stars (or the content description's rating as it stands);
// empty for none.
QString rating(TagLib::ASF::Tag* tag);
// Sets the rating (1 to 5 stars); any other value leaves the tag as it is.
void setRating(const QString& value, TagLib::ASF::Tag* tag);
// Copies every attribute and description text of from into to, replacing to's of the same name.
void duplicate(TagLib::ASF::Tag* from, TagLib::ASF::Tag* to);

// TagLib keeps a cleared number of an ASF tag as a 0 and a cleared text as an empty
// attribute: a cleared field is none. (An old tagger's zero-based "WM/Track" 0 is a track.)
void dropEmptyFields(TagLib::ASF::Tag* tag);

} // namespace asftags

#endif // ASFTAGS_H
