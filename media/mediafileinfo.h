#ifndef MEDIAFILEINFO_H
#define MEDIAFILEINFO_H

#include "mediafiledata.h"
#include "streamaudioinfo.h"
#include "streaminfo.h"
#include "streamsubtitlesinfo.h"
#include "streamvideoinfo.h"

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

// What probing one media file found (MediaFileData): whether it could be read, its path,
// duration and size, and one record per video, audio and subtitle stream. A value: a copy
// takes every value and owns copies of the stream records; the QObject part is never copied
// (a copy is a new object without a parent).
class MediaFileInfo : public QObject, public MediaFileData
{
    Q_OBJECT

public:
    MediaFileInfo();
    MediaFileInfo(const MediaFileInfo& other);
    MediaFileInfo& operator=(const MediaFileInfo& other);
    ~MediaFileInfo() override;

    void copy(const MediaFileInfo& other);
    // Deletes the stream records and forgets everything but the duration (its kind and lead-in
    // with it) and the size.
    void Clear();
    // Probes the file at the UTF-8 path; false when FFmpeg cannot read it.
    bool GetInfo(const char* path);

    bool isVideo() const;
    // The first record of the type at list position from or later (a negative from
    // counts as 0); null when there is none or this record is not valid.
    StreamInfo* findStreamByType(MediaStreamType type, int from) const;
    StreamInfo* findVideoStream() const;
};

Q_DECLARE_METATYPE(MediaFileInfo)

#endif // MEDIAFILEINFO_H
