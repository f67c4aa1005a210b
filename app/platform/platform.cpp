#include "platform.h"
#include "platform_testing.h"

#include "detachedwork.h"
#include "modalwindow.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The launcher entry of the installed sonquill.desktop, as docks and task bars know it.
const char* const launcherAppUri = "application://sonquill.desktop";
const char* const launcherPath = "/com/canonical/unity/launcherentry/sonquill";
const char* const launcherInterface = "com.canonical.Unity.LauncherEntry";

const char* const fileManagerService = "org.freedesktop.FileManager1";
const char* const fileManagerPath = "/org/freedesktop/FileManager1";
const char* const fileManagerInterface = "org.freedesktop.FileManager1";

// Enough for any test to read back, small enough never to grow with a long session.
const int maxRevealRecords = 64;

const char* const unifiedProperty = "_sonquill_unifiedTitleAndToolBar";

QString& lastBadge()
{
    static QString strBadge;
    return strBadge;
}

QList<RevealRecord>& records()
{
    static QList<RevealRecord> lstRecords;
    return lstRecords;
}

void record(RevealRecord::Kind kind, const QString& strPath)
{
    QList<RevealRecord>& lst = records();
    lst.append({kind, strPath});
    while (lst.size() > maxRevealRecords)
        lst.removeFirst();
}

// xdg-open's own exit codes: 1 a wrong command line, 2 no such file, 3 a tool it needs
// missing ("no method available"), 4 the action failed.
QString openerFailure(int nExit)
{
    switch (nExit) {
    case -1:
        return QCoreApplication::translate("platform", "xdg-open, which opens folders, could not "
                                                       "be started.");
    case 2:
        return QCoreApplication::translate("platform", "the folder was not found.");
    case 3:
        return QCoreApplication::translate("platform",
                                           "no program to show folders was found (xdg-open: no "
                                           "method available).");
    default:
        return QCoreApplication::translate("platform", "xdg-open could not open the folder "
                                                       "(it ended with %1).")
            .arg(nExit);
    }
}

// Runs xdg-open on the folder and waits for it: the exit status, -1 when it did not start or
// did not exit. Its window may stay as long as the user likes, so only a thread nobody waits
// for calls this.
int runFolderOpener(const QString& strFolder)
{
    const QString strOpener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (strOpener.isEmpty())
        return -1;
    const QByteArray baProgram = QFile::encodeName(strOpener);
    const QByteArray baFolder = QFile::encodeName(strFolder);
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(baFolder.constData()),
                    nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, baProgram.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

std::function<bool(const QString&)>& folderOpener()
{
    static std::function<bool(const QString&)> opener;
    return opener;
}

// The folder that holds the path, or the nearest one above it that still exists.
QString nearestFolder(const QString& strAbsolutePath)
{
    QString strFolder = QFileInfo(strAbsolutePath).absolutePath();
    while (!QFileInfo(strFolder).isDir()) {
        const QString strParent = QFileInfo(strFolder).absolutePath();
        if (strParent == strFolder)
            break;
        strFolder = strParent;
    }
    return strFolder;
}

// Called on the window's thread when nothing could show the file: why not.
using FailureCall = std::function<void(const QString& strWhy)>;

// The window's thread gets what the look at the file found; closed as the application goes.
detachedwork::MailboxPtr revealMailbox()
{
    static detachedwork::MailboxPtr mailbox;
    if (!mailbox && QCoreApplication::instance()) {
        mailbox = std::make_shared<detachedwork::Mailbox>(QCoreApplication::instance());
        qAddPostRoutine([] {
            mailbox->close();
            mailbox.reset();
        });
    }
    return mailbox;
}

void openFolder(const QString& strFolder, const FailureCall& failed)
{
    record(RevealRecord::OpenFolder, strFolder);
    if (const std::function<bool(const QString&)>& opener = folderOpener()) {
        if (!opener(strFolder))
            failed(openerFailure(-1));
        return;
    }
    // xdg-open says whether it found a program only as it ends, and that may be when the
    // program it started ends: a thread of its own waits for it.
    const detachedwork::MailboxPtr mailbox = revealMailbox();
    if (!mailbox)
        return;
    detachedwork::start([mailbox, strFolder, failed] {
        const int nExit = runFolderOpener(strFolder);
        if (nExit != 0)
            mailbox->post([failed, nExit] { failed(openerFailure(nExit)); });
    });
}

void reveal(const QString& strAbsolute, bool bExists, const QString& strFolder,
            const FailureCall& failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bExists || !bus.isConnected() || !QCoreApplication::instance()) {
        openFolder(strFolder, failed);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath,
                                                       fileManagerInterface, "ShowItems");
    call << QStringList{QUrl::fromLocalFile(strAbsolute).toString(QUrl::FullyEncoded)} << QString();
    record(RevealRecord::ShowItems, strAbsolute);
    // Asynchronous: a file manager started by the bus for this call may take its time.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [strFolder, failed](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolder(strFolder, failed);
                         finished->deleteLater();
                     });
}

} // namespace

