#include "releaseinstaller.h"

#include "foldertree.h"

#include <QList>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace releaseinstaller {

namespace {

// Builds the new folder in baAttempt; true when it is whole.
bool build(const Job& job, const QByteArray& baAttempt, const QByteArray& baName,
           const std::function<void(Step)>& onStep, const std::atomic_bool& bCancel,
           QString* pstrRefusal)
{
    const QByteArray baNew = baAttempt + '/' + baName;
    QString strError;
    if (!foldertree::copyTree(job.baProgramFolder, baNew, &strError, &bCancel)) {
        *pstrRefusal = QStringLiteral("the program folder cannot be copied: ") + strError;
        return false;
    }
    ReleaseArchive::Limits limits = job.limits;
    const qint64 nFree = foldertree::freeBytes(baAttempt);
    if (nFree >= 0 && nFree < limits.maxUnpackedBytes)
        limits.maxUnpackedBytes = nFree;
    int nTopMembers = 0;
    if (!ReleaseArchive::unpack(job.nArchiveFd, baAttempt, baName, limits, pstrRefusal,
                                &nTopMembers, &bCancel))
        return false;

    onStep(Step::Replacing);
    if (nTopMembers == 0) {
        *pstrRefusal =
            QStringLiteral("the archive holds no folder ") + QString::fromLocal8Bit(baName);
        return false;
    }
    struct stat st;
    const QByteArray baProgram = baNew + '/' + job.baExecutable;
    if (::lstat(baProgram.constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || (st.st_mode & S_IXUSR) == 0) {
        *pstrRefusal = QStringLiteral("the new program folder holds no program ")
                       + QString::fromLocal8Bit(job.baExecutable);
        return false;
    }
    if (bCancel.load()) {
        *pstrRefusal = QStringLiteral("the installation was cancelled");
        return false;
    }
    return true;
}

// An attempt's folder is locked while its installation runs; one that nobody holds was left
// by a program that died mid-way, and goes before the next attempt begins.
void removeLeftAttempts(const QByteArray& baParent, const QByteArray& baPrefix)
{
    QList<QByteArray> lstLeft;
    if (DIR* dir = ::opendir(baParent.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray baEntry(entry->d_name);
            if (baEntry.size() == baPrefix.size() + 6 && baEntry.startsWith(baPrefix))
                lstLeft << baParent + '/' + baEntry;
        }
        ::closedir(dir);
    }
    for (const QByteArray& baLeft : lstLeft) {
        const int fd = ::open(baLeft.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !foldertree::removeTree(baLeft))
            qWarning("Could not remove %s", baLeft.constData());
        ::close(fd);
    }
}

} // namespace

Result run(const Job& job, const std::function<void(Step)>& onStep, const std::atomic_bool& bCancel)
{
    Result result;
    const int nSlash = job.baProgramFolder.lastIndexOf('/');
    const QByteArray baParent = job.baProgramFolder.left(nSlash);
    const QByteArray baName = job.baProgramFolder.mid(nSlash + 1);
    if (nSlash < 0 || baName.isEmpty()) {
        result.strRefusal = QStringLiteral("the program folder has no parent folder");
        return result;
    }
    // A folder of the parent's, made for this attempt and readable by us alone, holds the new
    // folder and, after the swap, the old one.
    const QByteArray baPrefix = "." + baName + "-update-";
    removeLeftAttempts(baParent, baPrefix);
    QByteArray baAttempt = baParent + '/' + baPrefix + "XXXXXX";
    if (!::mkdtemp(baAttempt.data())) {
        result.strRefusal = QStringLiteral("no folder can be made beside the program folder in ")
                            + QString::fromLocal8Bit(baParent);
        return result;
    }
    const int fdAttempt = ::open(baAttempt.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdAttempt >= 0)
        ::flock(fdAttempt, LOCK_EX);

    if (build(job, baAttempt, baName, onStep, bCancel, &result.strRefusal)) {
        QString strError;
        result.bInstalled = foldertree::swapFolders(job.baProgramFolder, baAttempt + '/' + baName,
                                                    baAttempt + "/previous", &strError);
        if (!result.bInstalled)
            result.strRefusal =
                QStringLiteral("the program folder cannot be replaced: ") + strError;
    }

    onStep(Step::Cleaning);
    if (!foldertree::removeTree(baAttempt)) {
        const QString strLeft =
            QStringLiteral("could not remove ") + QString::fromLocal8Bit(baAttempt);
        result.strRefusal =
            result.strRefusal.isEmpty() ? strLeft : result.strRefusal + "; " + strLeft;
    }
    if (fdAttempt >= 0)
        ::close(fdAttempt);
    return result;
}

} // namespace releaseinstaller
