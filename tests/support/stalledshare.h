#ifndef STALLEDSHARE_H
#define STALLEDSHARE_H

// A folder that stops answering, as a share whose server went away: a FUSE mount whose daemon
// never answers, so that every look into it waits in the kernel until the mount is cut. Mounts
// need root and a mount namespace of their own, which the test gets by running itself again
// in a child under unshare.

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace stalledshare {

// Whether this process is the child that runInChild() started.
bool isChild();

// Runs the current test function again in a child under the wrapper (unshare in a private
// mount namespace when none is given), with isChild() true there; true when it passed there,
// otherwise the test fails or skips as the child did. Skips when not root.
bool runInChild(const QStringList& wrapper = {"unshare", "--mount", "--propagation", "private"});

// Readies a program that will leave a thread waiting on the share as it ends: its errors go
// nowhere, and LeakSanitizer, which cannot stop such a thread, does not look.
void prepareChild(QProcess& child);

bool mountAt(const QString& source, const QString& target, const char* pType, unsigned long nFlags,
             const char* pData = nullptr);

// The longest time the GUI thread went without serving its timer while it lives; and the
// longest time it was blocked within one of those gaps, neither running nor waiting for a core
// (the kernel's schedstat of the thread): a wait on a share, not painting on a loaded machine.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        connect(&timer, &QTimer::timeout, this, [this] { tick(); });
        timer.start(10);
        clock.start();
        lastBusy = busyNanoseconds();
    }
    qint64 longestGap() { return qMax(longest, clock.elapsed()); }
    // -1 where the kernel does not tell.
    qint64 longestWait()
    {
        if (lastBusy < 0)
            return -1;
        return qMax(longestBlocked, blockedSince());
    }

private:
    void tick()
    {
        longest = qMax(longest, clock.elapsed());
        longestBlocked = qMax(longestBlocked, blockedSince());
        clock.restart();
        lastBusy = busyNanoseconds();
    }
    qint64 blockedSince()
    {
        const qint64 nBusy = busyNanoseconds();
        if (nBusy < 0 || lastBusy < 0)
            return 0;
        return qMax<qint64>(0, clock.elapsed() - (nBusy - lastBusy) / 1000000);
    }
    // The thread's time on a core and in the run queue, or -1.
    static qint64 busyNanoseconds();

    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
    qint64 longestBlocked = 0;
    qint64 lastBusy = -1;
};

// Runs the call on a thread of its own after the time unless disarmed first: a test whose
// own thread waits on a share cuts it so, and goes on to tell how long it waited.
class Watchdog
{
public:
    Watchdog(std::function<void()> call, int nMsecs);
    ~Watchdog(); // disarms and joins
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    void disarm();

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool bDisarmed = false;
    std::thread thread;
};

// A FUSE folder at the path whose daemon never answers; cut at the end, or by cut().
class StalledShare
{
public:
    explicit StalledShare(const QString& strPath);
    ~StalledShare();
    StalledShare(const StalledShare&) = delete;
    StalledShare& operator=(const StalledShare&) = delete;

    // Empty when mounted; otherwise why not (a reason to skip).
    const QString& error() const { return strError; }
    const QString& path() const { return strPath; }
    // Cuts the connection: what waits on the folder gets an error then.
    void cut();

private:
    QString strPath;
    QString strError;
    int fdFuse = -1;
    bool bMounted = false;
};

// A FUSE folder whose daemon answers for a while: it holds the files given, read-only in its
// top folder, answers every look at them and every read of their first nAnswered bytes (and
// of their last nTail, where tag readers look first), and never answers a read from there on,
// as a share whose server went away in the middle of a file. Cut at the end, or by cut().
class StallingShare
{
public:
    // What becomes of the requests once a read reached the point.
    enum class Past {
        Unanswered, // read by the daemon and left unanswered: nothing ends such a wait
        Unread,     // left unread from then on, as by a hard NFS mount: a kill ends the wait
    };

    StallingShare(const QString& strPath, const QMap<QString, QByteArray>& files, qint64 nAnswered,
                  Past past = Past::Unanswered, qint64 nTail = 0);
    ~StallingShare();
    StallingShare(const StallingShare&) = delete;
    StallingShare& operator=(const StallingShare&) = delete;

    // Empty when mounted; otherwise why not (a reason to skip).
    QString error() const;
    const QString& path() const { return strPath; }
    // The reads that wait past the point, so far: someone waits on the share. Unread: 1 once
    // a read reached the point, and so the next read waits.
    int waitingReads() const;
    // The server goes away now: no request more is read, and each one waits until a kill or
    // the cut, but a flush, which only the cut ends.
    void goAway();
    // Cuts the connection: what waits on the folder gets an error then.
    void cut();

private:
    struct Daemon;
    QString strPath;
    Daemon* daemon;
};

} // namespace stalledshare

#endif // STALLEDSHARE_H
