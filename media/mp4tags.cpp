/*
 * Keeps a star rating in one MP4 text item, written as 0 to 100 with twenty to the star, and
 * copies items between tags. Null tags are tolerated: rating() gives an empty text, the others do
 * nothing.
 */
#include "mp4tags.h"

#include "mediafiletags.h"

#include <mp4tag.h>

namespace {

const char mp4RatingItem[] = "rate";

} // namespace

namespace mp4tags {

QString rating(TagLib::MP4::Tag* t)
{
    if (!t || !t->contains(mp4RatingItem))
        return QString();
    const TagLib::StringList texts = t->item(mp4RatingItem).toStringList();
    const QString first = texts.isEmpty() ? QString() : MediaFileTags::toQString(texts.front());
    if (first.isEmpty())
        return QString();
    // The division drops the rest, so 90 gives 4 stars; a text that is no number gives 0.
    return QString::number(qBound(0, first.toInt() / 20, 5));
}

void setRating(const QString& value, TagLib::MP4::Tag* t)
{
    if (!t)
        return;
    // Removed first, so that an empty value leaves the tag without the item.
    t->removeItem(mp4RatingItem);
    if (value.isEmpty())
        return;
    const int stars = qBound(0, value.toInt(), 5);
    t->setItem(mp4RatingItem, TagLib::MP4::Item(TagLib::StringList(
                                  MediaFileTags::toString(QString::number(stars * 20)))));
}

void duplicate(TagLib::MP4::Tag* from, TagLib::MP4::Tag* to)
{
    if (!from || !to)
        return;
    const TagLib::MP4::ItemMap& items = from->itemMap();
    for (auto it = items.begin(); it != items.end(); ++it)
        to->setItem(it->first, it->second);
}

} // namespace mp4tags
