#include "checkupdate.h"
#include "ui_CheckUpdate.h"

#include "datafolder.h"
#include "platform.h"
#include "releasesignature.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QOperatingSystemVersion>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <climits>

namespace {

bool isWebAddress(const QUrl& url)
{
    const QString strScheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
        && (strScheme == QLatin1String("http") || strScheme == QLatin1String("https"));
}

void setAppProperty(const QString& strKey, const QVariant& value)
{
    if (!strKey.isEmpty())
        QCoreApplication::instance()->setProperty(strKey.toUtf8().constData(), value);
}

QVariant appProperty(const QString& strKey)
{
    if (strKey.isEmpty())
        return QVariant();
    return QCoreApplication::instance()->property(strKey.toUtf8().constData());
}

// The four numeric parts of a version text; a part that is missing or not a number is 0.
QList<int> versionParts(const QString& strVersion)
{
    static const QRegularExpression reVersion(
        QStringLiteral("(\\d*)\\.?(\\d*)?\\.?(\\d*)?\\.?(\\d*)?"));
    const QRegularExpressionMatch match = reVersion.match(
        strVersion, 0, QRegularExpression::NormalMatch,
        QRegularExpression::AnchorAtOffsetMatchOption);
    QList<int> lstParts;
    for (int indx = 1; indx <= 4; ++indx)
        lstParts << (match.hasMatch() ? match.captured(indx).toInt() : 0);
    return lstParts;
}

// Runs a tool to completion in the C locale. Its standard output goes to *out when asked
// for, else through to ours; standard error always passes through.
bool runTool(const QString& strProgram, const QStringList& lstArgs, QByteArray* out = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(out ? QProcess::ForwardedErrorChannel
                                      : QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(strProgram, lstArgs);
    if (!process.waitForStarted(-1)) {
        qWarning("Update: %s could not be started", qPrintable(strProgram));
        return false;
    }
    process.waitForFinished(-1);
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// True when every member of the archive is a plain file or folder whose name stays inside
// the folder it is unpacked into. GNU tar lists names as stored, so "/x" and "a/../b" show.
bool isSafeArchive(const QString& strImage)
{
    QByteArray baListing;
    if (!runTool("/bin/tar", {"-tv", "--numeric-owner", "--quoting-style=escape", "-f", strImage},
                 &baListing)) {
        qWarning("Update: the installation file is not a readable archive");
        return false;
    }
    // type and mode, owner/group, size, date, time, then one blank and the name
    static const QRegularExpression reLine(
        QStringLiteral("^(\\S)\\S*\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+ (.+)$"));
    int nMembers = 0;
    for (const QByteArray& baLine : baListing.split('\n')) {
        if (baLine.isEmpty())
            continue;
        const QRegularExpressionMatch match = reLine.match(QString::fromUtf8(baLine));
        if (!match.hasMatch()) {
            qWarning("Update: unreadable archive listing line");
            return false;
        }
        const QString strType = match.captured(1);
        const QString strName = match.captured(2);
        if (strType != QLatin1String("-") && strType != QLatin1String("d")) {
            qWarning("Update: archive member of type %s refused", qPrintable(strType));
            return false;
        }
        if (strName.startsWith('/') || strName.split('/').contains(QLatin1String(".."))) {
            qWarning("Update: archive member name leaves the folder");
            return false;
        }
        ++nMembers;
    }
    return nMembers > 0;
}

// Removes a folder tree, also where an unpacked folder came without write permission.
bool removeTree(const QString& strPath)
{
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QFile::setPermissions(strPath, QFile::permissions(strPath) | owner);
    QDirIterator it(strPath, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString strDir = it.next();
        if (!it.fileInfo().isSymLink())
            QFile::setPermissions(strDir, QFile::permissions(strDir) | owner);
    }
    return QDir(strPath).removeRecursively();
}

} // namespace

QString updateDocumentAddress()
{
    QString strServer = QSettings().value("settings/updateServer").toString().trimmed();
    while (strServer.endsWith('/'))
        strServer.chop(1);
    if (strServer.isEmpty())
        return QString();
    return strServer + QStringLiteral("/files/Sonqa.xml");
}

QString updatePublicKey()
{
    return QSettings().value("settings/updatePublicKey").toString().trimmed();
}

QString osVersion()
{
    static const QString strLabel = [] {
#ifdef Q_OS_MACOS
        const QOperatingSystemVersion version = QOperatingSystemVersion::current();
        if (version.majorVersion() == 10) {
            static const char* const names[] = {"MacOS 10.0(Cheetah)", "MacOS 10.1(Puma)",
                                                "MacOS 10.2(Jaguar)",  "MacOS 10.3(Panther)",
                                                "MacOS 10.4(Tiger)",   "MacOS 10.5(Leopard)",
                                                "MacOS 10.6(Snow Leopard)", "MacOS 10.7(Lion)"};
            if (version.minorVersion() >= 0 && version.minorVersion() <= 7)
                return QString::fromLatin1(names[version.minorVersion()]);
        }
#endif
        return QStringLiteral("MacOS(unknown)");
    }();
    return strLabel;
}

CheckUpdate::CheckUpdate(QWidget* parent, QString strUrl, bool bAutomatic)
    : QWidget(parent)
    , restartProgram(platform::restartWhenEnded)
    , openManually(platform::openFile)
    , ui(new Ui::CheckUpdate)
    , strAddress(std::move(strUrl))
    , bAutomatic(bAutomatic)
    , manager(new QNetworkAccessManager(this))
{
    applicationBundle = QCoreApplication::applicationDirPath();
    applicationExecutable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    ui->setupUi(this);
    connect(ui->buttons, &QDialogButtonBox::accepted, this, &CheckUpdate::accepted);
    connect(ui->buttons, &QDialogButtonBox::rejected, this, &CheckUpdate::rejected);
    connect(ui->btnIgnore, &QPushButton::clicked, this, &CheckUpdate::ignore);
}

CheckUpdate::~CheckUpdate()
{
    stopReply();
    if (currentState == Downloading)
        discardDownload();
    delete ui;
}

QString CheckUpdate::getHttpUserAgent()
{
    return QStringLiteral("UpdateChecker (%1 v%2")
               .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
        + QStringLiteral("; %1)").arg(osVersion());
}

void CheckUpdate::showEvent(QShowEvent* event)
{
    if (currentState == Idle) {
        ui->comboBox->setCurrentIndex(storedInterval());
        start();
    }
    QWidget::showEvent(event);
}

void CheckUpdate::closeEvent(QCloseEvent* event)
{
    stopReply();
    if (currentState == Downloading)
        discardDownload();
    QWidget::closeEvent(event);
}

void CheckUpdate::start()
{
    setState(Checking);
    const QUrl url(strAddress, QUrl::TolerantMode);
    if (!isWebAddress(url)) {
        failCheck(tr("No update server is set."));
        return;
    }
    reply = sendRequest(url.toString());
    if (!reply) {
        strDetail.clear();
        setState(CheckFailed);
    }
}

QNetworkReply* CheckUpdate::sendRequest(const QString& strUrl)
{
    QNetworkRequest request(QUrl(strUrl, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", getHttpUserAgent().toLatin1());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(limits.transferTimeoutMs);
    QNetworkReply* newReply = manager->get(request);
    if (!newReply)
        return nullptr;
    connect(newReply, &QNetworkReply::finished, this, &CheckUpdate::httpFinished);
    connect(newReply, &QIODevice::readyRead, this, &CheckUpdate::httpReadyRead);
    connect(newReply, &QNetworkReply::downloadProgress, this, &CheckUpdate::httpProgress);
    connect(newReply, &QNetworkReply::metaDataChanged, this, &CheckUpdate::checkAnnouncedSize);
    return newReply;
}

// Our own aborts disconnect first: a reply that still reports back was ended by the network.
void CheckUpdate::stopReply()
{
    if (!reply)
        return;
    QNetworkReply* oldReply = reply;
    reply = nullptr;
    disconnect(oldReply, nullptr, this, nullptr);
    oldReply->abort();
    oldReply->deleteLater();
}

void CheckUpdate::discardDownload()
{
    if (downloadFile.isOpen())
        downloadFile.close();
    if (!downloadFile.fileName().isEmpty() && QFile::exists(downloadFile.fileName()))
        QFile::remove(downloadFile.fileName());
}

void CheckUpdate::failCheck(const QString& strText)
{
    stopReply();
    strDetail = strText;
    setState(CheckFailed);
}

void CheckUpdate::failDownload(const QString& strText)
{
    stopReply();
    discardDownload();
    strDetail = strText;
    setState(DownloadFailed);
}

namespace {

QString parseDetail()
{
    return QLatin1Char('\n') + CheckUpdate::tr("Failed to parse version information data.");
}

QString tooLargeDetail()
{
    return CheckUpdate::tr("The installation file is too large.");
}

QString replyErrorText(const QNetworkReply* reply)
{
    // Qt reports a transfer timeout as a cancelled operation.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return CheckUpdate::tr("The server did not answer in time.");
    return reply->errorString();
}

} // namespace

void CheckUpdate::checkAnnouncedSize()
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

void CheckUpdate::httpReadyRead()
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
            failDownload(tr("Failed to save installation file."));
            return;
        }
        nDownloaded += baChunk.size();
    }
}

void CheckUpdate::httpProgress(qint64 nReceived, qint64 nTotal)
{
    if (currentState != Downloading || !reply)
        return;
    if (nTotal > limits.maxImageBytes) {
        failDownload(tooLargeDetail());
        return;
    }
    if (nTotal <= 0)
        return;
    if (nTotal > INT_MAX) {
        ui->progress->setMaximum(1000);
        ui->progress->setValue(static_cast<int>(nReceived * 1000 / nTotal));
    } else {
        ui->progress->setMaximum(static_cast<int>(nTotal));
        ui->progress->setValue(static_cast<int>(qMin(nReceived, nTotal)));
    }
}

void CheckUpdate::httpFinished()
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
        if (!parseXML()) {
            setState(CheckFailed);
        } else if (isNewVersion()) {
            setState(UpdateAvailable);
        } else {
            setState(UpToDate);
            if (bAutomatic)
                close();
        }
    } else if (currentState == Downloading) {
        if (reply->error() != QNetworkReply::NoError) {
            failDownload(replyErrorText(reply));
            return;
        }
        httpReadyRead();
        if (currentState != Downloading)
            return;
        if (!downloadFile.flush()) {
            failDownload(tr("Failed to save installation file."));
            return;
        }
        downloadFile.close();
        stopReply();
        setState(ReadyToInstall);
    }
}

