#include "converterargs.h"

#include "basicfields.h"
#include "mediafileinfo.h"
#include "outputkinds.h"
#include "roomfield.h"
#include "streamvideoinfo.h"

#include <QCoreApplication>

#include <climits>
#include <cmath>

namespace converterargs {

namespace {

// What ffmpeg keeps of a container that is no tag (an MP4's brands, a track's handler,
// a Matroska track's length): copied as it is, it would stand among the output's tags.
const char* const containerFields[] = {
    "major_brand", "minor_version", "compatible_brands", "handler_name", "vendor_id",
    "language",    "creation_time", "duration",          "encoder",      "software"};

// Options that keep these out of the output, whether ffmpeg holds them for the file or
// for its audio stream (an Ogg file's comments are its stream's). The basic fields go only when
// the row's own are written afterwards: in the form the output's kind uses, each once.
QStringList withoutCopiedFields(bool bBasic, const QString& ext, bool bVideo)
{
    QStringList lstArgs;
    auto drop = [&lstArgs](const char* field) {
        lstArgs << "-metadata" << QString("%1=").arg(QLatin1String(field)) << "-metadata:s:a"
                << QString("%1=").arg(QLatin1String(field));
    };
    for (const char* field : containerFields) {
        // Beside a picture, an audio stream's language tells one soundtrack from another.
        if (bVideo && qstrcmp(field, "language") == 0)
            lstArgs << "-metadata"
                    << "language=";
        else
            drop(field);
    }
    // Into an output TagLib does not write the row's write fails, and what ffmpeg copied is
    // all the output gets.
    const outputkinds::OutputKind* kind = outputkinds::byExtension(ext);
    bBasic = bBasic && kind && kind->tagLibWrites;
    // ffmpeg's own LIST chunk, which names only ffmpeg then, stands before a WAV's audio, and
    // TagLib's write of the row's tags takes it out by moving every byte after it.
    if (bBasic && kind->ffmpegInfoChunk)
        lstArgs << "-fflags"
                << "+bitexact";
    if (bBasic) {
        for (const basicfields::BasicField& field : basicfields::all)
            for (const char* name : field.ffmpegNames)
                if (name)
                    drop(name);
        // The row's track carries its total.
        for (const char* name : basicfields::trackTotalNames)
            drop(name);
    }
    // The row's rating goes into every output that holds one, in the output's form. A Xiph
    // comment takes none of ours and keeps the source's, which the tags' write takes out
    // when it is no longer the row's; a WMA file's own attribute goes everywhere.
    if (bBasic)
        for (const char* name : basicfields::ratingNames)
            if (qstrcmp(name, "rating") != 0 || !kind->xiphComments)
                drop(name);
    return lstArgs;
}

// The source's tags, by ffmpeg's key, whose texts are longer than the output holds, with
// the length each holds at most.
QList<QPair<QString, qsizetype>> tooLongTexts(const ArgsRequest& request, qsizetype* pnLongest)
{
    QList<QPair<QString, qsizetype>> lstTexts;
    const outputkinds::OutputKind* kind = outputkinds::byExtension(request.profile.extension);
    if (!request.writeTags || !kind || kind->longestText <= 0 || !request.info
        || !request.info->valid)
        return lstTexts;
    *pnLongest = kind->longestText;
    for (auto it = request.info->longTexts.cbegin(); it != request.info->longTexts.cend(); ++it)
        if (it.value() > kind->longestText)
            lstTexts.append({it.key(), it.value()});
    return lstTexts;
}

} // namespace

QStringList leftOutTexts(const ArgsRequest& request)
{
    QStringList lstNotes;
    qsizetype nLongest = 0;
    for (const auto& [key, length] : tooLongTexts(request, &nLongest))
        lstNotes << QCoreApplication::translate("ConverterArgs",
                                                "The %1 of %2 characters was left out of the "
                                                "output: a %3 file holds texts of up to %4.")
                        .arg(key)
                        .arg(length)
                        .arg(QLatin1String(
                            outputkinds::byExtension(request.profile.extension)->name))
                        .arg(nLongest);
    return lstNotes;
}

bool holdsTags(const QString& extension)
{
    const outputkinds::OutputKind* kind = outputkinds::byExtension(extension);
    return !kind || kind->holdsTags;
}

bool isThreadedCodec(const QString& codec, const QStringList& threadedCodecs)
{
    return threadedCodecs.contains(codec.toLower());
}

QString generateFrameSize(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight,
                          int multiple)
{
    if (sourceWidth <= 0 || sourceHeight <= 0 || boxWidth <= 0 || boxHeight <= 0 || multiple < 2)
        return QString();
    const int wa = sourceWidth - sourceWidth % multiple;
    const int ha = sourceHeight - sourceHeight % multiple;
    auto down = [multiple](double value) {
        const qint64 whole = qint64(std::floor(value));
        return int(whole - whole % multiple);
    };
    int width = 0;
    int height = 0;
    if (boxWidth >= wa && boxHeight >= ha) {
        width = wa;
        height = ha;
    } else {
        const int hh = down(double(boxWidth) / sourceWidth * sourceHeight);
        if (hh < boxHeight) {
            width = boxWidth - boxWidth % multiple;
            height = hh;
        } else {
            width = down(sourceWidth * (double(boxHeight) / sourceHeight));
            height = boxHeight - boxHeight % multiple;
        }
    }
    // Never larger than the source; a side of 0 is no size ffmpeg takes.
    width = qMin(width, wa);
    height = qMin(height, ha);
    if (width <= 0 || height <= 0)
        return QString();
    return QString("%1x%2").arg(width).arg(height);
}

QStringList converterArguments(const ArgsRequest& request)
{
    const ProfileArgs& profile = request.profile;
    const bool bInfo = request.info && request.info->valid;
    QStringList lstArgs = profile.additionalArgs;
    lstArgs += profile.videoArgs;

    const StreamInfo* videoStream = bInfo ? request.info->findVideoStream() : nullptr;
    if (profile.videoEnabled) {
        QString size = profile.frameSize;
        const auto* video = dynamic_cast<const StreamVideoInfo*>(videoStream);
        if (profile.frameWidth > 0 && profile.frameHeight > 0 && bInfo && request.info->isVideo()
            && video && video->width > 0 && video->height > 0)
            size = generateFrameSize(video->width, video->height, profile.frameWidth,
                                     profile.frameHeight, 8);
        if (!size.isEmpty())
            lstArgs << "-s" << size;
    }

    const QList<int>& tracks = request.audioTracks;
    if (tracks.isEmpty() && bInfo) {
        lstArgs << "-an";
    } else {
        lstArgs += profile.audioArgs;
        if (profile.audioEnabled && !tracks.isEmpty() && bInfo) {
            if (videoStream && profile.videoEnabled)
                lstArgs << "-map" << QString("0:%1").arg(videoStream->index);
            // Each mapped stream is an output stream that takes the audio options; a container
            // that holds one audio stream gets the first included one.
            const outputkinds::OutputKind* kind = outputkinds::byExtension(profile.extension);
            const bool bOneStream = kind && kind->oneAudioStream;
            for (int nTrack : tracks) {
                if (nTrack < 0 || nTrack >= request.info->streams.size())
                    continue;
                lstArgs << "-map" << QString("0:%1").arg(request.info->streams.at(nTrack)->index);
                if (bOneStream)
                    break;
            }
        }
    }

    if (request.cpuCount > 1 && isThreadedCodec(profile.videoCodec, request.threadedCodecs))
        lstArgs << "-threads" << QString::number(request.cpuCount);
    // Without this ffmpeg copies the source's tags on its own.
    if (!request.writeTags)
        lstArgs << "-map_metadata"
                << "-1";
    else
        lstArgs +=
            withoutCopiedFields(request.rowTagsWritten, profile.extension, profile.videoEnabled);
    // A text ffmpeg would write over the length its tag holds leaves a file no reader opens.
    qsizetype nLongest = 0;
    for (const auto& text : tooLongTexts(request, &nLongest))
        lstArgs << "-metadata" << text.first + "="
                << "-metadata:s:a" << text.first + "=";
    // Room of zeros for the row's tags ahead of the audio: their write then moves none of it.
    // What they leave of it stays in the file; TagLib takes it out, by moving the audio,
    // where that is more than 1 % of the file and more than 1 KiB (MP3) or 4 KiB (FLAC).
    const outputkinds::OutputKind* kind = outputkinds::byExtension(profile.extension);
    if (request.writeTags && request.rowTagsWritten && kind && kind->headerRoom) {
        constexpr qint64 spare = 1024; // for the frames of a source's tag that hold no text
        const qint64 nRoom =
            request.rowTextSize + (kind->pictures ? request.rowPictureSize : 0) + spare;
        lstArgs << "-metadata_header_padding" << QString::number(qMin<qint64>(nRoom, INT_MAX));
    }
    // Where the header takes no such room, fields of spaces hold it. The texts' size counts a
    // Latin-1 character as a byte, which UTF-8 and UTF-16 may write in two.
    if (request.writeTags && request.rowTagsWritten && kind && kind->roomFieldCharSize > 0) {
        constexpr qint64 spare = 1024;
        const qint64 nRoom =
            2 * request.rowTextSize + (kind->pictures ? request.rowPictureSize : 0) + spare;
        for (const auto& [name, value] : roomfield::fields(nRoom, kind->roomFieldCharSize))
            lstArgs << "-metadata" << name + "=" + value;
    }
    lstArgs << "-y" << request.output;
    return lstArgs;
}

} // namespace converterargs
