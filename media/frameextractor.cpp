#include "frameextractor.h"

#include "mediafileinfo.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

namespace {

// The widest SIMD block any CPU's scaler writes (AVX-512).
constexpr int rgbAlignment = 64;

// Timestamps are kept as 32-bit values, as the extractor has always kept them.
int32_t cut32(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

} // namespace

FrameExtractor::FrameExtractor(QObject* parent)
    : QObject(parent)
{
    initVars();
    initCodec();
}

FrameExtractor::~FrameExtractor()
{
    close();
}

void FrameExtractor::initCodec()
{
    ffmpeg_init();
}

void FrameExtractor::initVars()
{
    videoStream = -1;
    codec = nullptr;
    isOpen = false;
}

bool FrameExtractor::extract(const char* path)
{
    if (!openFile(path))
        return false;
    const qint64 length = getVideoLengthMs();
    // A container that does not know its duration gives no position to look at.
    if (length < 0)
        return false;
    const qint64 position = length > 40000 ? 20000 : length / 2;
    if (!seekMs(position))
        return false;
    return seekNextFrame();
}

bool FrameExtractor::openFile(const char* path)
{
    haveFrame = false;
    targetTimestamp = 0;
    close();

    formatContext = openInputFile(path);
    if (!formatContext)
        return false;
    if (FFmpegLock::findStreamInfo(formatContext.get()) < 0) {
        close();
        return false;
    }
    for (unsigned int i = 0; i < formatContext->nb_streams; ++i) {
        const AVStream* stream = formatContext->streams[i];
        // A cover picture is a still of the tags, not the video.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            videoStream = static_cast<int>(i);
            break;
        }
    }
    if (videoStream < 0) {
        close();
        return false;
    }
    const AVStream* stream = formatContext->streams[videoStream];
    codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        close();
        return false;
    }
    codecContext.reset(avcodec_alloc_context3(codec));
    if (!codecContext || avcodec_parameters_to_context(codecContext.get(), stream->codecpar) < 0) {
        close();
        return false;
    }
    codecContext->pkt_timebase = stream->time_base;
    if (FFmpegLock::openCodec(codecContext.get(), codec) < 0) {
        close();
        return false;
    }
    decodedFrame.reset(av_frame_alloc());
    rgbFrame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!decodedFrame || !rgbFrame || !packet) {
        close();
        return false;
    }
    isOpen = true;
    return true;
}

void FrameExtractor::close()
{
    rgbFrame.reset();
    decodedFrame.reset();
    packet.reset();
    scaler.reset();
    codecContext.reset();
    formatContext.reset();
    initVars();
}

qint64 FrameExtractor::getVideoLengthMs() const
{
    if (!isOpen)
        return -1;
    return formatContext->duration / 1000;
}

bool FrameExtractor::seekMs(long long ms)
{
    if (!isOpen)
        return false;
    const long long seconds = ms / 1000;
    const AVRational timeBase = formatContext->streams[videoStream]->time_base;
    const int64_t target = av_rescale(seconds, timeBase.den, timeBase.num);
    targetTimestamp = cut32(target);
    return seekFrame(targetTimestamp);
}

bool FrameExtractor::seekFrame(long long ts)
{
    if (!isOpen)
        return false;
    if (haveFrame && previousTimestamp < ts && ts <= lastTimestamp)
        return decodeSeekFrame(cut32(ts));
    if (avformat_seek_file(formatContext.get(), videoStream, 0, ts, ts, AVSEEK_FLAG_FRAME) < 0)
        return false;
    avcodec_flush_buffers(codecContext.get());
    targetTimestamp = cut32(ts);
    haveFrame = false;
    return decodeSeekFrame(targetTimestamp);
}

bool FrameExtractor::decodeSeekFrame(int target)
{
    if (!isOpen)
        return false;
    if (target != -1 && haveFrame && previousTimestamp <= target && target <= lastTimestamp)
        return true;

    for (;;) {
        // Pictures the decoder still holds come first; it asks for a packet when it has none.
        const int received = avcodec_receive_frame(codecContext.get(), decodedFrame.get());
        if (received >= 0) {
            const int32_t timestamp = cut32(decodedFrame->pkt_dts);
            if (haveFrame) {
                previousTimestamp = lastTimestamp;
                lastTimestamp = timestamp;
            } else {
                haveFrame = true;
                previousTimestamp = lastTimestamp = timestamp;
            }
            if (target == -1 || lastTimestamp >= target)
                return convertFrame();
            continue;
        }
        if (received == AVERROR_EOF)
            return false;

        if (av_read_frame(formatContext.get(), packet.get()) < 0)
            return false;
        // A damaged packet gives no picture; the next one may.
        if (packet->stream_index == videoStream)
            avcodec_send_packet(codecContext.get(), packet.get());
        av_packet_unref(packet.get());
    }
}

bool FrameExtractor::seekNextFrame()
{
    // Steps on by one tick of the stream's time base, wrapping like the 32-bit value it is.
    const int32_t next = cut32(static_cast<int64_t>(targetTimestamp) + 1);
    const bool bFound = decodeSeekFrame(next);
    if (bFound)
        targetTimestamp = next;
    else
        haveFrame = false;
    return bFound;
}

bool FrameExtractor::convertFrame()
{
    const int width = decodedFrame->width;
    const int height = decodedFrame->height;
    // FFmpeg gives an error code for a picture of no size or of an absurd one.
    if (av_image_check_size(static_cast<unsigned>(width), static_cast<unsigned>(height), 0, nullptr)
        < 0)
        return false;

    scaler.reset(sws_getCachedContext(
        scaler.release(), width, height, static_cast<AVPixelFormat>(decodedFrame->format), width,
        height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler) {
        std::fputs("Cannot initialize the conversion context!\n", stdout);
        return false;
    }

    // sws_scale writes whole SIMD blocks past the end of a row: the destination is
    // FFmpeg's own aligned, padded picture, never a buffer of width x 3 bytes a row.
    if (!rgbFrame->buf[0] || rgbFrame->width != width || rgbFrame->height != height) {
        av_frame_unref(rgbFrame.get());
        rgbFrame->format = AV_PIX_FMT_RGB24;
        rgbFrame->width = width;
        rgbFrame->height = height;
        if (av_frame_get_buffer(rgbFrame.get(), rgbAlignment) < 0)
            return false;
    }
    sws_scale(scaler.get(), decodedFrame->data, decodedFrame->linesize, 0, height, rgbFrame->data,
              rgbFrame->linesize);

    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return false;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y),
                    rgbFrame->data[0] + static_cast<ptrdiff_t>(y) * rgbFrame->linesize[0],
                    rowBytes);
    picture = image;
    haveFrame = true;
    return true;
}
