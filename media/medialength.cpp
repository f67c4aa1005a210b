#include "medialength.h"

#include "ffmpegptr.h"
#include "mediafileinfo.h"

#include <QFile>

#include <limits>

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
    double first = std::numeric_limits<double>::max();
    double last = std::numeric_limits<double>::lowest();
    while (av_read_frame(context.get(), packet.get()) >= 0) {
        const AVStream* stream = context->streams[packet->stream_index];
        const AVMediaType type = stream->codecpar->codec_type;
        const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if ((type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO)
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && at != AV_NOPTS_VALUE) {
            const double base = av_q2d(stream->time_base);
            const double start = static_cast<double>(at) * base;
            const double end =
                start + static_cast<double>(qMax<int64_t>(packet->duration, 0)) * base;
            first = qMin(first, start);
            last = qMax(last, end);
        }
        av_packet_unref(packet.get());
    }
    if (last < first)
        return length;
    length.valid = true;
    length.seconds = last - first;
    return length;
}
