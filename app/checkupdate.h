#ifndef CHECKUPDATE_H
#define CHECKUPDATE_H

#include "updatechecker.h"

#include <QSize>
#include <QString>
#include <QWidget>

namespace Ui {
class CheckUpdate;
}

// The address of the update-information document: the "settings/updateServer" preference
// without a trailing "/", followed by "/files/Sonqa.xml"; empty when no server is set.
QString updateDocumentAddress();
// The release key (base64 DER SubjectPublicKeyInfo of an Ed25519 key) from the
// "settings/updatePublicKey" preference; empty when none is set.
QString updatePublicKey();

// The update window: shows the states of its UpdateChecker as it checks for a newer
// version, offers it, downloads it and installs it over the running program, and keeps
// the user's choices (the interval of the automatic check, an ignored version) in the
// application properties it is given the names of.
class CheckUpdate : public QWidget
{
    Q_OBJECT

public:
    // The checker's states, as the window shows them.
    enum State {
        Idle = UpdateChecker::Idle,
        Checking = UpdateChecker::Checking,
        CheckFailed = UpdateChecker::CheckFailed,
        UpToDate = UpdateChecker::UpToDate,
        UpdateAvailable = UpdateChecker::UpdateAvailable,
        Downloading = UpdateChecker::Downloading,
        DownloadFailed = UpdateChecker::DownloadFailed,
        ReadyToInstall = UpdateChecker::ReadyToInstall,
        InstallFailed = UpdateChecker::InstallFailed,
        Installing = UpdateChecker::Installing,
        RestartFailed = UpdateChecker::RestartFailed
    };
    Q_ENUM(State)

    CheckUpdate(QWidget* parent, QString strUrl, bool bAutomatic);
    ~CheckUpdate() override;

    static QString getHttpUserAgent();

    // The state shown.
    State state() const { return currentState; }
    // The checker behind the window: its limits and what the installation replaces.
    UpdateChecker* checker() const { return updateChecker; }

    // The names of the application properties the window works on.
    QString intervalKey;
    QString dateKey;
    QString ignoreKey;
    // The release key the downloaded archive must be signed with (updatePublicKey()).
    QString publicKey;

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
    void httpProgress(qint64 nReceived, qint64 nTotal);
    void checkerStateChanged(UpdateChecker::State state);

private:
    void start();
    void setState(State state);
    void saveUpdateDate();

    int storedInterval() const;
    QString withDetail(const QString& strStatus) const;

    Ui::CheckUpdate* ui;
    UpdateChecker* updateChecker;
    QString strAddress;
    bool bAutomatic;
    State currentState = Idle;
};

#endif // CHECKUPDATE_H
