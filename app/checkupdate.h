#ifndef CHECKUPDATE_H
#define CHECKUPDATE_H

#include <QByteArray>
#include <QFile>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace Ui {
class CheckUpdate;
}

// The address of the update-information document: the "settings/updateServer" preference
// without a trailing "/", followed by "/files/Sonqa.xml"; empty when no server is set.
QString updateDocumentAddress();
// The release key (base64 DER SubjectPublicKeyInfo of an Ed25519 key) from the
// "settings/updatePublicKey" preference; empty when none is set.
QString updatePublicKey();
// The label of the operating-system version sent to the update server.
QString osVersion();

// The update window: fetches the update-information document, offers a newer version,
// downloads and checks its installation archive and installs it over the running program.
class CheckUpdate : public QWidget
{
    Q_OBJECT

public:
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
        RestartFailed = 10
    };
    Q_ENUM(State)

    // Sizes and times past which a transfer is given up.
    struct Limits
    {
        qint64 maxDocumentBytes = qint64(1) << 20;
        qint64 maxImageBytes = qint64(1) << 30;
        int transferTimeoutMs = 30000;
    };

    CheckUpdate(QWidget* parent, QString strUrl, bool bAutomatic);
    ~CheckUpdate() override;

    static QString getHttpUserAgent();

    State state() const { return currentState; }

    // The names of the application properties the window works on.
    QString intervalKey;
    QString dateKey;
    QString ignoreKey;

    Limits limits;
    // The release key the downloaded archive must be signed with (updatePublicKey()).
    QString publicKey;
    // The folder of the running executable, which the installation replaces, and the
    // executable's file name in it.
    QString applicationBundle;
    QString applicationExecutable;
    // Starts the new version once this process has ended; opens a file for the user.
    std::function<bool(qint64 nPid, const QString& strExecutable)> restartProgram;
    std::function<bool(const QString& strPath)> openManually;

Q_SIGNALS:
    void exitProgram();
    void showSpecial(QString strTitle, QString strURL, QSize size);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private Q_SLOTS:
    void on_comboBox_currentIndexChanged(int index);
    void rejected();
    void accepted();
    void ignore();
    void httpFinished();
    void httpReadyRead();
    void httpProgress(qint64 nReceived, qint64 nTotal);

private:
    void start();
    void setState(State state);
    bool parseXML();
    bool isNewVersion();
    void saveUpdateDate();
    bool createDownloadFile();
    void startDownloading();
    bool installDmg(QString strImage);

    QNetworkReply* sendRequest(const QString& strAddress);
    void checkAnnouncedSize();
    void stopReply();
    void discardDownload();
    void install();
    void failCheck(const QString& strDetail);
    void failDownload(const QString& strDetail);
    int storedInterval() const;
    QString withDetail(const QString& strStatus) const;

    Ui::CheckUpdate* ui;
    QString strAddress;
    bool bAutomatic;
    QByteArray baDocument;
    QNetworkAccessManager* manager;
    QNetworkReply* reply = nullptr;
    State currentState = Idle;
    QString strDetail;
    QString strVersion;
    QString strDownloadAddress;
    QString strChanges;
    QString strSignature;
    QFile downloadFile;
    qint64 nDownloaded = 0;
};

#endif // CHECKUPDATE_H
