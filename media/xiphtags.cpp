/*
 * Reads a star rating out of a Xiph comment and copies fields between two comments.
 */
#include "xiphtags.h"

#include "mediafiletags.h"

#include <xiphcomment.h>

namespace xiphtags {

const char trackTotal[] = "TRACKTOTAL";
const char totalTracks[] = "TOTALTRACKS";

QString rating(TagLib::Ogg::XiphComment* t)
{
    if (!t)
        return QString();
    const TagLib::Ogg::FieldListMap& fields = t->fieldListMap();
    const auto it = fields.find("RATING");
    if (it == fields.end() || it->second.isEmpty())
        return QString();
    // In steps of 20: 0 to 19 gives 1, 50 gives 3, and 100 gives 6, clamped to 5.
    return QString::number(
        qBound(0, MediaFileTags::toQString(it->second.front()).toInt() / 20 + 1, 5));
}

void duplicate(TagLib::Ogg::XiphComment* from, TagLib::Ogg::XiphComment* to)
{
    if (!from || !to)
        return;
    const TagLib::Ogg::FieldListMap& fields = from->fieldListMap();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // Cleared once per name; the values are then added without replacing, so several under one
        // name survive.
        to->removeFields(it->first);
        for (const TagLib::String& value : it->second)
            to->addField(it->first, value, false);
    }
}

} // namespace xiphtags
