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
    default:
        return AE_IFREG;
    }
}

} // namespace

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
        archive_entry_clear(entry);
        archive_entry_copy_pathname(entry, member.name.constData());
        archive_entry_set_filetype(entry, fileType(member.type));
        archive_entry_set_perm(entry, mode_t(member.mode));
        archive_entry_set_mtime(entry, member.mtime, 0);
        const qint64 size = member.size >= 0 ? member.size : member.data.size();
        if (member.type == Member::File)
            archive_entry_set_size(entry, size);
        if (member.type == Member::SymbolicLink)
            archive_entry_copy_symlink(entry, member.link.constData());
        else if (member.type == Member::HardLink)
            archive_entry_copy_hardlink(entry, member.link.constData());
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
