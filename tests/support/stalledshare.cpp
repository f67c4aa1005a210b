/*
 * Mounts FUSE folders and plays their server inside the test, so that looks into them wait as on a
 * dead share. StalledShare holds the descriptor and reads nothing from it; StallingShare runs a
 * Daemon thread that takes requests in run(), answers them in serve() and holds reads back from a
 * chosen point. Closing the descriptor, in cut(), ends the connection and the waits on it.
 * Mounting needs root, so runInChild() starts the current test function again in a process of its
 * own and carries the result back. Watchdog and GapMeter are for tests whose thread may block in
 * such a wait.
 */
#include "stalledshare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stalledshare {

namespace {

constexpr const char* childVariable = "SONQUILL_TEST_CHILD";

// Opens /dev/fuse and mounts a FUSE folder at the path on it: the descriptor, or -1 with
// *strError saying why.
int mountFuse(const QString& strPath, QString* strError)
{
    if (!QDir().mkpath(strPath)) {
        *strError = "Cannot make " + strPath;
        return -1;
    }
    // Without O_CLOEXEC a program the test starts would inherit the descriptor, and closing ours
    // would no longer end the connection.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *strError = "No /dev/fuse: " + qt_error_string(errno);
        return -1;
    }
    const QByteArray options =
        QByteArray("fd=") + QByteArray::number(fd) + ",rootmode=40000,user_id=0,group_id=0";
    // The mount returns without waiting for an answer to the kernel's first request, so it works
    // before a daemon reads, or with none.
    if (!mountAt("sonquill-stalled", strPath, "fuse.stalled", MS_NOSUID | MS_NODEV,
                 options.constData())) {
        *strError = "Cannot mount a FUSE folder: " + qt_error_string(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

// Does not ask isChild() itself: called in the child, it would start another child, and so on. The
// wrapper needs at least one entry, its program. qSkip and qFail only record the outcome, so a
// return follows them.
bool runInChild(const QStringList& wrapper)
{
    if (::geteuid() != 0) {
        QTest::qSkip("Mounts need root", __FILE__, __LINE__);
        return false;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childVariable, "1");
    // LeakSanitizer cannot look at a process a tracer holds.
    if (wrapper.contains("strace") && env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A row of a table runs alone there.
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    // QTest takes a single row as function:tag, so the row short of a function reads is asked for
    // as reads:short.
    if (QTest::currentDataTag())
        function += ":" + QString::fromLocal8Bit(QTest::currentDataTag());
    child.start(wrapper.first(),
                wrapper.mid(1) + QStringList{QCoreApplication::applicationFilePath(), function});
    if (!child.waitForStarted() || !child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
        QTest::qFail("The child did not run to its end", __FILE__, __LINE__);
        return false;
    }
    const QString out = QString::fromLocal8Bit(child.readAll());
    // A failure outweighs a skip. The reason passed on is the rest of the first SKIP line.
    if (out.contains("SKIP   :") && !out.contains("FAIL!  :")) {
        QTest::qSkip(qPrintable(out.section("SKIP   :", 1).section('\n', 0, 0)), __FILE__,
                     __LINE__);
        return false;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        // QTest prints this banner before the tests, so without it the wrapper failed and the test
        // never began: a skip, not a failure.
        if (!out.contains("Start testing of"))
            QTest::qSkip(qPrintable(wrapper.first() + " cannot run here: " + out.trimmed()),
                         __FILE__, __LINE__);
        else
            QTest::qFail(qPrintable(out), __FILE__, __LINE__);
        return false;
    }
    return true;
}

void prepareChild(QProcess& child)
{
    child.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
}

bool mountAt(const QString& source, const QString& target, const char* pType, unsigned long nFlags,
             const char* pData)
{
    return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                   pType, nFlags, pData)
           == 0;
}

// The thread starts while the members are being built. It is declared last in the class, so the
// mutex, the condition and the flag exist before it uses them.
Watchdog::Watchdog(std::function<void()> call, int nMsecs)
    : thread([this, call = std::move(call), nMsecs] {
        // The lock is held while the call runs. So once disarm() returns, the call has either
        // ended or will not come, and the call itself must not use disarm().
        std::unique_lock<std::mutex> lock(mutex);
        if (!wake.wait_for(lock, std::chrono::milliseconds(nMsecs), [this] { return bDisarmed; }))
            call();
    })
{
}

Watchdog::~Watchdog()
{
    disarm();
    thread.join();
}

void Watchdog::disarm()
{
    {
        // Set under the lock, the flag cannot change between the thread's check and its sleep,
        // which would lose the wake-up.
        std::lock_guard<std::mutex> lock(mutex);
        bDisarmed = true;
    }
    wake.notify_all();
}

StalledShare::StalledShare(const QString& path)
    : strPath(path)
{
    fdFuse = mountFuse(strPath, &strError);
    bMounted = fdFuse >= 0;
}

StalledShare::~StalledShare()
{
    cut();
}

void StalledShare::cut()
{
    // Detaching takes the folder out of the tree even with threads waiting in it; closing the
    // descriptor then makes their waits fail. The reset members let the destructor call this
    // again.
    if (bMounted)
        ::umount2(QFile::encodeName(strPath).constData(), MNT_DETACH);
    bMounted = false;
    if (fdFuse >= 0)
        ::close(fdFuse);
    fdFuse = -1;
}

// The daemon of a StallingShare: one thread that reads the kernel's requests and answers
// them, but for the reads past the point, which it keeps unanswered.
struct StallingShare::Daemon
{
    // Apart from the atomics, the data is written before the thread starts or after it is joined,
    // so it needs no lock.
    QString strError;
    int fdFuse = -1;
    int fdWake = -1;
    bool bMounted = false;
    std::thread thread;
    QList<QPair<QByteArray, QByteArray>> files; // name and bytes; node i + 2
    qint64 nAnswered = 0;
    qint64 nTail = 0;
    Past past = Past::Unanswered;
    std::atomic<int> nWaiting{0};
    std::atomic<bool> bDeaf{false}; // reads no request more
    std::atomic<bool> bQuit{false};

    fuse_attr attrOf(quint64 nNode) const
    {
        fuse_attr attr{};
        attr.ino = nNode;
        attr.nlink = 1;
        attr.blksize = 4096;
        if (nNode == FUSE_ROOT_ID) {
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
        } else {
            attr.mode = S_IFREG | 0644;
            attr.size = quint64(files.at(int(nNode - 2)).second.size());
            attr.blocks = (attr.size + 511) / 512;
        }
        return attr;
    }
    // Node 1 is the root, so three files have the nodes 2, 3 and 4.
    bool isFile(quint64 nNode) const { return nNode >= 2 && nNode < quint64(files.size()) + 2; }

    void reply(quint64 nUnique, int nError, const void* pData = nullptr, size_t nSize = 0)
    {
        fuse_out_header header{};
        header.len = uint32_t(sizeof header + nSize);
        header.error = nError;
        header.unique = nUnique;
        // The kernel takes an answer only as one write whose length equals header.len, so header
        // and data go out together.
        QByteArray out(reinterpret_cast<const char*>(&header), sizeof header);
        if (nSize)
            out.append(static_cast<const char*>(pData), qsizetype(nSize));
        // A request the kernel gave up on (its caller was interrupted) refuses its answer.
        [[maybe_unused]] const ssize_t n = ::write(fdFuse, out.constData(), size_t(out.size()));
    }

    void serve(const fuse_in_header& in, const char* pArgs)
    {
        switch (in.opcode) {
        case FUSE_INIT: {
            const auto* init = reinterpret_cast<const fuse_init_in*>(pArgs);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            out.minor = qMin<uint32_t>(init->minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init->max_readahead;
            out.max_write = 128 * 1024;
            out.time_gran = 1;
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_LOOKUP: {
            const QByteArray name(pArgs);
            for (int i = 0; in.nodeid == FUSE_ROOT_ID && i < files.size(); ++i) {
                if (files.at(i).first != name)
                    continue;
                fuse_entry_out out{};
                out.nodeid = quint64(i) + 2;
                out.entry_valid = out.attr_valid = 3600;
                out.attr = attrOf(out.nodeid);
                reply(in.unique, 0, &out, sizeof out);
                return;
            }
            reply(in.unique, -ENOENT);
            return;
        }
        case FUSE_GETATTR: {
            if (in.nodeid != FUSE_ROOT_ID && !isFile(in.nodeid)) {
                reply(in.unique, -ENOENT);
                return;
            }
            fuse_attr_out out{};
            out.attr_valid = 3600;
            out.attr = attrOf(in.nodeid);
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_OPEN: {
            const auto* open = reinterpret_cast<const fuse_open_in*>(pArgs);
            if ((open->flags & O_ACCMODE) != O_RDONLY) {
                reply(in.unique, -EROFS);
                return;
            }
            // Every read of the caller's reaches the daemon as it was asked: no read ahead.
            fuse_open_out out{};
            out.open_flags = FOPEN_DIRECT_IO;
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_READ: {
            const auto* read = reinterpret_cast<const fuse_read_in*>(pArgs);
            if (!isFile(in.nodeid)) {
                reply(in.unique, -EBADF);
                return;
            }
            const QByteArray& bytes = files.at(int(in.nodeid - 2)).second;
            const qint64 nFrom = qint64(read->offset);
            // With 5000 bytes, nAnswered 1000 and nTail 100, a read at 3000 waits, one at 4950
            // gets 50 bytes, and one of 400 bytes at 800 gets the 200 up to the point. Even with
            // nTail 0, a read at 5000 counts as tail and gets zero bytes, the end of the file.
            const bool bTail = nFrom >= bytes.size() - nTail;
            if (nFrom >= nAnswered && !bTail) {
                ++nWaiting; // the server went away
                return;
            }
            const qint64 nTo = std::min({nFrom + qint64(read->size), qint64(bytes.size()),
                                         bTail ? qint64(bytes.size()) : nAnswered});
            reply(in.unique, 0, bytes.constData() + qMin<qint64>(nFrom, bytes.size()),
                  size_t(qMax<qint64>(0, nTo - nFrom)));
            // The read that ends exactly at the point is still answered. From then on run() leaves
            // the FUSE descriptor alone, so the next request waits in the kernel's queue; nWaiting
            // is set here because the daemon will not see that request.
            if (past == Past::Unread && nTo == nAnswered && nTo < bytes.size()) {
                bDeaf = true;
                nWaiting = 1;
            }
            return;
        }
        case FUSE_OPENDIR: {
            fuse_open_out out{};
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_FLUSH:
            // The kernel waits for a flush beyond any kill, and sends none once told so.
            if (past == Past::Unread) {
                reply(in.unique, -ENOSYS);
                return;
            }
            [[fallthrough]];
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_ACCESS:
            reply(in.unique, 0);
            return;
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return;
        // Listing the folder ends here too, so files are reached by name only.
        default:
            reply(in.unique, -ENOSYS);
            return;
        }
    }

    void run()
    {
        // The kernel refuses a read into a buffer too small for its largest request. This one is
        // far above the 128 KiB of max_write, which also leaves room for the zero put after the
        // request.
        std::vector<char> buffer(1024 * 1024 + 4096);
        for (;;) {
            // The wake descriptor comes first, so that a deaf daemon polls it alone, yet still
            // hears cut().
            pollfd fds[2] = {{fdWake, POLLIN, 0}, {fdFuse, POLLIN, 0}};
            if (::poll(fds, bDeaf ? 1 : 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[0].revents) {
                quint64 nCount = 0;
                // Reading resets the counter; otherwise poll() would return at once every time.
                [[maybe_unused]] const ssize_t nRead = ::read(fdWake, &nCount, sizeof nCount);
                if (bQuit)
                    return;
                continue;
            }
            const ssize_t n = ::read(fdFuse, buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN))
                continue;
            if (n < ssize_t(sizeof(fuse_in_header)))
                return; // the folder was unmounted
            fuse_in_header in;
            std::memcpy(&in, buffer.data(), sizeof in);
            // The names and arguments end with a zero the kernel does not always send.
            buffer[size_t(n)] = 0;
            serve(in, buffer.data() + sizeof in);
        }
    }
};

StallingShare::StallingShare(const QString& path, const QMap<QString, QByteArray>& files,
                             qint64 nAnswered, Past past, qint64 nTail)
    : strPath(path)
    , daemon(new Daemon)
{
    daemon->past = past;
    daemon->nTail = nTail;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        daemon->files.append({QFile::encodeName(it.key()), it.value()});
    daemon->nAnswered = nAnswered;
    daemon->fdWake = ::eventfd(0, EFD_CLOEXEC);
    daemon->fdFuse = mountFuse(strPath, &daemon->strError);
    if (daemon->fdFuse < 0 || daemon->fdWake < 0) {
        if (daemon->strError.isEmpty())
            daemon->strError = "No eventfd: " + qt_error_string(errno);
        return;
    }
    daemon->bMounted = true;
    daemon->thread = std::thread([d = daemon] { d->run(); });
}

StallingShare::~StallingShare()
{
    cut();
    if (daemon->fdWake >= 0)
        ::close(daemon->fdWake);
    delete daemon;
}

QString StallingShare::error() const
{
    return daemon->strError;
}

int StallingShare::waitingReads() const
{
    return daemon->nWaiting.load();
}

void StallingShare::goAway()
{
    // The flag goes first, then the wake-up: the thread may be asleep in poll() on both
    // descriptors and must come round to drop the FUSE one.
    daemon->bDeaf = true;
    const quint64 nOne = 1;
    [[maybe_unused]] const ssize_t n = ::write(daemon->fdWake, &nOne, sizeof nOne);
}

void StallingShare::cut()
{
    // The thread ends before the FUSE descriptor closes, as it may be polling or reading it. bQuit
    // is set before the write, so the woken thread sees it and returns.
    if (daemon->thread.joinable()) {
        daemon->bQuit = true;
        const quint64 nOne = 1;
        [[maybe_unused]] const ssize_t n = ::write(daemon->fdWake, &nOne, sizeof nOne);
        daemon->thread.join();
    }
    if (daemon->bMounted)
        ::umount2(QFile::encodeName(strPath).constData(), MNT_DETACH);
    daemon->bMounted = false;
    // The reads still waiting get an error now.
    if (daemon->fdFuse >= 0)
        ::close(daemon->fdFuse);
    daemon->fdFuse = -1;
}

// Sums the time on a core and in the queue, so that blockedSince() can take the rest as blocked:
// if the sum grew by 7000000 over a gap of 50 ms, the wait was 43 ms. The record is the calling
// thread's own, so a GapMeter must be made and asked on the thread it measures.
qint64 GapMeter::busyNanoseconds()
{
    // "<on a core> <in the run queue> <time slices>", in nanoseconds.
    const int nFile = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (nFile < 0)
        return -1;
    char text[128] = {};
    const ssize_t nRead = ::read(nFile, text, sizeof text - 1);
    ::close(nFile);
    // A failed read leaves no text, and a missing or odd field does not parse: both give -1.
    const QList<QByteArray> fields = QByteArray(text, qMax<ssize_t>(nRead, 0)).split(' ');
    bool bRan = false, bQueued = false;
    const qint64 nRan = fields.value(0).toLongLong(&bRan);
    const qint64 nQueued = fields.value(1).toLongLong(&bQueued);
    return bRan && bQueued ? nRan + nQueued : -1;
}

} // namespace stalledshare
