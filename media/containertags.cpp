#include "containertags.h"

#include "basicfields.h"
#include "ffmpegptr.h"

#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace containertags {

namespace {

// Packets read at most for tags that a container hands on with its data rather than in its
// header.
constexpr int packetsForTags = 32;
// An FLV's tags come with its first metadata packet, wherever the muxer put it (a recording
// may start without one): it is looked for in this many bytes, so a huge file without any
// costs no more than its start.
constexpr int64_t flvBytesForTags = 8 * 1024 * 1024;

// A value as the file holds it, spaces and line breaks included; spaces alone are none.
// Bytes that are no UTF-8 are Latin-1, as TagLib reads a RIFF file's INFO (an AVI's).
QString valueOf(const AVDictionary* dict, const char* name)
{
    const AVDictionaryEntry* entry = av_dict_get(dict, name, nullptr, 0);
    if (!entry || !entry->value)
        return QString();
    const QByteArray bytes(entry->value);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString value = utf8.decode(bytes);
    if (utf8.hasError())
        value = QString::fromLatin1(bytes);
    return value.trimmed().isEmpty() ? QString() : value;
}

// A number field's value as the file holds it ("2004-05-01", "03/12"); empty when it starts
// with no number, it is 0, or it is larger than a tag's number holds (never a number cut
// short).
QString numberValue(const QString& value)
{
    const QString text = value.trimmed();
    qsizetype nDigits = 0;
    while (nDigits < text.size() && text.at(nDigits).isDigit() && text.at(nDigits).unicode() < 128)
        ++nDigits;
    if (nDigits > 10)
        return QString();
    const qint64 n = text.left(nDigits).toLongLong();
    return n > 0 && n <= std::numeric_limits<int>::max() ? text : QString();
}

// A container's rating in stars: 0 to 5 as Matroska counts it, or a Xiph comment's 0 to 100
// that a remux carried over (read as a Xiph comment's is); empty for anything else.
QString ratingStars(const QString& value)
{
    bool bOk = false;
    const double d = value.toDouble(&bOk);
    if (!bOk || !std::isfinite(d) || d < 0 || d > 100)
        return QString();
    if (d <= 5)
        return QString::number(int(std::lround(d)));
    return QString::number(qMin(5, int(d) / 20 + 1));
}

// The metadata of the first audio stream, or null.
const AVDictionary* audioStreamTags(const AVFormatContext* context)
{
    for (unsigned int i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return context->streams[i]->metadata;
    return nullptr;
}

// Reads the fields from the file's own tags and, where it has none of a field, from its
// audio stream's: a Matroska file made from an Ogg one keeps the song's tags on its track.
QMap<QString, QString> collect(const AVFormatContext* context)
{
    QMap<QString, QString> tags;
    const AVDictionary* stream = audioStreamTags(context);
    auto first = [&](const char* const* names, int nNames) {
        for (const AVDictionary* dict :
             {static_cast<const AVDictionary*>(context->metadata), stream})
            for (int i = 0; i < nNames && dict; ++i)
                if (names[i]) {
                    const QString value = valueOf(dict, names[i]);
                    if (!value.isEmpty())
                        return value;
                }
        return QString();
    };
    for (const basicfields::BasicField& field : basicfields::all) {
        QString value = first(field.ffmpegNames, 3);
        if (field.isNumber())
            value = numberValue(value);
        // A Vorbis comment's total, which the demuxer hands on beside the track.
        const QString total = numberValue(first(basicfields::trackTotalNames, 2));
        if (field.number == &TagLib::Tag::track && !value.isEmpty() && !value.contains('/')
            && !total.isEmpty())
            value += "/" + total;
        if (!value.isEmpty())
            tags.insert(QString::fromLatin1(field.key), value);
    }
    const QString ratingText = first(basicfields::ratingNames, 1).trimmed();
    const QString rating = ratingStars(ratingText);
    if (!rating.isEmpty()) {
        tags.insert("rating", rating);
        tags.insert(ratingTextKey, ratingText);
    }
    return tags;
}

} // namespace

QMap<QString, QString> basicTags(const QString& path, int* pnError)
{
    if (pnError)
        *pnError = 0;
    // The header, and no stream information: no decoder is opened.
    const FormatContextPtr context(openInputFile(QFile::encodeName(path).constData()));
    if (!context)
        return {};
    QMap<QString, QString> tags = collect(context.get());
    if (tags.isEmpty() && readError(context.get()) == 0) {
        // Some containers give their tags with a packet: a few are read, up to the first that
        // brings tags.
        const bool bFlv = context->iformat && qstrcmp(context->iformat->name, "flv") == 0;
        const PacketPtr packet(av_packet_alloc());
        context->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
        for (int n = 0; packet && (bFlv || n < packetsForTags); ++n) {
            if (av_read_frame(context.get(), packet.get()) < 0)
                break;
            av_packet_unref(packet.get());
            if (context->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED)
                break;
            if (bFlv && (!context->pb || avio_tell(context->pb) > flvBytesForTags))
                break;
        }
        tags = collect(context.get());
    }
    // A demuxer passes over a part of the file it could not read (a Matroska file's tags at
    // its end): what it found of the tags is not the file's.
    const int nError = readError(context.get());
    if (pnError)
        *pnError = nError;
    return nError == 0 ? tags : QMap<QString, QString>();
}

} // namespace containertags
