#ifndef FFMPEGLOCK_H
#define FFMPEGLOCK_H

#include <mutex>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;

// One process-wide mutex around FFmpeg's decoder open and close and around the
// stream-information probe, which opens and closes decoders of its own. Probes and
// picture extractions run on the GUI thread and on pool threads at once; every such
// call goes through here, whichever thread makes it.
//
// Hold an FFmpegLock for the length of a scope, or use the wrappers, which take it
// for one call.
class FFmpegLock
{
public:
    FFmpegLock();
    ~FFmpegLock();
    FFmpegLock(const FFmpegLock&) = delete;
    FFmpegLock& operator=(const FFmpegLock&) = delete;

    static std::mutex& mutex();

    // avcodec_open2 with no options.
    static int openCodec(AVCodecContext* context, const AVCodec* codec);
    // avcodec_free_context: closes the decoder and frees the context; null is fine.
    static void freeCodec(AVCodecContext** context);
    // avformat_find_stream_info with no options.
    static int findStreamInfo(AVFormatContext* context);
    // avformat_close_input, which frees the streams' own codec contexts; null is fine.
    static void closeInput(AVFormatContext** context);

private:
    std::lock_guard<std::mutex> guard;
};

#endif // FFMPEGLOCK_H
