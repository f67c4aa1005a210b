// The download of a release: the data folder's "Update", a locked folder of its own for each
// download, the sweep of those that dead copies left, and the archive moved up for the user.

#include "updatechecker.h"
#include "updatework.h"

#include "datafolder.h"
#include "detachedwork.h"
#include "foldertree.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using updatework::windowText;

namespace {

// The folder of a download in "Update": this and six random characters.
const QByteArray downloadPrefix = QByteArrayLiteral(".download-");
// A release kept for the user in its own folder, which no sweep ever takes: one renamed to
// this and the same six characters, or, where it cannot be renamed, one that holds the mark.
const QByteArray keptPrefix = QByteArrayLiteral("kept-");
const char keptMarkName[] = ".kept";
// How long the sweep of dead downloads gives one folder, and how many stalled ones it leaves
// to their workers before it ends.
constexpr int sweepTimeoutMs = 2000;
constexpr int sweepMaxStalled = 8;

// The data folder's "Update", made when missing and opened as the user's own folder: never
// through a symbolic link, never a folder of another user, whose files a download or a kept
// release would be mixed with. -1 with *pstrReason when it cannot be.
int openUpdateFolder(const QString& strFolder, QString* pstrReason)
{
    const QFileInfo info(strFolder);
    const QString strShown = QDir::toNativeSeparators(strFolder);
    if (!QDir().mkpath(info.absolutePath()))
        return -1;
    const foldertree::FdHolder data(::open(QFile::encodeName(info.absolutePath()).constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (data.get() < 0)
        return -1;
    const QByteArray baName = QFile::encodeName(info.fileName());
    if (::mkdirat(data.get(), baName.constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int fd = ::openat(data.get(), baName.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        if (::fstatat(data.get(), baName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode))
                *pstrReason = windowText("%1 is a symbolic link, not a folder of your own.")
                                  .arg(strShown);
            else if (!S_ISDIR(st.st_mode))
                *pstrReason = windowText("%1 is not a folder.").arg(strShown);
        }
        return -1;
    }
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        *pstrReason = windowText("%1 belongs to another user.").arg(strShown);
        return -1;
    }
    return fd;
}

} // namespace

// Removes a download its checker let go (the folder, then its lock) and closes what it held.
void updatework::removeLeftDownload(const InstallWork::Download& left)
{
    if (left.fdFolder >= 0 && left.fdUpdate >= 0)
        foldertree::removeWorkFolder(left.fdUpdate, left.baFolder, left.fdFolder);
    for (const int fd : {left.fdImage, left.fdFolder, left.fdLock, left.fdUpdate})
        if (fd >= 0)
            ::close(fd);
}

void UpdateChecker::closeImage()
{
    if (nImageFd >= 0)
        ::close(nImageFd);
    nImageFd = -1;
}

void UpdateChecker::removeDownload()
{
    if (downloadFile.isOpen())
        downloadFile.close();
    if (nDownloadFolderFd >= 0) {
        foldertree::removeWorkFolder(nUpdateFolderFd, baDownloadName, nDownloadFolderFd);
        ::close(nDownloadFolderFd);
        nDownloadFolderFd = -1;
        closeDownloadLock();
    } else if (nImageFd >= 0 && nUpdateFolderFd >= 0) {
        // Handed over: the name is the user's, and another copy may have put its own there.
        if (foldertree::sameObject(nImageFd, nUpdateFolderFd, baImageName)) {
            ::unlinkat(nUpdateFolderFd, baImageName.constData(), 0);
            // Kept in its own folder when it could not be moved up: the folder goes with it.
            if (baImageName.contains('/')) {
                for (const char* pName : {foldertree::lockFileName, keptMarkName})
                    ::unlinkat(nUpdateFolderFd, (baDownloadName + '/' + pName).constData(), 0);
                ::unlinkat(nUpdateFolderFd, baDownloadName.constData(), AT_REMOVEDIR);
            }
        }
    }
    closeImage();
}

// The download goes up into "Update" under its own name, or where something holds it under
// the first free name with a number, never replacing what is there: an earlier release kept
// for the user, by this copy or another, stays where its window said. Where it cannot go up
// (no hard links and no rename that refuses to replace, all names taken, a read-only
// "Update") its folder leaves the sweeps' sight: renamed out of their pattern, or else marked
// as kept and locked while this checker lives. The path the user is shown is where the
// release stays.
void UpdateChecker::moveDownloadOut()
{
    if (nDownloadFolderFd < 0)
        return;
    const QString strFile = QFileInfo(strImagePath).fileName();
    const QByteArray baFile = QFile::encodeName(strFile);
    QByteArray baTarget = baFile;
    bool bMoved = false;
    for (int nNumber = 1; !bMoved && nNumber < 100; ++nNumber) {
        baTarget = nNumber == 1 ? baFile : QFile::encodeName(numberedName(strFile, nNumber));
        bMoved = foldertree::moveWithoutReplacing(nDownloadFolderFd, baFile, nUpdateFolderFd,
                                                  baTarget);
        if (!bMoved && errno != EEXIST)
            break;
    }
    const QString strUpdate = QFileInfo(QFileInfo(strImagePath).absolutePath()).absolutePath();
    const QByteArray baKept = keptPrefix + baDownloadName.mid(downloadPrefix.size());
    if (bMoved) {
        strImagePath = strUpdate + QLatin1Char('/') + QFile::decodeName(baTarget);
        baImageName = baTarget;
        ::unlinkat(nDownloadFolderFd, foldertree::lockFileName, 0);
        ::unlinkat(nUpdateFolderFd, baDownloadName.constData(), AT_REMOVEDIR);
    } else if (foldertree::renameWithoutReplacing(nUpdateFolderFd, baDownloadName, nUpdateFolderFd,
                                                  baKept)) {
        // A kept release of another copy under this name stays.
        ::fsync(nUpdateFolderFd);
        ::unlinkat(nDownloadFolderFd, foldertree::lockFileName, 0);
        baDownloadName = baKept;
        strImagePath = strUpdate + QLatin1Char('/') + QFile::decodeName(baKept) + QLatin1Char('/')
                       + strFile;
        baImageName = baKept + '/' + baFile;
        qWarning("Update: %s cannot be moved into %s; it is kept in a folder of its own",
                 qPrintable(strImagePath), qPrintable(strUpdate));
    } else {
        const foldertree::FdHolder mark(
            ::openat(nDownloadFolderFd, keptMarkName,
                     O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (mark.get() >= 0)
            ::fsync(mark.get());
        ::fsync(nDownloadFolderFd);
        qWarning("Update: %s cannot be moved into %s; it is kept where it is%s",
                 qPrintable(strImagePath), qPrintable(strUpdate),
                 mark.get() >= 0 ? "" : ", unmarked, while this copy runs");
        baImageName = baDownloadName + '/' + baFile;
        // Held while this checker lives, so that no sweep of any version takes the folder.
        nKeptLockFd = nDownloadLockFd;
        nDownloadLockFd = -1;
    }
    ::close(nDownloadFolderFd);
    nDownloadFolderFd = -1;
    closeDownloadLock();
}

void UpdateChecker::closeDownloadLock()
{
    if (nDownloadLockFd >= 0)
        ::close(nDownloadLockFd);
    nDownloadLockFd = -1;
}

// "Sonquill-2.5.tar.gz" as "Sonquill-2.5-2.tar.gz": the number goes before the suffix of an
// archive, ".tar.gz" and the like taken whole.
QString UpdateChecker::numberedName(const QString& strName, int nNumber)
{
    static const QRegularExpression reSuffix(
        QStringLiteral("(\\.tar)?\\.[A-Za-z0-9]{1,5}$"));
    const QRegularExpressionMatch match = reSuffix.match(strName);
    const qsizetype nAt =
        match.hasMatch() && match.capturedStart() > 0 ? match.capturedStart() : strName.size();
    return strName.left(nAt) + QStringLiteral("-%1").arg(nNumber) + strName.mid(nAt);
}

bool UpdateChecker::createDownloadFile()
{
    const QString strFolder = dataFolderPath() + QStringLiteral("/Update");
    QString strReason;
    const int fdUpdate = dataFolderPath().isEmpty() ? -1 : openUpdateFolder(strFolder, &strReason);
    if (fdUpdate < 0) {
        strDetail = windowText("Failed to create folder to save installation file.")
                    + QLatin1Char('\n') + QDir::toNativeSeparators(strFolder);
        if (!strReason.isEmpty())
            strDetail += QLatin1Char('\n') + strReason;
        return false;
    }
    const QString strName = QUrl(strDownloadAddress, QUrl::TolerantMode).fileName();
    // The name comes from the server: it must stay a plain file inside the folder.
    if (strName.isEmpty() || strName.startsWith('.') || strName.contains('\\')) {
        ::close(fdUpdate);
        strDetail = windowText("Failed to create file to save installation file.")
                    + QLatin1Char('\n')
                    + windowText("The address %1 names no file that can be saved.")
                          .arg(strDownloadAddress);
        return false;
    }
    // A download of this checker that was handed over stays the user's.
    if (nDownloadFolderFd >= 0)
        removeDownload();
    closeImage();
    if (nUpdateFolderFd >= 0)
        ::close(nUpdateFolderFd);
    nUpdateFolderFd = fdUpdate;
    nDownloaded = 0;
    // Each download gets a folder of its own, locked before those of copies that died are
    // swept, which goes on beside the download: there may be thousands of them.
    QByteArray baName;
    bool bNoLock = false;
    nDownloadFolderFd = foldertree::makeLockedFolderAt(nUpdateFolderFd, downloadPrefix, &baName,
                                                         &nDownloadLockFd, &bNoLock);
    int nError = errno;
    if (nDownloadFolderFd >= 0) {
        baDownloadName = baName;
        strImagePath =
            strFolder + QLatin1Char('/') + QFile::decodeName(baName) + QLatin1Char('/') + strName;
        baImageName = baName + '/' + QFile::encodeName(strName);
        nImageFd = ::openat(nDownloadFolderFd, QFile::encodeName(strName).constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        nError = errno;
    }
    sweepDeadDownloads();
    if (nImageFd < 0
        || !downloadFile.open(nImageFd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        const QString strWhere = QDir::toNativeSeparators(
            nDownloadFolderFd >= 0 ? strImagePath : strFolder);
        removeDownload();
        strDetail = windowText("Failed to create file to save installation file.")
                    + QLatin1Char('\n')
                    + (bNoLock ? windowText("The file system of %1 gives no file locks (%2); a "
                                            "download needs one, so that no other running copy "
                                            "takes it for the download of a copy that died.")
                               : windowText("%1: %2"))
                          .arg(strWhere, QString::fromLocal8Bit(std::strerror(nError)));
        return false;
    }
    return true;
}

void UpdateChecker::sweepDeadDownloads()
{
    const int fdSweep = ::fcntl(nUpdateFolderFd, F_DUPFD_CLOEXEC, 0);
    if (fdSweep < 0)
        return;
    // Beside the event loop, and never waited for: the data folder may be a share that stopped
    // answering, and the sweep holds nothing but its own descriptor. Two sweeps at once take
    // turns by the dead folders' locks; what one did not get to goes at a later download.
    // A dead folder that stops answering is left to a worker of its own after a while, up to
    // a few of them, so that those behind it still go.
    detachedwork::start([fdSweep, baPrefix = downloadPrefix] {
        foldertree::sweepDeadFolders(
            fdSweep, baPrefix,
            [](int fdParent, const QByteArray& baName, int fdFolder) {
                struct stat st;
                if (::fstatat(fdFolder, keptMarkName, &st, AT_SYMLINK_NOFOLLOW) != 0
                    && errno == ENOENT)
                    foldertree::removeWorkFolder(fdParent, baName, fdFolder);
            },
            sweepTimeoutMs, sweepMaxStalled);
        ::close(fdSweep);
    });
}
