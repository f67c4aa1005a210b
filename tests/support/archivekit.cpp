/*
 * Builds tar files from lists of Member in two ways. writeArchive streams the members through
 * libarchive straight into a file with the chosen filter. writeZerosArchive lets libarchive
 * produce an uncompressed pax stream, of which splitWrite keeps in memory the bytes before and
 * after one member's zeros, while the zeros are only counted. gzipped then packs the pieces, which
 * go to the file in the order head, zeros, tail. Both writers carry an ok flag along, so a failure
 * stops further writing and ends in a warning and false.
 */
#include "archivekit.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

namespace testkit {

Member folderMember(const QByteArray& name, int mode)
{
    Member member;
    member.name = name;
    member.type = Member::Folder;
    member.mode = mode;
    return member;
}

Member fileMember(const QByteArray& name, const QByteArray& data, int mode)
{
    Member member;
    member.name = name;
    member.data = data;
    member.mode = mode;
    return member;
}

namespace {

// The caller accepts only ARCHIVE_OK, so a filter that libarchive adds with a mere warning also
// fails the archive.
int addFilter(archive* out, Compression compression)
{
    switch (compression) {
    case Compression::None:
        return archive_write_add_filter_none(out);
    case Compression::Gzip:
        return archive_write_add_filter_gzip(out);
    case Compression::Bzip2:
        return archive_write_add_filter_bzip2(out);
    case Compression::Xz:
        return archive_write_add_filter_xz(out);
    case Compression::Lzma:
        return archive_write_add_filter_lzma(out);
    case Compression::Lzip:
        return archive_write_add_filter_lzip(out);
    case Compression::Zstd:
        return archive_write_add_filter_zstd(out);
    case Compression::Lz4:
        return archive_write_add_filter_lz4(out);
    case Compression::Compress:
        return archive_write_add_filter_compress(out);
    }
    return ARCHIVE_FATAL;
}

mode_t fileType(Member::Type type)
{
    switch (type) {
    case Member::Folder:
        return AE_IFDIR;
    case Member::SymbolicLink:
        return AE_IFLNK;
    case Member::Fifo:
        return AE_IFIFO;
    // A hard link gets the type of a regular file too; the target that writeArchive sets is what
    // makes it a link.
    default:
        return AE_IFREG;
    }
}

// The uncompressed tar stream as it is written: what comes before the zeros, what after.
struct SplitTar
{
    QByteArray head;
    QByteArray tail;
    // Selects what splitWrite does: below 0 bytes go to head, above 0 they are counted off and
    // dropped, at 0 they go to tail.
    qint64 nZerosLeft = -1; // -1 until the zeros begin
};

la_ssize_t splitWrite(archive*, void* pData, const void* pBuffer, size_t nLength)
{
    auto* split = static_cast<SplitTar*>(pData);
    const char* pBytes = static_cast<const char*>(pBuffer);
    size_t nDone = 0;
    if (split->nZerosLeft < 0) {
        split->head.append(pBytes, qsizetype(nLength));
        return la_ssize_t(nLength);
    }
    // One write may hold the last zeros and what follows them: with 100 left and 512 bytes given,
    // 100 are dropped and 412 reach tail.
    if (split->nZerosLeft > 0) {
        nDone = size_t(qMin<qint64>(split->nZerosLeft, qint64(nLength)));
        split->nZerosLeft -= qint64(nDone);
    }
    split->tail.append(pBytes + nDone, qsizetype(nLength - nDone));
    // The dropped zeros count as written, or libarchive would offer them again.
    return la_ssize_t(nLength);
}

la_ssize_t appendWrite(archive*, void* pData, const void* pBuffer, size_t nLength)
{
    static_cast<QByteArray*>(pData)->append(static_cast<const char*>(pBuffer), qsizetype(nLength));
    return la_ssize_t(nLength);
}

// One gzip member holding the bytes; empty when libarchive refused.
QByteArray gzipped(const QByteArray& bytes)
{
    QByteArray packed;
    archive* out = archive_write_new();
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, bytes.size());
    // No padding after the stream: the next member follows at once.
    bool ok =
        archive_write_set_format_raw(out) == ARCHIVE_OK
        && archive_write_add_filter_gzip(out) == ARCHIVE_OK
        && archive_write_set_bytes_in_last_block(out, 1) == ARCHIVE_OK
        && archive_write_open2(out, &packed, nullptr, appendWrite, nullptr, nullptr) == ARCHIVE_OK
        && archive_write_header(out, entry) == ARCHIVE_OK
        && archive_write_data(out, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // Close stands first in the expression so that it runs even after a failure. It flushes the
    // last compressed bytes into packed, so it must precede the return.
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_entry_free(entry);
    archive_write_free(out);
    return ok ? packed : QByteArray();
}

} // namespace

bool writeZerosArchive(const QString& path, const QList<Member>& members, int indxZeros,
                       qint64 nZeros)
{
    const qint64 nChunk = qint64(16) << 20;
    // Tar fills data up to 512-byte blocks, so a multiple of 512 needs no bytes beyond nZeros.
    // These refusals return without the warning.
    if (indxZeros < 0 || indxZeros >= members.size() || nZeros % 512 != 0)
        return false;
    SplitTar split;
    archive* out = archive_write_new();
    archive_entry* entry = archive_entry_new();
    // With 0 bytes per block libarchive hands its output on at once. Were header bytes held back
    // in a block, they would arrive after nZerosLeft is set and be dropped as zeros.
    bool ok =
        archive_write_set_format_pax(out) == ARCHIVE_OK
        && archive_write_set_bytes_per_block(out, 0) == ARCHIVE_OK
        && archive_write_open2(out, &split, nullptr, splitWrite, nullptr, nullptr) == ARCHIVE_OK;
    for (int indx = 0; ok && indx < members.size(); ++indx) {
        const Member& member = members[indx];
        archive_entry_clear(entry);
        archive_entry_copy_pathname(entry, member.name.constData());
        archive_entry_set_filetype(entry, fileType(member.type));
        archive_entry_set_perm(entry, mode_t(member.mode));
        archive_entry_set_mtime(entry, member.mtime, 0);
        if (member.type == Member::File)
            archive_entry_set_size(entry, indx == indxZeros ? nZeros : member.data.size());
        ok = archive_write_header(out, entry) == ARCHIVE_OK;
        // The zeros are what libarchive pads the member with when the next header comes.
        if (indx == indxZeros)
            split.nZerosLeft = nZeros;
        else if (ok && !member.data.isEmpty())
            ok = archive_write_data(out, member.data.constData(), size_t(member.data.size()))
                 == member.data.size();
    }
    // Closing pads a last member and adds the end-of-archive blocks, so it must come before tail
    // is packed. nZerosLeft at 0 shows that the whole run of zeros passed through splitWrite.
    ok = archive_write_close(out) == ARCHIVE_OK && ok && split.nZerosLeft == 0;
    archive_entry_free(entry);
    archive_write_free(out);

    QFile file(path);
    ok = ok && file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QByteArray head = gzipped(split.head);
    const QByteArray zeros = gzipped(QByteArray(nChunk, '\0'));
    const QByteArray tail = gzipped(split.tail);
    ok = ok && !head.isEmpty() && !zeros.isEmpty() && !tail.isEmpty()
         && file.write(head) == head.size();
    // For 40 MiB of zeros the packed 16 MiB chunk is written twice, then a member of 8 MiB is made
    // for the rest.
    for (qint64 nLeft = nZeros; ok && nLeft > 0; nLeft -= nChunk) {
        const QByteArray last = nLeft < nChunk ? gzipped(QByteArray(nLeft, '\0')) : zeros;
        ok = !last.isEmpty() && file.write(last) == last.size();
    }
    // Flushing here brings a failed write to light while it can still change the result.
    ok = ok && file.write(tail) == tail.size() && file.flush();
    if (!ok)
        qWarning("the test archive %s could not be written", qPrintable(path));
    return ok;
}

bool writeArchive(const QString& path, const QList<Member>& members, Compression compression)
{
    archive* out = archive_write_new();
    bool ok =
        archive_write_set_format_pax(out) == ARCHIVE_OK && addFilter(out, compression) == ARCHIVE_OK
        && archive_write_open_filename(out, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    archive_entry* entry = archive_entry_new();
    for (const Member& member : members) {
        if (!ok)
            break;
        // One entry serves all members, so the size, link and sparse range of the one before must
        // be wiped.
        archive_entry_clear(entry);
        archive_entry_copy_pathname(entry, member.name.constData());
        archive_entry_set_filetype(entry, fileType(member.type));
        archive_entry_set_perm(entry, mode_t(member.mode));
        archive_entry_set_mtime(entry, member.mtime, 0);
        // A declared size above the data makes libarchive fill the rest with zeros; one below it
        // cuts the data write short, and the length comparison then fails.
        const qint64 size = member.size >= 0 ? member.size : member.data.size();
        if (member.type == Member::File)
            archive_entry_set_size(entry, size);
        if (member.type == Member::SymbolicLink)
            archive_entry_copy_symlink(entry, member.link.constData());
        else if (member.type == Member::HardLink)
            archive_entry_copy_hardlink(entry, member.link.constData());
        // libarchive ignores a range that ends past the entry's size, so the size has to be set
        // first and be large enough: 4 bytes at 1048576 need at least 1048580.
        if (member.sparseAt >= 0)
            archive_entry_sparse_add_entry(entry, member.sparseAt, member.data.size());
        // A warning: a name that is no text in this locale, stored as its bytes.
        ok = archive_write_header(out, entry) >= ARCHIVE_WARN;
        if (ok && !member.data.isEmpty())
            ok = archive_write_data(out, member.data.constData(), size_t(member.data.size()))
                 == member.data.size();
    }
    archive_entry_free(entry);
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    if (!ok)
        qWarning("the test archive %s could not be written", qPrintable(path));
    return ok;
}

} // namespace testkit