bool CheckUpdate::parseXML()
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
    if (strCurrent.isEmpty() || strUrl.isEmpty() || !isWebAddress(QUrl(strUrl, QUrl::TolerantMode))) {
        strDetail = parseDetail();
        return false;
    }
    strVersion = strCurrent;
    strDownloadAddress = strUrl;
    strChanges = strText;
    strSignature = strSigned.trimmed();
    return true;
}

bool CheckUpdate::isNewVersion()
{
    if (appProperty(ignoreKey).toString() == strVersion)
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

QString CheckUpdate::withDetail(const QString& strStatus) const
{
    if (strDetail.isEmpty())
        return strStatus;
    return strStatus + QStringLiteral("<br>") + strDetail.toHtmlEscaped();
}

void CheckUpdate::setState(State state)
{
    if (state == Idle) {
        currentState = state;
        return;
    }
    QString strStatus;
    bool bProgress = false;
    bool bChanges = false;
    bool bComboBox = false;
    bool bIgnore = false;
    QDialogButtonBox::StandardButtons buttons = QDialogButtonBox::Close;
    const QString strShownVersion = strVersion.toHtmlEscaped();

    switch (state) {
    case Idle:
        break;
    case Checking:
        strStatus = tr("Checking for update...");
        bProgress = true;
        ui->progress->setRange(0, 0);
        buttons = QDialogButtonBox::Cancel;
        break;
    case CheckFailed:
        strStatus = withDetail(tr("Failed to check updates."));
        bComboBox = true;
        break;
    case UpToDate:
        saveUpdateDate();
        strStatus = tr("There is no update. Your version is current.");
        bComboBox = true;
        break;
    case UpdateAvailable:
        show();
        strStatus = tr("Newer version <b>%1</b> is available for download.<br>"
                       "Would you like to download it?")
                        .arg(strShownVersion);
        if (!strChanges.isEmpty()) {
            // The changes are the server's text: shown as text, one line per line.
            strChanges = strChanges.toHtmlEscaped().replace('\n', QStringLiteral("<br>"));
            ui->changes->setHtml(tr("Changes of version <b>%1</b>:<br>").arg(strShownVersion)
                                 + strChanges);
            bChanges = true;
        }
        bComboBox = true;
        bIgnore = true;
        buttons = QDialogButtonBox::Yes | QDialogButtonBox::No;
        break;
    case Downloading:
        strStatus = tr("Downloading new version...");
        bProgress = true;
        buttons = QDialogButtonBox::Cancel;
        break;
    case DownloadFailed:
        strStatus = withDetail(tr("Failed to download new version."));
        break;
    case ReadyToInstall:
        strStatus = tr("New version <b>%1</b> is downloaded and ready to install.<br>"
                       "Would you like to close program and install it?")
                        .arg(strShownVersion);
        buttons = QDialogButtonBox::Yes | QDialogButtonBox::No;
        break;
    case InstallFailed:
        strStatus = withDetail(tr("Failed to install new version."));
        ui->buttons->show();
        break;
    case Installing:
        strStatus = tr("Installing... ") + strDetail;
        ui->buttons->hide();
        break;
    case RestartFailed:
        strStatus = withDetail(tr("Application is installed. But failed to restart "
                                  "automatically.<br>Restart it manually."));
        ui->buttons->show();
        break;
    }

    ui->lblStatus->setText(strStatus);
    ui->progress->setVisible(bProgress);
    ui->changes->setVisible(bChanges);
    ui->comboBox->setVisible(bComboBox);
    ui->btnIgnore->setVisible(bIgnore);
    if (state != Installing) {
        ui->buttons->clear();
        ui->buttons->setStandardButtons(buttons);
    }
    adjustSize();
    // The installation blocks the event loop: show each step now.
    if (state == Installing)
        repaint();
    currentState = state;
}

int CheckUpdate::storedInterval() const
{
    bool bOk = false;
    const int nInterval = appProperty(intervalKey).toInt(&bOk);
    return bOk && nInterval >= 0 && nInterval < ui->comboBox->count() ? nInterval : -1;
}

void CheckUpdate::on_comboBox_currentIndexChanged(int index)
{
    // No item chosen (a stored value that is no item) writes nothing.
    if (intervalKey.isEmpty() || index < 0)
        return;
    if (storedInterval() != index)
        setAppProperty(intervalKey, index);
}

void CheckUpdate::ignore()
{
    setAppProperty(ignoreKey, strVersion);
    close();
}

void CheckUpdate::saveUpdateDate()
{
    setAppProperty(dateKey, QDate::currentDate());
}

void CheckUpdate::rejected()
{
    const State state = currentState;
    stopReply();
    if (downloadFile.isOpen())
        downloadFile.close();
    // After a failed installation the message names the image the user may install by hand.
    if (state != InstallFailed && !downloadFile.fileName().isEmpty()
        && QFile::exists(downloadFile.fileName()))
        QFile::remove(downloadFile.fileName());
    if (state == UpdateAvailable)
        saveUpdateDate();
    // The new version is in place; the user has read that it must be started by hand.
    if (state == RestartFailed)
        emit exitProgram();
    close();
}

void CheckUpdate::accepted()
{
    switch (currentState) {
    case UpdateAvailable:
        setState(Downloading);
        if (!createDownloadFile()) {
            setState(DownloadFailed);
            return;
        }
        startDownloading();
        break;
    case ReadyToInstall:
        install();
        break;
    default:
        close();
        break;
    }
}

bool CheckUpdate::createDownloadFile()
{
    const QString strFolder = dataFolderPath() + QStringLiteral("/Update");
    if (dataFolderPath().isEmpty() || !QDir().mkpath(strFolder)) {
        strDetail = tr("Failed to create folder to save installation file.") + QLatin1Char('\n')
            + QDir::toNativeSeparators(strFolder);
        return false;
    }
    const QString strName = QUrl(strDownloadAddress, QUrl::TolerantMode).fileName();
    // The name comes from the server: it must stay a plain file inside the folder.
    if (strName.isEmpty() || strName.startsWith('.') || strName.contains('\\')) {
        strDetail = tr("Failed to create file to save installation file.");
        return false;
    }
    downloadFile.setFileName(strFolder + QLatin1Char('/') + strName);
    nDownloaded = 0;
    if (!downloadFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        strDetail = tr("Failed to create file to save installation file.");
        return false;
    }
    return true;
}

void CheckUpdate::startDownloading()
{
    reply = sendRequest(strDownloadAddress);
    if (!reply) {
        discardDownload();
        strDetail.clear();
        setState(DownloadFailed);
    }
}

void CheckUpdate::install()
{
    const QString strImage = downloadFile.fileName();
    // Nothing unpacks, copies or opens an image that the release key has not signed.
    if (!releasesignature::verifyFile(publicKey, strSignature, strVersion, strImage)) {
        QFile::remove(strImage);
        strDetail = tr("The downloaded file failed the authenticity check and was deleted.");
        setState(InstallFailed);
        return;
    }
    if (installDmg(strImage)) {
        QFile::remove(strImage);
        saveUpdateDate();
        const QString strExecutable = QDir(applicationBundle).filePath(applicationExecutable);
        if (!restartProgram
            || !restartProgram(QCoreApplication::applicationPid(), strExecutable)) {
            strDetail = QDir::toNativeSeparators(strExecutable);
            setState(RestartFailed);
            return;
        }
        emit exitProgram();
        close();
        return;
    }
    if (openManually && openManually(strImage)) {
        saveUpdateDate();
        emit exitProgram();
        close();
        return;
    }
    strDetail = QDir::toNativeSeparators(strImage);
    setState(InstallFailed);
}

bool CheckUpdate::installDmg(QString strImage)
{
    const QString strBundle = QDir::cleanPath(QFileInfo(applicationBundle).absoluteFilePath());
    const QString strName = QFileInfo(strBundle).fileName();
    const QString strBundleFolder = QFileInfo(strBundle).absolutePath();
    // Only a folder of the program's own is replaced: never a shared one such as "bin".
    if (strName.compare(QCoreApplication::applicationName(), Qt::CaseInsensitive) != 0) {
        qWarning("Update: %s is not the program's own folder", qPrintable(strBundle));
        return false;
    }
    if (!QFileInfo(strBundle).isWritable() || !QFileInfo(strBundleFolder).isWritable()) {
        qWarning("Update: %s cannot be written", qPrintable(strBundle));
        return false;
    }

    strDetail = tr("mounting image");
    setState(Installing);
    QTemporaryDir unpacked(QFileInfo(strImage).absolutePath() + QStringLiteral("/install-XXXXXX"));
    if (!unpacked.isValid())
        return false;
    unpacked.setAutoRemove(false);
    bool bInstalled = isSafeArchive(strImage)
        && runTool("/bin/tar", {"-x", "--no-same-owner", "--no-same-permissions", "-f", strImage,
                                "-C", unpacked.path()});

    if (bInstalled) {
        strDetail = tr("copying files");
        setState(Installing);
        const QFileInfo source(unpacked.path() + QLatin1Char('/') + strName);
        if (!source.isDir() || source.isSymLink()) {
            qWarning("Update: the archive holds no folder %s", qPrintable(strName));
            bInstalled = false;
        } else {
            // --remove-destination: a running executable or a link is replaced, not written
            // through.
            bInstalled = runTool("/bin/cp", {"-Rf", "--remove-destination", source.filePath(),
                                             strBundleFolder});
        }
    }

    strDetail = tr("unmounting image");
    setState(Installing);
    removeTree(unpacked.path());
    return bInstalled;
}
