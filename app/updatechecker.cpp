#include "updatechecker.h"

#include "datafolder.h"
#include "foldertree.h"
#include "platform.h"
#include "releaseinstaller.h"
#include "releasesignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The texts here are shown by the update window and translated in its context.
QString windowText(const char* text)
{
    return QCoreApplication::translate("CheckUpdate", text);
}

bool isWebAddress(const QUrl& url)
{
    const QString strScheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
           && (strScheme == QLatin1String("http") || strScheme == QLatin1String("https"));
}

// The four numeric parts of a version text; a part that is missing or not a number is 0.
QList<int> versionParts(const QString& strVersion)
{
    static const QRegularExpression reVersion(
        QStringLiteral("(\\d*)\\.?(\\d*)?\\.?(\\d*)?\\.?(\\d*)?"));
    const QRegularExpressionMatch match =
        reVersion.match(strVersion, 0, QRegularExpression::NormalMatch,
                        QRegularExpression::AnchorAtOffsetMatchOption);
    QList<int> lstParts;
    for (int indx = 1; indx <= 4; ++indx)
        lstParts << (match.hasMatch() ? match.captured(indx).toInt() : 0);
    return lstParts;
}

QString parseDetail()
{
    return QLatin1Char('\n') + windowText("Failed to parse version information data.");
}

QString tooLargeDetail()
{
    return windowText("The installation file is too large.");
}

QString saveFailedDetail()
{
    return windowText("Failed to save installation file.");
}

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

// Removes a download its checker let go (the folder, then its lock) and closes what it held.
void removeLeftDownload(const InstallWork::Download& left)
{
    if (left.fdFolder >= 0 && left.fdUpdate >= 0)
        foldertree::removeTreeAt(left.fdUpdate, left.baFolder);
    for (const int fd : {left.fdImage, left.fdFolder, left.fdLock, left.fdUpdate})
        if (fd >= 0)
            ::close(fd);
}

QString replyErrorText(const QNetworkReply* reply)
{
    // Qt reports a transfer timeout as a cancelled operation.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return windowText("The server did not answer in time.");
    return reply->errorString();
}

} // namespace

