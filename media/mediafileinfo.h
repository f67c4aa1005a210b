#ifndef MEDIAFILEINFO_H
#define MEDIAFILEINFO_H

#include "streamaudioinfo.h"
#include "streaminfo.h"
#include "streamsubtitlesinfo.h"
#include "streamvideoinfo.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

extern "C" {
#include <libavcodec/codec_id.h>
}

// Registers FFmpeg's devices and quiets its console output; runs its body once, however
// often and from whichever thread it is called.
void ffmpeg_init();

// The short name (or, with bLongName, the long name) of FFmpeg's decoder for the codec;
// a null string when no decoder is registered for it or the name is absent.
QString GetCodecName(AVCodecID codecId, bool bLongName);

// What probing one media file found: whether it could be read, its path, duration and
// size, and one record per video, audio and subtitle stream. A value: a copy owns copies
// of the stream records.
class MediaFileInfo : public QObject
{
    Q_OBJECT

public:
    MediaFileInfo();
    MediaFileInfo(const MediaFileInfo& other);
    MediaFileInfo& operator=(const MediaFileInfo& other);
    ~MediaFileInfo() override;

    void copy(const MediaFileInfo& other);
    // Deletes the stream records and forgets the path and the format; duration and size stay.
    void Clear();
    // Probes the file at the UTF-8 path; false when FFmpeg cannot read it.
    bool GetInfo(const char* path);

    bool isVideo() const;
    // The first record of the type at list position from or later (a negative from
    // counts as 0); null when there is none or this record is not valid.
    StreamInfo* findStreamByType(MediaStreamType type, int from) const;
    StreamInfo* findVideoStream() const;

    // How far duration can be trusted: read from the streams or the container's header, or
    // only estimated from the bit rate, or not known (none, or the sound data runs past what
    // the header declares, so a reader stops short of the file's end).
    enum LengthKind { LengthUnknown = 0, LengthEstimated = 1, LengthExact = 2 };

    bool valid = false;
    QString filePath;
    double duration = 0;        // seconds; 0 when the container does not know it
    QList<StreamInfo*> streams; // owned, in container order
    qint64 fileSize = 0;
    LengthKind lengthKind = LengthUnknown; // of duration, set with it
    // The part of duration before the first timestamp, seconds, set with it: a container
    // that counts its length from 0 while its timestamps start later (Matroska's segment)
    // holds nothing there. 0 for every other.
    double leadIn = 0;
    // The name ffmpeg's "-f" takes for the format that read the file: the first of the
    // demuxer's names, when that finds this very demuxer; empty when none names it alone.
    QString inputFormat;
};

Q_DECLARE_METATYPE(MediaFileInfo)

#endif // MEDIAFILEINFO_H
