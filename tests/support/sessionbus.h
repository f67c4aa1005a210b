#ifndef SESSIONBUS_H
#define SESSIONBUS_H

// A private session bus for a test, with the desktop services the program talks to on it
// played by the test: a file manager and a listener for launcher badges.

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class QDBusMessage;

namespace testkit {

// A dbus-daemon of its own, with no activatable services, so nothing of the user's
// desktop answers on it. It ends with the object (or with the test process).
class SessionBus
{
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool ok() const { return !strAddress.isEmpty(); }
    QString address() const { return strAddress; }
    QString error() const { return strError; }
    // Points this process's session bus at this daemon. Qt connects to the session bus
    // once per process, at its first use: call this before anything touches it.
    void makeSessionBus() const;

private:
    QTemporaryDir dir;
    QProcess daemon;
    QString strAddress;
    QString strError;
};

// org.freedesktop.FileManager1 served on a connection of its own to the bus at address;
// records each ShowItems call, or answers it with an error when told to fail.
class FakeFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManager(const QString& strAddress, bool bFailCalls = false);
    ~FakeFileManager() override;

    bool ok() const { return bOk; }
    // The URIs of each call, in the order of the calls, and the startup ids given.
    QList<QStringList> shownItems;
    QStringList startupIds;

public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId);

private:
    QString strConnection;
    bool bFail = false;
    bool bOk = false;
};

// Records every com.canonical.Unity.LauncherEntry.Update signal on the bus at address.
class BadgeListener : public QObject
{
    Q_OBJECT

public:
    struct Update
    {
        QString strAppUri;
        QVariantMap properties;
    };

    explicit BadgeListener(const QString& strAddress);
    ~BadgeListener() override;

    bool ok() const { return bOk; }
    QList<Update> updates;

private Q_SLOTS:
    void received(const QDBusMessage& message);

private:
    QString strConnection;
    bool bOk = false;
};

} // namespace testkit

#endif // SESSIONBUS_H
