#include "releasearchive.h"

#include "foldertree.h"

#include <QList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

struct ReadFree
{
    void operator()(archive* pArchive) const { archive_read_free(pArchive); }
};
using ReadPtr = std::unique_ptr<archive, ReadFree>;

const char* const notReadable = "the installation file is not a readable archive";

QString archiveError(archive* pArchive)
{
    const char* pText = archive_error_string(pArchive);
    return QString::fromLocal8Bit(pText ? pText : "unknown error");
}

// Every filter here decompresses inside libarchive: one that would run an outside program
// (found on PATH) is not offered.
bool supportFilters(archive* pArchive)
{
    using Support = int (*)(archive*);
    const Support filters[] = {
        archive_read_support_filter_gzip, archive_read_support_filter_bzip2,
        archive_read_support_filter_xz,   archive_read_support_filter_lzma,
        archive_read_support_filter_lzip, archive_read_support_filter_zstd,
        archive_read_support_filter_lz4,  archive_read_support_filter_compress};
    for (Support support : filters) {
        if (support(pArchive) != ARCHIVE_OK)
            return false;
    }
    return archive_read_support_format_tar(pArchive) == ARCHIVE_OK;
}

char typeLetter(const archive_entry* entry)
{
    if (archive_entry_hardlink(const_cast<archive_entry*>(entry)))
        return 'h';
    switch (archive_entry_filetype(const_cast<archive_entry*>(entry))) {
    case AE_IFREG:
        return '-';
    case AE_IFDIR:
        return 'd';
    case AE_IFLNK:
        return 'l';
    case AE_IFIFO:
        return 'p';
    case AE_IFCHR:
        return 'c';
    case AE_IFBLK:
        return 'b';
    case AE_IFSOCK:
        return 's';
    default:
        return '?';
    }
}

// The parts of a member's name without empty and "." parts; false when the name is absolute
// or has a ".." part.
bool nameParts(const QByteArray& baName, QList<QByteArray>* plstParts)
{
    if (baName.startsWith('/'))
        return false;
    for (const QByteArray& baPart : baName.split('/')) {
        if (baPart == "..")
            return false;
        if (!baPart.isEmpty() && baPart != ".")
            plstParts->append(baPart);
    }
    return true;
}

bool isCancelled(const std::atomic_bool* pbCancel, QString* pstrRefusal)
{
    if (!pbCancel || !pbCancel->load())
        return false;
    *pstrRefusal = QStringLiteral("the installation was cancelled");
    return true;
}

// Reads the current member's data block by block into the file begun in pOut, or drops it
// without one, looking at the cancel between blocks. A write error is left in
// *pstrWriteError, a read error or the cancel in *pstrRefusal.
bool copyData(archive* in, foldertree::TreeWriter* pOut, const std::atomic_bool* pbCancel,
              QString* pstrRefusal, QString* pstrWriteError)
{
    for (;;) {
        if (isCancelled(pbCancel, pstrRefusal))
            return false;
        const void* pBlock = nullptr;
        size_t nBlock = 0;
        la_int64_t nOffset = 0;
        const int nRead = archive_read_data_block(in, &pBlock, &nBlock, &nOffset);
        if (nRead == ARCHIVE_EOF)
            return true;
        if (nRead != ARCHIVE_OK) {
            *pstrRefusal = QStringLiteral("the archive is damaged: ") + archiveError(in);
            return false;
        }
        if (pOut && !pOut->writeFile(pBlock, nBlock, nOffset, pstrWriteError))
            return false;
    }
}