QString updateElementName()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("mac");
#else
    return QStringLiteral("linux");
#endif
}

bool openFile(const QString& strPath)
{
    const QString strOpener = QStandardPaths::findExecutable("xdg-open");
    if (strOpener.isEmpty() || strPath.isEmpty())
        return false;
    return QProcess::startDetached(strOpener, {strPath});
}

bool restartWhenEnded(qint64 nPid, const QString& strExecutable)
{
    if (nPid <= 0 || strExecutable.isEmpty())
        return false;
    // The pid and the path are positional parameters, never script text, so no character
    // of the path reaches the shell's parser.
    const QString strScript =
        QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; exec \"$2\"");
    return QProcess::startDetached(
        "/bin/bash", {"-c", strScript, "sonquill-restart", QString::number(nPid), strExecutable});
}

void setBadgeLabel(const QString& strText)
{
    if (strText == lastBadge())
        return;
    lastBadge() = strText;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bool bNumber = false;
    const qint64 nCount = strText.toLongLong(&bNumber);
    const QVariantMap properties{{"count", QVariant::fromValue<qint64>(bNumber ? nCount : 0)},
                                 {"count-visible", bNumber}};
    QDBusMessage signal = QDBusMessage::createSignal(launcherPath, launcherInterface, "Update");
    signal << QString::fromLatin1(launcherAppUri) << properties;
    bus.send(signal);
}

QString badgeLabel()
{
    return lastBadge();
}

void showInFolder(const QString& strPath)
{
    showInFolder(strPath, nullptr, {});
}

void showInFolder(const QString& strPath, QObject* receiver,
                  std::function<void(const QString& strWhy)> failed)
{
    record(RevealRecord::Asked, strPath);
    if (strPath.isEmpty())
        return;
    const QString strAbsolute = QDir::cleanPath(QFileInfo(strPath).absoluteFilePath());
    // Nothing reaches a receiver that is gone.
    const QPointer<QObject> guard(receiver);
    const FailureCall tell = [guard, failed = std::move(failed)](const QString& strWhy) {
        if (guard && failed)
            failed(strWhy);
    };
    // The file and its folders are looked at on a thread of their own: they may lie on a
    // share that stopped answering.
    auto look = [strAbsolute] {
        const bool bExists = QFileInfo::exists(strAbsolute);
        return std::make_pair(bExists, nearestFolder(strAbsolute));
    };
    const detachedwork::MailboxPtr mailbox = revealMailbox();
    if (!mailbox) {
        const auto [bExists, strFolder] = look();
        reveal(strAbsolute, bExists, strFolder, tell);
        return;
    }
    detachedwork::start([look, mailbox, strAbsolute, tell] {
        const auto [bExists, strFolder] = look();
        mailbox->post([strAbsolute, bExists = bExists, strFolder = strFolder, tell] {
            reveal(strAbsolute, bExists, strFolder, tell);
        });
    });
}

QList<RevealRecord> revealRecords()
{
    return records();
}

void clearRevealRecords()
{
    records().clear();
}

void setFolderOpener(std::function<bool(const QString&)> opener)
{
    folderOpener() = std::move(opener);
}

Qt::WindowFlags modalWindowFlags(Qt::WindowFlags asked)
{
    return modalwindow::flags(asked);
}

void setUnifiedTitleAndToolBar(QMainWindow* window, bool bUnified)
{
    if (!window)
        return;
    window->setProperty(unifiedProperty, bUnified);
#ifdef Q_OS_MACOS
    window->setUnifiedTitleAndToolBarOnMac(bUnified);
#endif
}

bool unifiedTitleAndToolBar(const QMainWindow* window)
{
    return window && window->property(unifiedProperty).toBool();
}

void endIfWorkRuns(int nCode)
{
    if (!detachedwork::anyRunning())
        return;
    std::fflush(nullptr);
    ::_exit(nCode);
}

} // namespace platform
