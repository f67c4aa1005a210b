#include "oggcomment.h"

#include <oggpageheader.h>
#include <opusfile.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <QList>

#include <array>

namespace {

// The CRC of an Ogg page: polynomial 0x04c11db7, no reflection, starting at 0.
const std::array<quint32, 256>& crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// The page's checksum, taken with its own four bytes of it as zeros.
quint32 pageChecksum(const TagLib::ByteVector& page)
{
    const std::array<quint32, 256>& table = crcTable();
    quint32 crc = 0;
    for (unsigned int i = 0; i < page.size(); ++i) {
        const quint8 byte = (i >= 22 && i < 26) ? 0 : quint8(page[i]);
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

quint32 storedChecksum(const TagLib::ByteVector& page)
{
    return page.toUInt(22, false);
}

// The part of the comment packet in one page.
struct Part
{
    long pageOffset = 0;
    int pageSize = 0;
    int at = 0; // within the page
    int size = 0;
};

// The pages of the stream's first packets are a few: the comment is found within these.
constexpr int mostPages = 256;

} // namespace

namespace oggcomment {

bool writeInPlace(TagLib::Ogg::File* file)
{
    TagLib::ByteVector packet;
    if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        packet = TagLib::ByteVector("\x03vorbis", 7) + vorbis->tag()->render(true);
    else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        packet = TagLib::ByteVector("OpusTags", 8) + opus->tag()->render(false);
    else
        return false;

    // The pages of the stream up to the end of its second packet, the comment.
    QList<Part> parts;
    const long nLength = file->length();
    long nOffset = 0;
    unsigned int nSerial = 0;
    unsigned int nPacket = 0;
    bool bDone = false;
    for (int nPage = 0; nPage < mostPages && !bDone && nOffset < nLength; ++nPage) {
        const TagLib::Ogg::PageHeader header(file, nOffset);
        if (!header.isValid())
            return false;
        if (nPage == 0)
            nSerial = header.streamSerialNumber();
        else if (header.streamSerialNumber() != nSerial)
            return false;
        const int nPageSize = header.size() + header.dataSize();
        const TagLib::List<int> sizes = header.packetSizes();
        int nAt = header.size();
        int nIndex = 0;
        for (int nSize : sizes) {
            const bool bCompleted = ++nIndex < int(sizes.size()) || header.lastPacketCompleted();
            if (nPacket == 1)
                parts.append({nOffset, nPageSize, nAt, nSize});
            nAt += nSize;
            if (bCompleted && nPacket++ == 1) {
                bDone = true;
                break;
            }
        }
        nOffset += nPageSize;
    }
    qint64 nOld = 0;
    for (const Part& part : std::as_const(parts))
        nOld += part.size;
    if (!bDone || nOld < qint64(packet.size()) || nOld != qint64(file->packet(1).size()))
        return false;
    packet.resize(static_cast<unsigned int>(nOld), '\0');

    // Every page made anew before the first is written: a page that does not read as it
    // should (its checksum) leaves the file to TagLib's own save.
    QList<TagLib::ByteVector> pages;
    unsigned int nFrom = 0;
    for (const Part& part : std::as_const(parts)) {
        file->seek(part.pageOffset);
        TagLib::ByteVector page = file->readBlock(static_cast<unsigned long>(part.pageSize));
        if (int(page.size()) != part.pageSize || storedChecksum(page) != pageChecksum(page))
            return false;
        std::copy(packet.begin() + nFrom, packet.begin() + nFrom + part.size,
                  page.begin() + part.at);
        nFrom += static_cast<unsigned int>(part.size);
        const TagLib::ByteVector crc = TagLib::ByteVector::fromUInt(pageChecksum(page), false);
        std::copy(crc.begin(), crc.end(), page.begin() + 22);
        pages.append(page);
    }
    for (int i = 0; i < parts.size(); ++i) {
        file->seek(parts.at(i).pageOffset);
        file->writeBlock(pages.at(i));
    }
    return true;
}

} // namespace oggcomment
