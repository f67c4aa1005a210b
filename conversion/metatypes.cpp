/*
 * Fills Qt's process-wide type registry, where a queued signal's parameter type is looked up by
 * the spelling given here.
 */
#include "metatypes.h"

#include "mediafileinfo.h"
#include "mediafiletags.h"
#include "trackinclusion.h"

#include <QList>
#include <QMetaType>

void sonquillRegisterMetaTypes()
{
    qRegisterMetaType<MediaFileInfo>("MediaFileInfo");
    qRegisterMetaType<QList<int>>("AudioTracksList");
    qRegisterMetaType<TrackInclusion>("TrackInclusion");
    qRegisterMetaType<MediaFileTags>("MediaFileTags");
}
