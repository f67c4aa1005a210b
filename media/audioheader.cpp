#include "audioheader.h"

#include <QFile>

#include <cstring>

namespace audioheader {

namespace {

quint32 le32(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint64 le64(const uchar* p)
{
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}

quint32 be32(const uchar* p)
{
    return quint32(p[3]) | quint32(p[2]) << 8 | quint32(p[1]) << 16 | quint32(p[0]) << 24;
}

// A chunk name of RIFF and AIFF: four printable ASCII characters.
bool isChunkName(const uchar* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return false;
    return true;
}

// The file read at the offset: false when fewer bytes are there.
bool readAt(QFile& file, qint64 offset, uchar* buffer, qint64 size)
{
    return offset >= 0 && file.seek(offset)
           && file.read(reinterpret_cast<char*>(buffer), size) == size;
}

// Whether chunks of 8-byte headers (name, size of the payload; padded to an even size) fill
// the file from the offset to its end. Fewer bytes than a header at the end are no sound.
bool chunksFillTail(QFile& file, qint64 at, bool bBigEndian)
{
    const qint64 end = file.size();
    while (end - at >= 8) {
        uchar header[8];
        if (!readAt(file, at, header, 8) || !isChunkName(header))
            return false;
        const quint32 size = bBigEndian ? be32(header + 4) : le32(header + 4);
        at += 8 + qint64(size) + (size & 1);
        if (at > end + 1)
            return false;
    }
    return true;
}

// Wave64 chunks: a 16-byte GUID, a 64-bit size that counts the 24-byte header, each one
// starting on a multiple of 8.
bool w64ChunksFillTail(QFile& file, qint64 at)
{
    const qint64 end = file.size();
    while (end - at >= 24) {
        uchar header[24];
        if (!readAt(file, at, header, 24))
            return false;
        const quint64 size = le64(header + 16);
        if (size < 24 || size > quint64(end - at))
            return false;
        at += qint64((size + 7) & ~quint64(7));
    }
    return true;
}

// RIFF/WAVE, RF64 and BW64: the end of the declared data, or -1 when none is declared.
qint64 riffDataEnd(QFile& file)
{
    uchar header[12];
    if (!readAt(file, 0, header, 12) || std::memcmp(header + 8, "WAVE", 4) != 0)
        return -1;
    const bool bSixtyFour =
        std::memcmp(header, "RF64", 4) == 0 || std::memcmp(header, "BW64", 4) == 0;
    quint64 nDs64Data = 0;
    qint64 at = 12;
    uchar chunk[8];
    while (readAt(file, at, chunk, 8)) {
        const quint32 size = le32(chunk + 4);
        if (bSixtyFour && std::memcmp(chunk, "ds64", 4) == 0) {
            uchar sizes[16];
            if (!readAt(file, at + 8, sizes, 16))
                return -1;
            nDs64Data = le64(sizes + 8);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // 0 or all bits (a stream written to a pipe): read to the end of the file.
            if (bSixtyFour && size == 0xffffffffu)
                return nDs64Data > 0 ? at + 8 + qint64(nDs64Data) : -1;
            if (size == 0 || size == 0xffffffffu)
                return -1;
            return at + 8 + qint64(size);
        }
        at += 8 + qint64(size) + (size & 1);
    }
    return -1;
}

// AIFF and AIFF-C: the end of the sound data chunk, or -1.
qint64 aiffDataEnd(QFile& file)
{
    uchar header[12];
    if (!readAt(file, 0, header, 12) || std::memcmp(header, "FORM", 4) != 0
        || (std::memcmp(header + 8, "AIFF", 4) != 0 && std::memcmp(header + 8, "AIFC", 4) != 0))
        return -1;
    qint64 at = 12;
    uchar chunk[8];
    while (readAt(file, at, chunk, 8)) {
        const quint32 size = be32(chunk + 4);
        if (std::memcmp(chunk, "SSND", 4) == 0)
            return size > 0 ? at + 8 + qint64(size) : -1;
        at += 8 + qint64(size) + (size & 1);
    }
    return -1;
}

const uchar w64Riff[16] = {0x72, 0x69, 0x66, 0x66, 0x2e, 0x91, 0xcf, 0x11,
                           0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00};
const uchar w64Data[16] = {0x64, 0x61, 0x74, 0x61, 0xf3, 0xac, 0xd3, 0x11,
                           0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a};

// Wave64: the end of the data chunk, or -1.
qint64 w64DataEnd(QFile& file)
{
    uchar header[40];
    if (!readAt(file, 0, header, 40) || std::memcmp(header, w64Riff, 16) != 0)
        return -1;
    qint64 at = 40;
    uchar chunk[24];
    while (readAt(file, at, chunk, 24)) {
        const quint64 size = le64(chunk + 16);
        if (size < 24)
            return -1;
        if (std::memcmp(chunk, w64Data, 16) == 0)
            return at + qint64(size);
        at += qint64((size + 7) & ~quint64(7));
    }
    return -1;
}

// What the chunks of the file say of its data, as dataRunsPastHeader() tells it.
bool runsPast(QFile& file)
{
    uchar magic[4];
    if (!readAt(file, 0, magic, 4))
        return false;
    const qint64 fileSize = file.size();
    if (std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RF64", 4) == 0
        || std::memcmp(magic, "BW64", 4) == 0) {
        const qint64 end = riffDataEnd(file);
        return end >= 0 && end < fileSize && !chunksFillTail(file, end + (end & 1), false);
    }
    if (std::memcmp(magic, "FORM", 4) == 0) {
        const qint64 end = aiffDataEnd(file);
        return end >= 0 && end < fileSize && !chunksFillTail(file, end + (end & 1), true);
    }
    if (std::memcmp(magic, w64Riff, 4) == 0) {
        const qint64 end = w64DataEnd(file);
        return end >= 0 && end < fileSize && !w64ChunksFillTail(file, (end + 7) & ~qint64(7));
    }
    return false;
}

} // namespace

bool dataRunsPastHeader(const QString& path)
{
    QFile file(path);
    // A header the disk would not give says nothing of the data: its length is not known.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return runsPast(file) || file.error() != QFileDevice::NoError;
}

} // namespace audioheader
