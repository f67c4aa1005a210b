/*
 * Starts a dbus-daemon with a configuration of its own in a temporary folder, and puts a file
 * manager and a listener for launcher updates on it. SessionBus reads the daemon's address from
 * its output; the two helpers connect to that address under connection names of their own. What
 * they receive is collected in public lists as Qt delivers the messages. The constructors only
 * record a failure, so ask ok() before using an object.
 */
#include "sessionbus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

namespace testkit {

namespace {

// Qt keeps connections by name for the whole process, and a name in use would give back the old
// connection. The counter keeps them apart: a first file manager gets sonquill-test-filemanager-1,
// a badge listener after it sonquill-test-badge-2.
QString connectionName(const char* kind)
{
    static int counter = 0;
    return QString("sonquill-test-%1-%2").arg(kind).arg(++counter);
}

} // namespace

SessionBus::SessionBus()
    : dir(QDir::tempPath() + "/sonquill-bus-XXXXXX")
{
    const QString strDaemon = QStandardPaths::findExecutable("dbus-daemon");
    if (strDaemon.isEmpty()) {
        strError = "dbus-daemon was not found: install the Debian package dbus";
        return;
    }
    if (!dir.isValid()) {
        strError = "no temporary folder for the bus";
        return;
    }
    // The session type without the standard service folders: no service is started on demand.
    const QString strConfig = dir.filePath("bus.conf");
    QFile config(strConfig);
    if (!config.open(QIODevice::WriteOnly)) {
        strError = config.errorString();
        return;
    }
    // The folder becomes part of a D-Bus address, so it is percent-encoded, with the slash kept
    // and the tilde encoded too: /tmp/a b becomes /tmp/a%20b.
    config.write(
        QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration"
                " 1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>unix:dir=%1</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n")
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(dir.path(), "/", "~")).toHtmlEscaped())
            .toUtf8());
    config.close();

    // The daemon goes with the test even when the test dies.
    daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Standard output must hold the address alone; standard error is kept for the message when
    // none comes.
    daemon.setProcessChannelMode(QProcess::SeparateChannels);
    daemon.start(strDaemon,
                 {"--config-file=" + strConfig, "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon.waitForStarted(10000)) {
        strError = daemon.errorString();
        return;
    }
    QByteArray line;
    // The address may come in pieces: the loop ends at the newline, at the daemon's exit or after
    // ten silent seconds.
    while (!line.contains('\n') && daemon.waitForReadyRead(10000))
        line += daemon.readAllStandardOutput();
    if (!line.contains('\n')) {
        strError =
            "dbus-daemon gave no address: " + QString::fromLocal8Bit(daemon.readAllStandardError());
        return;
    }
    // Set last, as ok() goes by it: the earlier returns leave it empty.
    strAddress = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
}

SessionBus::~SessionBus()
{
    // The members are destroyed in reverse order after this, so the daemon has ended before its
    // folder is removed.
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }
}

void SessionBus::makeSessionBus() const
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", strAddress.toUtf8());
}

FakeFileManager::FakeFileManager(const QString& strAddress, bool bFailCalls)
    : strConnection(connectionName("filemanager"))
    , bFail(bFailCalls)
{
    QDBusConnection connection = QDBusConnection::connectToBus(strAddress, strConnection);
    // The object goes up before the name, so whoever sees the name finds the object there.
    bOk = connection.isConnected()
          && connection.registerObject("/org/freedesktop/FileManager1", this,
                                       QDBusConnection::ExportScriptableSlots)
          && connection.registerService("org.freedesktop.FileManager1");
}

FakeFileManager::~FakeFileManager()
{
    QDBusConnection connection(strConnection);
    connection.unregisterService("org.freedesktop.FileManager1");
    connection.unregisterObject("/org/freedesktop/FileManager1");
    QDBusConnection::disconnectFromBus(strConnection);
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString& startupId)
{
    // Recorded before the failure is chosen, so a failed call counts too. The error reply takes
    // the place of the empty one Qt would send.
    shownItems.append(uris);
    startupIds.append(startupId);
    if (bFail)
        sendErrorReply(QDBusError::Failed, "The file manager could not show the items");
}

BadgeListener::BadgeListener(const QString& strAddress)
    : strConnection(connectionName("badge"))
{
    QDBusConnection connection = QDBusConnection::connectToBus(strAddress, strConnection);
    bOk = connection.isConnected()
          && connection.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                                this, SLOT(received(QDBusMessage)));
}

BadgeListener::~BadgeListener()
{
    QDBusConnection::disconnectFromBus(strConnection);
}

void BadgeListener::received(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    Update update;
    if (!arguments.isEmpty())
        update.strAppUri = arguments.at(0).toString();
    // A map inside a message arrives as a QDBusArgument still to be read, which qdbus_cast
    // unpacks.
    if (arguments.size() > 1)
        update.properties = qdbus_cast<QVariantMap>(arguments.at(1));
    updates.append(update);
}

} // namespace testkit
