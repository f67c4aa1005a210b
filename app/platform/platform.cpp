#include "platform.h"
#include "platform_testing.h"

#include "detachedwork.h"
#include "finishingthreads.h"
#include "modalwindow.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

#include <unistd.h>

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

bool openWithDesktop(const QString& strFolder)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(strFolder));
}

std::function<bool(const QString&)>& folderOpener()
{
    static std::function<bool(const QString&)> opener = openWithDesktop;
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

void openFolder(const QString& strFolder)
{
    record(RevealRecord::OpenFolder, strFolder);
    // Not checked: there is nothing more to try.
    folderOpener()(strFolder);
}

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

void reveal(const QString& strAbsolute, bool bExists, const QString& strFolder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bExists || !bus.isConnected() || !QCoreApplication::instance()) {
        openFolder(strFolder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath,
                                                       fileManagerInterface, "ShowItems");
    call << QStringList{QUrl::fromLocalFile(strAbsolute).toString(QUrl::FullyEncoded)} << QString();
    record(RevealRecord::ShowItems, strAbsolute);
    // Asynchronous: a file manager started by the bus for this call may take its time.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [strFolder](QDBusPendingCallWatcher* finished) {
                         if (finished->isError())
                             openFolder(strFolder);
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
    record(RevealRecord::Asked, strPath);
    if (strPath.isEmpty())
        return;
    const QString strAbsolute = QDir::cleanPath(QFileInfo(strPath).absoluteFilePath());
    // The file and its folders are looked at on a thread of their own: they may lie on a
    // share that stopped answering.
    auto look = [strAbsolute] {
        const bool bExists = QFileInfo::exists(strAbsolute);
        return std::make_pair(bExists, nearestFolder(strAbsolute));
    };
    const detachedwork::MailboxPtr mailbox = revealMailbox();
    if (!mailbox) {
        const auto [bExists, strFolder] = look();
        reveal(strAbsolute, bExists, strFolder);
        return;
    }
    detachedwork::start([look, mailbox, strAbsolute] {
        const auto [bExists, strFolder] = look();
        mailbox->post([strAbsolute, bExists = bExists, strFolder = strFolder] {
            reveal(strAbsolute, bExists, strFolder);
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
    folderOpener() = opener ? std::move(opener) : openWithDesktop;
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
    if (detachedwork::waitForDone(0) && !FinishingThreads::anyRunning())
        return;
    std::fflush(nullptr);
    ::_exit(nCode);
}

} // namespace platform
