// The installation of a downloaded release: the signature's check and the replacement of the
// program folder on a thread of their own, what they found told in the window's words, and
// the archive handed to the user when it cannot go in place.

#include "updatechecker.h"
#include "updatework.h"

#include "detachedwork.h"
#include "foldertree.h"
#include "releaseinstaller.h"
#include "releasesignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

#include <sys/stat.h>

using updatework::removeLeftDownload;
using updatework::windowText;

void UpdateChecker::stopInstalling()
{
    if (!installWork)
        return;
    // Never waited for: the folder it reads or writes may be a share that stopped answering.
    // It stops at its next block; the download goes with it once it ends, or, should it never
    // end, as a dead copy's at a later download.
    installWork->bCancel = true;
    {
        const std::lock_guard<std::mutex> lock(installWork->mutex);
        installWork->pReceiver = nullptr;
        if (!installWork->bEnded) {
            installWork->left = {nUpdateFolderFd, baDownloadName, nDownloadFolderFd,
                                 nDownloadLockFd, nImageFd};
            nUpdateFolderFd = nDownloadFolderFd = nDownloadLockFd = nImageFd = -1;
        }
    }
    installWork.reset();
    // What the thread posted before it was let go is of a run that no longer counts.
    ++nInstallRun;
}

void UpdateChecker::install(const QString& strPublicKey)
{
    if (currentState != ReadyToInstall || installWork)
        return;
    bManualOffered = false;
    installStep(windowText("mounting image"));
    strInstallKey = strPublicKey;
    installDmg(strImagePath);
}

void UpdateChecker::verified(bool bAuthentic)
{
    // Nothing unpacks, copies or opens an image that the release key has not signed.
    if (!bAuthentic) {
        removeDownload();
        strDetail =
            windowText("The downloaded file failed the authenticity check and was deleted.");
        setState(InstallFailed);
    }
}

// The user reads why and where before anything is opened: the hand-over waits for a click.
// The archive first leaves our download folder for Update/, where it stays under its own name.
void UpdateChecker::offerManualInstall(const QString& strReason)
{
    moveDownloadOut();
    strDetail = strReason + QLatin1Char('\n')
                + windowText("The downloaded release is kept at %1: open it to install the new "
                             "version by hand.")
                      .arg(QDir::toNativeSeparators(strImagePath));
    bManualOffered = true;
    setState(InstallFailed);
}

void UpdateChecker::installManually()
{
    if (currentState != InstallFailed || !bManualOffered)
        return;
    bManualOffered = false;
    handOverManually();
}

void UpdateChecker::handOverManually()
{
    moveDownloadOut();
    const QString strImage = strImagePath;
    if (openManually && openManually(strImage)) {
        setState(HandedOver);
        return;
    }
    strDetail = QDir::toNativeSeparators(strImage);
    setState(InstallFailed);
}

void UpdateChecker::installFinished(bool bInstalled, const QString& strRefusal,
                                    const QString& strNotes)
{
    if (!strRefusal.isEmpty())
        qWarning("Update: %s", qPrintable(strRefusal));
    if (!bInstalled) {
        offerManualInstall(
            windowText("The release cannot be installed in place: %1.").arg(strRefusal) + strNotes);
        return;
    }
    removeDownload();
    const QString strExecutable = QDir(applicationBundle).filePath(applicationExecutable);
    if (!restartProgram || !restartProgram(QCoreApplication::applicationPid(), strExecutable)) {
        strDetail = QDir::toNativeSeparators(strExecutable);
        setState(RestartFailed);
        return;
    }
    setState(HandedOver);
}

void UpdateChecker::installStep(const QString& strStep)
{
    strDetail = strStep;
    setState(Installing);
}

bool UpdateChecker::notInPlace(const QString& strReason)
{
    strNotInPlace = strReason;
    return false;
}

