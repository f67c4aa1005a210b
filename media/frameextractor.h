#ifndef FRAMEEXTRACTOR_H
#define FRAMEEXTRACTOR_H

#include "ffmpegptr.h"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <memory>

// Takes one picture from a file's first video stream: 20 seconds in, or the middle of
// a shorter file, as 24-bit RGB in the video's own size. One extractor serves one file
// at a time on one thread; make one per file.
class FrameExtractor : public QObject
{
    Q_OBJECT

public:
    explicit FrameExtractor(QObject* parent = nullptr);
    ~FrameExtractor() override;

    // The path in the local 8-bit encoding, handed to FFmpeg as it is. True when a
    // picture was decoded and converted; picture then holds it.
    bool extract(const char* path);

    // The steps of extract.
    bool openFile(const char* path);
    void close();
    qint64 getVideoLengthMs() const;
    bool seekMs(long long ms);
    bool seekFrame(long long ts);
    bool decodeSeekFrame(int target);
    bool seekNextFrame();
    void initVars();

    QImage picture;

private:
    void initCodec();
    bool convertFrame();

    FormatContextPtr formatContext;
    int videoStream = -1;
    CodecContextPtr codecContext;
    const AVCodec* codec = nullptr;
    FramePtr decodedFrame;
    FramePtr rgbFrame; // owns its aligned, padded RGB picture while the size holds
    PacketPtr packet;
    ScalerPtr scaler;
    bool isOpen = false;
    // In the video stream's time base, from the decoding timestamp of the packet that
    // completed each picture, cut to 32 bits.
    int32_t previousTimestamp = 0;
    int32_t lastTimestamp = 0;
    int32_t targetTimestamp = 0;
    bool haveFrame = false;
};

#endif // FRAMEEXTRACTOR_H
