#include "ownfiles.h"
#include "ownfiles_testing.h"

#include "detachedwork.h"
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
#include <mutex>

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

// The record opened under its lock, when its run is gone, and what it holds; -1 otherwise:
// locked (its run is alive, or another sweep has it now), or its name holds another file.
int openDeadRecord(const QByteArray& recordName, RecordContent* content)
{
    const int fd = ::open(recordName.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    struct stat named;
    const LockResult lock = lockFile(fd);
    if (lock == LockResult::Held || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || ::lstat(recordName.constData(), &named) != 0 || !files::sameFile(st, named)) {
        ::close(fd);
        return -1;
    }
    // A record read in part is none: what it notes past the failed read would be forgotten.
    bool bWhole = false;
    const QByteArray bytes = readAll(fd, &bWhole);
    if (!bWhole) {
        ::close(fd);
        return -1;
    }
    *content = parseRecord(bytes);
    // No lock to be had: the run it names says whether it lives.
    if (lock == LockResult::Failed && runState(content->identity) != RunState::Gone) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sweeps one record when its run is gone: the files it notes in the folder, or in every
// folder that can be reached now (folder null). Its lock is held only to read it and to
// write it anew, never across a look at a folder it names: that may wait on a share for
// minutes, and another sweep would take the record for a live run's meanwhile.
RecordSweep sweepRecord(const QByteArray& recordName, const QByteArray* folder)
{
    RecordSweep sweep;
    RecordContent content;
    int fd = openDeadRecord(recordName, &content);
    if (fd < 0)
        return sweep;
    ::close(fd);
    sweep.read = true;
    // The noted files that are no more; a run that is gone notes none anew.
    QSet<QByteArray> done;
    for (const Entry& entry : std::as_const(content.entries)) {
        const QByteArray dir = folderOf(entry.path);
        if (folder && dir != *folder)
            continue;
        // The folder may be a drive not there now, or another one mounted in its place: its
        // files wait for a later sweep.
        struct stat parent;
        if (statFolder(dir.constData(), &parent) != 0 || !S_ISDIR(parent.st_mode)
            || (entry.folder.known
                && (quint64(parent.st_dev) != entry.folder.device
                    || quint64(parent.st_ino) != entry.folder.node)))
            continue;
        switch (removeLeftover(entry.path)) {
        case Leftover::Removed:
            ++sweep.removed;
            done.insert(entry.path);
            break;
        case Leftover::Gone:
            done.insert(entry.path);
            break;
        case Leftover::Kept:
            break;
        }
    }
    const auto keptOf = [&done](const QList<Entry>& lstEntries) {
        QList<Entry> lstKept;
        for (const Entry& entry : lstEntries)
            if (!done.contains(entry.path))
                lstKept.append(entry);
        return lstKept;
    };
    // The folders go once no file of the record is left, before the record that notes them;
    // a sweep of one folder leaves them, and their note, for the sweep at the next start: it
    // is about to write into one of them.
    if (!folder && keptOf(content.entries).isEmpty())
        files::removeMadeFolders(content.folders);

    // Written anew from what it holds now: another sweep may have taken entries meanwhile.
    const qsizetype nRead = content.entries.size();
    fd = openDeadRecord(recordName, &content);
    if (fd < 0)
        return sweep;
    QList<Entry> lstKept = keptOf(content.entries);
    if (lstKept.isEmpty() && (!folder || content.folders.isEmpty())) {
        ::unlink(recordName.constData());
    } else if (lstKept.size() < content.entries.size()) {
        if (!rewriteRecord(recordName, content.identity, lstKept, content.folders))
            lstKept = content.entries;
    } else {
        sweep.unchanged = content.entries.size() == nRead;
    }
    for (const Entry& entry : std::as_const(lstKept))
        sweep.folders.insert(folderOf(entry.path));
    ::close(fd);
    return sweep;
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
        // A thread for each folder: one that waits on a share holds no sweep of another.
        const QPair<QByteArray, QByteArray> job(records, folder);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (pending.contains(job))
                return;
            pending.insert(job);
            if (running.contains(job))
                return;
            running.insert(job);
        }
        if (!threads.run([this, job] { work(job); })) {
            // No thread to be had: the folder waits for a later sweep.
            std::lock_guard<std::mutex> lock(mutex);
            pending.remove(job);
            running.remove(job);
        }
    }

    void sweepDeadRunsLater(const QByteArray& records)
    {
        // No thread to be had: what killed runs left waits for a later start.
        threads.run([records] { sweepDeadRunsIn(records); });
    }

    bool wait(int nMsecs) { return threads.wait(nMsecs); }

    static int sweepDeadRunsIn(const QByteArray& records)
    {
        int nRemoved = 0;
        QList<QByteArray> lstHalfMade;
        for (const RecordName& record : otherRecords(records, &lstHalfMade))
            nRemoved += sweepRecord(record.path, nullptr).removed;
        // A record still under its first name may note files all the same: a power cut can
        // lose the rename that named it and keep the notes written after it.
        for (const QByteArray& path : std::as_const(lstHalfMade))
            nRemoved += sweepRecord(path, nullptr).removed;
        return nRemoved;
    }

private:
    void work(const QPair<QByteArray, QByteArray>& job)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Taken off first: a row that asks again meanwhile gets a sweep of its own.
        while (pending.remove(job)) {
            lock.unlock();
            sweepFolder(job.first, job.second);
            lock.lock();
        }
        running.remove(job);
    }

    struct Known
    {
        quint64 node = 0;
        QSet<QByteArray> folders;
    };

    std::mutex mutex;
    QHash<QByteArray, Known> known;
    QSet<QPair<QByteArray, QByteArray>> pending; // records and folder, asked for
    QSet<QPair<QByteArray, QByteArray>> running; // those with a thread
    detachedwork::Group threads;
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
