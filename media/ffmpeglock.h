#ifndef FFMPEGLOCK_H
#define FFMPEGLOCK_H

#include <mutex>

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;

// One process-wide mutex around FFmpeg's decoder open and close, calls that read nothing.
// Probes and picture extractions run on many threads at once; every such call goes through
// here, whichever thread makes it. What reads a file (the stream-information probe, the
// close of an input, which may wait on its share) runs without it: a file that stops
// answering holds its own probe only. FFmpeg opens the decoders of its probe under a lock of
// its own.
//
// Hold an FFmpegLock for the length of a scope around calls that read nothing, or use the
// wrappers.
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
    // avformat_find_stream_info with no options; reads the file, so it takes no lock.
    static int findStreamInfo(AVFormatContext* context);
    // avformat_close_input, which frees the streams' own codec contexts; null is fine. Closes
    // the file, which on a share waits for it, so it takes no lock.
    static void closeInput(AVFormatContext** context);

private:
    std::lock_guard<std::mutex> guard;
};

#endif // FFMPEGLOCK_H
