/*
 * Turns an FFmpeg stream into a record of its kind, and copies or compares such records through
 * the base class. GetInfo picks the subclass by codec type, passes the stream to its constructor
 * and gives the caller ownership of a valid result. clone picks the subclass again from the stored
 * type, which must match the record's real class because the casts are unchecked.
 */
#include "streaminfo.h"

#include "streamaudioinfo.h"
#include "streamsubtitlesinfo.h"
#include "streamvideoinfo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

StreamInfo::StreamInfo(MediaStreamType type)
    : type(type)
{
}

StreamInfo::~StreamInfo() = default;

bool StreamInfo::isEqual(const StreamInfo* other) const
{
    if (!other)
        return false;
    if (!valid && !other->valid)
        return true;
    return valid && other->valid && type == other->type && index == other->index;
}

StreamInfo* StreamInfo::GetInfo(AVStream* stream)
{
    if (!stream || !stream->codecpar)
        return nullptr;
    StreamInfo* info = nullptr;
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        info = new StreamAudioInfo(stream);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        info = new StreamSubtitlesInfo(stream);
        break;
    case AVMEDIA_TYPE_VIDEO:
        // FFmpeg shows the cover art of MP3, M4A and FLAC as a video stream; it is a
        // tag picture, not video, and is read with the tags.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            return nullptr;
        info = new StreamVideoInfo(stream);
        break;
    default:
        return nullptr;
    }
    // A constructor cannot return a failure, so valid carries it; a record left invalid is freed
    // here.
    if (!info->valid) {
        delete info;
        return nullptr;
    }
    return info;
}

StreamInfo* StreamInfo::clone(const StreamInfo* info)
{
    if (!info)
        return nullptr;
    switch (info->type) {
    case StreamVideo:
        return new StreamVideoInfo(*static_cast<const StreamVideoInfo*>(info));
    case StreamAudio:
        return new StreamAudioInfo(*static_cast<const StreamAudioInfo*>(info));
    case StreamSubtitles:
        return new StreamSubtitlesInfo(*static_cast<const StreamSubtitlesInfo*>(info));
    }
    return nullptr;
}

QString StreamInfo::languageOf(const AVStream* stream)
{
    // Without flags the key matches in either case, and the entry stays the dictionary's own, so
    // its text is copied.
    const AVDictionaryEntry* entry = av_dict_get(stream->metadata, "language", nullptr, 0);
    return entry && entry->value ? QString::fromLatin1(entry->value) : QString();
}