namespace {

// Why a verified release cannot go in place, found on the installation's thread and told in
// the window's words on the window's thread.
enum class NotInPlace { No, NotOwnFolder, NothingThere, NotWritable, Unresolved, Link };

struct InstallOutcome
{
    bool bAuthentic = false;
    NotInPlace notInPlace = NotInPlace::No;
    QString strFolder;        // the program folder as named
    QString strTarget;        // where its link leads
    QStringList lstKept;      // earlier program folders beside a missing one
    QStringList lstNotes;     // what the settling of earlier attempts put back or kept
    bool bInstalled = false;
    QString strRefusal;
};

// What the thread needs, copied: it holds nothing of the checker's.
struct InstallInputs
{
    int fdImage = -1;
    bool bRegular = false;
    QString strPublicKey;
    QString strSignature;
    QString strVersion;
    QString strBundle;
    QString strExecutable;
    QString strApplication;
    ReleaseArchive::Limits limits;
};

// Checks the signature, then whether the program folder can be replaced, then replaces it:
// all of it on the installation's own thread, which the window's thread never waits for.
InstallOutcome runInstallation(const InstallInputs& in, const std::atomic_bool& bCancel,
                               const std::function<void(releaseinstaller::Step)>& onStep)
{
    InstallOutcome out;
    out.bAuthentic = in.bRegular
                     && releasesignature::verifyFd(in.strPublicKey, in.strSignature,
                                                   in.strVersion, in.fdImage, &bCancel);
    if (!out.bAuthentic || bCancel.load())
        return out;
    const QString strBundle = QDir::cleanPath(QFileInfo(in.strBundle).absoluteFilePath());
    const QByteArray baBundle = QFile::encodeName(strBundle);
    const QByteArray baExecutable = QFile::encodeName(in.strExecutable);
    out.strFolder = strBundle;
    // An installation killed between the two renames of its swap left the name empty: the
    // old folder goes back first.
    if (!QFileInfo::exists(strBundle))
        releaseinstaller::putBackProgramFolder(baBundle, baExecutable, &out.lstNotes);
    const QString strName = QFileInfo(strBundle).fileName();
    const QString strBundleFolder = QFileInfo(strBundle).absolutePath();
    // Only a folder of the program's own is replaced: never a shared one such as "bin".
    if (strName.compare(in.strApplication, Qt::CaseInsensitive) != 0) {
        qWarning("Update: %s is not the program's own folder", qPrintable(strBundle));
        out.notInPlace = NotInPlace::NotOwnFolder;
        return out;
    }
    if (!QFileInfo::exists(strBundle)) {
        for (const QByteArray& baKept : releaseinstaller::movedAwayFolders(baBundle))
            out.lstKept << QFile::decodeName(baKept);
        qWarning("Update: nothing is at %s", qPrintable(strBundle));
        out.notInPlace = NotInPlace::NothingThere;
        return out;
    }
    // The new folder is made beside the old one, which is then moved away by a rename.
    if (!QFileInfo(strBundle).isWritable() || !QFileInfo(strBundleFolder).isWritable()) {
        qWarning("Update: %s cannot be written", qPrintable(strBundle));
        out.notInPlace = NotInPlace::NotWritable;
        return out;
    }
    const QByteArray baFolder = foldertree::canonicalPath(baBundle);
    if (baFolder.isEmpty()) {
        qWarning("Update: %s cannot be resolved", qPrintable(strBundle));
        out.notInPlace = NotInPlace::Unresolved;
        return out;
    }
    if (QFileInfo(QFile::decodeName(baFolder)).fileName() != strName) {
        qWarning("Update: %s is not the program's own folder", qPrintable(strBundle));
        out.strTarget = QFile::decodeName(baFolder);
        out.notInPlace = NotInPlace::Link;
        return out;
    }

    if (bCancel.load())
        return out;
    releaseinstaller::Job job;
    job.nArchiveFd = in.fdImage;
    job.baProgramFolder = baFolder;
    job.baExecutable = baExecutable;
    job.limits = in.limits;
    const releaseinstaller::Result result = releaseinstaller::run(job, onStep, bCancel);
    out.bInstalled = result.bInstalled;
    out.strRefusal = result.strRefusal;
    out.lstNotes << result.lstNotes;
    return out;
}

} // namespace

