#include "mediafileinfo.h"

#include "audioheader.h"
#include "ffmpeglock.h"
#include "ffmpegptr.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

// "mov,mp4,m4a,3gp,3g2,mj2" is found as "mov", "mp4" and the others, never as the whole.
QString formatOption(const AVInputFormat* format)
{
    if (!format || !format->name)
        return QString();
    QByteArray name(format->name);
    const qsizetype comma = name.indexOf(',');
    if (comma >= 0)
        name.truncate(comma);
    return !name.isEmpty() && av_find_input_format(name.constData()) == format
               ? QString::fromLatin1(name)
               : QString();
}

// Whether the container's length counts from 0 while its timestamps start later: Matroska's
// segment, an MP4's edit list (its streams end where the length does), not an Ogg file's.
bool countsFromZero(const AVFormatContext* context, const QByteArray& format)
{
    if (format.startsWith("matroska"))
        return true;
    double end = 0;
    for (unsigned int i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->start_time != AV_NOPTS_VALUE && stream->duration > 0)
            end = qMax(end, static_cast<double>(stream->start_time + stream->duration)
                                * av_q2d(stream->time_base));
    }
    const double seconds = static_cast<double>(context->duration) / 1000000.0;
    return end > 0 && qAbs(end - seconds) < 0.1;
}

} // namespace

void ffmpeg_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        avdevice_register_all();
        // A file FFmpeg cannot read is a result for the row, not a message on the console.
        av_log_set_level(AV_LOG_QUIET);
        FFmpegLock::mutex();
    });
}

QString GetCodecName(AVCodecID codecId, bool bLongName)
{
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec)
        return QString();
    const char* name = bLongName ? codec->long_name : codec->name;
    return name ? QString::fromUtf8(name) : QString();
}

MediaFileInfo::MediaFileInfo()
{
    ffmpeg_init();
}

MediaFileInfo::MediaFileInfo(const MediaFileInfo& other)
    : QObject()
    , MediaFileData(other)
{
}

MediaFileInfo& MediaFileInfo::operator=(const MediaFileInfo& other)
{
    copy(other);
    return *this;
}

MediaFileInfo::~MediaFileInfo() = default;

void MediaFileInfo::copy(const MediaFileInfo& other)
{
    MediaFileData::operator=(other);
}

void MediaFileInfo::Clear()
{
    MediaFileData cleared;
    cleared.duration = duration;
    cleared.lengthKind = lengthKind;
    cleared.leadIn = leadIn;
    cleared.fileSize = fileSize;
    MediaFileData::operator=(std::move(cleared));
}

bool MediaFileInfo::GetInfo(const char* path)
{
    Clear();
    if (!path)
        return false;
    filePath = QString::fromUtf8(path);
    fileSize = QFileInfo(filePath).size();

    FormatContextPtr context = openInputFile(QFile::encodeName(filePath).constData());
    if (!context) {
        Clear();
        return false;
    }
    if (FFmpegLock::findStreamInfo(context.get()) < 0) {
        context.reset();
        Clear();
        return false;
    }
    // FFmpeg reports a missing duration as a negative count.
    const double seconds = static_cast<double>(context->duration) / 1000000.0;
    duration = seconds > 0 ? seconds : 0;
    if (duration <= 0)
        lengthKind = LengthUnknown;
    else if (context->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        lengthKind = LengthEstimated;
    else
        lengthKind = LengthExact;
    // The header's word for the data's size is what FFmpeg reads up to.
    const QByteArray format(context->iformat->name);
    if ((format == "wav" || format == "w64" || format == "aiff")
        && audioheader::dataRunsPastHeader(filePath))
        lengthKind = LengthUnknown;
    // A length found up to a read the disk refused (the last timestamps of a file cut off
    // there) is not the file's.
    if (readError(context.get()) != 0)
        lengthKind = LengthUnknown;
    const double start = context->start_time != AV_NOPTS_VALUE
                             ? static_cast<double>(context->start_time) / 1000000.0
                             : 0;
    leadIn = start > 0 && start < duration && countsFromZero(context.get(), format) ? start : 0;
    inputFormat = formatOption(context->iformat);
    const auto noteLongTexts = [this](const AVDictionary* dict) {
        const AVDictionaryEntry* entry = nullptr;
        while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            const qsizetype nLength = QString::fromUtf8(entry->value).size();
            if (nLength > 16383)
                longTexts[QString::fromUtf8(entry->key)] =
                    qMax(nLength, longTexts.value(QString::fromUtf8(entry->key)));
        }
    };
    noteLongTexts(context->metadata);
    for (unsigned int i = 0; i < context->nb_streams; ++i) {
        StreamInfo* stream = StreamInfo::GetInfo(context->streams[i]);
        if (!stream)
            continue;
        stream->index = static_cast<int>(i);
        streams.append(stream);
        noteLongTexts(context->streams[i]->metadata);
    }
    context.reset();
    valid = true;
    return true;
}

bool MediaFileInfo::isVideo() const
{
    return valid && findVideoStream() != nullptr;
}

StreamInfo* MediaFileInfo::findStreamByType(MediaStreamType type, int from) const
{
    if (!valid || from >= streams.size())
        return nullptr;
    for (qsizetype i = qMax(from, 0); i < streams.size(); ++i)
        if (streams.at(i)->type == type)
            return streams.at(i);
    return nullptr;
}

StreamInfo* MediaFileInfo::findVideoStream() const
{
    return findStreamByType(StreamVideo, 0);
}
