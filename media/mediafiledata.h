#ifndef MEDIAFILEDATA_H
#define MEDIAFILEDATA_H

#include "streamrecords.h"

#include <QMap>
#include <QString>

// What probing one media file found, as plain values: copied, assigned and reset as a whole,
// the stream records by copies of their own.
struct MediaFileData
{
    // How far duration can be trusted: read from the streams or the container's header, or
    // only estimated from the bit rate, or not known (none, or the sound data runs past what
    // the header declares, so a reader stops short of the file's end).
    enum LengthKind { LengthUnknown = 0, LengthEstimated = 1, LengthExact = 2 };

    bool valid = false;
    QString filePath;
    double duration = 0;   // seconds; 0 when the container does not know it
    StreamRecords streams; // owned, in container order
    qint64 fileSize = 0;
    LengthKind lengthKind = LengthUnknown; // of duration, set with it
    // The part of duration before the first timestamp, seconds, set with it: a container
    // that counts its length from 0 while its timestamps start later (Matroska's segment, an
    // MP4's edit list) holds nothing there. 0 for every other.
    double leadIn = 0;
    // The name ffmpeg's "-f" takes for the format that read the file: the first of the
    // demuxer's names, when that finds this very demuxer; empty when none names it alone.
    QString inputFormat;
    // The tags ffmpeg reads of the file and of its streams whose texts pass 16,383 UTF-16
    // units (lyrics, a long comment), by ffmpeg's key, with the longest such text's length:
    // ffmpeg copies them into an output that may hold no text that long.
    QMap<QString, qsizetype> longTexts;
};

#endif // MEDIAFILEDATA_H