QString osVersion()
{
    static const QString strLabel = [] {
#ifdef Q_OS_MACOS
        const QOperatingSystemVersion version = QOperatingSystemVersion::current();
        if (version.majorVersion() == 10) {
            static const char* const names[] = {"MacOS 10.0(Cheetah)",      "MacOS 10.1(Puma)",
                                                "MacOS 10.2(Jaguar)",       "MacOS 10.3(Panther)",
                                                "MacOS 10.4(Tiger)",        "MacOS 10.5(Leopard)",
                                                "MacOS 10.6(Snow Leopard)", "MacOS 10.7(Lion)"};
            if (version.minorVersion() >= 0 && version.minorVersion() <= 7)
                return QString::fromLatin1(names[version.minorVersion()]);
        }
#endif
        return QStringLiteral("MacOS(unknown)");
    }();
    return strLabel;
}

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent)
    , applicationBundle(QCoreApplication::applicationDirPath())
    , applicationExecutable(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
    , restartProgram(platform::restartWhenEnded)
    , openManually(platform::openFile)
    , manager(new QNetworkAccessManager(this))
{
}

UpdateChecker::~UpdateChecker()
{
    stop();
    if (downloadFile.isOpen())
        downloadFile.close();
    // Removed and closed beside the event loop, never waited for: the data folder may be a
    // share that stopped answering. What is not done when the program ends goes as a dead
    // copy's download at a later one.
    const InstallWork::Download left{nUpdateFolderFd, baDownloadName, nDownloadFolderFd,
                                     nDownloadLockFd, nImageFd};
    const int fdKeptLock = nKeptLockFd;
    if (left.fdUpdate >= 0 || left.fdImage >= 0 || fdKeptLock >= 0)
        std::thread([left, fdKeptLock] {
            removeLeftDownload(left);
            if (fdKeptLock >= 0)
                ::close(fdKeptLock);
        }).detach();
}

QString UpdateChecker::userAgent()
{
    return QStringLiteral("UpdateChecker (%1 v%2")
               .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
           + QStringLiteral("; %1)").arg(osVersion());
}

void UpdateChecker::setState(State state)
{
    currentState = state;
    emit stateChanged(state);
}

void UpdateChecker::check(const QString& strAddress, const QString& strIgnored)
{
    stopReply();
    strIgnoredVersion = strIgnored;
    baDocument.clear();
    strDetail.clear();
    setState(Checking);
    const QUrl url(strAddress, QUrl::TolerantMode);
    if (!isWebAddress(url)) {
        failCheck(windowText("No update server is set."));
        return;
    }
    reply = sendRequest(url.toString());
    if (!reply) {
        strDetail.clear();
        setState(CheckFailed);
    }
}

QNetworkReply* UpdateChecker::sendRequest(const QString& strUrl)
{
    QNetworkRequest request(QUrl(strUrl, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", userAgent().toLatin1());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(limits.transferTimeoutMs);
    QNetworkReply* newReply = manager->get(request);
    if (!newReply)
        return nullptr;
    connect(newReply, &QNetworkReply::finished, this, &UpdateChecker::httpFinished);
    connect(newReply, &QIODevice::readyRead, this, &UpdateChecker::httpReadyRead);
    connect(newReply, &QNetworkReply::downloadProgress, this, &UpdateChecker::httpProgress);
    connect(newReply, &QNetworkReply::metaDataChanged, this, &UpdateChecker::checkAnnouncedSize);
    return newReply;
}

// Our own aborts disconnect first: a reply that still reports back was ended by the network.
void UpdateChecker::stopReply()
{
    if (!reply)
        return;
    QNetworkReply* oldReply = reply;
    reply = nullptr;
    disconnect(oldReply, nullptr, this, nullptr);
    oldReply->abort();
    oldReply->deleteLater();
}

void UpdateChecker::stop()
{
    stopReply();
    stopInstalling();
    if (currentState == Downloading)
        removeDownload();
}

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
        foldertree::removeTreeAt(nUpdateFolderFd, baDownloadName);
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
    } else if (::renameat(nUpdateFolderFd, baDownloadName.constData(), nUpdateFolderFd,
                          baKept.constData())
               == 0) {
        // A rename never replaces a folder that holds something: a kept release of
        // another copy under this name stays.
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

void UpdateChecker::failCheck(const QString& strText)
{
    stopReply();
    strDetail = strText;
    setState(CheckFailed);
}

void UpdateChecker::failDownload(const QString& strText)
{
    stopReply();
    removeDownload();
    strDetail = strText;
    setState(DownloadFailed);
}

void UpdateChecker::checkAnnouncedSize()
{
    if (!reply)
        return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return;
    const qint64 nLength = length.toLongLong();
    if (currentState == Checking && nLength > limits.maxDocumentBytes)
        failCheck(parseDetail());
    else if (currentState == Downloading && nLength > limits.maxImageBytes)
        failDownload(tooLargeDetail());
}

void UpdateChecker::httpReadyRead()
{
    if (!reply)
        return;
    if (currentState == Checking) {
        const QByteArray baChunk = reply->readAll();
        if (baDocument.size() + baChunk.size() > limits.maxDocumentBytes) {
            failCheck(parseDetail());
            return;
        }
        baDocument += baChunk;
    } else if (currentState == Downloading) {
        const QByteArray baChunk = reply->readAll();
        if (nDownloaded + baChunk.size() > limits.maxImageBytes) {
            failDownload(tooLargeDetail());
            return;
        }
        if (downloadFile.write(baChunk) != baChunk.size()) {
            failDownload(saveFailedDetail());
            return;
        }
        nDownloaded += baChunk.size();
    }
}

void UpdateChecker::httpProgress(qint64 nReceived, qint64 nTotal)
{
    if (currentState != Downloading || !reply)
        return;
    if (nTotal > limits.maxImageBytes) {
        failDownload(tooLargeDetail());
        return;
    }
    if (nTotal > 0)
        emit progress(nReceived, nTotal);
}

void UpdateChecker::httpFinished()
{
    if (!reply)
        return;
    if (currentState == Checking) {
        if (reply->error() != QNetworkReply::NoError) {
            strDetail = replyErrorText(reply);
            stopReply();
            setState(CheckFailed);
            return;
        }
        httpReadyRead();
        if (currentState != Checking)
            return;
        stopReply();
        if (!parseXML())
            setState(CheckFailed);
        else if (isNewVersion())
            setState(UpdateAvailable);
        else
            setState(UpToDate);
    } else if (currentState == Downloading) {
        if (reply->error() != QNetworkReply::NoError) {
            failDownload(replyErrorText(reply));
            return;
        }
        httpReadyRead();
        if (currentState != Downloading)
            return;
        if (!downloadFile.flush()) {
            failDownload(saveFailedDetail());
            return;
        }
        downloadFile.close();
        stopReply();
        setState(ReadyToInstall);
    }
}

bool UpdateChecker::parseXML()
{
    const QString strChild = platform::updateElementName();
    QXmlStreamReader xml(baDocument);
    QString strCurrent;
    QString strUrl;
    QString strText;
    QString strSigned;

    // The child of "url", "signature" or "special" that names this system.
    auto readPlatformChild = [&](QString* pValue) {
        while (xml.readNextStartElement()) {
            if (xml.name() == strChild)
                *pValue = xml.readElementText();
            else
                xml.skipCurrentElement();
        }
    };

    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("VersionInfo")) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("current")) {
                strCurrent = xml.readElementText();
            } else if (xml.name() == QLatin1String("changes")) {
                strText = xml.readElementText();
            } else if (xml.name() == QLatin1String("url")) {
                readPlatformChild(&strUrl);
            } else if (xml.name() == QLatin1String("signature")) {
                readPlatformChild(&strSigned);
            } else if (xml.name() == QLatin1String("special")) {
                QString strSpecialUrl;
                QString strTitle;
                QString strSize;
                while (xml.readNextStartElement()) {
                    if (xml.name() == strChild)
                        strSpecialUrl = xml.readElementText();
                    else if (xml.name() == QLatin1String("title"))
                        strTitle = xml.readElementText();
                    else if (xml.name() == QLatin1String("size"))
                        strSize = xml.readElementText();
                    else
                        xml.skipCurrentElement();
                }
                if (xml.hasError() || strSpecialUrl.isEmpty())
                    continue;
                static const QRegularExpression reSize(
                    QRegularExpression::anchoredPattern(QStringLiteral("(\\d*)x(\\d*)")));
                QSize size(-1, -1);
                const QRegularExpressionMatch match = reSize.match(strSize);
                if (match.hasMatch())
                    size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
                emit showSpecial(strTitle, strSpecialUrl, size);
            } else {
                xml.skipCurrentElement();
            }
        }
    }

    // An indented document would otherwise offer " 2.5 " and a broken address.
    strCurrent = strCurrent.trimmed();
    strUrl = strUrl.trimmed();
    if (strCurrent.isEmpty() || strUrl.isEmpty()
        || !isWebAddress(QUrl(strUrl, QUrl::TolerantMode))) {
        strDetail = parseDetail();
        return false;
    }
    strVersion = strCurrent;
    strDownloadAddress = strUrl;
    strChanges = strText;
    strSignature = strSigned.trimmed();
    return true;
}

