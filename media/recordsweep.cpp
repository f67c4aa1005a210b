#include "ownfiles.h"
#include "ownfiles_testing.h"

#include "identity.h"
#include "madefolders.h"
#include "ownnames.h"
#include "recordcodec.h"
#include "runidentity.h"
#include "runrecord.h"
#include "writeall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The sweeps: what runs no longer alive noted in their records and left, removed.

namespace ownfiles {

namespace {

// The call that looks at the folder of a noted file; null: stat().
std::atomic<int (*)(const char*, struct stat*)> folderStat{nullptr};

int statFolder(const char* path, struct stat* st)
{
    int (*pStat)(const char*, struct stat*) = folderStat.load();
    return pStat ? pStat(path, st) : ::stat(path, st);
}

// The folder part of a path, by its bytes alone: the sweeps run on threads that may outlive
// the application object.
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

enum class Leftover { Removed, Gone, Kept };

// A noted file of a dead run: removed when it is still a plain file of our naming that
// nobody holds locked (where the file system gives no locks, the run is known gone). Gone:
// nothing of ours is left there. Kept: still in use, or its folder cannot be changed now
// (mounted read-only), ask again at a later sweep.
Leftover removeLeftover(const QByteArray& path)
{
    if (!isOurName(path))
        return Leftover::Gone;
    int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A copy that took a read-only source's permissions is locked for reading.
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? Leftover::Gone : Leftover::Kept;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Leftover::Gone;
    }
    if (lockFile(fd) == LockResult::Held) {
        ::close(fd);
        return Leftover::Kept;
    }
    // Removed under our lock, and only when the name still holds the file we locked.
    struct stat named;
    Leftover result = Leftover::Gone;
    if (::lstat(path.constData(), &named) != 0) {
        if (errno != ENOENT)
            result = Leftover::Kept;
    } else if (files::sameFile(st, named)) {
        // A folder that cannot be changed now (mounted read-only) keeps it for later.
        if (::unlink(path.constData()) == 0)
            result = Leftover::Removed;
        else if (errno != ENOENT)
            result = Leftover::Kept;
    }
    ::close(fd);
    return result;
}

// Puts the entries in place of the record in one step: a run killed meanwhile loses none.
// The new record is locked before it takes the name, as the old one is. False when the
// record stays as it was.
bool rewriteRecord(const QByteArray& recordName, const QByteArray& identity,
                   const QList<Entry>& lstEntries, const QList<MadeFolder>& lstFolders)
{
    const QByteArray fresh = folderOf(recordName) + "/" + ownName(".sweep-", ".new").toLatin1();
    const int fd = openLocked(fresh, O_WRONLY, !identity.isEmpty());
    if (fd < 0)
        return false;
    // Still the dead run's record, also where no lock tells it.
    const QByteArray bytes = encodeRecord({identity, lstEntries, lstFolders});
    const bool bDone = files::writeAll(fd, bytes.constData(), bytes.size()) && ::fdatasync(fd) == 0
                       && ::rename(fresh.constData(), recordName.constData()) == 0;
    if (!bDone)
        ::unlink(fresh.constData());
    ::close(fd);
    return bDone;
}

// What the sweep of one record found.
struct RecordSweep
{
    int removed = 0;
    bool read = false;        // its run is dead and it was read
    bool unchanged = false;   // it still stands as it was read
    QSet<QByteArray> folders; // the folders of the entries it holds now
};

// Sweeps one record when its run is gone: the files it notes in the folder, or in every
// folder that can be reached now (folder null).
RecordSweep sweepRecord(const QByteArray& recordName, const QByteArray* folder)
{
    RecordSweep sweep;
    const int fd = ::open(recordName.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return sweep;
    struct stat st;
    struct stat named;
    // Locked: its run is alive, or another run sweeps it now. A name that holds another
    // file now was swept meanwhile.
    const LockResult lock = lockFile(fd);
    if (lock == LockResult::Held || ::fstat(fd, &st) != 0
        || ::lstat(recordName.constData(), &named) != 0 || !files::sameFile(st, named)) {
        ::close(fd);
        return sweep;
    }
    // A record read in part is none: what it notes past the failed read would be forgotten.
    bool bWhole = false;
    const QByteArray bytes = readAll(fd, &bWhole);
    if (!bWhole) {
        ::close(fd);
        return sweep;
    }
    const RecordContent content = parseRecord(bytes);
    const QByteArray& identity = content.identity;
    // No lock to be had: the run it names says whether it lives.
    if (lock == LockResult::Failed && runState(identity) != RunState::Gone) {
        ::close(fd);
        return sweep;
    }
    sweep.read = true;
    const QList<Entry>& lstHeld = content.entries;
    const QList<MadeFolder>& lstFolders = content.folders;
    QList<Entry> lstKept;
    for (const Entry& entry : lstHeld) {
        const QByteArray dir = folderOf(entry.path);
        if (folder && dir != *folder) {
            lstKept.append(entry);
            continue;
        }
        // The folder may be a drive not there now, or another one mounted in its place: its
        // files wait for a later sweep.
        struct stat parent;
        if (statFolder(dir.constData(), &parent) != 0 || !S_ISDIR(parent.st_mode)
            || (entry.folder.known
                && (quint64(parent.st_dev) != entry.folder.device
                    || quint64(parent.st_ino) != entry.folder.node))) {
            lstKept.append(entry);
            continue;
        }
        switch (removeLeftover(entry.path)) {
        case Leftover::Removed:
            ++sweep.removed;
            break;
        case Leftover::Kept:
            lstKept.append(entry);
            break;
        case Leftover::Gone:
            break;
        }
    }
    // The folders go once no file of the record is left; a sweep of one folder leaves them,
    // and their note, for the sweep at the next start: it is about to write into one of them.
    if (lstKept.isEmpty() && (!folder || lstFolders.isEmpty())) {
        files::removeMadeFolders(lstFolders);
        ::unlink(recordName.constData());
    } else if (lstKept.size() < lstHeld.size()) {
        if (!rewriteRecord(recordName, identity, lstKept, lstFolders))
            lstKept = lstHeld;
    } else {
        sweep.unchanged = true;
    }
    for (const Entry& entry : std::as_const(lstKept))
        sweep.folders.insert(folderOf(entry.path));
    ::close(fd);
    return sweep;
}

// Removes a half-made record nobody holds.
void removeHalfMade(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    struct stat named;
    const LockResult lock = lockFile(fd);
    // Where no lock can be had, one that names a run that is gone, read whole.
    bool bDead = lock == LockResult::Taken;
    if (lock == LockResult::Failed) {
        bool bWhole = false;
        const QByteArray bytes = readAll(fd, &bWhole);
        bDead = bWhole && runState(recordIdentity(bytes)) == RunState::Gone;
    }
    if (bDead && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::lstat(path.constData(), &named) == 0 && files::sameFile(st, named))
        ::unlink(path.constData());
    ::close(fd);
}

struct RecordName
{
    QByteArray path;
    quint64 node = 0; // as the folder lists it
};

// The records of other runs in the folder, alive or not; *lstHalfMade: the half-made ones.
QList<RecordName> otherRecords(const QByteArray& records, QList<QByteArray>* lstHalfMade = nullptr)
{
    DIR* dir = records.isEmpty() ? nullptr : ::opendir(records.constData());
    if (!dir)
        return {};
    const QByteArray own = ownRecordName();
    QList<RecordName> lstRecords;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (lstHalfMade && isHalfMadeRecord(name))
            lstHalfMade->append(records + "/" + name);
        if (name.startsWith('.') || !name.endsWith(recordSuffix))
            continue;
        const QByteArray path = records + "/" + name;
        if (path != own)
            lstRecords.append({path, quint64(entry->d_ino)});
    }
    ::closedir(dir);
    return lstRecords;
}

// The sweeps of folders: what records of dead runs hold, so that one read once is not read
// again while it stands unchanged, and the threads that sweep later. Never destroyed: its
// threads may run on as the program ends.
class Sweeps
{
public:
    int sweepFolder(const QByteArray& records, const QByteArray& folder)
    {
        int nRemoved = 0;
        const QList<RecordName> lstRecords = otherRecords(records);
        QSet<QByteArray> seen;
        for (const RecordName& record : lstRecords) {
            seen.insert(record.path);
            {
                std::lock_guard<std::mutex> lock(mutex);
                const auto it = known.constFind(record.path);
                if (it != known.cend() && it->node == record.node && !it->folders.contains(folder))
                    continue;
            }
            const RecordSweep sweep = sweepRecord(record.path, &folder);
            nRemoved += sweep.removed;
            std::lock_guard<std::mutex> lock(mutex);
            if (sweep.read && sweep.unchanged)
                known.insert(record.path, {record.node, sweep.folders});
            else
                known.remove(record.path);
        }
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = known.begin(); it != known.end();)
            it = seen.contains(it.key()) ? std::next(it) : known.erase(it);
        return nRemoved;
    }

