#ifndef STREAMINFO_H
#define STREAMINFO_H

#include <QString>

struct AVStream;

// The kind of a stream record; the numbers are FFmpeg's media types.
enum MediaStreamType { StreamVideo = 0, StreamAudio = 1, StreamSubtitles = 3 };

// One stream of a probed file. Records are always held and owned through a pointer
// and destroyed through this base.
class StreamInfo
{
public:
    explicit StreamInfo(MediaStreamType type);
    StreamInfo(const StreamInfo& other) = default;
    StreamInfo& operator=(const StreamInfo& other) = default;
    virtual ~StreamInfo();

    // The same kind of record for the same stream: both invalid, or both valid with the
    // same type and index (the kinds compare their own fields as well).
    virtual bool isEqual(const StreamInfo* other) const;

    // A new record for a video, audio or subtitle stream; null for any other stream
    // and for a cover picture.
    static StreamInfo* GetInfo(AVStream* stream);
    // A new record of the same kind with every field copied; null for null.
    static StreamInfo* clone(const StreamInfo* info);

    MediaStreamType type;
    bool valid = false;
    int index = 0; // among all streams of the container, those without a record included

protected:
    // The stream's "language" metadata as ASCII; empty when there is none.
    static QString languageOf(const AVStream* stream);
};

#endif // STREAMINFO_H
