#include "lockedfolder.h"

#include "detachedwork.h"
#include "fdholder.h"
#include "filelock.h"
#include "folderentries.h"
#include "identity.h"

#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

int makeLockedFolder(const QByteArray& baParent, const QByteArray& baPrefix, QByteArray* pbaName,
                     int* pnLockFd, bool* pbNoLock)
{
    if (pbNoLock)
        *pbNoLock = false;
    FdHolder parent(::open(baParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return -1;
    const int fd = makeLockedFolderAt(parent.get(), baPrefix, pbaName, pnLockFd, pbNoLock);
    const int nError = errno;
    parent.close();
    errno = nError;
    return fd;
}

int makeLockedFolderAt(int fdParent, const QByteArray& baPrefix, QByteArray* pbaName, int* pnLockFd,
                       bool* pbNoLock)
{
    if (pbNoLock)
        *pbNoLock = false;
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A run that sweeps dead folders may take a new one before it is locked: the lock is
    // taken, then the names checked, and a folder that was swept is made again.
    int nMade = 0;
    for (int nTry = 0; nTry < 100 && nMade < 5; ++nTry) {
        QByteArray baName = baPrefix;
        for (int i = 0; i < 6; ++i)
            baName += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
        if (::mkdirat(fdParent, baName.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        ++nMade;
        FdHolder folder(openFolderAt(fdParent, baName));
        FdHolder lock(folder.get() < 0 ? -1
                                       : ::openat(folder.get(), lockFileName,
                                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        const LockResult result =
            lock.get() < 0 ? LockResult::Failed : lockFile(lock.get(), folder.get());
        const int nError = errno;
        if (result == LockResult::Taken && sameObject(folder.get(), fdParent, baName)
            && sameObject(lock.get(), folder.get(), lockFileName)) {
            *pbaName = baName;
            const int fdLock = lock.release();
            // Without a holder the lock lasts as long as the process.
            if (pnLockFd)
                *pnLockFd = fdLock;
            return folder.release();
        }
        // Made for a lock that could not be taken: it goes at once. One that a sweep holds
        // is the sweep's to remove.
        if (result != LockResult::Held) {
            if (folder.get() >= 0)
                ::unlinkat(folder.get(), lockFileName, 0);
            ::unlinkat(fdParent, baName.constData(), AT_REMOVEDIR);
        }
        if (result == LockResult::Failed) {
            if (pbNoLock && lock.get() >= 0)
                *pbNoLock = true;
            errno = nError;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool isOwnWorkFolder(int fdParent, int fdFolder)
{
    struct stat st;
    struct stat stLock;
    return ::fstat(fdFolder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
           && onMountOf(fdFolder, fdParent)
           && ::fstatat(fdFolder, lockFileName, &stLock, AT_SYMLINK_NOFOLLOW) == 0
           && S_ISREG(stLock.st_mode) && stLock.st_uid == ::geteuid();
}

namespace {

// The names under the open folder fdParent that a work folder named baPrefix and six
// characters may have.
QList<QByteArray> workFolderNames(int fdParent, const QByteArray& baPrefix)
{
    QList<QByteArray> lstNames;
    folderEntries(fdParent, &lstNames);
    QList<QByteArray> lstFolders;
    for (const QByteArray& baName : std::as_const(lstNames))
        if (baName.size() == baPrefix.size() + 6 && baName.startsWith(baPrefix))
            lstFolders << baName;
    return lstFolders;
}

// Hands the work folder baName of the open folder fdParent to onDead when it is ours and no
// one holds it.
void takeDeadFolder(int fdParent, const QByteArray& baName,
                    const std::function<void(const QByteArray& baName, int fdFolder)>& onDead)
{
    FdHolder folder(openFolderAt(fdParent, baName));
    if (folder.get() < 0 || !isOwnWorkFolder(fdParent, folder.get()))
        return;
    FdHolder lock(::openat(folder.get(), lockFileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (lock.get() < 0 || lockFile(lock.get(), folder.get()) != LockResult::Taken
        || !sameObject(folder.get(), fdParent, baName)
        || !sameObject(lock.get(), folder.get(), lockFileName))
        return;
    onDead(baName, folder.get());
}

// A worker of sweepDeadFolders: takes one folder at a time until it is let go.
struct SweepWorker
{
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray baNext;
    bool bHasWork = false;
    bool bLetGo = false;
    quint64 nGiven = 0;
    quint64 nDone = 0;
};

// The sweep workers, each left to end on its own once its folder answers. Never destroyed: a
// sweep may start one as the program ends.
detachedwork::Group& sweepWorkers()
{
    static auto* workers = new detachedwork::Group;
    return *workers;
}

} // namespace

void forEachDeadFolder(int fdParent, const QByteArray& baPrefix,
                       const std::function<void(const QByteArray& baName, int fdFolder)>& onDead)
{
    for (const QByteArray& baName : workFolderNames(fdParent, baPrefix))
        takeDeadFolder(fdParent, baName, onDead);
}

void sweepDeadFolders(int fdParent, const QByteArray& baPrefix, const DeadFolderSweep& onDead,
                      int nTimeoutMs, int nMaxStalled)
{
    // The workers share a descriptor of their own, which the last of them closes.
    const auto parent = std::make_shared<FdHolder>(::fcntl(fdParent, F_DUPFD_CLOEXEC, 0));
    if (parent->get() < 0)
        return;
    std::shared_ptr<SweepWorker> worker;
    int nStalled = 0;
    for (const QByteArray& baName : workFolderNames(fdParent, baPrefix)) {
        if (!worker) {
            worker = std::make_shared<SweepWorker>();
            const bool bStarted = sweepWorkers().run([worker, parent, onDead] {
                std::unique_lock<std::mutex> lock(worker->mutex);
                for (;;) {
                    worker->changed.wait(lock, [&] { return worker->bHasWork || worker->bLetGo; });
                    if (!worker->bHasWork)
                        return;
                    const QByteArray baTaken = worker->baNext;
                    worker->bHasWork = false;
                    lock.unlock();
                    takeDeadFolder(parent->get(), baTaken,
                                   [&](const QByteArray& baDead, int fdFolder) {
                                       onDead(parent->get(), baDead, fdFolder);
                                   });
                    lock.lock();
                    ++worker->nDone;
                    worker->changed.notify_all();
                }
            });
            // No thread to be had: the folders wait for a later sweep.
            if (!bStarted)
                return;
        }
        std::unique_lock<std::mutex> lock(worker->mutex);
        worker->baNext = baName;
        worker->bHasWork = true;
        const quint64 nGiven = ++worker->nGiven;
        worker->changed.notify_all();
        if (worker->changed.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                                     [&] { return worker->nDone == nGiven; }))
            continue;
        // Stalled, most likely on a share that stopped answering: it goes on alone and ends
        // once its folder answers; the next folder gets a new worker.
        worker->bLetGo = true;
        lock.unlock();
        worker.reset();
        if (++nStalled >= nMaxStalled)
            return;
    }
    if (worker) {
        const std::lock_guard<std::mutex> lock(worker->mutex);
        worker->bLetGo = true;
        worker->changed.notify_all();
    }
}

} // namespace files
