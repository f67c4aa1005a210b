#ifndef FFMPEGPTR_H
#define FFMPEGPTR_H

// Owners for FFmpeg's objects: each frees its object with the matching call, so every
// early return of a probe or an extraction releases what it made.

#include "ffmpeglock.h"
#include "sourcefile.h"

#include <QFile>

#include <cerrno>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

struct FormatContextDeleter
{
    void operator()(AVFormatContext* context) const { FFmpegLock::closeInput(&context); }
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext* context) const { FFmpegLock::freeCodec(&context); }
};
struct FrameDeleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter
{
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

// Opens a local media file for reading, letting FFmpeg find its format; null when FFmpeg
// cannot open it. Only the file protocol is allowed: what a file holds (a playlist, a
// reference to another address) never makes the probe reach the network. A pipe, a device
// or a socket is never opened: the open alone could wait for ever.
inline FormatContextPtr openInputFile(const char* path)
{
    if (!path || isNonRegularFile(QFile::decodeName(path)))
        return FormatContextPtr();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    const int result = avformat_open_input(&context, path, nullptr, &options);
    av_dict_free(&options);
    return FormatContextPtr(result < 0 ? nullptr : context);
}

// The errno of a read of the open file that the system refused (a failing disk, a stick
// pulled, a share that errors), told apart from the file's end; 0 when none was. FFmpeg's I/O
// layer keeps it whatever the demuxer makes of the bytes missing, and a demuxer may call a
// file that merely ends early an I/O error too.
inline int readError(const AVFormatContext* context)
{
    const int nError = context && context->pb ? context->pb->error : 0;
    if (nError >= 0 || nError == AVERROR_EOF)
        return 0;
    // An errno of the system, or EIO for a code of FFmpeg's own.
    return nError > -4096 ? AVUNERROR(nError) : EIO;
}

#endif // FFMPEGPTR_H
