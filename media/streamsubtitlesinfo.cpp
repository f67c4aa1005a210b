#include "streamsubtitlesinfo.h"

StreamSubtitlesInfo::StreamSubtitlesInfo(AVStream* stream)
    : StreamInfo(StreamSubtitles)
{
    FillInfo(stream);
}

bool StreamSubtitlesInfo::isEqual(const StreamInfo* other) const
{
    if (!StreamInfo::isEqual(other))
        return false;
    // Records of two kinds pass the base test only when both are invalid.
    const auto* subtitles = dynamic_cast<const StreamSubtitlesInfo*>(other);
    return !subtitles || language == subtitles->language;
}

bool StreamSubtitlesInfo::FillInfo(AVStream* stream)
{
    valid = false;
    if (!stream)
        return false;
    language = languageOf(stream);
    valid = true;
    return valid;
}
