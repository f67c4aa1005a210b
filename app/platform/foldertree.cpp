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

using files::openFolderAt;

namespace {

bool bExchangeRefused = false;
void (*pSwapBetween)() = nullptr;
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

bool removeAt(int fdFolder, const QByteArray& baName, int nDepth)
{
    struct stat st;
    if (::fstatat(fdFolder, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode) && nDepth < maxDepth) {
        if ((st.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmodat(fdFolder, baName.constData(), (st.st_mode & 07777) | S_IRWXU, 0);
        FdHolder sub(openFolderAt(fdFolder, baName));
        QList<QByteArray> lstNames;
        if (sub.get() >= 0)
            folderEntries(sub.get(), &lstNames);
        for (const QByteArray& baEntry : lstNames)
            removeAt(sub.get(), baEntry, nDepth + 1);
        ::unlinkat(fdFolder, baName.constData(), AT_REMOVEDIR);
    } else if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(fdFolder, baName.constData(), 0);
    }
    return ::fstatat(fdFolder, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
           && errno == ENOENT;
}

bool copyFile(int fdFrom, const QByteArray& baName, int fdTo, const QByteArray& baToName,
              mode_t mode, const QByteArray& baShownFrom, const QByteArray& baShownTo,
              QString* pstrError, const std::atomic_bool* pbCancel)
{
    FdHolder in(::openat(fdFrom, baName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        *pstrError = errorText(baShownFrom, errno);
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

bool copyAt(int fdFrom, const QByteArray& baName, int fdTo, const QByteArray& baToName,
            const QByteArray& baShownFrom, const QByteArray& baShownTo, int nDepth,
            QString* pstrError, const std::atomic_bool* pbCancel)
{
    struct stat st;
    if (::fstatat(fdFrom, baName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *pstrError = errorText(baShownFrom, errno);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(fdFrom, baName, fdTo, baToName, st.st_mode, baShownFrom, baShownTo,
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
                    baShownTo + '/' + baEntry, nDepth + 1, pstrError, pbCancel))
            return false;
    }
    if (::fchmod(to.get(), (st.st_mode & 0777) | S_IRWXU) != 0) {
        *pstrError = errorText(baShownTo, errno);
        return false;
    }
    return true;
}

bool syncAt(int fdFolder, const QByteArray& baName, const QByteArray& baShown, int nDepth,
            QString* pstrError, const std::atomic_bool* pbCancel)
{
    if (pbCancel && pbCancel->load()) {
        *pstrError = QStringLiteral("cancelled");
        return false;
    }
    FdHolder folder(openFolderAt(fdFolder, baName));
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
        if (!syncAt(folder.get(), baEntry, baShown + '/' + baEntry, nDepth + 1, pstrError,
                    pbCancel))
            return false;
    }
    return syncFd(folder.get(), baShown, pstrError);
}

// Flushes the folder that holds a path's last part.
bool syncParentOf(const QByteArray& baPath, QString* pstrError)
{
    QByteArray baName;
    FdHolder parent(openParentOf(baPath, &baName));
    if (parent.get() < 0) {
        *pstrError = errorText(baPath, errno);
        return false;
    }
    return syncFd(parent.get(), baPath.left(baPath.lastIndexOf('/')), pstrError);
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

bool removeTreeAt(int fdFolder, const QByteArray& baName)
{
    return removeAt(fdFolder, baName, 0);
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
    return copyAt(from.get(), baFromName, to.get(), baToName, baFrom, baTo, 0, pstrError, pbCancel);
}

bool syncFolders(int fdFolder, const QByteArray& baName, QString* pstrError,
                 const std::atomic_bool* pbCancel)
{
    return syncAt(fdFolder, baName, baName, 0, pstrError, pbCancel);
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

bool swapFolders(const QByteArray& baLive, const QByteArray& baNew, const QByteArray& baBackup,
                 QString* pstrError)
{
    // One exchange where the file system has it: a program killed at any moment then leaves
    // one whole folder or the other at the live name, never none.
    const bool bExchanged =
        !bExchangeRefused
        && ::renameat2(AT_FDCWD, baNew.constData(), AT_FDCWD, baLive.constData(), RENAME_EXCHANGE)
               == 0;
    if (!bExchangeRefused && !bExchanged && errno != EINVAL && errno != ENOSYS) {
        *pstrError = errorText(baLive, errno);
        return false;
    }
    if (bExchanged) {
        if (::rename(baNew.constData(), baBackup.constData()) != 0)
            qWarning("The old program folder stays at %s", baNew.constData());
    } else {
        // Killed between these two, the live name holds nothing: the old folder waits at
        // baBackup, and the next installation puts it back.
        if (::rename(baLive.constData(), baBackup.constData()) != 0) {
            *pstrError = errorText(baLive, errno);
            return false;
        }
        if (pSwapBetween)
            pSwapBetween();
        if (::rename(baNew.constData(), baLive.constData()) != 0) {
            *pstrError = errorText(baLive, errno);
            // The caller tells from baBackup whether the undo failed.
            ::rename(baBackup.constData(), baLive.constData());
            return false;
        }
    }
    // The swap is done; a folder that cannot be flushed leaves it unsure on the disk, which
    // *pstrError says, so that the caller keeps the old folder.
    pstrError->clear();
    if (syncParentOf(baLive, pstrError))
        syncParentOf(baBackup, pstrError);
    return true;
}

void setSwapSeam(bool bRefuseExchange, void (*pBetweenRenames)())
{
    bExchangeRefused = bRefuseExchange;
    pSwapBetween = pBetweenRenames;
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
