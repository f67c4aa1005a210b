#ifndef STREAMAUDIOINFO_H
#define STREAMAUDIOINFO_H

#include "streaminfo.h"

#include <QString>

extern "C" {
#include <libavcodec/codec_id.h>
}

class StreamAudioInfo : public StreamInfo
{
public:
    explicit StreamAudioInfo(AVStream* stream);
    StreamAudioInfo(const StreamAudioInfo& other) = default;

    bool isEqual(const StreamInfo* other) const override;
    bool FillInfo(AVStream* stream);

    int channels = 0;
    int sampleRate = 0; // samples per second
    int bitRate = 0;    // bits per second; 0 when unknown
    AVCodecID codecId = AV_CODEC_ID_NONE;
    QString language; // ISO 639-2 code; empty when the container names none
};

#endif // STREAMAUDIOINFO_H