bool UpdateChecker::isNewVersion() const
{
    if (strIgnoredVersion == strVersion)
        return false;
    const QList<int> lstOffered = versionParts(strVersion);
    const QList<int> lstRunning = versionParts(QCoreApplication::applicationVersion());
    for (int indx = 0; indx < 4; ++indx) {
        if (lstOffered[indx] > lstRunning[indx])
            return true;
        if (lstOffered[indx] < lstRunning[indx])
            return false;
    }
    return false;
}

void UpdateChecker::download()
{
    if (currentState != UpdateAvailable)
        return;
    setState(Downloading);
    if (!createDownloadFile()) {
        setState(DownloadFailed);
        return;
    }
    startDownloading();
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
    std::thread([fdSweep, baPrefix = downloadPrefix] {
        foldertree::sweepDeadFolders(
            fdSweep, baPrefix,
            [](int fdParent, const QByteArray& baName, int fdFolder) {
                struct stat st;
                if (::fstatat(fdFolder, keptMarkName, &st, AT_SYMLINK_NOFOLLOW) != 0
                    && errno == ENOENT)
                    foldertree::removeTreeAt(fdParent, baName);
            },
            sweepTimeoutMs, sweepMaxStalled);
        ::close(fdSweep);
    }).detach();
}

void UpdateChecker::startDownloading()
{
    reply = sendRequest(strDownloadAddress);
    if (!reply) {
        removeDownload();
        strDetail.clear();
        setState(DownloadFailed);
    }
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

void UpdateChecker::installFinished(bool bInstalled, const QString& strRefusal)
{
    if (!strRefusal.isEmpty())
        qWarning("Update: %s", qPrintable(strRefusal));
    if (!bInstalled) {
        offerManualInstall(
            windowText("The release cannot be installed in place: %1.").arg(strRefusal));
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
        releaseinstaller::putBackProgramFolder(baBundle, baExecutable);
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
    std::thread([work, in, nRun] {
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
                                                   out.bInstalled, out.strRefusal);
                    },
                    Qt::QueuedConnection);
        }
        removeLeftDownload(left);
    }).detach();
    return true;
}

void UpdateChecker::installEnded(bool bAuthentic, int nNotInPlace, const QString& strFolder,
                                 const QString& strTarget, const QStringList& lstKept,
                                 bool bInstalled, const QString& strRefusal)
{
    installWork.reset();
    if (!bAuthentic) {
        verified(false);
        return;
    }
    const QString strShown = QDir::toNativeSeparators(strFolder);
    switch (NotInPlace(nNotInPlace)) {
    case NotInPlace::No:
        installFinished(bInstalled, strRefusal);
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
        notInPlace(strReason);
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
