/*
 * Reads, writes, copies and tidies the parts of an ASF tag that need more than TagLib's plain
 * accessors. The rating can stand in the content description or in an attribute, and the table of
 * description fields lets duplicate() copy those texts by member pointers, since the attribute map
 * does not hold them.
 */
#include "asftags.h"

#include "mediafiletags.h"

#include <asftag.h>

namespace {

const char asfRatingAttribute[] = "WM/SharedUserRating";

} // namespace

namespace asftags {

const DescriptionField descriptionFields[5] = {
    {"title", &TagLib::ASF::Tag::title, &TagLib::ASF::Tag::setTitle},
    {"artist", &TagLib::ASF::Tag::artist, &TagLib::ASF::Tag::setArtist},
    {"comment", &TagLib::ASF::Tag::comment, &TagLib::ASF::Tag::setComment},
    {"copyright", &TagLib::ASF::Tag::copyright, &TagLib::ASF::Tag::setCopyright},
    {"rating", &TagLib::ASF::Tag::rating, &TagLib::ASF::Tag::setRating}};

QString rating(TagLib::ASF::Tag* t)
{
    if (!t)
        return QString();
    const QString described = MediaFileTags::toQString(t->rating());
    if (!described.isEmpty())
        return described;
    const TagLib::ASF::AttributeList values = t->attribute(asfRatingAttribute);
    if (values.isEmpty())
        return QString();
    // Integer division puts 0 to 100 into steps of 25: 0 gives 1 star, 50 gives 3, 99 gives 4 and
    // only 100 gives 5. A larger number counts as no rating.
    const unsigned int d = values.front().toUInt();
    return d <= 100 ? QString::number(d / 25 + 1) : QString();
}

void setRating(const QString& value, TagLib::ASF::Tag* t)
{
    if (!t)
        return;
    const int stars = value.toInt();
    if (stars < 1 || stars > 5)
        return;
    // addAttribute() appends, so the old values must go first. The number is the inverse of
    // rating(): 1 star is stored as 0, 5 stars as 100.
    t->removeItem(asfRatingAttribute);
    t->addAttribute(asfRatingAttribute, TagLib::ASF::Attribute(unsigned(stars * 25 - 25)));
}

void duplicate(TagLib::ASF::Tag* from, TagLib::ASF::Tag* to)
{
    if (!from || !to)
        return;
    const TagLib::ASF::AttributeListMap& attributes = from->attributeListMap();
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        to->setAttribute(it->first, it->second);
    // The content description, which holds no attributes: each text as it is.
    for (const DescriptionField& field : descriptionFields)
        if (!(from->*field.get)().isEmpty())
            (to->*field.set)((from->*field.get)());
}

void dropEmptyFields(TagLib::ASF::Tag* t)
{
    for (const char* name : {"WM/TrackNumber", "WM/Year", "WM/Genre", "WM/AlbumTitle"}) {
        const TagLib::ASF::AttributeList values = t->attribute(name);
        // One value that is neither empty nor zero keeps the whole attribute.
        bool bEmpty = !values.isEmpty();
        for (const TagLib::ASF::Attribute& value : values) {
            const bool bText = value.type() == TagLib::ASF::Attribute::UnicodeType;
            const TagLib::String text = value.toString();
            if (bText ? !(text.isEmpty() || text == "0") : value.toUInt() != 0)
                bEmpty = false;
        }
        if (bEmpty)
            t->removeItem(name);
    }
}

} // namespace asftags
