#ifndef DAMAGEDFILES_H
#define DAMAGEDFILES_H

// Damage as real files carry it, made by hand to whole files that ffmpeg wrote: headers that
// declare less or more than the file holds, and files cut short.

#include "testkit.h"

#include <QByteArray>
#include <QString>

namespace damagedfiles {

// Byte fields of the files the damage below edits.
inline quint32 le32At(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) | quint32(uchar(bytes[at + 1])) << 8
           | quint32(uchar(bytes[at + 2])) << 16 | quint32(uchar(bytes[at + 3])) << 24;
}

inline void putLe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

inline void putLe64(QByteArray& bytes, qsizetype at, quint64 value)
{
    putLe32(bytes, at, quint32(value));
    putLe32(bytes, at + 4, quint32(value >> 32));
}

inline quint32 be32At(const QByteArray& bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16
           | quint32(uchar(bytes[at + 2])) << 8 | quint32(uchar(bytes[at + 3]));
}

inline void putBe32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

// The page checksum of Ogg: CRC-32 of polynomial 0x04c11db7, unreflected, over the page with
// its checksum field at 0.
inline quint32 oggChecksum(const QByteArray& page)
{
    quint32 crc = 0;
    for (const char c : page) {
        crc ^= quint32(uchar(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// What other programs add to a whole MP3 after its last frame, as they write it: "apev1" (an
// APEv1 tag: a footer, no header), "apev2" (with its header), "lyrics3" (Lyrics3 v2, then
// ID3v1), "lyrics3v1", "id3v1", "apev2 id3v1", "zeros" (4 KiB of them). "corrupt frame"
// overwrites 400 bytes in the middle of the sound. False when the file is too short.
inline bool addTrailer(const QString& path, const QString& what)
{
    QByteArray bytes = testkit::readFile(path);
    if (bytes.size() < 4096)
        return false;
    auto ape = [](quint32 version, bool header) {
        const QByteArray value("Song");
        QByteArray items(8, '\0');
        putLe32(items, 0, quint32(value.size()));
        items += QByteArray("Title") + '\0' + value;
        auto frame = [&](quint32 flags) {
            QByteArray part = QByteArray("APETAGEX") + QByteArray(24, '\0');
            putLe32(part, 8, version);
            putLe32(part, 12, quint32(items.size() + 32));
            putLe32(part, 16, 1);
            putLe32(part, 20, flags);
            return part;
        };
        return (header ? frame(0xa0000000u) : QByteArray()) + items
               + frame(header ? 0x80000000u : 0);
    };
    QByteArray id3v1 = QByteArray("TAG") + QByteArray(125, '\0');
    id3v1.replace(3, 4, "Song");
    const QByteArray lyrics = QByteArray("LYRICSBEGIN") + "IND00003110" + "LYR00011[00:01]hello";
    if (what == "apev1")
        bytes += ape(1000, false);
    else if (what == "apev2")
        bytes += ape(2000, true);
    else if (what == "apev2 id3v1")
        bytes += ape(2000, true) + id3v1;
    else if (what == "lyrics3")
        bytes += lyrics + QByteArray::number(lyrics.size()).rightJustified(6, '0') + "LYRICS200"
                 + id3v1;
    else if (what == "lyrics3v1")
        bytes += QByteArray("LYRICSBEGIN") + "[00:01]hello" + "LYRICSEND";
    else if (what == "id3v1")
        bytes += id3v1;
    else if (what == "zeros")
        bytes += QByteArray(4096, '\0');
    else if (what == "corrupt frame")
        for (int i = 0; i < 400; ++i)
            bytes[bytes.size() / 2 + i] = char((i * 37 + 11) & 0xff);
    else
        return false;
    return testkit::writeFile(path, bytes);
}

// An ID3v2.3 tag of more than 1 MiB (a large cover, here a private frame of zeros) put in
// front of a file that holds none, as taggers put one in front of any file.
inline bool prependLargeId3v2(const QString& path)
{
    const QByteArray payload = QByteArray("x") + '\0' + QByteArray(1200 * 1024, '\0');
    QByteArray frame = QByteArray("PRIV") + QByteArray(6, '\0') + payload;
    putBe32(frame, 4, quint32(payload.size()));
    const quint32 size = quint32(frame.size());
    QByteArray tag = QByteArray("ID3") + char(3) + char(0) + char(0);
    for (int shift : {21, 14, 7, 0})
        tag += char((size >> shift) & 0x7f);
    return testkit::writeFile(path, tag + frame + testkit::readFile(path));
}

// Damage as real files carry it, made to a whole file that ffmpeg wrote. "data short": the
// size field of a WAV's data (an RF64's ds64 size, an AIFF's sound chunk) declares a third of
// the sound, as a recorder that lost power leaves it; "frames short" cuts an AIFF's frame
// count alike; "granule long" makes an Ogg's last page claim 10 s more; "frames long" makes
// an MP3's Xing frame count twice what it holds; "cut" keeps half of the file; "chunk after"
// adds a chunk of notes after a WAV's data. False when the file is not as expected.
inline bool damage(const QString& path, const QString& what)
{
    QByteArray bytes = testkit::readFile(path);
    if (bytes.size() < 64)
        return false;
    if (what == "cut")
        return testkit::writeFile(path, bytes.left(bytes.size() / 2));
    if (bytes.startsWith("RIFF") || bytes.startsWith("RF64")) {
        const qsizetype data = bytes.indexOf("data", 12);
        if (data < 0)
            return false;
        if (what == "chunk after") {
            bytes += QByteArray("note") + QByteArray(4, '\0') + "made by hand";
            putLe32(bytes, bytes.size() - 16, 12);
            putLe32(bytes, 4, quint32(bytes.size() - 8));
        } else if (bytes.startsWith("RF64")) {
            const qsizetype ds64 = bytes.indexOf("ds64");
            const quint64 size = quint64(bytes.size() - data - 8);
            if (ds64 < 0)
                return false;
            putLe64(bytes, ds64 + 8 + 8, size / 3 - (size / 3) % 4);
        } else {
            putLe32(bytes, data + 4, le32At(bytes, data + 4) / 3 / 4 * 4);
            putLe32(bytes, 4, quint32(data + 8 + le32At(bytes, data + 4) - 8));
        }
        return testkit::writeFile(path, bytes);
    }
    if (bytes.startsWith("FORM")) {
        const qsizetype comm = bytes.indexOf("COMM");
        const qsizetype ssnd = bytes.indexOf("SSND");
        if (comm < 0 || ssnd < 0)
            return false;
        const quint32 frames = be32At(bytes, comm + 10);
        const quint32 size = be32At(bytes, ssnd + 4) - 8;
        putBe32(bytes, ssnd + 4, size / 3 / 4 * 4 + 8);
        if (what == "frames short")
            putBe32(bytes, comm + 10, frames / 3);
        return testkit::writeFile(path, bytes);
    }
    if (bytes.startsWith("OggS") && what == "granule long") {
        const qsizetype last = bytes.lastIndexOf("OggS");
        // Vorbis at 44.1 kHz counts samples.
        quint64 granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | uchar(bytes[last + 6 + i]);
        putLe64(bytes, last + 6, granule + 10 * 44100);
        putLe32(bytes, last + 22, 0);
        putLe32(bytes, last + 22, oggChecksum(bytes.mid(last)));
        return testkit::writeFile(path, bytes);
    }
    if (what == "frames long") {
        qsizetype xing = bytes.indexOf("Xing");
        if (xing < 0)
            xing = bytes.indexOf("Info");
        if (xing < 0 || !(be32At(bytes, xing + 4) & 1))
            return false;
        putBe32(bytes, xing + 8, be32At(bytes, xing + 8) * 2);
        return testkit::writeFile(path, bytes);
    }
    return false;
}

} // namespace damagedfiles

#endif // DAMAGEDFILES_H
