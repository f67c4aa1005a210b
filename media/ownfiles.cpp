#include "ownfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <QPair>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownfiles {

namespace {

// A record: one line per change, "+" and the percent-encoded path of a file made, "-" and
// the same for one let go. Appended, so a run killed midway leaves whole lines. Before each
// "+" line, "=" with the device and node of the folder it was made in, in hex, a blank and
// the same path: a reader that does not know the mark skips it. "^", the device and inode
// numbers and the path of a folder made for the files (older records have none, and older
// readers skip them). First of all "@" and the run that writes it (see runIdentity()), which
// tells a live run from a dead one where the file system gives no locks. This run's record
// is written into room of zeros made and flushed ahead, which readers take as its end: a
// note then flushes its own block and nothing of the file system's, which on a disk busy
// with the converters' output waits for none of it.
const char recordSuffix[] = ".run";

std::atomic<int (*)(const char*, struct stat*)> folderStat{nullptr};

int statFolder(const char* path, struct stat* st)
{
    int (*pStat)(const char*, struct stat*) = folderStat.load();
    return pStat ? pStat(path, st) : ::stat(path, st);
}

QString randomHex()
{
    return QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes the bytes at that place in the file, whole; false when it could not.
bool writeAllAt(int fd, const char* pData, qint64 nSize, qint64 nOffset)
{
    qint64 done = 0;
    while (done < nSize) {
        const ssize_t n = ::pwrite(fd, pData + done, size_t(nSize - done), off_t(nOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

// The whole of a small file of the system, without its trailing line feed; empty when it
// cannot be read. By hand: the sweeps run on threads that may outlive the application.
QByteArray systemFile(const char* pPath)
{
    const int fd = ::open(pPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes = readAll(fd);
    ::close(fd);
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

// The state letter and start time (in clock ticks since boot) of a process; false when
// there is none. "pid (comm) state ...": the command may hold blanks and parentheses.
bool processStart(qint64 pid, char* pState, QByteArray* start)
{
    const QByteArray stat = systemFile(QByteArray("/proc/" + QByteArray::number(pid) + "/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // The start time is the 22nd field, the 20th after the command.
    if (fields.size() < 20 || fields.at(0).isEmpty() || fields.at(19).isEmpty())
        return false;
    *pState = fields.at(0).at(0);
    *start = fields.at(19);
    return true;
}

// What tells a run apart from every other, also from a later one given its process id:
// the machine, its boot, the process id namespace, the process id and its start time,
// separated by blanks. Empty when the system does not say.
QByteArray runIdentity(qint64 pid)
{
    const QByteArray machine = systemFile("/etc/machine-id");
    const QByteArray boot = systemFile("/proc/sys/kernel/random/boot_id");
    char buffer[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", buffer, sizeof buffer - 1);
    const QByteArray space = n > 0 ? QByteArray(buffer, n) : QByteArray();
    char state = '\0';
    QByteArray start;
    if (machine.isEmpty() || machine.contains(' ') || boot.isEmpty() || boot.contains(' ')
        || space.isEmpty() || space.contains(' ') || !processStart(pid, &state, &start))
        return QByteArray();
    return machine + ' ' + boot + ' ' + space + ' ' + QByteArray::number(pid) + ' ' + start;
}

QByteArray identityLine(const QByteArray& identity)
{
    return '@' + identity + '\n';
}

// The identity a record names its run by; empty in records of earlier versions.
QByteArray recordIdentity(const QByteArray& bytes)
{
    return bytes.startsWith('@') ? bytes.mid(1, bytes.indexOf('\n') - 1) : QByteArray();
}

enum class RunState { Alive, Gone, Unknown };

// Whether the run a record names is alive, by its identity alone. A run of another machine,
// or seen from another process id namespace, cannot be told.
RunState runState(const QByteArray& identity)
{
    const QList<QByteArray> fields = identity.split(' ');
    const QList<QByteArray> own = runIdentity(::getpid()).split(' ');
    if (fields.size() != 5 || own.size() != 5 || fields.at(0) != own.at(0))
        return RunState::Unknown;
    // Every process of an earlier boot is gone.
    if (fields.at(1) != own.at(1))
        return RunState::Gone;
    if (fields.at(2) != own.at(2))
        return RunState::Unknown;
    bool bPid = false;
    const qint64 pid = fields.at(3).toLongLong(&bPid);
    if (!bPid || pid <= 0)
        return RunState::Unknown;
    char state = '\0';
    QByteArray start;
    if (!processStart(pid, &state, &start))
        return RunState::Gone;
    // Another process took its id, or it ended and waits for its parent.
    if (start != fields.at(4) || state == 'Z' || state == 'X')
        return RunState::Gone;
    return RunState::Alive;
}

// The folder a record names a file in: the device and node it had when the file was noted.
struct FolderId
{
    bool known = false;
    quint64 device = 0;
    quint64 node = 0;
};

struct Entry
{
    QByteArray path;
    FolderId folder;
};

// The lines of a record: up to the room of zeros at its end, if it has one.
QList<QByteArray> recordLines(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return (end < 0 ? bytes : bytes.left(end)).split('\n');
}

// The entries a record still holds, in the order they were made.
QList<Entry> heldEntries(const QByteArray& bytes)
{
    QList<Entry> lstEntries;
    QHash<QByteArray, FolderId> ids;
    for (const QByteArray& line : recordLines(bytes)) {
        if (line.size() < 2)
            continue;
        if (line.at(0) == '=') {
            const qsizetype colon = line.indexOf(':');
            const qsizetype blank = line.indexOf(' ');
            if (colon < 0 || blank < colon)
                continue;
            bool bDevice = false;
            bool bNode = false;
            FolderId id;
            id.device = line.mid(1, colon - 1).toULongLong(&bDevice, 16);
            id.node = line.mid(colon + 1, blank - colon - 1).toULongLong(&bNode, 16);
            id.known = bDevice && bNode;
            if (id.known)
                ids.insert(QByteArray::fromPercentEncoding(line.mid(blank + 1)), id);
            continue;
        }
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(1));
        if (line.at(0) == '+') {
            lstEntries.append({path, ids.take(path)});
        } else if (line.at(0) == '-') {
            for (qsizetype at = 0; at < lstEntries.size(); ++at) {
                if (lstEntries.at(at).path == path) {
                    lstEntries.removeAt(at);
                    break;
                }
            }
        }
    }
    return lstEntries;
}

QByteArray entryLine(char mark, const QByteArray& path)
{
    return mark + path.toPercentEncoding("/") + '\n';
}

QByteArray madeLines(const Entry& entry)
{
    QByteArray lines;
    if (entry.folder.known)
        lines = '=' + QByteArray::number(entry.folder.device, 16) + ':'
                + QByteArray::number(entry.folder.node, 16) + ' '
                + entry.path.toPercentEncoding("/") + '\n';
    return lines + entryLine('+', entry.path);
}

// A folder made for the files of a record, as it was when it was noted.
struct MadeFolder
{
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
};

QByteArray folderLine(const MadeFolder& folder)
{
    return '^' + QByteArray::number(folder.device) + ':' + QByteArray::number(folder.inode) + ':'
           + folder.path.toPercentEncoding("/") + '\n';
}

// The folders a record notes, deepest first.
QList<MadeFolder> madeFolders(const QByteArray& bytes)
{
    QList<MadeFolder> lstFolders;
    for (const QByteArray& line : recordLines(bytes)) {
        if (!line.startsWith('^'))
            continue;
        const QList<QByteArray> parts = line.mid(1).split(':');
        bool bDevice = false;
        bool bInode = false;
        MadeFolder folder;
        if (parts.size() != 3)
            continue;
        folder.device = parts.at(0).toULongLong(&bDevice);
        folder.inode = parts.at(1).toULongLong(&bInode);
        folder.path = QByteArray::fromPercentEncoding(parts.at(2));
        if (bDevice && bInode && folder.path.startsWith('/'))
            lstFolders.append(folder);
    }
    std::sort(lstFolders.begin(), lstFolders.end(), [](const MadeFolder& a, const MadeFolder& b) {
        return a.path.size() > b.path.size();
    });
    return lstFolders;
}

// Removes each folder that is still the one noted and holds nothing now; rmdir() takes none
// that holds anything, and a folder above one that stays holds that one.
void removeMadeFolders(const QList<MadeFolder>& lstFolders)
{
    for (const MadeFolder& folder : lstFolders) {
        struct stat st;
        if (::lstat(folder.path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && quint64(st.st_dev) == folder.device && quint64(st.st_ino) == folder.inode)
            ::rmdir(folder.path.constData());
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder part of a path, by its bytes alone: the sweeps run on threads that may outlive
// the application object.
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// Opens a file under its name, fresh, locked and flushed, for a record: never seen unlocked.
// Where the file system gives no locks at all, opened unlocked when bUnlocked: the caller
// names the run in it. -1 when it cannot.
int openLocked(const QByteArray& path, int nFlags, bool bUnlocked = false)
{
    const int fd = ::open(path.constData(), nFlags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const LockResult lock = lockFile(fd);
    if (lock != LockResult::Taken && !(lock == LockResult::Failed && bUnlocked)) {
        ::unlink(path.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

// This run's record, made at its first file and removed when it holds none.
class RunRecord
{
public:
    void note(const QByteArray& path, const FolderId& folder)
    {
        QMutexLocker lock(&mutex);
        if (fd < 0 && !open()) {
            ++unnoted;
            qDebug().noquote() << QString("Cannot make a record in %1 to note %2")
                                      .arg(recordsFolder(), QFile::decodeName(path));
            return;
        }
        // Kept only once it is on the disk: a full disk may take the bytes and lose them.
        if (!put(madeLines({path, folder}), true)) {
            ++unnoted;
            qDebug().noquote() << QString("Cannot note %1 in %2")
                                      .arg(QFile::decodeName(path), QFile::decodeName(name));
        }
        ++held[path];
    }

    void drop(const QByteArray& path)
    {
        QMutexLocker lock(&mutex);
        const auto it = held.find(path);
        if (fd < 0 || it == held.end())
            return;
        if (--*it > 0)
            return;
        held.erase(it);
        if (!held.isEmpty()) {
            put(entryLine('-', path), false);
            return;
        }
        // Nothing left to note: a run that ends now leaves no record.
        ::unlink(name.constData());
        ::close(fd);
        fd = -1;
        name.clear();
    }

    void noteLine(const QByteArray& line)
    {
        QMutexLocker lock(&mutex);
        if (fd >= 0)
            put(line, false);
    }

    QByteArray fileName() const
    {
        QMutexLocker lock(&mutex);
        return name;
    }

    // Files that a kill would leave where no later run looks.
    std::atomic<int> unnoted{0};

private:
    // The room a record is made with; it doubles each time it is full.
    static constexpr qint64 firstRoom = 64 * 1024;

    // Makes the room of zeros reach at least nNeeded bytes and flushes it, the file's new
    // length with it.
    bool grow(int nFd, qint64 nNeeded)
    {
        qint64 nRoom = std::max(room, firstRoom);
        while (nRoom < nNeeded)
            nRoom *= 2;
        static const QByteArray zeros(int(firstRoom), '\0');
        for (qint64 at = room; at < nRoom; at += zeros.size())
            if (!writeAllAt(nFd, zeros.constData(), std::min<qint64>(zeros.size(), nRoom - at), at))
                return false;
        if (::fdatasync(nFd) != 0)
            return false;
        room = nRoom;
        return true;
    }

    // Writes the lines where the record ends, flushed when bFlush. A line written in part
    // would be written over by the next: a record that has lost one takes none after it,
    // so that what is left of it is never read as a line.
    bool put(const QByteArray& lines, bool bFlush)
    {
        if (broken)
            return false;
        const qint64 nEnd = end + lines.size();
        // One more zero than the lines need: it ends the record.
        if (nEnd >= room && !grow(fd, nEnd + 1))
            return false;
        if (!writeAllAt(fd, lines.constData(), lines.size(), end)) {
            broken = true;
            return false;
        }
        end = nEnd;
        return !bFlush || ::fdatasync(fd) == 0;
    }

    bool open()
    {
        const QString folder = recordsFolder();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return false;
        // Where no lock can be had, the run named in the record tells a later run whether it
        // lives; a record that cannot name it is none.
        const QByteArray identity = runIdentity(::getpid());
        // A sweep may take a fresh name of ours before it is locked: made again then.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QString base = QString("%1-%2").arg(::getpid()).arg(randomHex());
            // Locked under a name no sweep reads as a record, then renamed: a record is never
            // seen unlocked while its run lives.
            const QByteArray fresh = QFile::encodeName(folder + "/." + base + ".new");
            const QByteArray named = QFile::encodeName(folder + "/" + base + recordSuffix);
            const int nFd = openLocked(fresh, O_WRONLY, !identity.isEmpty());
            if (nFd < 0)
                continue;
            room = 0;
            const QByteArray first = identity.isEmpty() ? QByteArray() : identityLine(identity);
            if (!grow(nFd, first.size() + 1)
                || !writeAllAt(nFd, first.constData(), first.size(), 0)
                || (!first.isEmpty() && ::fdatasync(nFd) != 0)
                || ::rename(fresh.constData(), named.constData()) != 0) {
                ::unlink(fresh.constData());
                ::close(nFd);
                continue;
            }
            fd = nFd;
            name = named;
            end = first.size();
            broken = false;
            return true;
        }
        return false;
    }

    mutable QMutex mutex;
    int fd = -1;
    QByteArray name;
    qint64 end = 0;       // where the next line goes
    qint64 room = 0;      // the length of the file, zeros after end
    bool broken = false;  // a line could not be written
    QHash<QByteArray, int> held;
};

// Never destroyed: a sweep thread may still ask it for its name as the program ends.
RunRecord& runRecord()
{
    static RunRecord* record = new RunRecord;
    return *record;
}

// A name create() gives: ".sonquill-" or ".tags-", 8 hex digits and the suffix; nothing
// else is ever removed, whatever a record names. Read by hand, with nothing shared: the
// sweeps run on threads of their own beside the GUI thread.
bool isOurName(const QByteArray& path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    qsizetype at = 0;
    for (const char* prefix : {".sonquill-", ".tags-"})
        if (name.startsWith(prefix))
            at = qsizetype(qstrlen(prefix));
    if (at == 0)
        return false;
    for (int digit = 0; digit < 8; ++digit, ++at) {
        const char c = at < name.size() ? name.at(at) : '\0';
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return at == name.size() || name.at(at) == '.';
}

enum class Leftover { Removed, Gone, Kept };

// A noted file of a dead run: removed when it is still a plain file of our naming that
// nobody holds locked (where the file system gives no locks, the run is known gone). Gone: nothing of ours is left there. Kept: still in use, or its
// folder cannot be changed now (mounted read-only), ask again at a later sweep.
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
    } else if (sameFile(st, named)) {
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
    const QByteArray fresh = folderOf(recordName) + "/.sweep-" + randomHex().toLatin1() + ".new";
    const int fd = openLocked(fresh, O_WRONLY, !identity.isEmpty());
    if (fd < 0)
        return false;
    // Still the dead run's record, also where no lock tells it.
    QByteArray bytes = identity.isEmpty() ? QByteArray() : identityLine(identity);
    for (const Entry& entry : lstEntries)
        bytes += madeLines(entry);
    for (const MadeFolder& folder : lstFolders)
        bytes += folderLine(folder);
    const bool bDone = writeAll(fd, bytes) && ::fdatasync(fd) == 0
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
        || ::lstat(recordName.constData(), &named) != 0 || !sameFile(st, named)) {
        ::close(fd);
        return sweep;
    }
    const QByteArray bytes = readAll(fd);
    const QByteArray identity = recordIdentity(bytes);
    // No lock to be had: the run it names says whether it lives.
    if (lock == LockResult::Failed && runState(identity) != RunState::Gone) {
        ::close(fd);
        return sweep;
    }
    sweep.read = true;
    const QList<Entry> lstHeld = heldEntries(bytes);
    const QList<MadeFolder> lstFolders = madeFolders(bytes);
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
        removeMadeFolders(lstFolders);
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

// A record that a kill left half made: ".<pid>-<8 hex>.new" before it took its name,
// ".sweep-<8 hex>.new" before it took the place of the one a sweep rewrote.
bool isHalfMadeRecord(const QByteArray& name)
{
    if (!name.startsWith('.') || !name.endsWith(".new"))
        return false;
    QByteArray stem = name.mid(1, name.size() - 5);
    if (stem.startsWith("sweep-"))
        stem = stem.mid(6);
    else {
        const qsizetype dash = stem.indexOf('-');
        if (dash <= 0)
            return false;
        for (qsizetype at = 0; at < dash; ++at)
            if (stem.at(at) < '0' || stem.at(at) > '9')
                return false;
        stem = stem.mid(dash + 1);
    }
    if (stem.size() != 8)
        return false;
    for (const char c : stem)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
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
    // Where no lock can be had, one that names a run that is gone.
    const bool bDead =
        lock == LockResult::Taken
        || (lock == LockResult::Failed && runState(recordIdentity(readAll(fd))) == RunState::Gone);
    if (bDead && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && ::lstat(path.constData(), &named) == 0 && sameFile(st, named))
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
    const QByteArray own = runRecord().fileName();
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

OwnFile::OwnFile(QString strPath, int nFd)
    : filePath(std::move(strPath))
    , fd(nFd)
{
    FolderId folder;
    struct stat st;
    if (::stat(QFile::encodeName(QFileInfo(filePath).absolutePath()).constData(), &st) == 0) {
        folder.known = true;
        folder.device = quint64(st.st_dev);
        folder.node = quint64(st.st_ino);
    }
    runRecord().note(QFile::encodeName(filePath), folder);
}

void OwnFile::noteMadeFolders(const QStringList& lstFolders)
{
    for (const QString& strFolder : lstFolders) {
        MadeFolder folder;
        folder.path = QFile::encodeName(QFileInfo(strFolder).absoluteFilePath());
        struct stat st;
        if (::lstat(folder.path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        folder.device = quint64(st.st_dev);
        folder.inode = quint64(st.st_ino);
        runRecord().noteLine(folderLine(folder));
    }
}

OwnFile::~OwnFile()
{
    runRecord().drop(QFile::encodeName(filePath));
    ::close(fd);
}

bool OwnFile::cloneFrom(const QString& strSource)
{
    const int from = ::open(QFile::encodeName(strSource).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return false;
    struct stat st;
    const bool bDone = ::fstat(from, &st) == 0 && ::fchmod(fd, st.st_mode & 07777) == 0
                       && ::ioctl(fd, FICLONE, from) == 0;
    ::close(from);
    return bDone;
}

bool OwnFile::copyFrom(const QString& strSource)
{
    // Blocks shared with the source where the file system can: nothing is copied.
    if (cloneFrom(strSource))
        return true;
    const int from = ::open(QFile::encodeName(strSource).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return false;
    struct stat st;
    bool bDone = ::fstat(from, &st) == 0 && ::fchmod(fd, st.st_mode & 07777) == 0
                 && ::ftruncate(fd, 0) == 0;
    char buffer[65536];
    while (bDone) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bDone = n == 0;
            break;
        }
        bDone = writeAll(fd, QByteArray::fromRawData(buffer, n));
    }
    ::close(from);
    return bDone;
}

std::unique_ptr<OwnFile> create(const QString& folder, const QString& prefix, const QString& suffix,
                                int* nError)
{
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    int nLast = EEXIST;
    for (int attempt = 0; attempt < 16 && nLast == EEXIST; ++attempt) {
        const QString candidate = dir + "/" + prefix + randomHex() + suffix;
        // Made here: a name someone else holds is never reused.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // A file made this instant is locked by nobody else but a sweep that found it
            // in a dead run's record: then it was removed, and a new name is taken.
            if (lockFile(fd) == LockResult::Held) {
                ::close(fd);
                continue;
            }
            return std::unique_ptr<OwnFile>(new OwnFile(candidate, fd));
        }
        nLast = errno;
    }
    if (nError)
        *nError = nLast;
    return nullptr;
}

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

int unnotedCount()
{
    return runRecord().unnoted.load();
}

void setFolderStatSeam(int (*pStat)(const char*, struct stat*))
{
    folderStat = pStat;
}

QString recordsFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + "/runs";
}

} // namespace ownfiles
