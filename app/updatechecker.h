#ifndef UPDATECHECKER_H
#define UPDATECHECKER_H

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QNetworkAccessManager;
class QNetworkReply;
class UpdateChecker;

// What an installation's thread shares with its checker: the cancel, the way back (null
// once the checker let the thread go) and the download the checker then left it to remove.
struct InstallWork
{
    struct Download
    {
        int fdUpdate = -1;
        QByteArray baFolder;
        int fdFolder = -1;
        int fdLock = -1;
        int fdImage = -1;
    };
    std::atomic_bool bCancel{false};
    std::mutex mutex;
    UpdateChecker* pReceiver = nullptr; // under mutex
    bool bEnded = false;                // under mutex
    Download left;                      // under mutex
};

// The label of the operating-system version sent to the update server.
QString osVersion();

// The program's updater, without a window: fetches the update-information document,
// compares the version it offers with the running one, downloads the release archive
// within its limits, checks the archive's signature and installs it over the running
// program. Every step is reported as a state; CheckUpdate is the window that shows them.
// Its signals are emitted from within the calls and the network's replies, on the thread
// it lives on. The signature's hash, the unpacking and the replacement of the program folder
// run on a thread of their own, whose steps and end arrive through the event loop, and so
// does the sweep of the download folders that dead copies left.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // The numbers are the update window's (0 to 10), which shows these states as its own.
    enum State {
        Idle = 0,
        Checking = 1,
        CheckFailed = 2,
        UpToDate = 3,
        UpdateAvailable = 4,
        Downloading = 5,
        DownloadFailed = 6,
        ReadyToInstall = 7,
        InstallFailed = 8,
        Installing = 9,
        RestartFailed = 10,
        // Installed with the restart on its way, or handed to the user to install: the
        // program may end now.
        HandedOver = 11
    };
    Q_ENUM(State)

    // Sizes and times past which a transfer or an installation is given up.
    struct Limits
    {
        qint64 maxDocumentBytes = qint64(1) << 20;
        qint64 maxImageBytes = qint64(1) << 30;
        int transferTimeoutMs = 30000;
        // What a release may unpack to (never more than the free space beside the program
        // folder) and how many members it may hold.
        qint64 maxUnpackedBytes = qint64(4) << 30;
        qint64 maxMembers = 100000;
    };

    explicit UpdateChecker(QObject* parent = nullptr);
    // Stops as stop() does, and deletes a download that was not handed to the user, on a
    // thread that it does not wait for.
    ~UpdateChecker() override;

    // The text of the requests' "User-Agent" header.
    static QString userAgent();

    State state() const { return currentState; }
    // What a failure state explains, the step while Installing, the program's path in
    // RestartFailed; empty when there is nothing to add.
    QString detail() const { return strDetail; }
    // The document's offer, once it was read.
    QString version() const { return strVersion; }
    QString downloadAddress() const { return strDownloadAddress; }
    QString changes() const { return strChanges; }
    QString signature() const { return strSignature; }
    // Where the archive is downloaded to: a file in a folder of its own under the data
    // folder's "Update", moved up into "Update" when it is handed to the user (under a free
    // numbered name when something holds its own, never replacing it), or kept in a folder
    // of its own that no sweep takes when it cannot move; empty before a download began.
    QString imagePath() const { return strImagePath; }

    // Fetches the document at strAddress: Checking, then CheckFailed, UpToDate or
    // UpdateAvailable. An offered version equal to strIgnoredVersion is no update.
    void check(const QString& strAddress, const QString& strIgnoredVersion = QString());
    // From UpdateAvailable: Downloading, then DownloadFailed or ReadyToInstall.
    void download();
    // From ReadyToInstall: the archive must carry the signature of strPublicKey (base64 DER
    // of an Ed25519 key) over the offered version and its bytes. Installing for each
    // step, then HandedOver, RestartFailed or InstallFailed; a release that cannot go in
    // place waits in InstallFailed for installManually().
    void install(const QString& strPublicKey);
    // Ends a running transfer without a report, deleting a download that has not
    // finished, and an installation before it replaces the program folder, waiting for it;
    // the state stays as it was.
    void stop();
    // Deletes the downloaded archive, finished or not; one handed to the user only while its
    // name still holds our file.
    void removeDownload();
    // In InstallFailed, whether the archive was kept for the user to install by hand: the
    // detail then says why it cannot go in place and where it is.
    bool manualInstallOffered() const { return bManualOffered; }
    // When it was offered, hands the archive to openManually: HandedOver, or InstallFailed
    // naming the archive when that could not be started.
    void installManually();

    Limits limits;
    // The folder of the running executable, which the installation replaces, and the
    // executable's file name in it.
    QString applicationBundle;
    QString applicationExecutable;
    // Starts the new version once this process has ended; opens a file for the user.
    std::function<bool(qint64 nPid, const QString& strExecutable)> restartProgram;
    std::function<bool(const QString& strPath)> openManually;

