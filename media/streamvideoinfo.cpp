/*
 * Copies the size, rates, aspect and codec of a video stream into a plain record and compares such
 * records. The constructor leaves the work to FillInfo, whose outcome stays readable in valid.
 * isEqual lets the base class check type and index before it looks at the fields.
 */
#include "streamvideoinfo.h"

extern "C" {
#include <libavformat/avformat.h>
}

StreamVideoInfo::StreamVideoInfo(AVStream* stream)
    : StreamInfo(StreamVideo)
{
    FillInfo(stream);
}

bool StreamVideoInfo::isEqual(const StreamInfo* other) const
{
    if (!StreamInfo::isEqual(other))
        return false;
    // Records of two kinds pass the base test only when both are invalid.
    const auto* video = dynamic_cast<const StreamVideoInfo*>(other);
    // Fractions are compared part by part, so 50/2 and 25/1 differ.
    return !video
           || (codecId == video->codecId && bitRate == video->bitRate
               && aspectNum == video->aspectNum && aspectDen == video->aspectDen
               && frameRateNum == video->frameRateNum && frameRateDen == video->frameRateDen
               && width == video->width && height == video->height);
}

bool StreamVideoInfo::FillInfo(AVStream* stream)
{
    // Cleared first, so that a refill that fails leaves the record invalid.
    valid = false;
    if (!stream || !stream->codecpar || stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return false;
    const AVCodecParameters* parameters = stream->codecpar;
    frameRateNum = stream->r_frame_rate.num;
    frameRateDen = stream->r_frame_rate.den;
    aspectNum = parameters->sample_aspect_ratio.num;
    aspectDen = parameters->sample_aspect_ratio.den;
    bitRate = static_cast<int>(parameters->bit_rate);
    height = parameters->height;
    width = parameters->width;
    codecId = parameters->codec_id;
    valid = true;
    return valid;
}
