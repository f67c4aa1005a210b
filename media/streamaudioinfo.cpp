/*
 * Copies the audio parameters of an FFmpeg stream into a record and compares two such records
 * field by field.
 */
#include "streamaudioinfo.h"

extern "C" {
#include <libavformat/avformat.h>
}

StreamAudioInfo::StreamAudioInfo(AVStream* stream)
    : StreamInfo(StreamAudio)
{
    FillInfo(stream);
}

bool StreamAudioInfo::isEqual(const StreamInfo* other) const
{
    if (!StreamInfo::isEqual(other))
        return false;
    // Records of two kinds pass the base test only when both are invalid.
    const auto* audio = dynamic_cast<const StreamAudioInfo*>(other);
    // The language takes no part here: tracks that differ only in it pass this test.
    return !audio
           || (codecId == audio->codecId && channels == audio->channels
               && sampleRate == audio->sampleRate && bitRate == audio->bitRate);
}

bool StreamAudioInfo::FillInfo(AVStream* stream)
{
    // Cleared first, so that a refill from a null or non-audio stream leaves the record invalid,
    // though its old values stay.
    valid = false;
    if (!stream || !stream->codecpar || stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    const AVCodecParameters* parameters = stream->codecpar;
    channels = parameters->ch_layout.nb_channels;
    sampleRate = parameters->sample_rate;
    bitRate = static_cast<int>(parameters->bit_rate);
    codecId = parameters->codec_id;
    language = languageOf(stream);
    valid = true;
    return valid;
}
