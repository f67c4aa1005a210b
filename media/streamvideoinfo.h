/*
 * Describes one video stream in plain values that are copied member by member.
 */
#ifndef STREAMVIDEOINFO_H
#define STREAMVIDEOINFO_H

#include "streaminfo.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

class StreamVideoInfo : public StreamInfo
{
public:
    explicit StreamVideoInfo(AVStream* stream);
    StreamVideoInfo(const StreamVideoInfo& other) = default;

    bool isEqual(const StreamInfo* other) const override;
    bool FillInfo(AVStream* stream);

    int frameRateNum = 0;
    int frameRateDen = 0;
    // The shape of a pixel, not of the picture: 720x576 at 16/15 is shown as 768x576, which is
    // 4:3.
    int aspectNum = 0;
    int aspectDen = 0;
    int bitRate = 0; // bits per second; 0 when unknown
    int height = 0;
    int width = 0;
    AVCodecID codecId = AV_CODEC_ID_NONE;
};

#endif // STREAMVIDEOINFO_H
