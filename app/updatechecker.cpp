// The checker object: its states, the update-information document and the transfers. The
// download's folder and file are in updatedownload.cpp, the installation in updateinstall.cpp.

#include "updatechecker.h"
#include "updatework.h"

#include "detachedwork.h"
#include "platform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <unistd.h>

using updatework::removeLeftDownload;
using updatework::windowText;

namespace {

// Passes only absolute http or https addresses with a host. It guards both the address of the
// document and the archive address read from it.
bool isWebAddress(const QUrl& url)
{
    const QString strScheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
           && (strScheme == QLatin1String("http") || strScheme == QLatin1String("https"));
}

// The four numeric parts of a version text; a part that is missing or not a number is 0.
QList<int> versionParts(const QString& strVersion)
{
    // Every group may be empty, so the pattern matches at the start of any text: "2.5" gives 2, 5,
    // 0, 0, while "v2.5" stops before the "v" and gives four zeros.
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

QString replyErrorText(const QNetworkReply* reply)
{
    // Qt reports a transfer timeout as a cancelled operation.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return windowText("The server did not answer in time.");
    return reply->errorString();
}

} // namespace

// The texts here are shown by the update window and translated in its context.
QString updatework::windowText(const char* text)
{
    return QCoreApplication::translate("CheckUpdate", text);
}

QString osVersion()
{
    // Worked out at the first call and kept for the rest of the run.
    static const QString strLabel = [] {
#ifdef Q_OS_MACOS
        const QOperatingSystemVersion version = QOperatingSystemVersion::current();
        // Only 10.0 to 10.7 have a label. Later versions, and builds for other systems, fall
        // through to "MacOS(unknown)".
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

// The folder, the executable's name and the two callbacks are public members that start with these
// defaults; a caller may replace them.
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
    // Ends the transfer and the installation first, so that neither still uses the descriptors
    // passed on below.
    stop();
    // The file was opened with DontCloseHandle: closing it writes out what is buffered but leaves
    // nImageFd open for the worker to close.
    if (downloadFile.isOpen())
        downloadFile.close();
    // Removed and closed beside the event loop, never waited for: the data folder may be a
    // share that stopped answering. What is not done when the program ends goes as a dead
    // copy's download at a later one.
    const InstallWork::Download left{nUpdateFolderFd, baDownloadName, nDownloadFolderFd,
                                     nDownloadLockFd, nImageFd};
    const int fdKeptLock = nKeptLockFd;
    // The worker may outlive this object, so it gets copies and no pointer to it. After a
    // hand-over nDownloadFolderFd is -1: removeLeftDownload() then deletes nothing and only closes
    // descriptors, and the user's archive stays.
    if (left.fdUpdate >= 0 || left.fdImage >= 0 || fdKeptLock >= 0)
        detachedwork::start([left, fdKeptLock] {
            removeLeftDownload(left);
            if (fdKeptLock >= 0)
                ::close(fdKeptLock);
        });
}

QString UpdateChecker::userAgent()
{
    // An application "App" at version 2.5 sends "UpdateChecker (App v2.5; MacOS(unknown))" when
    // the system has no label.
    return QStringLiteral("UpdateChecker (%1 v%2")
               .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
           + QStringLiteral("; %1)").arg(osVersion());
}

// The state is stored before the signal goes out, so a slot that asks state() sees the new one.
// Slots may read detail() at once too, so the failure paths fill strDetail before they call this.
void UpdateChecker::setState(State state)
{
    currentState = state;
    emit stateChanged(state);
}

// A transfer under way is dropped without a report. The offer of an earlier check stays readable
// until parseXML() accepts a new document.
void UpdateChecker::check(const QString& strAddress, const QString& strIgnored)
{
    stopReply();
    strIgnoredVersion = strIgnored;
    baDocument.clear();
    strDetail.clear();
    // Reported before the address is tested, so an unusable address still goes from Checking to
    // CheckFailed, all within this call.
    setState(Checking);
    const QUrl url(strAddress, QUrl::TolerantMode);
    if (!isWebAddress(url)) {
        failCheck(windowText("No update server is set."));
        return;
    }
    reply = sendRequest(url.toString());
}

// Serves both the document and the archive. The slots connected here tell the two apart by
// currentState, which therefore has to be set before the request is sent.
QNetworkReply* UpdateChecker::sendRequest(const QString& strUrl)
{
    QNetworkRequest request(QUrl(strUrl, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", userAgent().toLatin1());
    // Redirects are followed, at most five in a row, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Counts time without any bytes moving, not the whole transfer, so a slow download that still
    // advances is not cut off.
    request.setTransferTimeout(limits.transferTimeoutMs);
    // Never null: a failure of the request arrives as the reply's error.
    QNetworkReply* newReply = manager->get(request);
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
    // The member is cleared before the abort, so a slot that tests reply returns early. The
    // deletion is deferred because this can run inside a signal of that same reply.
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
    // Only an unfinished download is deleted; one in ReadyToInstall keeps its file.
    if (currentState == Downloading)
        removeDownload();
}

void UpdateChecker::failCheck(const QString& strText)
{
    stopReply();
    strDetail = strText;
    setState(CheckFailed);
}

// The reply is stopped before the file goes, so no late chunk is written to a closed file.
void UpdateChecker::failDownload(const QString& strText)
{
    stopReply();
    removeDownload();
    strDetail = strText;
    setState(DownloadFailed);
}

// Refuses an oversized transfer by its Content-Length, before the body is fetched. A reply without
// that header passes here and is held to the same limits by the byte counts in httpReadyRead().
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
        // Tested before the chunk is added, so baDocument never outgrows the limit. With the
        // default of 1048576 bytes, a document of exactly that size passes and one byte more
        // fails.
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
        // A short write counts as a failure, since the archive would lack bytes.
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
    // Qt passes -1 for a total it does not know; no progress is reported then.
    if (nTotal > 0)
        emit progress(nReceived, nTotal);
}

// Ends either kind of transfer. Failures found earlier have already cleared reply, so they do not
// arrive here a second time.
void UpdateChecker::httpFinished()
{
    if (!reply)
        return;
    if (currentState == Checking) {
        if (reply->error() != QNetworkReply::NoError) {
            // The text has to be taken before stopReply() lets the reply go.
            strDetail = replyErrorText(reply);
            stopReply();
            setState(CheckFailed);
            return;
        }
        // Fetches bytes not yet read. This may itself fail the check over the size limit, which
        // shows only as a changed state, hence the test that follows.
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
        // Writes are buffered, so a full disk may show only now, and ReadyToInstall must not be
        // reported before the bytes are out.
        if (!downloadFile.flush()) {
            failDownload(saveFailedDetail());
            return;
        }
        // nImageFd stays open on the same file, for the installation to read from.
        downloadFile.close();
        stopReply();
        setState(ReadyToInstall);
    }
}

// Collects the values in locals and copies them to the members only once version and address have
// passed, so a refused document leaves the earlier offer untouched. The children of "VersionInfo"
// may come in any order, and unknown ones are skipped.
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
        // Runs to the parent's end tag, so the caller's loop goes on with the next sibling. The
        // value stays as it was when this system is not listed.
        while (xml.readNextStartElement()) {
            if (xml.name() == strChild)
                *pValue = xml.readElementText();
            else
                xml.skipCurrentElement();
        }
    };

    // A root with another name is skipped whole; strCurrent then stays empty and the document is
    // refused below.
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
                // No page is announced when this system has none or the reader hit an error.
                if (xml.hasError() || strSpecialUrl.isEmpty())
                    continue;
                static const QRegularExpression reSize(
                    QRegularExpression::anchoredPattern(QStringLiteral("(\\d*)x(\\d*)")));
                // "640x480" gives 640 by 480. A missing size or other text leaves -1 by -1, an
                // invalid QSize.
                QSize size(-1, -1);
                const QRegularExpressionMatch match = reSize.match(strSize);
                if (match.hasMatch())
                    size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
                // Emitted in the middle of parsing, before it is known whether the document offers
                // an update or is even accepted.
                emit showSpecial(strTitle, strSpecialUrl, size);
            } else {
                xml.skipCurrentElement();
            }
        }
    }

    // An indented document would otherwise offer " 2.5 " and a broken address.
    strCurrent = strCurrent.trimmed();
    strUrl = strUrl.trimmed();
    // Version and address are required; the changes and the signature may be empty here.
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
    // Compared as text, not by parts: ignoring "2.5" does not hide an offered "2.5.0".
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
    // Leaving UpdateAvailable at once also keeps a second call from starting a second transfer.
    if (currentState != UpdateAvailable)
        return;
    setState(Downloading);
    if (!createDownloadFile()) {
        // createDownloadFile() has already filled strDetail and no reply exists yet, so
        // failDownload() is not needed.
        setState(DownloadFailed);
        return;
    }
    startDownloading();
}

// The address passed isWebAddress() in parseXML(). From here the reply's signals carry the
// download on, to ReadyToInstall or DownloadFailed.
void UpdateChecker::startDownloading()
{
    reply = sendRequest(strDownloadAddress);
}
