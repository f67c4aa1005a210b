#ifndef STREAMSUBTITLESINFO_H
#define STREAMSUBTITLESINFO_H

#include "streaminfo.h"

#include <QString>

class StreamSubtitlesInfo : public StreamInfo
{
public:
    explicit StreamSubtitlesInfo(AVStream* stream);
    StreamSubtitlesInfo(const StreamSubtitlesInfo& other) = default;

    bool isEqual(const StreamInfo* other) const override;
    bool FillInfo(AVStream* stream);

    QString language; // ISO 639-2 code; empty when the container names none
};

#endif // STREAMSUBTITLESINFO_H
