#include "foldertree.h"

#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace foldertree {

namespace {

// Closes a file descriptor when it goes out of scope.
class FdHolder
{
public:
    explicit FdHolder(int fd)
        : nFd(fd)
    {
    }
    ~FdHolder()
    {
        if (nFd >= 0)
            ::close(nFd);
    }
    FdHolder(const FdHolder&) = delete;
    FdHolder& operator=(const FdHolder&) = delete;
    int get() const { return nFd; }
    // Closes now; false when the close reported an error (a write that did not land).
    bool close()
    {
        const int fd = nFd;
        nFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int nFd;
};

QString errorText(const QByteArray& baPath, int nError)
{
    return QString::fromLocal8Bit(baPath) + QStringLiteral(": ")
           + QString::fromLocal8Bit(std::strerror(nError));
}

// The names in a folder but "." and "..", read whole before the caller works on them, so
// that a deep tree holds one folder open at a time.
bool folderEntries(const QByteArray& baPath, QList<QByteArray>* plstNames)
{
    DIR* dir = ::opendir(baPath.constData());
    if (!dir)
        return false;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            plstNames->append(QByteArray(entry->d_name));
        errno = 0;
    }
    const int nError = errno;
    ::closedir(dir);
    errno = nError;
    return nError == 0;
}

bool copyFile(const QByteArray& baFrom, const QByteArray& baTo, mode_t mode, QString* pstrError,
              const std::atomic_bool* pbCancel)
{
    FdHolder in(::open(baFrom.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        *pstrError = errorText(baFrom, errno);
        return false;
    }
    FdHolder out(::open(baTo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR));
    if (out.get() < 0) {
        *pstrError = errorText(baTo, errno);
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        if (pbCancel && pbCancel->load()) {
            *pstrError = QStringLiteral("cancelled");
            return false;
        }
        const ssize_t nRead = ::read(in.get(), buffer, sizeof buffer);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            *pstrError = errorText(baFrom, errno);
            return false;
        }
        if (nRead == 0)
            break;
        for (ssize_t nDone = 0; nDone < nRead;) {
            const ssize_t nWritten = ::write(out.get(), buffer + nDone, size_t(nRead - nDone));
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten < 0) {
                *pstrError = errorText(baTo, errno);
                return false;
            }
            nDone += nWritten;
        }
    }
    if (::fchmod(out.get(), mode & 0777) != 0 || !out.close()) {
        *pstrError = errorText(baTo, errno);
        return false;
    }
    return true;
}

} // namespace

bool removeTree(const QByteArray& baPath)
{
    struct stat st;
    if (::lstat(baPath.constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) {
        if ((st.st_mode & S_IRWXU) != S_IRWXU)
            ::chmod(baPath.constData(), st.st_mode | S_IRWXU);
        QList<QByteArray> lstNames;
        folderEntries(baPath, &lstNames);
        for (const QByteArray& baName : lstNames)
            removeTree(baPath + '/' + baName);
        ::rmdir(baPath.constData());
    } else {
        ::unlink(baPath.constData());
    }
    return ::lstat(baPath.constData(), &st) != 0 && errno == ENOENT;
}

bool copyTree(const QByteArray& baFrom, const QByteArray& baTo, QString* pstrError,
              const std::atomic_bool* pbCancel)
{
    QString strIgnored;
    if (!pstrError)
        pstrError = &strIgnored;
    struct stat st;
    if (::lstat(baFrom.constData(), &st) != 0) {
        *pstrError = errorText(baFrom, errno);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return copyFile(baFrom, baTo, st.st_mode, pstrError, pbCancel);
    if (S_ISLNK(st.st_mode)) {
        QByteArray baTarget(PATH_MAX, '\0');
        const ssize_t nLength = ::readlink(baFrom.constData(), baTarget.data(), PATH_MAX);
        if (nLength < 0 || nLength >= PATH_MAX) {
            *pstrError = errorText(baFrom, nLength < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        baTarget.truncate(int(nLength));
        if (::symlink(baTarget.constData(), baTo.constData()) != 0) {
            *pstrError = errorText(baTo, errno);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        *pstrError = errorText(baFrom, EINVAL);
        return false;
    }
    if (::mkdir(baTo.constData(), S_IRWXU) != 0) {
        *pstrError = errorText(baTo, errno);
        return false;
    }
    QList<QByteArray> lstNames;
    if (!folderEntries(baFrom, &lstNames)) {
        *pstrError = errorText(baFrom, errno);
        return false;
    }
    for (const QByteArray& baName : lstNames) {
        if (!copyTree(baFrom + '/' + baName, baTo + '/' + baName, pstrError, pbCancel))
            return false;
    }
    if (::chmod(baTo.constData(), (st.st_mode & 0777) | S_IRWXU) != 0) {
        *pstrError = errorText(baTo, errno);
        return false;
    }
    return true;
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
    if (::renameat2(AT_FDCWD, baNew.constData(), AT_FDCWD, baLive.constData(), RENAME_EXCHANGE)
        == 0) {
        if (::rename(baNew.constData(), baBackup.constData()) != 0)
            qWarning("The old program folder stays at %s", baNew.constData());
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        *pstrError = errorText(baLive, errno);
        return false;
    }
    if (::rename(baLive.constData(), baBackup.constData()) != 0) {
        *pstrError = errorText(baLive, errno);
        return false;
    }
    if (::rename(baNew.constData(), baLive.constData()) != 0) {
        *pstrError = errorText(baLive, errno);
        if (::rename(baBackup.constData(), baLive.constData()) != 0)
            *pstrError += QStringLiteral("; the program folder was left at ")
                          + QString::fromLocal8Bit(baBackup);
        return false;
    }
    return true;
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

} // namespace foldertree
