/*
 * Finds where the audio of an MP3 file ends and counts the packets behind it that the decoder
 * would refuse. tagsStart() peels the file from its end, taking off one tag with tagEndingAt() or
 * a run of zeros with zerosBefore() at a time. refusedAfterAudio() takes that offset as the
 * border, reads the packets through libavformat and checks with classify() that each audio packet
 * is of a kind its side of the border allows.
 */
#include "mp3trailer.h"

#include "ffmpegptr.h"
#include "mediafileinfo.h"

#include <QFile>

namespace mp3trailer {

namespace {

// Needs four bytes from at on. The casts to uchar keep a byte of 0x80 or more from being
// sign-extended over the others.
quint32 le32(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8
           | quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
}

// The size of the tag that ends at end, 0 when none does.
qint64 tagEndingAt(const Reader& read, qint64 end)
{
    if (end >= 128 && read(end - 128, 3) == "TAG")
        return 128;
    if (end >= 32) {
        // APE's footer: "APETAGEX", version, size of items and footer, count, flags.
        const QByteArray footer = read(end - 32, 32);
        if (footer.size() == 32 && footer.startsWith("APETAGEX")) {
            // The size field leaves out the header, whose presence the top flag bit tells: a field
            // of 1000 with the bit set gives 1032.
            const qint64 size = le32(footer, 12) + ((le32(footer, 20) & 0x80000000u) ? 32 : 0);
            if (size >= 32 && size <= end)
                return size;
        }
    }
    if (end >= 15 + 11) {
        const QByteArray last = read(end - 15, 15);
        // Lyrics3 v2: "LYRICSBEGIN"..., six digits of its size, "LYRICS200".
        if (last.size() == 15 && last.endsWith("LYRICS200")) {
            bool ok = false;
            // The six digits count from LYRICSBEGIN up to themselves, so the 15 bytes of digits
            // and end mark come on top: 000200 makes a tag of 215 bytes.
            const qint64 size = last.left(6).toLongLong(&ok);
            if (ok && size >= 11 && size + 15 <= end && read(end - 15 - size, 11) == "LYRICSBEGIN")
                return size + 15;
        }
        // Lyrics3 v1: "LYRICSBEGIN", at most 5100 bytes, "LYRICSEND".
        if (last.size() == 15 && last.endsWith("LYRICSEND")) {
            const qint64 from = qMax<qint64>(0, end - 9 - 5100 - 11);
            const QByteArray block = read(from, end - from);
            // No size is stored, so the begin mark nearest the end is searched for in the longest
            // stretch a tag can take.
            const qsizetype begin = block.lastIndexOf("LYRICSBEGIN");
            if (begin >= 0)
                return end - (from + begin);
        }
    }
    return 0;
}

// Where the zero bytes that end at end begin.
qint64 zerosBefore(const Reader& read, qint64 end)
{
    constexpr qint64 block = 65536;
    while (end > 0) {
        const qint64 from = qMax<qint64>(0, end - block);
        const QByteArray bytes = read(from, end - from);
        if (bytes.size() != end - from)
            return end;
        qsizetype i = bytes.size();
        while (i > 0 && bytes[i - 1] == '\0')
            --i;
        if (i > 0)
            return from + i;
        end = from;
    }
    return 0;
}

} // namespace

qint64 tagsStart(const Reader& read, qint64 size)
{
    qint64 end = size;
    for (;;) {
        const qint64 tag = tagEndingAt(read, end);
        if (tag > 0) {
            end -= tag;
            continue;
        }
        // Zeros may hide a further tag, so each run taken off leads back to the tag check. A file
        // of 1000 bytes ending in 72 zeros and an ID3v1 tag goes 1000, 872, 800. end shrinks on
        // every round that goes on, so the loop ends.
        const qint64 zeros = zerosBefore(read, end);
        if (zeros == end)
            return end;
        end = zeros;
    }
}

Packet classify(const QByteArray& start)
{
    // As the decoder reads a packet: leading zeros skipped, then a header of four bytes.
    qsizetype at = 0;
    while (at < start.size() && start[at] == '\0')
        ++at;
    if (start.size() - at < 4)
        return Packet::Refused;
    const quint32 header = quint32(uchar(start[at])) << 24 | quint32(uchar(start[at + 1])) << 16
                           | quint32(uchar(start[at + 2])) << 8 | quint32(uchar(start[at + 3]));
    // Checked before the header bits, since "TAG" has no sync and would come out as Refused.
    if (start.mid(at, 3) == "TAG")
        return Packet::Discarded;
    // Eleven sync bits must be set, then the reserved values of version, layer, bit rate and
    // sample rate are ruled out: ff fb 90 64 passes with version 3, layer 1, bit rate 9 and sample
    // rate 0.
    const bool sync = (header & 0xffe00000u) == 0xffe00000u;
    const bool version = (header & (3u << 19)) != 1u << 19;
    const bool layer = (header & (3u << 17)) != 0;
    const quint32 bitRate = (header >> 12) & 0xf;
    const bool rate = (header & (3u << 10)) != 3u << 10;
    // A free-format frame (bit rate 0) is refused as well.
    return sync && version && layer && bitRate != 0 && bitRate != 0xf && rate ? Packet::Frame
                                                                              : Packet::Refused;
}

int refusedAfterAudio(const QString& path)
{
    ffmpeg_init();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const Reader read = [&file](qint64 at, qint64 size) {
        return file.seek(at) ? file.read(size) : QByteArray();
    };
    const qint64 audioEnd = tagsStart(read, file.size());
    FormatContextPtr context = openInputFile(QFile::encodeName(path).constData());
    if (!context || qstrcmp(context->iformat->name, "mp3") != 0
        || FFmpegLock::findStreamInfo(context.get()) < 0)
        return -1;
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return -1;
    int refused = 0;
    bool known = true;
    while (known && av_read_frame(context.get(), packet.get()) >= 0) {
        const AVStream* stream = context->streams[packet->stream_index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // fromRawData() copies nothing, so the array must not outlive the packet's data, which
            // av_packet_unref() releases below.
            const Packet kind = classify(QByteArray::fromRawData(
                reinterpret_cast<const char*>(packet->data), packet->size));
            // The last frame may end in zeros of its own, which count among the padding.
            if (packet->pos < 0)
                known = false;
            else if (packet->pos < audioEnd)
                known = kind == Packet::Frame;
            else
                known = kind != Packet::Frame;
            if (known && packet->pos >= audioEnd && kind == Packet::Refused)
                ++refused;
        }
        av_packet_unref(packet.get());
    }
    return known ? refused : -1;
}

} // namespace mp3trailer