    void sweepLater(const QByteArray& records, const QByteArray& folder)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QPair<QByteArray, QByteArray> job(records, folder);
        if (!pending.contains(job))
            pending.append(job);
        if (!bWorker) {
            bWorker = true;
            std::thread([this] { work(); }).detach();
        }
        wake.notify_all();
    }

    void sweepDeadRunsLater(const QByteArray& records)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++nRunning;
        }
        std::thread([this, records] {
            sweepDeadRunsIn(records);
            std::lock_guard<std::mutex> lock(mutex);
            --nRunning;
            wake.notify_all();
        }).detach();
    }

    bool wait(int nMsecs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_for(lock, std::chrono::milliseconds(nMsecs),
                             [this] { return pending.isEmpty() && nRunning == 0; });
    }

    static int sweepDeadRunsIn(const QByteArray& records)
    {
        int nRemoved = 0;
        QList<QByteArray> lstHalfMade;
        for (const RecordName& record : otherRecords(records, &lstHalfMade))
            nRemoved += sweepRecord(record.path, nullptr).removed;
        for (const QByteArray& path : std::as_const(lstHalfMade))
            removeHalfMade(path);
        return nRemoved;
    }

private:
    void work()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return !pending.isEmpty(); });
            // Taken off first: a row that asks again meanwhile gets a sweep of its own.
            const QPair<QByteArray, QByteArray> job = pending.takeFirst();
            ++nRunning;
            lock.unlock();
            sweepFolder(job.first, job.second);
            lock.lock();
            --nRunning;
            wake.notify_all();
        }
    }

    struct Known
    {
        quint64 node = 0;
        QSet<QByteArray> folders;
    };

    std::mutex mutex;
    std::condition_variable wake;
    QHash<QByteArray, Known> known;
    QList<QPair<QByteArray, QByteArray>> pending; // records and folder
    int nRunning = 0;
    bool bWorker = false;
};

Sweeps& sweeps()
{
    static Sweeps* all = new Sweeps;
    return *all;
}

// The folder as the records name it: absolute, without a trailing "/".
QByteArray folderName(const QString& folder)
{
    return QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
}

} // namespace

int sweepFolder(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    return sweeps().sweepFolder(QFile::encodeName(recordsFolder()), folderName(folder));
}

int sweepDeadRuns()
{
    return Sweeps::sweepDeadRunsIn(QFile::encodeName(recordsFolder()));
}

void sweepFolderLater(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QByteArray records = QFile::encodeName(recordsFolder());
    if (!records.isEmpty())
        sweeps().sweepLater(records, folderName(folder));
}

void sweepDeadRunsLater()
{
    const QByteArray records = QFile::encodeName(recordsFolder());
    if (!records.isEmpty())
        sweeps().sweepDeadRunsLater(records);
}

bool waitForSweeps(int nMsecs)
{
    return sweeps().wait(nMsecs);
}

void setFolderStatSeam(int (*pStat)(const char*, struct stat*))
{
    folderStat = pStat;
}

} // namespace ownfiles
