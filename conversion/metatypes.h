#ifndef METATYPES_H
#define METATYPES_H

// Registers the value types that batch rows carry in QVariant and in queued signals by
// name: "MediaFileInfo", "AudioTracksList" (a QList<int>), "TrackInclusion" and
// "MediaFileTags". Call once at start-up, before any model or extraction exists.
void sonquillRegisterMetaTypes();

#endif // METATYPES_H
