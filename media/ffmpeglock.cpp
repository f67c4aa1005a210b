/*
 * Serialises decoder opening and freeing through one shared mutex, while probing and closing an
 * input go straight to FFmpeg.
 */
#include "ffmpeglock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

FFmpegLock::FFmpegLock()
    : guard(mutex())
{
}

FFmpegLock::~FFmpegLock() = default;

std::mutex& FFmpegLock::mutex()
{
    // Built on first use, which C++ makes thread-safe.
    static std::mutex lock;
    return lock;
}

int FFmpegLock::openCodec(AVCodecContext* context, const AVCodec* codec)
{
    // The mutex is not recursive: the calling thread must not already hold an FFmpegLock.
    FFmpegLock lock;
    return avcodec_open2(context, codec, nullptr);
}

void FFmpegLock::freeCodec(AVCodecContext** context)
{
    if (!context || !*context)
        return;
    // Taken after the null check, so a null context never waits.
    FFmpegLock lock;
    avcodec_free_context(context);
}

int FFmpegLock::findStreamInfo(AVFormatContext* context)
{
    return avformat_find_stream_info(context, nullptr);
}

void FFmpegLock::closeInput(AVFormatContext** context)
{
    if (!context || !*context)
        return;
    avformat_close_input(context);
}