Q_SIGNALS:
    void stateChanged(UpdateChecker::State state);
    // The download's progress, once its total size is known.
    void progress(qint64 nReceived, qint64 nTotal);
    // The document's announcement of a page, while it is read.
    void showSpecial(QString strTitle, QString strURL, QSize size);

private Q_SLOTS:
    void httpFinished();
    void httpReadyRead();
    void httpProgress(qint64 nReceived, qint64 nTotal);
    void checkAnnouncedSize();

private:
    void setState(State state);
    bool parseXML();
    bool isNewVersion() const;
    bool createDownloadFile();
    void startDownloading();
    bool installDmg(const QString& strImage);
    void verified(bool bAuthentic);
    // The installation's thread ended: what it found and did.
    void installEnded(bool bAuthentic, int nNotInPlace, const QString& strFolder,
                      const QString& strTarget, const QStringList& lstKept,
                      const QStringList& lstNotes, bool bInstalled, const QString& strRefusal);

    QNetworkReply* sendRequest(const QString& strAddress);
    void stopReply();
    void failCheck(const QString& strText);
    void failDownload(const QString& strText);
    void installStep(const QString& strStep);
    void installFinished(bool bInstalled, const QString& strRefusal, const QString& strNotes);
    void handOverManually();
    bool notInPlace(const QString& strReason);
    void offerManualInstall(const QString& strReason);
    void stopInstalling();
    void closeImage();
    void moveDownloadOut();
    static QString numberedName(const QString& strName, int nNumber);
    void sweepDeadDownloads();
    // Lets the lock of the download's folder go, once the folder is removed or emptied.
    void closeDownloadLock();

    QNetworkAccessManager* manager;
    QNetworkReply* reply = nullptr;
    State currentState = Idle;
    QString strIgnoredVersion;
    QByteArray baDocument;
    QString strDetail;
    QString strVersion;
    QString strDownloadAddress;
    QString strChanges;
    QString strSignature;
    // Written through nImageFd, the download's own file: made fresh in a locked folder that
    // no other copy of the program opens, so that the bytes verified are the bytes unpacked.
    QFile downloadFile;
    qint64 nDownloaded = 0;
    int nImageFd = -1;
    QString strImagePath;
    // The data folder's "Update", opened once it was found to be the user's own folder;
    // everything below it goes by this descriptor.
    int nUpdateFolderFd = -1;
    // The locked folder that holds the download until it is removed or handed over, its
    // name in "Update", and the download's name there ("<folder>/<file>", or "<file>" once
    // moved up).
    int nDownloadFolderFd = -1;
    QByteArray baDownloadName;
    QByteArray baImageName;
    int nDownloadLockFd = -1; // holds the lock of that folder
    // Holds the lock of a kept release's folder that could be neither moved nor renamed.
    int nKeptLockFd = -1;
    // The installation under way, shared with its thread; the key it checks against.
    std::shared_ptr<InstallWork> installWork;
    QString strInstallKey;
    int nInstallRun = 0;
    // Why installDmg could not start, and whether the archive waits for the user.
    QString strNotInPlace;
    bool bManualOffered = false;
};

#endif // UPDATECHECKER_H
