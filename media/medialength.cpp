#include "medialength.h"

#include "ffmpegptr.h"
#include "mediafileinfo.h"

#include <QFile>
#include <QHash>

#include <cmath>
#include <limits>

namespace {

// The time from the earliest start to the latest end seen.
struct Span
{
    double first = std::numeric_limits<double>::max();
    double last = std::numeric_limits<double>::lowest();

    void add(double start, double end)
    {
        first = qMin(first, start);
        last = qMax(last, end);
    }
    double seconds() const { return last < first ? 0 : last - first; }
    bool isEmpty() const { return last < first; }
};

// The length of one audio stream as the sum of its packets: in samples where the packet's
// own duration is the codec's frame rounded to the time base, in ticks elsewhere.
struct AudioCount
{
    qint64 samples = 0;
    qint64 ticks = 0;

    double seconds(const AVStream* stream) const
    {
        const int rate = stream->codecpar->sample_rate;
        return (rate > 0 ? double(samples) / rate : 0)
               + double(ticks) * av_q2d(stream->time_base);
    }
};

} // namespace

MediaLength readMediaLength(const QString& path)
{
    ffmpeg_init();
    MediaLength length;
    FormatContextPtr context = openInputFile(QFile::encodeName(path).constData());
    if (!context || FFmpegLock::findStreamInfo(context.get()) < 0)
        return length;
    for (unsigned int i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO && codec->sample_rate > 0
            && (length.sampleRate == 0 || codec->sample_rate < length.sampleRate))
            length.sampleRate = codec->sample_rate;
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return length;
    Span all;
    Span audio;
    QHash<int, AudioCount> counts;
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        const AVStream* stream = context->streams[packet->stream_index];
        const AVMediaType type = stream->codecpar->codec_type;
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if ((type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO)
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && at != AV_NOPTS_VALUE) {
            const double base = av_q2d(stream->time_base);
            const int64_t ticks = qMax<int64_t>(packet->duration, 0);
            const double start = static_cast<double>(at) * base;
            const double end = start + static_cast<double>(ticks) * base;
            all.add(start, end);
            if (type == AVMEDIA_TYPE_VIDEO) {
                length.video = true;
            } else {
                audio.add(start, end);
                // A raw stream's timestamps are its durations added up, each rounded down
                // to the time base: its samples tell the length without that loss.
                AudioCount& count = counts[packet->stream_index];
                const int rate = stream->codecpar->sample_rate;
                const int samples = av_get_audio_frame_duration2(
                    const_cast<AVCodecParameters*>(stream->codecpar), packet->size);
                if (samples > 0 && rate > 0 && ticks > 0
                    && std::fabs(double(samples) / rate - double(ticks) * base) <= base)
                    count.samples += samples;
                else
                    count.ticks += ticks;
            }
        }
        av_packet_unref(packet.get());
    }
    // Packets up to a read the disk refused are not the file's length.
    if (all.isEmpty() || readError(context.get()) != 0)
        return length;
    length.valid = true;
    length.seconds = all.seconds();
    length.audioSeconds = audio.seconds();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double counted = it.value().seconds(context->streams[it.key()]);
        length.audioSeconds = qMax(length.audioSeconds, counted);
        length.seconds = qMax(length.seconds, counted);
    }
    return length;
}