// Reads the archive from the start of nFd and checks every member; with pOut, unpacks those
// under the top folder into it as well. False with *pstrRefusal at the first fault.
bool readMembers(int nFd, foldertree::TreeWriter* pOut, const QByteArray& baTopFolder,
                 const ReleaseArchive::Limits& limits, QString* pstrRefusal, int* pnTopMembers,
                 const std::atomic_bool* pbCancel)
{
    *pnTopMembers = 0;
    if (::lseek(nFd, 0, SEEK_SET) != 0) {
        *pstrRefusal = QString::fromLatin1(notReadable);
        return false;
    }
    ReadPtr in(archive_read_new());
    if (!in || !supportFilters(in.get())) {
        *pstrRefusal = QStringLiteral("the archive reader cannot be set up");
        return false;
    }
    QString strWriteError;
    const auto writeFailed = [&] {
        *pstrRefusal = QStringLiteral("the release cannot be unpacked: ") + strWriteError;
        return false;
    };
    if (archive_read_open_fd(in.get(), nFd, 1 << 16) != ARCHIVE_OK) {
        *pstrRefusal = QString::fromLatin1(notReadable);
        return false;
    }
    qint64 nMembers = 0;
    qint64 nUnpackedBytes = 0;
    for (;;) {
        if (isCancelled(pbCancel, pstrRefusal))
            return false;
        archive_entry* entry = nullptr;
        const int nHeader = archive_read_next_header(in.get(), &entry);
        if (nHeader == ARCHIVE_EOF)
            break;
        // A warning is a name that could not be turned into this locale's text: its bytes
        // are used as they stand.
        if (nHeader != ARCHIVE_OK && nHeader != ARCHIVE_WARN) {
            *pstrRefusal =
                nMembers == 0 ? QString::fromLatin1(notReadable)
                              : QStringLiteral("the archive is damaged: ") + archiveError(in.get());
            return false;
        }
        if (++nMembers > limits.maxMembers) {
            *pstrRefusal =
                QStringLiteral("the archive holds more than %1 members").arg(limits.maxMembers);
            return false;
        }
        const char type = typeLetter(entry);
        if (type != '-' && type != 'd') {
            *pstrRefusal =
                QStringLiteral("archive member of type %1 refused").arg(QLatin1Char(type));
            return false;
        }
        if (archive_entry_sparse_count(entry) > 0) {
            *pstrRefusal = QStringLiteral("archive member is sparse");
            return false;
        }
        const char* pName = archive_entry_pathname(entry);
        const QByteArray baName(pName ? pName : "");
        QList<QByteArray> lstParts;
        if (!nameParts(baName, &lstParts)) {
            *pstrRefusal = QStringLiteral("archive member name leaves the folder");
            return false;
        }
        if (lstParts.isEmpty()) {
            *pstrRefusal = QStringLiteral("archive member without a name");
            return false;
        }
        if (lstParts.size() > foldertree::maxDepth) {
            *pstrRefusal = QStringLiteral("archive member is more than %1 folders deep")
                               .arg(foldertree::maxDepth);
            return false;
        }
        // The reader turns a file whose name ends in "/" into a folder, which keeps the
        // file's size.
        if ((type == '-' && baName.endsWith('/'))
            || (type == 'd' && archive_entry_size(entry) > 0)) {
            *pstrRefusal = QStringLiteral("archive member is a file named like a folder");
            return false;
        }
        if (lstParts.first() == baTopFolder && lstParts.size() == 1 && type != 'd') {
            *pstrRefusal = QStringLiteral("the archive holds no folder ")
                           + QString::fromLocal8Bit(baTopFolder);
            return false;
        }
        const qint64 nSize = type == '-' ? archive_entry_size(entry) : 0;
        if (nSize < 0 || nSize > limits.maxUnpackedBytes - nUnpackedBytes) {
            *pstrRefusal = QStringLiteral("the archive unpacks to more than %1 bytes")
                               .arg(limits.maxUnpackedBytes);
            return false;
        }
        nUnpackedBytes += nSize;
        if (lstParts.first() != baTopFolder || !pOut) {
            // Read through block by block: libarchive's own skip decompresses a member whole,
            // seconds for gigabytes of zeros, deaf to a cancel.
            if (!copyData(in.get(), nullptr, pbCancel, pstrRefusal, &strWriteError))
                return false;
            continue;
        }
        ++*pnTopMembers;

        const mode_t mode = archive_entry_perm(entry);
        if (type == 'd') {
            if (!pOut->makeFolder(lstParts, mode, &strWriteError))
                return writeFailed();
            continue;
        }
        if (!pOut->beginFile(lstParts, &strWriteError))
            return writeFailed();
        if (!copyData(in.get(), pOut, pbCancel, pstrRefusal, &strWriteError))
            return strWriteError.isEmpty() ? false : writeFailed();
        if (!pOut->endFile(mode, &strWriteError))
            return writeFailed();
    }
    return true;
}

} // namespace

bool ReleaseArchive::unpack(int nFd, const QByteArray& baTarget, const QByteArray& baTopFolder,
                            const Limits& limits, QString* pstrRefusal, int* pnTopMembers,
                            const std::atomic_bool* pbCancel)
{
    const foldertree::FdHolder target(
        ::open(baTarget.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target.get() < 0) {
        if (pstrRefusal)
            *pstrRefusal = QStringLiteral("the release cannot be unpacked: ")
                           + QString::fromLocal8Bit(baTarget) + QStringLiteral(": ")
                           + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return unpackInto(nFd, target.get(), baTarget, baTopFolder, limits, pstrRefusal, pnTopMembers,
                      pbCancel);
}

bool ReleaseArchive::unpackInto(int nFd, int fdTarget, const QByteArray& baShownTarget,
                                const QByteArray& baTopFolder, const Limits& limits,
                                QString* pstrRefusal, int* pnTopMembers,
                                const std::atomic_bool* pbCancel)
{
    QString strIgnored;
    if (!pstrRefusal)
        pstrRefusal = &strIgnored;
    int nTopMembersIgnored = 0;
    if (!pnTopMembers)
        pnTopMembers = &nTopMembersIgnored;
    *pnTopMembers = 0;

    // Members are written by descriptor below the target: at any depth, with the bits of the
    // archive whatever the umask, never through a link.
    foldertree::TreeWriter out(fdTarget < 0 ? -1 : ::fcntl(fdTarget, F_DUPFD_CLOEXEC, 0));
    if (!out.isOpen()) {
        *pstrRefusal = QStringLiteral("the release cannot be unpacked: ")
                       + QString::fromLocal8Bit(baShownTarget) + QStringLiteral(": ")
                       + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The whole archive is checked (members counted, sizes summed, names and kinds looked
    // at, every block read) before a member is written, then read again to be unpacked.
    return readMembers(nFd, nullptr, baTopFolder, limits, pstrRefusal, pnTopMembers, pbCancel)
           && readMembers(nFd, &out, baTopFolder, limits, pstrRefusal, pnTopMembers, pbCancel);
}
