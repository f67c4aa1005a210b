#ifndef MEDIALENGTH_H
#define MEDIALENGTH_H

// The length of what a media file holds, read from its packets rather than from what its
// header says: the check of a written output.

#include <QString>

// What the packets of a file span.
struct MediaLength
{
    bool valid = false; // libavformat read the file and found timed packets
    double seconds = 0; // from the earliest start to the latest end of its audio and video
    int sampleRate = 0; // the lowest of its audio streams; 0 when none tells one
};

// Reads every packet of the file (nothing is decoded) through libavformat. Pictures attached
// as covers have no length and are not counted.
MediaLength readMediaLength(const QString& path);

#endif // MEDIALENGTH_H