// Starts the installation of the archive held open in nImageFd on a thread of its own: the
// signature's check, then whether the program can be updated in place, then the replacement.
bool UpdateChecker::installDmg(const QString& strImage)
{
    Q_UNUSED(strImage);
    InstallInputs in;
    // The download's own open file is checked and unpacked: nothing renamed over its name
    // or written by another copy of the program is ever read.
    struct stat st;
    in.bRegular = nImageFd >= 0 && ::fstat(nImageFd, &st) == 0 && S_ISREG(st.st_mode);
    in.fdImage = nImageFd;
    in.strPublicKey = strInstallKey;
    in.strSignature = strSignature;
    in.strVersion = strVersion;
    in.strBundle = applicationBundle;
    in.strExecutable = applicationExecutable;
    in.strApplication = QCoreApplication::applicationName();
    in.limits.maxUnpackedBytes = limits.maxUnpackedBytes;
    in.limits.maxMembers = limits.maxMembers;
    const int nRun = ++nInstallRun;
    auto work = std::make_shared<InstallWork>();
    work->pReceiver = this;
    installWork = work;
    // The thread holds no Qt object: what it reports is posted to the checker while the
    // checker still wants it, and a checker that let it go left it the download to remove.
    detachedwork::start([work, in, nRun] {
        const InstallOutcome out =
            runInstallation(in, work->bCancel, [&work, nRun](releaseinstaller::Step step) {
                const std::lock_guard<std::mutex> lock(work->mutex);
                if (UpdateChecker* pChecker = work->pReceiver)
                    QMetaObject::invokeMethod(
                        pChecker,
                        [pChecker, nRun, step] {
                            if (nRun == pChecker->nInstallRun)
                                pChecker->installStep(
                                    windowText(step == releaseinstaller::Step::Replacing
                                                   ? "copying files"
                                                   : "unmounting image"));
                        },
                        Qt::QueuedConnection);
            });
        InstallWork::Download left;
        {
            const std::lock_guard<std::mutex> lock(work->mutex);
            work->bEnded = true;
            left = work->left;
            if (UpdateChecker* pChecker = work->pReceiver)
                QMetaObject::invokeMethod(
                    pChecker,
                    [pChecker, nRun, out] {
                        if (nRun == pChecker->nInstallRun)
                            pChecker->installEnded(out.bAuthentic, int(out.notInPlace),
                                                   out.strFolder, out.strTarget, out.lstKept,
                                                   out.lstNotes, out.bInstalled, out.strRefusal);
                    },
                    Qt::QueuedConnection);
        }
        removeLeftDownload(left);
    });
    return true;
}

void UpdateChecker::installEnded(bool bAuthentic, int nNotInPlace, const QString& strFolder,
                                 const QString& strTarget, const QStringList& lstKept,
                                 const QStringList& lstNotes, bool bInstalled,
                                 const QString& strRefusal)
{
    installWork.reset();
    if (!bAuthentic) {
        verified(false);
        return;
    }
    // What earlier attempts left and this one put back or kept: a line each under the reason.
    QString strNotes;
    for (const QString& strNote : lstNotes)
        strNotes +=
            QLatin1Char('\n') + strNote.left(1).toUpper() + strNote.mid(1) + QLatin1Char('.');
    const QString strShown = QDir::toNativeSeparators(strFolder);
    switch (NotInPlace(nNotInPlace)) {
    case NotInPlace::No:
        installFinished(bInstalled, strRefusal, strNotes);
        return;
    case NotInPlace::NotOwnFolder:
        notInPlace(windowText("The program is in %1, not in a folder of its own named %2, so it "
                              "cannot update itself in place.")
                       .arg(strShown, QCoreApplication::applicationName()));
        break;
    case NotInPlace::NothingThere: {
        QString strReason =
            windowText("Nothing is at %1, so the program cannot update itself in place.")
                .arg(strShown);
        for (const QString& strKept : lstKept)
            strReason += QLatin1Char('\n')
                         + windowText("A program folder an earlier update moved away is at %1.")
                               .arg(QDir::toNativeSeparators(strKept));
        if (lstKept.isEmpty())
            strReason += QLatin1Char('\n')
                         + windowText("No program folder an earlier update moved away is "
                                      "beside it.");
        notInPlace(strReason + strNotes);
        break;
    }
    case NotInPlace::NotWritable:
        notInPlace(windowText("The program folder %1 or the folder that holds it cannot be "
                              "written, so the program cannot update itself in place.")
                       .arg(strShown));
        break;
    case NotInPlace::Unresolved:
        notInPlace(windowText("The program folder %1 cannot be read, so the program cannot "
                              "update itself in place.")
                       .arg(strShown));
        break;
    case NotInPlace::Link:
        notInPlace(windowText("The program folder %1 is a link to %2, so the program cannot "
                              "update itself in place.")
                       .arg(strShown, QDir::toNativeSeparators(strTarget)));
        break;
    }
    offerManualInstall(strNotInPlace);
}
