#include "foldertree.h"

#include "filecopy.h"
#include "foldertree_testing.h"
#include "writeall.h"

#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace foldertree {

using files::sameFile;

namespace {

bool bExchangeRefused = false;
void (*pSwapBetween)() = nullptr;
void (*pSwapBefore)() = nullptr;
bool bLinksRefused = false;

QString errorText(const QByteArray& baPath, int nError)
{
    return QString::fromLocal8Bit(baPath) + QStringLiteral(": ")
           + QString::fromLocal8Bit(std::strerror(nError));
}

// The open folder of a path's last part and that part's name; AT_FDCWD for a bare name.
int openParentOf(const QByteArray& baPath, QByteArray* pbaName)
{
    const int nSlash = baPath.lastIndexOf('/');
    *pbaName = baPath.mid(nSlash + 1);
    if (nSlash < 0)
        return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QByteArray baParent = nSlash == 0 ? QByteArray("/") : baPath.left(nSlash);
    return ::open(baParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

QString mountError(const QByteArray& baPath)
{
    return QString::fromLocal8Bit(baPath)
           + QStringLiteral(" is a mount point: unmount it or move it out of the program folder");
}

// The first reason a removal leaves something, kept in *pstrWhy when it is given.
void why(QString* pstrWhy, const QString& strWhy)
{
    if (pstrWhy && pstrWhy->isEmpty())
        *pstrWhy = strWhy;
}

// Removes the entry baName of the open folder fdFolder, shown as baShown; a folder only while
// it is the one looked at, on the mount of fdTop, the folder the removal was given; at the top
// only while it is *pstIs, when given. What stays first is said in *pstrWhy.
bool removeAt(int fdFolder, const QByteArray& baName, int nDepth, int fdTop,
              const struct stat* pstIs = nullptr, QString* pstrWhy = nullptr,
              const QByteArray& baShown = QByteArray())
{
    const QByteArray baPath = baShown.isEmpty() ? baName : baShown;
    struct stat st;
    if (::fstatat(fdFolder, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int nError = errno;
        if (nError != ENOENT)
            why(pstrWhy, errorText(baPath, nError));
        return nError == ENOENT;
    }
    if (pstIs && !sameFile(st, *pstIs)) {
        why(pstrWhy, QString::fromLocal8Bit(baPath)
                         + QStringLiteral(" is another folder than the one moved away"));
        return false;
    }
    if (S_ISDIR(st.st_mode) && nDepth < maxDepth) {
        int fdSub = openFolderAt(fdFolder, baName);
        if (fdSub < 0 && errno == EACCES) {
            // A folder we may not read: its owner's rights first, never through a link.
            ::fchmodat(fdFolder, baName.constData(), (st.st_mode & 07777) | S_IRWXU,
                       AT_SYMLINK_NOFOLLOW);
            fdSub = openFolderAt(fdFolder, baName);
        }
        const int nOpenError = errno;
        FdHolder sub(fdSub);
        struct stat stOpen;
        if (sub.get() < 0 || ::fstat(sub.get(), &stOpen) != 0 || !sameFile(st, stOpen)) {
            why(pstrWhy, errorText(baPath, sub.get() < 0 ? nOpenError : EBUSY));
            return false;
        }
        if (!onMountOf(sub.get(), fdTop)) {
            why(pstrWhy, QString::fromLocal8Bit(baPath) + QStringLiteral(" is a mount point"));
            return false;
        }
        if ((stOpen.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod(sub.get(), (stOpen.st_mode & 07777) | S_IRWXU);
        QList<QByteArray> lstNames;
        folderEntries(sub.get(), &lstNames);
        for (const QByteArray& baEntry : lstNames)
            removeAt(sub.get(), baEntry, nDepth + 1, fdTop, nullptr, pstrWhy,
                     baPath + '/' + baEntry);
        if (::unlinkat(fdFolder, baName.constData(), AT_REMOVEDIR) != 0)
            why(pstrWhy, errorText(baPath, errno));
    } else if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(fdFolder, baName.constData(), 0) != 0)
            why(pstrWhy, errorText(baPath, errno));
    } else {
        why(pstrWhy, errorText(baPath, ELOOP));
    }
    return ::fstatat(fdFolder, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
           && errno == ENOENT;
}

bool copyFile(int fdFrom, const QByteArray& baName, int fdTo, const QByteArray& baToName,
              mode_t mode, const QByteArray& baShownFrom, const QByteArray& baShownTo, int fdTop,
              QString* pstrError, const std::atomic_bool* pbCancel)
{
    FdHolder in(::openat(fdFrom, baName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        *pstrError = errorText(baShownFrom, errno);
        return false;
    }
    if (!onMountOf(in.get(), fdTop)) {
        *pstrError = mountError(baShownFrom);
        return false;
    }
    FdHolder out(::openat(fdTo, baToName.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (out.get() < 0) {
        *pstrError = errorText(baShownTo, errno);
        return false;
    }
    switch (files::copyBytes(in.get(), out.get(), false, pbCancel)) {
    case files::CopyEnd::Done:
        break;
    case files::CopyEnd::Cancelled:
        *pstrError = QStringLiteral("cancelled");
        return false;
    case files::CopyEnd::ReadFailed:
        *pstrError = errorText(baShownFrom, errno);
        return false;
    case files::CopyEnd::WriteFailed:
        *pstrError = errorText(baShownTo, errno);
        return false;
    }
    if (::fchmod(out.get(), mode & 0777) != 0 || ::fsync(out.get()) != 0 || !out.close()) {
        *pstrError = errorText(baShownTo, errno);
        return false;
    }
    return true;
}

// Copies the entry baName of the open folder fdFrom, on the mount of fdTop, the folder the
// copy was given; at the top only while it is *pstIs, when given.
bool copyAt(int fdFrom, const QByteArray& baName, int fdTo, const QByteArray& baToName,
            const QByteArray& baShownFrom, const QByteArray& baShownTo, int nDepth, int fdTop,
            QString* pstrError, const std::atomic_bool* pbCancel,
            const struct stat* pstIs = nullptr)
{
    struct stat st;
    if (::fstatat(fdFrom, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *pstrError = errorText(baShownFrom, errno);
        return false;
    }
    if (pstIs && !sameFile(st, *pstIs)) {
        *pstrError = QString::fromLocal8Bit(baShownFrom)
                     + QStringLiteral(" was replaced while the update ran");
        return false;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(fdFrom, baName, fdTo, baToName, st.st_mode, baShownFrom, baShownTo, fdTop,
                        pstrError, pbCancel);
    if (S_ISLNK(st.st_mode)) {
        QByteArray baTarget(PATH_MAX, '\0');
        const ssize_t nLength = ::readlinkat(fdFrom, baName.constData(), baTarget.data(), PATH_MAX);
        if (nLength < 0 || nLength >= PATH_MAX) {
            *pstrError = errorText(baShownFrom, nLength < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        baTarget.truncate(int(nLength));
        if (::symlinkat(baTarget.constData(), fdTo, baToName.constData()) != 0) {
            *pstrError = errorText(baShownTo, errno);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        *pstrError = errorText(baShownFrom, EINVAL);
        return false;
    }
    if (nDepth >= maxDepth) {
        *pstrError = errorText(baShownFrom, ELOOP);
        return false;
    }
    if (::mkdirat(fdTo, baToName.constData(), S_IRWXU) != 0) {
        *pstrError = errorText(baShownTo, errno);
        return false;
    }
    FdHolder from(openFolderAt(fdFrom, baName));
    struct stat stOpen;
    if (from.get() >= 0 && (::fstat(from.get(), &stOpen) != 0 || !sameFile(st, stOpen))) {
        *pstrError = QString::fromLocal8Bit(baShownFrom)
                     + QStringLiteral(" was replaced while the update ran");
        return false;
    }
    if (from.get() >= 0 && !onMountOf(from.get(), fdTop)) {
        *pstrError = mountError(baShownFrom);
        return false;
    }
    QList<QByteArray> lstNames;
    if (from.get() < 0 || !folderEntries(from.get(), &lstNames)) {
        *pstrError = errorText(baShownFrom, errno);
        return false;
    }
    FdHolder to(openFolderAt(fdTo, baToName));
    if (to.get() < 0) {
        *pstrError = errorText(baShownTo, errno);
        return false;
    }
    for (const QByteArray& baEntry : lstNames) {
        if (!copyAt(from.get(), baEntry, to.get(), baEntry, baShownFrom + '/' + baEntry,
                    baShownTo + '/' + baEntry, nDepth + 1, fdTop, pstrError, pbCancel))
            return false;
    }
    if (::fchmod(to.get(), (st.st_mode & 0777) | S_IRWXU) != 0) {
        *pstrError = errorText(baShownTo, errno);
        return false;
    }
    return true;
}

bool syncAt(int fdFolder, const QByteArray& baName, const QByteArray& baShown, int nDepth,
            int fdTop, QString* pstrError, const std::atomic_bool* pbCancel)
{
    if (pbCancel && pbCancel->load()) {
        *pstrError = QStringLiteral("cancelled");
        return false;
    }
    FdHolder folder(openFolderAt(fdFolder, baName));
    if (folder.get() >= 0 && !onMountOf(folder.get(), fdTop)) {
        *pstrError = mountError(baShown);
        return false;
    }
    QList<QByteArray> lstNames;
    if (folder.get() < 0 || !folderEntries(folder.get(), &lstNames)) {
        *pstrError = errorText(baShown, errno);
        return false;
    }
    for (const QByteArray& baEntry : lstNames) {
        struct stat st;
        if (::fstatat(folder.get(), baEntry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            *pstrError = errorText(baShown + '/' + baEntry, errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        if (nDepth + 1 >= maxDepth) {
            *pstrError = errorText(baShown + '/' + baEntry, ELOOP);
            return false;
        }
        if (!syncAt(folder.get(), baEntry, baShown + '/' + baEntry, nDepth + 1, fdTop, pstrError,
                    pbCancel))
            return false;
    }
    return syncFd(folder.get(), baShown, pstrError);
}

} // namespace

bool removeTree(const QByteArray& baPath)
{
    QByteArray baName;
    FdHolder parent(openParentOf(baPath, &baName));
    if (parent.get() < 0)
        return errno == ENOENT;
    return removeTreeAt(parent.get(), baName);
}

bool removeTreeAt(int fdFolder, const QByteArray& baName, QString* pstrWhy,
                  const QByteArray& baShown)
{
    return removeAt(fdFolder, baName, 0, fdFolder, nullptr, pstrWhy, baShown);
}

bool removeTreeAt(int fdFolder, const QByteArray& baName, int fdIs, QString* pstrWhy,
                  const QByteArray& baShown)
{
    struct stat st;
    return ::fstat(fdIs, &st) == 0
           && removeAt(fdFolder, baName, 0, fdFolder, &st, pstrWhy, baShown);
}

bool removeWorkFolder(int fdParent, const QByteArray& baName, int fdFolder)
{
    QList<QByteArray> lstNames;
    if (!sameObject(fdFolder, fdParent, baName) || !folderEntries(fdFolder, &lstNames))
        return false;
    bool bAll = true;
    for (const QByteArray& baEntry : std::as_const(lstNames))
        if (baEntry != lockFileName && !removeAt(fdFolder, baEntry, 0, fdFolder))
            bAll = false;
    return bAll && ::unlinkat(fdFolder, lockFileName, 0) == 0
           && ::unlinkat(fdParent, baName.constData(), AT_REMOVEDIR) == 0;
}

bool copyTree(const QByteArray& baFrom, const QByteArray& baTo, QString* pstrError,
              const std::atomic_bool* pbCancel)
{
    QString strIgnored;
    if (!pstrError)
        pstrError = &strIgnored;
    QByteArray baFromName;
    QByteArray baToName;
    FdHolder from(openParentOf(baFrom, &baFromName));
    if (from.get() < 0) {
        *pstrError = errorText(baFrom, errno);
        return false;
    }
    FdHolder to(openParentOf(baTo, &baToName));
    if (to.get() < 0) {
        *pstrError = errorText(baTo, errno);
        return false;
    }
    return copyAt(from.get(), baFromName, to.get(), baToName, baFrom, baTo, 0, from.get(),
                  pstrError, pbCancel);
}

bool copyTreeAt(int fdFrom, const QByteArray& baName, int fdIs, int fdTo,
                const QByteArray& baToName, const QByteArray& baShownFrom,
                const QByteArray& baShownTo, QString* pstrError, const std::atomic_bool* pbCancel)
{
    struct stat st;
    if (::fstat(fdIs, &st) != 0) {
        *pstrError = errorText(baShownFrom, errno);
        return false;
    }
    return copyAt(fdFrom, baName, fdTo, baToName, baShownFrom, baShownTo, 0, fdFrom, pstrError,
                  pbCancel, &st);
}

bool syncFolders(int fdFolder, const QByteArray& baName, QString* pstrError,
                 const std::atomic_bool* pbCancel)
{
    return syncAt(fdFolder, baName, baName, 0, fdFolder, pstrError, pbCancel);
}

bool syncFd(int fd, const QByteArray& baPath, QString* pstrError)
{
    if (::fsync(fd) == 0)
        return true;
    *pstrError = errorText(baPath, errno);
    return false;
}

qint64 freeBytes(const QByteArray& baPath)
{
    struct statvfs fs;
    if (::statvfs(baPath.constData(), &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

qint64 freeBytes(int fd)
{
    struct statvfs fs;
    if (::fstatvfs(fd, &fs) != 0)
        return -1;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

SwapEnd swapFolders(int fdLive, const QByteArray& baLive, int fdOld, int fdNew,
                    const QByteArray& baNew, const QByteArray& baBackup,
                    const QByteArray& baShownLive, const QByteArray& baShownNew, QString* pstrError)
{
    struct stat stOld;
    struct stat stNew;
    if (::fstat(fdOld, &stOld) != 0
        || ::fstatat(fdNew, baNew.constData(), &stNew, AT_SYMLINK_NOFOLLOW) != 0) {
        *pstrError = errorText(baShownLive, errno);
        return SwapEnd::Unchanged;
    }
    const auto isAt = [](int fdFolder, const QByteArray& baName, const struct stat& stWanted) {
        struct stat st;
        return ::fstatat(fdFolder, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
               && sameFile(st, stWanted);
    };
    // Each rename below is looked at before and after: only the folder that was copied moves.
    if (!isAt(fdLive, baLive, stOld))
        return SwapEnd::Replaced;
    if (pSwapBefore)
        pSwapBefore();
    // One exchange where the file system has it: a program killed at any moment then leaves
    // one whole folder or the other at the live name, never none.
    const bool bExchanged =
        !bExchangeRefused
        && ::renameat2(fdNew, baNew.constData(), fdLive, baLive.constData(), RENAME_EXCHANGE) == 0;
    if (!bExchangeRefused && !bExchanged && errno != EINVAL && errno != ENOSYS) {
        *pstrError = errorText(baShownLive, errno);
        return SwapEnd::Unchanged;
    }
    if (bExchanged) {
        if (!isAt(fdNew, baNew, stOld)) {
            // Another folder took the name before the exchange: the exchange is undone, or
            // where it cannot be, that folder waits at baBackup.
            if (::renameat2(fdNew, baNew.constData(), fdLive, baLive.constData(), RENAME_EXCHANGE)
                    == 0
                && isAt(fdNew, baNew, stNew))
                return SwapEnd::Replaced;
            if (!isAt(fdNew, baNew, stNew))
                renameWithoutReplacing(fdNew, baNew, fdNew, baBackup);
            return SwapEnd::OtherKept;
        }
        if (!renameWithoutReplacing(fdNew, baNew, fdNew, baBackup))
            qWarning("The old program folder stays at %s", baShownNew.constData());
    } else {
        // Killed between these two, the live name holds nothing: the old folder waits at
        // baBackup, and the next installation puts it back.
        if (!renameWithoutReplacing(fdLive, baLive, fdNew, baBackup)) {
            *pstrError = errorText(baShownLive, errno);
            return SwapEnd::Unchanged;
        }
        if (pSwapBetween)
            pSwapBetween();
        if (!isAt(fdNew, baBackup, stOld))
            return renameWithoutReplacing(fdNew, baBackup, fdLive, baLive) ? SwapEnd::Replaced
                                                                           : SwapEnd::OtherKept;
        if (!renameWithoutReplacing(fdNew, baNew, fdLive, baLive)) {
            *pstrError = errorText(baShownLive, errno);
            // Back only onto a free name: what was put there meanwhile stays.
            return renameWithoutReplacing(fdNew, baBackup, fdLive, baLive) ? SwapEnd::Unchanged
                                                                           : SwapEnd::OldKept;
        }
    }
    // The swap is done; a folder that cannot be flushed leaves it unsure on the disk, which
    // *pstrError says, so that the caller keeps the old folder.
    pstrError->clear();
    if (syncFd(fdLive, baShownLive.left(baShownLive.lastIndexOf('/')), pstrError))
        syncFd(fdNew, baShownNew.left(baShownNew.lastIndexOf('/')), pstrError);
    return SwapEnd::Swapped;
}

bool renameWithoutReplacing(int fdFrom, const QByteArray& baName, int fdTo,
                            const QByteArray& baTarget)
{
    if (::renameat2(fdFrom, baName.constData(), fdTo, baTarget.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No such rename here (NFS, CIFS): a look first, and then at worst an empty folder that
    // came in between is replaced, since a rename never replaces one that holds something.
    struct stat st;
    if (::fstatat(fdTo, baTarget.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT
           && ::renameat(fdFrom, baName.constData(), fdTo, baTarget.constData()) == 0;
}

void setSwapSeam(bool bRefuseExchange, void (*pBetweenRenames)(), void (*pBeforeSwap)())
{
    bExchangeRefused = bRefuseExchange;
    pSwapBetween = pBetweenRenames;
    pSwapBefore = pBeforeSwap;
}

bool moveWithoutReplacing(int fdFrom, const QByteArray& baName, int fdTo,
                          const QByteArray& baTarget)
{
    if (bLinksRefused) {
        errno = EINVAL;
        return false;
    }
    if (::linkat(fdFrom, baName.constData(), fdTo, baTarget.constData(), 0) == 0) {
        ::unlinkat(fdFrom, baName.constData(), 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    // No hard links here (vfat, many FUSE file systems, CIFS without its extensions).
    return ::renameat2(fdFrom, baName.constData(), fdTo, baTarget.constData(), RENAME_NOREPLACE)
           == 0;
}

void setLinkSeam(bool bNoLinks)
{
    bLinksRefused = bNoLinks;
}

QByteArray canonicalPath(const QByteArray& baPath)
{
    char* pResolved = ::realpath(baPath.constData(), nullptr);
    if (!pResolved)
        return QByteArray();
    const QByteArray baResolved(pResolved);
    std::free(pResolved);
    return baResolved;
}


TreeWriter::TreeWriter(int fdRoot)
    : nRoot(fdRoot)
{
}

TreeWriter::~TreeWriter()
{
    if (nFileFd >= 0)
        ::close(nFileFd);
    if (nParentFd >= 0)
        ::close(nParentFd);
    if (nRoot >= 0)
        ::close(nRoot);
}

QByteArray TreeWriter::shownPath(const QList<QByteArray>& lstParts, int nCount) const
{
    return lstParts.mid(0, nCount).join('/');
}

int TreeWriter::openParent(const QList<QByteArray>& lstParts, QString* pstrError)
{
    const QList<QByteArray> lstWanted = lstParts.mid(0, lstParts.size() - 1);
    if (nParentFd >= 0 && lstWanted == lstParentParts)
        return nParentFd;
    if (nParentFd >= 0)
        ::close(nParentFd);
    nParentFd = -1;
    lstParentParts.clear();
    int fd = ::openat(nRoot, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int indx = 0; fd >= 0 && indx < lstWanted.size(); ++indx) {
        const char* pPart = lstWanted.at(indx).constData();
        struct stat st;
        bool bMade = false;
        bool bOk = true;
        if (::fstatat(fd, pPart, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            bOk = errno == ENOENT && ::mkdirat(fd, pPart, S_IRWXU) == 0;
            bMade = true;
        } else if (S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            bOk = false;
        } else if (!S_ISDIR(st.st_mode)) {
            // A file of the old folder where the release has a folder: the folder wins.
            bOk = ::unlinkat(fd, pPart, 0) == 0 && ::mkdirat(fd, pPart, S_IRWXU) == 0;
            bMade = true;
        }
        const int fdNext = bOk ? openFolderAt(fd, lstWanted.at(indx)) : -1;
        const int nError = errno;
        ::close(fd);
        fd = fdNext;
        errno = nError;
        if (fd >= 0 && bMade)
            ::fchmod(fd, 0755);
    }
    if (fd < 0) {
        *pstrError = errorText(shownPath(lstParts, lstParts.size() - 1), errno);
        return -1;
    }
    nParentFd = fd;
    lstParentParts = lstWanted;
    return fd;
}

bool TreeWriter::makeFolder(const QList<QByteArray>& lstParts, mode_t mode, QString* pstrError)
{
    const int fdParent = openParent(lstParts, pstrError);
    if (fdParent < 0)
        return false;
    const QByteArray& baName = lstParts.last();
    const QByteArray baShown = shownPath(lstParts, lstParts.size());
    struct stat st;
    if (::fstatat(fdParent, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && !S_ISDIR(st.st_mode) && ::unlinkat(fdParent, baName.constData(), 0) != 0) {
        *pstrError = errorText(baShown, errno);
        return false;
    }
    if (::mkdirat(fdParent, baName.constData(), S_IRWXU) != 0 && errno != EEXIST) {
        *pstrError = errorText(baShown, errno);
        return false;
    }
    FdHolder folder(openFolderAt(fdParent, baName));
    if (folder.get() < 0 || ::fchmod(folder.get(), (mode & 0777) | S_IRWXU) != 0) {
        *pstrError = errorText(baShown, errno);
        return false;
    }
    return true;
}

bool TreeWriter::beginFile(const QList<QByteArray>& lstParts, QString* pstrError)
{
    const int fdParent = openParent(lstParts, pstrError);
    if (fdParent < 0)
        return false;
    const QByteArray& baName = lstParts.last();
    baFilePath = shownPath(lstParts, lstParts.size());
    struct stat st;
    if (::fstatat(fdParent, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && ::unlinkat(fdParent, baName.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        *pstrError = errorText(baFilePath, errno);
        return false;
    }
    nFileFd = ::openat(fdParent, baName.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (nFileFd < 0) {
        *pstrError = errorText(baFilePath, errno);
        return false;
    }
    return true;
}

bool TreeWriter::writeFile(const void* pData, size_t nSize, qint64 nOffset, QString* pstrError)
{
    if (!files::writeAllAt(nFileFd, static_cast<const char*>(pData), qint64(nSize), nOffset)) {
        *pstrError = errorText(baFilePath, errno);
        return false;
    }
    return true;
}

bool TreeWriter::endFile(mode_t mode, QString* pstrError)
{
    const int fd = nFileFd;
    nFileFd = -1;
    const bool bDone = ::fchmod(fd, (mode & 0777) | S_IRUSR) == 0 && ::fsync(fd) == 0;
    const int nError = errno;
    if (::close(fd) != 0 || !bDone) {
        *pstrError = errorText(baFilePath, bDone ? errno : nError);
        return false;
    }
    return true;
}

} // namespace foldertree
