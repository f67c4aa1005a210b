#ifndef TRACKINCLUSION_H
#define TRACKINCLUSION_H

#include <QMetaType>

// Takes one audio stream of a batch row into the output, or out of it: the value of
// QPreparedModel::TrackInclusionRole.
struct TrackInclusion
{
    int track = -1; // position in the streams of the row's information
    bool included = false;
};

Q_DECLARE_METATYPE(TrackInclusion)

#endif // TRACKINCLUSION_H
