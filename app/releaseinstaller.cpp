#include "releaseinstaller.h"

#include "foldertree.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace releaseinstaller {

namespace {

// Names inside an attempt's folder: the old program folder once it was swapped out, the
// mark earlier versions left in a folder they could not remove, the mark of an
// attempt between the two renames of its swap, on the disk before the first one: its
// "previous" is the folder that was at the program's name, the only one ever put back; and
// the mark of one whose "previous" is a folder put at the program's name while it swapped,
// which no later update removes.
const char* const previousName = "previous";
const char* const reportedName = ".reported";
const char* const swappingName = ".swapping";
const char* const otherName = ".other";

// Beside the program folder, the mark of the swap that moved it away: the name of the
// attempt's folder it went into and its device and inode, the only folder ever put back.
const char* const swapMarkSuffix = "swap";

using foldertree::FdHolder;

// What the settling of earlier attempts found or did, said in the log and to the window.
void note(QStringList* plstNotes, const QString& strNote)
{
    qWarning("Update: %s", qPrintable(strNote));
    plstNotes->append(strNote);
}

QString shown(const QByteArray& baPath)
{
    return QString::fromLocal8Bit(baPath);
}

// A path as a shell takes it in a command the window shows.
QString shellQuoted(const QString& strPath)
{
    QString strQuoted = strPath;
    return QLatin1Char('\'') + strQuoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"))
           + QLatin1Char('\'');
}

QByteArray attemptPrefix(const QByteArray& baName)
{
    return "." + baName + "-update-";
}

bool exists(int fdFolder, const char* pName)
{
    struct stat st;
    return ::fstatat(fdFolder, pName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

QByteArray swapMarkName(const QByteArray& baName)
{
    return attemptPrefix(baName) + swapMarkSuffix;
}

// What the swap's mark beside the program folder says, when it is a file of ours.
struct SwapMark
{
    QByteArray baAttempt;
    QByteArray baIdentity;
};

QByteArray identityText(const struct stat& st)
{
    return QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino));
}

bool readSwapMark(int fdParent, const QByteArray& baName, SwapMark* pMark)
{
    FdHolder file(::openat(fdParent, swapMarkName(baName).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    char text[256];
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)
        || st.st_uid != ::geteuid())
        return false;
    const ssize_t nRead = ::read(file.get(), text, sizeof text);
    const QList<QByteArray> lstLines =
        nRead > 0 ? QByteArray(text, int(nRead)).split('\n') : QList<QByteArray>();
    if (lstLines.size() < 2)
        return false;
    pMark->baAttempt = lstLines.at(0);
    pMark->baIdentity = lstLines.at(1);
    return true;
}

// Names the attempt and the program folder open as fdProgram in the swap's mark, on the disk
// before the first rename; false with *pstrError when it cannot be.
bool writeSwapMark(int fdParent, const QByteArray& baParent, const QByteArray& baName,
                   const QByteArray& baAttemptName, int fdProgram, QString* pstrError)
{
    const QByteArray baMark = swapMarkName(baName);
    SwapMark old;
    // One of ours is left from a swap that is over (settleLeftAttempts dropped every other).
    if (readSwapMark(fdParent, baName, &old))
        ::unlinkat(fdParent, baMark.constData(), 0);
    struct stat st;
    FdHolder mark(::openat(fdParent, baMark.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const QByteArray baText = baAttemptName + '\n'
                              + (::fstat(fdProgram, &st) == 0 ? identityText(st) : QByteArray())
                              + '\n';
    if (mark.get() < 0
        || ::write(mark.get(), baText.constData(), size_t(baText.size())) != baText.size()) {
        *pstrError = shown(baParent + '/' + baMark) + QStringLiteral(" cannot be made: ")
                     + QString::fromLocal8Bit(std::strerror(errno));
        if (mark.get() >= 0)
            ::unlinkat(fdParent, baMark.constData(), 0);
        return false;
    }
    return foldertree::syncFd(mark.get(), baParent + '/' + baMark, pstrError) && mark.close()
           && foldertree::syncFd(fdParent, baParent, pstrError);
}

// Drops the swap's mark when it is ours and names the attempt, or with an empty baAttempt
// when the attempt it names holds no swap any more.
void dropSwapMark(int fdParent, const QByteArray& baName, const QByteArray& baAttempt)
{
    SwapMark mark;
    if (!readSwapMark(fdParent, baName, &mark))
        return;
    if (baAttempt.isEmpty()) {
        FdHolder attempt(foldertree::openFolderAt(fdParent, mark.baAttempt));
        struct stat st;
        if (attempt.get() >= 0
            && ::fstatat(attempt.get(), swappingName, &st, AT_SYMLINK_NOFOLLOW) == 0)
            return;
    } else if (mark.baAttempt != baAttempt) {
        return;
    }
    if (::unlinkat(fdParent, swapMarkName(baName).constData(), 0) == 0)
        ::fsync(fdParent);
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

// Removes an attempt's folder; with fdOld, a folder in it only while it is that one, the old
// program folder a swap moved there. What cannot go now (a folder of another owner, a file
// that may not be changed, a mount inside, a full disk) stays, and *pstrReport says where and
// why; every later installation tries again, without a promise that it can.
bool removeAttempt(int fdParent, const QByteArray& baParent, const QByteArray& baAttempt,
                   int fdAttempt, QString* pstrReport, int fdOld = -1)
{
    // The mark goes first: what is left of a folder half removed is never put back.
    if (::unlinkat(fdAttempt, swappingName, 0) == 0)
        ::fsync(fdAttempt);
    const QByteArray baPath = baParent + '/' + baAttempt;
    QList<QByteArray> lstNames;
    foldertree::folderEntries(fdAttempt, &lstNames);
    bool bAll = true;
    QString strWhy;
    for (const QByteArray& baEntry : lstNames) {
        // The lock file goes last: until then no other run takes the folder for dead.
        const QByteArray baShown = baPath + '/' + baEntry;
        if (baEntry != reportedName && baEntry != foldertree::lockFileName
            && !(fdOld >= 0 ? foldertree::removeTreeAt(fdAttempt, baEntry, fdOld, &strWhy, baShown)
                            : foldertree::removeTreeAt(fdAttempt, baEntry, &strWhy, baShown)))
            bAll = false;
    }
    if (bAll) {
        ::unlinkat(fdAttempt, reportedName, 0);
        ::unlinkat(fdAttempt, foldertree::lockFileName, 0);
        if (::unlinkat(fdParent, baAttempt.constData(), AT_REMOVEDIR) == 0)
            return true;
        strWhy =
            shown(baPath) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    *pstrReport = shown(baPath) + QStringLiteral(" is left on the disk and cannot be removed now (")
                  + strWhy + QStringLiteral("); later updates try again, or remove it by hand");
    return false;
}

// Where nothing is at the program's name, the attempt that died between the renames of its
// swap moved the program folder into its "previous": that one goes back, and only when it
// holds a whole program. An earlier attempt's "previous" or what is left of one is never
// taken for it.
void putBackSwapped(int fdParent, const QByteArray& baParent, const QByteArray& baName,
                    const QByteArray& baExecutable, QStringList* plstNotes)
{
    // Only the attempt the swap's mark names, and its "previous" only while it is the folder
    // the mark names: any other folder beside ours, whoever made it, stays where it is.
    SwapMark mark;
    if (!readSwapMark(fdParent, baName, &mark))
        return;
    foldertree::forEachDeadFolder(
        fdParent, attemptPrefix(baName), [&](const QByteArray& baAttempt, int fdAttempt) {
            if (baAttempt != mark.baAttempt || exists(fdParent, baName.constData())
                || !exists(fdAttempt, swappingName) || !exists(fdAttempt, previousName))
                return;
            const QString strPrevious = shown(baParent + '/' + baAttempt + '/' + previousName);
            const QString strLive = shown(baParent + '/' + baName);
            struct stat st;
            if (::fstatat(fdAttempt, previousName, &st, AT_SYMLINK_NOFOLLOW) != 0
                || identityText(st) != mark.baIdentity) {
                note(plstNotes, strPrevious
                                    + QStringLiteral(" is not the folder the last update moved "
                                                     "away; it is not put back at ")
                                    + strLive + QStringLiteral(" and everything is kept"));
                return;
            }
            if (!isWholeProgram(fdAttempt, previousName, baExecutable)) {
                note(plstNotes, strPrevious
                                    + QStringLiteral(" holds no whole program; it is not "
                                                     "put back at ")
                                    + strLive + QStringLiteral(" and everything is kept"));
                return;
            }
            if (!foldertree::renameWithoutReplacing(fdAttempt, previousName, fdParent, baName)) {
                note(plstNotes, strPrevious + QStringLiteral(" cannot be put back at ") + strLive);
                return;
            }
            ::fsync(fdParent);
            ::unlinkat(fdAttempt, swappingName, 0);
            ::fsync(fdAttempt);
            dropSwapMark(fdParent, baName, baAttempt);
            note(plstNotes, QStringLiteral("the program folder was put back from ") + strPrevious);
        });
}

// An attempt's folder that nobody holds was left by a program that died mid-way. It goes
// only when the live name holds a whole program and the folder holds no only copy; an old
// program folder that putBackSwapped did not put back is kept, and said so, and so is a
// folder that a swap found at the program's name in place of the one it copied.
void settleLeftAttempt(int fdParent, const QByteArray& baParent, const QByteArray& baName,
                       const QByteArray& baExecutable, const QByteArray& baAttempt, int fdAttempt,
                       bool bRemove, QStringList* plstNotes)
{
    const QString strPath = shown(baParent + '/' + baAttempt);
    const QString strPrevious = strPath + QLatin1Char('/') + QLatin1String(previousName);
    const QString strLive = shown(baParent + '/' + baName);
    if (exists(fdAttempt, otherName)) {
        if (bRemove)
            note(plstNotes, strPrevious + QStringLiteral(" holds a folder that was put at ")
                                + strLive + QStringLiteral(" while an update ran; it is kept"));
        return;
    }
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
            note(plstNotes, strPrevious
                                + QStringLiteral(" holds the only copy of an earlier program "
                                                 "folder; it is kept"));
        else
            note(plstNotes, strPrevious
                                + QStringLiteral(" is not the folder the last installation moved "
                                                 "away from ")
                                + strLive + QStringLiteral("; it is kept"));
        return;
    }
    if (!bRemove)
        return;
    if (!isWholeProgram(fdParent, baName, baExecutable)) {
        note(plstNotes, strPath + QStringLiteral(" is kept: ") + strLive
                            + QStringLiteral(" holds no whole program"));
        return;
    }
    QString strReport;
    if (!removeAttempt(fdParent, baParent, baAttempt, fdAttempt, &strReport))
        note(plstNotes, strReport);
}

void settleLeftAttempts(int fdParent, const QByteArray& baParent, const QByteArray& baName,
                        const QByteArray& baExecutable, bool bRemove, QStringList* plstNotes)
{
    if (!exists(fdParent, baName.constData()))
        putBackSwapped(fdParent, baParent, baName, baExecutable, plstNotes);
    foldertree::forEachDeadFolder(fdParent, attemptPrefix(baName),
                                  [&](const QByteArray& baAttempt, int fdAttempt) {
                                      settleLeftAttempt(fdParent, baParent, baName, baExecutable,
                                                        baAttempt, fdAttempt, bRemove, plstNotes);
                                  });
    dropSwapMark(fdParent, baName, QByteArray());
}

// Makes the mark baMark in the attempt's folder, on the disk; false with *pstrError when it
// cannot be.
bool markAttempt(int fdAttempt, const QByteArray& baAttempt, const char* pMark, QString* pstrError)
{
    FdHolder mark(
        ::openat(fdAttempt, pMark, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (mark.get() < 0) {
        *pstrError = shown(baAttempt + '/' + pMark) + QStringLiteral(" cannot be made");
        return false;
    }
    return foldertree::syncFd(mark.get(), baAttempt + '/' + pMark, pstrError) && mark.close()
           && foldertree::syncFd(fdAttempt, baAttempt, pstrError);
}

// Builds the new folder in the attempt's folder from the program folder open as fdProgram,
// and flushes it to the disk; true when it is whole.
bool build(const Job& job, int fdParent, int fdProgram, const QByteArray& baAttempt, int fdAttempt,
           const QByteArray& baName, const std::function<void(Step)>& onStep,
           const std::atomic_bool& bCancel, QString* pstrRefusal)
{
    const QByteArray baNew = baAttempt + '/' + baName;
    QString strError;
    if (!foldertree::copyTreeAt(fdParent, baName, fdProgram, fdAttempt, baName, job.baProgramFolder,
                                baNew, &strError, &bCancel)) {
        *pstrRefusal = QStringLiteral("the program folder cannot be copied: ") + strError;
        return false;
    }
    ReleaseArchive::Limits limits = job.limits;
    const qint64 nFree = foldertree::freeBytes(fdAttempt);
    if (nFree >= 0 && nFree < limits.maxUnpackedBytes)
        limits.maxUnpackedBytes = nFree;
    int nTopMembers = 0;
    if (!ReleaseArchive::unpackInto(job.nArchiveFd, fdAttempt, baAttempt, baName, limits,
                                    pstrRefusal, &nTopMembers, &bCancel))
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

// The folder that holds the program folder, opened along the path without following a link:
// the folder checked by its path is the folder worked in. With bResolve the links on the way
// are resolved first. -1 when it cannot be.
int openParent(const QByteArray& baProgramFolder, bool bResolve, QByteArray* pbaParent,
               QByteArray* pbaName)
{
    const int nSlash = baProgramFolder.lastIndexOf('/');
    *pbaName = baProgramFolder.mid(nSlash + 1);
    *pbaParent = baProgramFolder.left(nSlash);
    if (bResolve)
        *pbaParent = foldertree::canonicalPath(nSlash == 0 ? QByteArray("/") : *pbaParent);
    if (nSlash < 0 || pbaName->isEmpty() || (bResolve && pbaParent->isEmpty()))
        return -1;
    return foldertree::openFolderPath(pbaParent->isEmpty() ? QByteArray("/") : *pbaParent);
}

} // namespace

bool putBackProgramFolder(const QByteArray& baProgramFolder, const QByteArray& baExecutable,
                          QStringList* plstNotes)
{
    QByteArray baParent;
    QByteArray baName;
    FdHolder parent(openParent(baProgramFolder, true, &baParent, &baName));
    if (parent.get() < 0)
        return false;
    QStringList lstIgnored;
    if (!exists(parent.get(), baName.constData()))
        settleLeftAttempts(parent.get(), baParent, baName, baExecutable, false,
                           plstNotes ? plstNotes : &lstIgnored);
    return exists(parent.get(), baName.constData());
}

QList<QByteArray> movedAwayFolders(const QByteArray& baProgramFolder)
{
    QList<QByteArray> lstFolders;
    QByteArray baParent;
    QByteArray baName;
    FdHolder parent(openParent(baProgramFolder, true, &baParent, &baName));
    const QByteArray baPrefix = attemptPrefix(baName);
    QList<QByteArray> lstNames;
    if (parent.get() < 0 || !foldertree::folderEntries(parent.get(), &lstNames))
        return lstFolders;
    std::sort(lstNames.begin(), lstNames.end());
    for (const QByteArray& baEntry : std::as_const(lstNames)) {
        if (baEntry.size() != baPrefix.size() + 6 || !baEntry.startsWith(baPrefix))
            continue;
        // Only an attempt's folder of ours, never one found by its name.
        FdHolder attempt(foldertree::openFolderAt(parent.get(), baEntry));
        struct stat st;
        if (attempt.get() >= 0 && foldertree::isOwnWorkFolder(parent.get(), attempt.get())
            && ::fstatat(attempt.get(), previousName, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(st.st_mode))
            lstFolders << baParent + '/' + baEntry + '/' + previousName;
    }
    return lstFolders;
}

Result run(const Job& job, const std::function<void(Step)>& onStep, const std::atomic_bool& bCancel)
{
    Result result;
    QByteArray baParent;
    QByteArray baName;
    FdHolder parent(openParent(job.baProgramFolder, false, &baParent, &baName));
    if (baName.isEmpty() || !job.baProgramFolder.contains('/')) {
        result.strRefusal = QStringLiteral("the program folder has no parent folder");
        return result;
    }
    const auto noFolder = [&](int nError) {
        return QStringLiteral("no folder can be made beside the program folder in ")
               + shown(baParent) + QStringLiteral(": ")
               + QString::fromLocal8Bit(std::strerror(nError));
    };
    if (parent.get() < 0) {
        result.strRefusal = noFolder(errno);
        return result;
    }
    settleLeftAttempts(parent.get(), baParent, baName, job.baExecutable, true, &result.lstNotes);
    // The folder copied is held from here on: only it is swapped out and removed.
    FdHolder program(foldertree::openFolderAt(parent.get(), baName));
    if (program.get() < 0) {
        result.strRefusal = QStringLiteral("the program folder cannot be opened: ")
                            + shown(job.baProgramFolder) + QStringLiteral(": ")
                            + QString::fromLocal8Bit(std::strerror(errno));
        return result;
    }
    // A folder of the parent's, made for this attempt and readable by us alone, holds the new
    // folder and, after the swap, the old one.
    QByteArray baAttemptName;
    int fdLock = -1;
    FdHolder attempt(foldertree::makeLockedFolderAt(parent.get(), attemptPrefix(baName),
                                                    &baAttemptName, &fdLock));
    // Held until the attempt is over, its folder removed or kept for a later update.
    FdHolder lock(fdLock);
    if (attempt.get() < 0) {
        result.strRefusal = noFolder(errno);
        return result;
    }
    const QByteArray baAttempt = baParent + '/' + baAttemptName;
    const QString strLive = shown(job.baProgramFolder);
    const QString strOld = shown(baAttempt + '/' + previousName);

    bool bKeepOld = false;
    bool bSwapped = false;
    if (build(job, parent.get(), program.get(), baAttempt, attempt.get(), baName, onStep, bCancel,
              &result.strRefusal)) {
        QString strError;
        foldertree::SwapEnd end = foldertree::SwapEnd::Unchanged;
        if (markAttempt(attempt.get(), baAttempt, swappingName, &strError)
            && writeSwapMark(parent.get(), baParent, baName, baAttemptName, program.get(),
                             &strError))
            end = foldertree::swapFolders(parent.get(), baName, program.get(), attempt.get(),
                                          baName, previousName, job.baProgramFolder,
                                          baAttempt + '/' + baName, &strError);
        bSwapped = end == foldertree::SwapEnd::Swapped;
        result.bInstalled = bSwapped;
        // A failed swap whose undo failed too left the old folder here, maybe its only copy:
        // it stays, marked, for the next installation to put back. A folder that was put at
        // the program's name meanwhile and could not go back stays too, marked never to go.
        bKeepOld = end == foldertree::SwapEnd::OldKept || end == foldertree::SwapEnd::OtherKept;
        if (end == foldertree::SwapEnd::OtherKept)
            markAttempt(attempt.get(), baAttempt, otherName, &strError);
        if (end != foldertree::SwapEnd::OldKept && ::unlinkat(attempt.get(), swappingName, 0) == 0)
            ::fsync(attempt.get());
        if (end != foldertree::SwapEnd::OldKept)
            dropSwapMark(parent.get(), baName, baAttemptName);
        const QString strCannot = QStringLiteral("the program folder cannot be replaced: ");
        switch (end) {
        case foldertree::SwapEnd::OldKept:
            result.strRefusal =
                strCannot + strError
                + (exists(parent.get(), baName.constData())
                       ? QStringLiteral("; ") + strLive
                             + QStringLiteral(" holds another folder now, and the old program "
                                              "folder is kept at ")
                             + strOld
                       : QStringLiteral("; nothing is at ") + strLive
                             + QStringLiteral(" now: the old program folder is kept at ") + strOld
                             + QStringLiteral(". The program kept there cannot update itself; "
                                              "to put it back, run: mv -T -n ")
                             + shellQuoted(strOld) + QLatin1Char(' ') + shellQuoted(strLive)
                             + QStringLiteral(" and then: rm -r ") + shellQuoted(shown(baAttempt)));
            break;
        case foldertree::SwapEnd::Replaced:
            result.strRefusal = strCannot + strLive
                                + QStringLiteral(" was replaced while the update ran; what is "
                                                 "there now is left as it is");
            break;
        case foldertree::SwapEnd::OtherKept:
            result.strRefusal = strCannot + strLive
                                + QStringLiteral(" was replaced while the update ran, and the "
                                                 "folder put there is kept at ")
                                + strOld;
            break;
        case foldertree::SwapEnd::Unchanged:
            result.strRefusal = strCannot + strError;
            break;
        case foldertree::SwapEnd::Swapped:
            if (!strError.isEmpty()) {
                // Not sure on the disk yet: the old folder stays for a later installation.
                bKeepOld = true;
                result.strRefusal = QStringLiteral("the new program folder is in place, but not "
                                                   "flushed: ")
                                    + strError;
            }
            break;
        }
    }

    onStep(Step::Cleaning);
    QString strReport;
    // After the swap the old folder goes only while it is the folder that was copied.
    if (!bKeepOld
        && !removeAttempt(parent.get(), baParent, baAttemptName, attempt.get(), &strReport,
                          bSwapped ? program.get() : -1))
        result.strRefusal =
            result.strRefusal.isEmpty() ? strReport : result.strRefusal + "; " + strReport;
    return result;
}

} // namespace releaseinstaller
