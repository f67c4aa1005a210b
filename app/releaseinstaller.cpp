#include "releaseinstaller.h"

#include "foldertree.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace releaseinstaller {

namespace {

// Names inside an attempt's folder: the old program folder once it was swapped out, the
// mark of an attempt whose folder could not be removed and was said so, and the mark of an
// attempt between the two renames of its swap, on the disk before the first one: its
// "previous" is the folder that was at the program's name, the only one ever put back.
const char* const previousName = "previous";
const char* const reportedName = ".reported";
const char* const swappingName = ".swapping";

using foldertree::FdHolder;

QByteArray attemptPrefix(const QByteArray& baName)
{
    return "." + baName + "-update-";
}

bool exists(int fdFolder, const char* pName)
{
    struct stat st;
    return ::fstatat(fdFolder, pName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Nothing is at the name, for sure: an entry that cannot be looked at may still be there.
bool isGone(int fdFolder, const char* pName)
{
    struct stat st;
    return ::fstatat(fdFolder, pName, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// A folder at the name that holds the program as an executable file.
bool isWholeProgram(int fdParent, const QByteArray& baName, const QByteArray& baExecutable)
{
    FdHolder folder(
        ::openat(fdParent, baName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    return folder.get() >= 0
           && ::fstatat(folder.get(), baExecutable.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

// Removes an attempt's folder. What cannot go now (a folder of another owner, a file that
// may not be changed) is tried again at every later installation; the first failure sets
// *pstrReport, the later ones stay quiet.
bool removeAttempt(int fdParent, const QByteArray& baParent, const QByteArray& baAttempt,
                   int fdAttempt, QString* pstrReport)
{
    // The mark goes first: what is left of a folder half removed is never put back.
    if (::unlinkat(fdAttempt, swappingName, 0) == 0)
        ::fsync(fdAttempt);
    QList<QByteArray> lstNames;
    foldertree::folderEntries(fdAttempt, &lstNames);
    bool bAll = true;
    for (const QByteArray& baEntry : lstNames) {
        // The lock file goes last: until then no other run takes the folder for dead.
        if (baEntry != reportedName && baEntry != foldertree::lockFileName
            && !foldertree::removeTreeAt(fdAttempt, baEntry))
            bAll = false;
    }
    if (bAll) {
        ::unlinkat(fdAttempt, reportedName, 0);
        ::unlinkat(fdAttempt, foldertree::lockFileName, 0);
        if (::unlinkat(fdParent, baAttempt.constData(), AT_REMOVEDIR) == 0)
            return true;
    }
    const int fdMark = ::openat(fdAttempt, reportedName,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fdMark >= 0) {
        ::close(fdMark);
        *pstrReport = QString::fromLocal8Bit(baParent + '/' + baAttempt)
                      + QStringLiteral(" cannot be removed now; a later update removes it");
    }
    return false;
}

// Where nothing is at the program's name, the attempt that died between the renames of its
// swap moved the program folder into its "previous": that one goes back, and only when it
// holds a whole program. An earlier attempt's "previous" or what is left of one is never
// taken for it.
void putBackSwapped(int fdParent, const QByteArray& baParent, const QByteArray& baName,
                    const QByteArray& baExecutable)
{
    foldertree::forEachDeadFolder(
        fdParent, attemptPrefix(baName), [&](const QByteArray& baAttempt, int fdAttempt) {
            if (exists(fdParent, baName.constData()) || !exists(fdAttempt, swappingName)
                || !exists(fdAttempt, previousName))
                return;
            const QByteArray baPath = baParent + '/' + baAttempt;
            if (!isWholeProgram(fdAttempt, previousName, baExecutable)) {
                qWarning("Update: %s/%s holds no whole program; it is not put back at %s/%s and "
                         "everything is kept",
                         baPath.constData(), previousName, baParent.constData(),
                         baName.constData());
                return;
            }
            if (::renameat(fdAttempt, previousName, fdParent, baName.constData()) != 0) {
                qWarning("Update: %s/%s cannot be put back at %s/%s", baPath.constData(),
                         previousName, baParent.constData(), baName.constData());
                return;
            }
            ::fsync(fdParent);
            ::unlinkat(fdAttempt, swappingName, 0);
            ::fsync(fdAttempt);
            qWarning("Update: the program folder was put back from %s/%s", baPath.constData(),
                     previousName);
        });
}

// An attempt's folder that nobody holds was left by a program that died mid-way. It goes
// only when the live name holds a whole program and the folder holds no only copy; an old
// program folder that putBackSwapped did not put back is kept, and said so.
void settleLeftAttempt(int fdParent, const QByteArray& baParent, const QByteArray& baName,
                       const QByteArray& baExecutable, const QByteArray& baAttempt, int fdAttempt,
                       bool bRemove)
{
    const QByteArray baPath = baParent + '/' + baAttempt;
    const bool bLive = exists(fdParent, baName.constData());
    // With a folder at the name again, the swap this attempt was in is over.
    if (bLive && ::unlinkat(fdAttempt, swappingName, 0) == 0)
        ::fsync(fdAttempt);
    const bool bPrevious = exists(fdAttempt, previousName);
    if (bPrevious
        && (exists(fdAttempt, baName.constData())
            || !isWholeProgram(fdParent, baName, baExecutable))) {
        if (!bRemove)
            return;
        if (bLive)
            qWarning("Update: %s/%s holds the only copy of an earlier program folder; it is "
                     "kept",
                     baPath.constData(), previousName);
        else
            qWarning("Update: %s/%s is not the folder the last installation moved away from "
                     "%s/%s; it is kept",
                     baPath.constData(), previousName, baParent.constData(), baName.constData());
        return;
    }
    if (!bRemove)
        return;
    if (!isWholeProgram(fdParent, baName, baExecutable)) {
        qWarning("Update: %s is kept: %s/%s holds no whole program", baPath.constData(),
                 baParent.constData(), baName.constData());
        return;
    }
    QString strReport;
    if (!removeAttempt(fdParent, baParent, baAttempt, fdAttempt, &strReport)
        && !strReport.isEmpty())
        qWarning("Update: %s", qPrintable(strReport));
}

void settleLeftAttempts(int fdParent, const QByteArray& baParent, const QByteArray& baName,
                        const QByteArray& baExecutable, bool bRemove)
{
    if (!exists(fdParent, baName.constData()))
        putBackSwapped(fdParent, baParent, baName, baExecutable);
    foldertree::forEachDeadFolder(fdParent, attemptPrefix(baName),
                                  [&](const QByteArray& baAttempt, int fdAttempt) {
                                      settleLeftAttempt(fdParent, baParent, baName, baExecutable,
                                                        baAttempt, fdAttempt, bRemove);
                                  });
}

// Marks the attempt as the one whose "previous" is the program folder, on the disk before
// the swap's first rename; false with *pstrError when it cannot be.
bool markSwapping(int fdAttempt, const QByteArray& baAttempt, QString* pstrError)
{
    FdHolder mark(::openat(fdAttempt, swappingName,
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (mark.get() < 0) {
        *pstrError = QString::fromLocal8Bit(baAttempt + '/' + swappingName)
                     + QStringLiteral(" cannot be made");
        return false;
    }
    return foldertree::syncFd(mark.get(), baAttempt + '/' + swappingName, pstrError)
           && mark.close() && foldertree::syncFd(fdAttempt, baAttempt, pstrError);
}

// Builds the new folder in the attempt's folder and flushes it to the disk; true when it
// is whole.
bool build(const Job& job, int fdParent, const QByteArray& baAttempt, int fdAttempt,
           const QByteArray& baName, const std::function<void(Step)>& onStep,
           const std::atomic_bool& bCancel, QString* pstrRefusal)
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
    if (!isWholeProgram(fdAttempt, baName, job.baExecutable)) {
        *pstrRefusal = QStringLiteral("the new program folder holds no program ")
                       + QString::fromLocal8Bit(job.baExecutable);
        return false;
    }
    // The files are on the disk already; the folders, the attempt's and the one that holds
    // it follow, so that the tree the swap puts in place is whole after a power cut.
    if (!foldertree::syncFolders(fdAttempt, baName, &strError, &bCancel)
        || !foldertree::syncFd(fdAttempt, baAttempt, &strError)
        || !foldertree::syncFd(fdParent, job.baProgramFolder, &strError)) {
        *pstrRefusal = QStringLiteral("the new program folder cannot be flushed: ") + strError;
        return false;
    }
    if (bCancel.load()) {
        *pstrRefusal = QStringLiteral("the installation was cancelled");
        return false;
    }
    return true;
}

} // namespace

bool putBackProgramFolder(const QByteArray& baProgramFolder, const QByteArray& baExecutable)
{
    const int nSlash = baProgramFolder.lastIndexOf('/');
    const QByteArray baParent = foldertree::canonicalPath(baProgramFolder.left(nSlash));
    const QByteArray baName = baProgramFolder.mid(nSlash + 1);
    if (nSlash <= 0 || baParent.isEmpty() || baName.isEmpty())
        return false;
    FdHolder parent(::open(baParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return false;
    if (!exists(parent.get(), baName.constData()))
        settleLeftAttempts(parent.get(), baParent, baName, baExecutable, false);
    return exists(parent.get(), baName.constData());
}

QList<QByteArray> movedAwayFolders(const QByteArray& baProgramFolder)
{
    QList<QByteArray> lstFolders;
    const int nSlash = baProgramFolder.lastIndexOf('/');
    const QByteArray baParent = baProgramFolder.left(nSlash);
    const QByteArray baPrefix = attemptPrefix(baProgramFolder.mid(nSlash + 1));
    FdHolder parent(::open(nSlash <= 0 ? "/" : baParent.constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QList<QByteArray> lstNames;
    if (parent.get() < 0 || !foldertree::folderEntries(parent.get(), &lstNames))
        return lstFolders;
    std::sort(lstNames.begin(), lstNames.end());
    for (const QByteArray& baName : std::as_const(lstNames)) {
        struct stat st;
        if (baName.size() == baPrefix.size() + 6 && baName.startsWith(baPrefix)
            && ::fstatat(parent.get(), (baName + '/' + previousName).constData(), &st,
                         AT_SYMLINK_NOFOLLOW)
                   == 0
            && S_ISDIR(st.st_mode))
            lstFolders << baParent + '/' + baName + '/' + previousName;
    }
    return lstFolders;
}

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
    const QString strNoFolder =
        QStringLiteral("no folder can be made beside the program folder in ")
        + QString::fromLocal8Bit(baParent);
    FdHolder parent(::open(baParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        result.strRefusal = strNoFolder;
        return result;
    }
    settleLeftAttempts(parent.get(), baParent, baName, job.baExecutable, true);
    // A folder of the parent's, made for this attempt and readable by us alone, holds the new
    // folder and, after the swap, the old one.
    QByteArray baAttemptName;
    int fdLock = -1;
    FdHolder attempt(
        foldertree::makeLockedFolder(baParent, attemptPrefix(baName), &baAttemptName, &fdLock));
    // Held until the attempt is over, its folder removed or kept for a later update.
    FdHolder lock(fdLock);
    if (attempt.get() < 0) {
        result.strRefusal = strNoFolder;
        return result;
    }
    const QByteArray baAttempt = baParent + '/' + baAttemptName;

    bool bKeepOld = false;
    if (build(job, parent.get(), baAttempt, attempt.get(), baName, onStep, bCancel,
              &result.strRefusal)) {
        QString strError;
        bool bOldMoved = false;
        if (markSwapping(attempt.get(), baAttempt, &strError)) {
            result.bInstalled =
                foldertree::swapFolders(job.baProgramFolder, baAttempt + '/' + baName,
                                        baAttempt + '/' + previousName, &strError);
            // A failed swap whose undo failed too left the old folder here, maybe its only
            // copy: it stays, marked, for the next installation to put back.
            bOldMoved = !result.bInstalled && !isGone(attempt.get(), previousName);
            if (!bOldMoved && ::unlinkat(attempt.get(), swappingName, 0) == 0)
                ::fsync(attempt.get());
        }
        if (bOldMoved) {
            bKeepOld = true;
            const QString strOld = QString::fromLocal8Bit(baAttempt + '/' + previousName);
            const QString strLive = QString::fromLocal8Bit(job.baProgramFolder);
            result.strRefusal = QStringLiteral("the program folder cannot be replaced: ")
                                + strError
                                + (exists(parent.get(), baName.constData())
                                       ? QStringLiteral("; ") + strLive
                                             + QStringLiteral(" holds another folder now, and "
                                                              "the old program folder is kept "
                                                              "at ")
                                             + strOld
                                       : QStringLiteral("; nothing is at ") + strLive
                                             + QStringLiteral(" now: the old program folder is "
                                                              "kept at ")
                                             + strOld
                                             + QStringLiteral(", and the next update puts it "
                                                              "back"));
        } else if (!result.bInstalled) {
            result.strRefusal =
                QStringLiteral("the program folder cannot be replaced: ") + strError;
        } else if (!strError.isEmpty()) {
            // Not sure on the disk yet: the old folder stays for a later installation.
            bKeepOld = true;
            result.strRefusal = QStringLiteral("the new program folder is in place, but not "
                                               "flushed: ")
                                + strError;
        }
    }

    onStep(Step::Cleaning);
    QString strReport;
    if (!bKeepOld
        && !removeAttempt(parent.get(), baParent, baAttemptName, attempt.get(), &strReport))
        result.strRefusal =
            result.strRefusal.isEmpty() ? strReport : result.strRefusal + "; " + strReport;
    return result;
}

} // namespace releaseinstaller
