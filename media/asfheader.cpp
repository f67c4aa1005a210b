#include "asfheader.h"

#include <QFileInfo>
#include <QString>

namespace {

// The GUIDs of the header object and of the padding object, as they stand in a file.
const char headerGuid[] = "\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c";
const char paddingGuid[] = "\x74\xd4\x06\x18\xdf\xca\x09\x45\xa4\xba\x9a\xab\xcb\x96\xaa\xe8";

// The header object's own fields: its GUID, size, object count and two reserved bytes; an
// object's: its GUID and size.
constexpr unsigned long headerFields = 30;
constexpr unsigned long objectFields = 24;

// A header larger than this is no header of ours.
constexpr unsigned long longestHeader = 64ul << 20;

} // namespace

AsfHeaderCopy::AsfHeaderCopy(const TagLib::ByteVector& header, TagLib::FileName fileName)
    : TagLib::ByteVectorStream(header)
    , path(fileName)
    , nOldSize(header.size())
{
}

TagLib::FileName AsfHeaderCopy::name() const
{
    return path.c_str();
}

std::unique_ptr<AsfHeaderCopy> AsfHeaderCopy::of(TagLib::IOStream* file)
{
    const QString suffix = QFileInfo(QString::fromLocal8Bit(file->name())).suffix().toLower();
    if (suffix != "wma" && suffix != "wmv" && suffix != "asf")
        return nullptr;
    file->seek(0);
    const TagLib::ByteVector fields = file->readBlock(headerFields);
    if (fields.size() != headerFields || !fields.startsWith(TagLib::ByteVector(headerGuid, 16)))
        return nullptr;
    const unsigned long long nSize = fields.toLongLong(16, false);
    if (nSize < headerFields || nSize > longestHeader
        || nSize > static_cast<unsigned long long>(file->length()))
        return nullptr;
    file->seek(0);
    const TagLib::ByteVector header = file->readBlock(static_cast<unsigned long>(nSize));
    if (header.size() != nSize)
        return nullptr;
    return std::make_unique<AsfHeaderCopy>(header, file->name());
}

void AsfHeaderCopy::putBack(TagLib::IOStream* file)
{
    const TagLib::ByteVector saved = *data();
    const unsigned long nSize = saved.size();
    if (nSize < headerFields)
        return;
    if (nSize == nOldSize || nSize + objectFields > nOldSize) {
        // As long (written in place) or longer: the audio moves.
        file->insert(saved, 0, nOldSize);
        return;
    }
    const unsigned long nPadding = nOldSize - nSize;
    TagLib::ByteVector header = saved.mid(0, 16);
    header.append(TagLib::ByteVector::fromLongLong(static_cast<long long>(nOldSize), false));
    header.append(TagLib::ByteVector::fromUInt(saved.toUInt(24, false) + 1, false));
    header.append(saved.mid(28));
    header.append(TagLib::ByteVector(paddingGuid, 16));
    header.append(TagLib::ByteVector::fromLongLong(static_cast<long long>(nPadding), false));
    header.append(TagLib::ByteVector(static_cast<unsigned int>(nPadding - objectFields), '\0'));
    file->seek(0);
    file->writeBlock(header);
}
