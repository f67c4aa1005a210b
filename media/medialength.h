#ifndef MEDIALENGTH_H
#define MEDIALENGTH_H

// The length of what a media file holds, read from its packets rather than from what its
// header says: the check of a written output, and the count of a source whose header only
// lets its length be estimated.

#include <QString>

// What the packets of a file span.
struct MediaLength
{
    bool valid = false; // libavformat read the whole file and found timed packets
    double seconds = 0; // from the earliest start to the latest end of its audio and video
    int sampleRate = 0; // the lowest of its audio streams; 0 when none tells one
    bool video = false; // it holds timed video packets (a cover picture is none)
    double audioSeconds = 0; // what its audio streams alone span; 0 when it holds none
};

// Reads every packet of the file (nothing is decoded) through libavformat; a read the disk
// refused on the way leaves it not valid. Pictures attached as covers have no length and are
// not counted. An audio stream counts its samples where its time base cannot hold a frame's
// length (AC-3 at 44.1 kHz in 90 kHz ticks), so no rounding per frame adds up.
MediaLength readMediaLength(const QString& path);

#endif // MEDIALENGTH_H
