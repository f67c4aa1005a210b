#include "runrecord.h"

#include "filelock.h"
#include "filesystems.h"
#include "madefolders.h"
#include "ownfiles.h"
#include "ownnames.h"
#include "runidentity.h"
#include "writeall.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownfiles {

int openLocked(const QByteArray& path, int nFlags, bool bUnlocked)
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

namespace {

// This run's record, made at its first file and removed when it holds none.
class RunRecord
{
public:
    bool note(const QByteArray& path, const FolderId& folder)
    {
        int nFd = -1;
        qint64 nAt = 0;
        qint64 nLength = 0;
        bool bWritten = false;
        Keep keep = Keep::Flushed;
        bool bFlushName = false;
        QByteArray recordName;
        {
            QMutexLocker lock(&mutex);
            if (fd < 0 && !open()) {
                ++unnoted;
                qDebug().noquote() << QString("Cannot make a record in %1 to note %2")
                                          .arg(recordsFolder(), QFile::decodeName(path));
                return false;
            }
            // Kept only once the disk has it: a full disk may take the bytes and lose them.
            // On the record's own file system, where that is ext4 or XFS, the write is waited
            // for, not flushed. The file is made after it, so the journal's commit that keeps
            // the file's name flushes the note first; a flush of its own would wait for
            // everything the converters wrote there. Another file system's commits know
            // nothing of the record's, and btrfs, NFS and the rest keep no such order.
            keep = folder.known && folder.device == device && bCommitFlushes ? Keep::Written
                                                                             : Keep::Flushed;
            // The record's name, too, is on the disk before the first note that does not
            // come with such a commit.
            bFlushName = keep == Keep::Flushed && !bNameFlushed;
            const QByteArray lines = madeLines({path, folder});
            nAt = end;
            nLength = lines.size();
            bWritten = put(lines);
            nFd = fd;
            recordName = name;
            // Held, the record stays open while its line is waited for.
            ++held[path];
        }
        // Waited for outside the lock: the notes of rows started at once go to the disk
        // together, not one after the other.
        const bool bNoted = bWritten
                            && (bFlushName ? files::flushToDisk(QFile::decodeName(recordName))
                                           : kept(nFd, nAt, nLength, keep));
        if (bNoted && bFlushName) {
            QMutexLocker lock(&mutex);
            if (name == recordName)
                bNameFlushed = true;
        }
        if (!bNoted) {
            ++unnoted;
            qDebug().noquote() << QString("Cannot note %1 in %2")
                                      .arg(QFile::decodeName(path), QFile::decodeName(recordName));
        }
        return bNoted;
    }

    void notMade(const QByteArray& path, bool bNoted)
    {
        if (!bNoted)
            --unnoted;
        drop(path);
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
            put(droppedLine(path));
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
            put(line);
    }

    QByteArray fileName() const
    {
        QMutexLocker lock(&mutex);
        return name;
    }

    // Files that a kill would leave where no later run looks.
    std::atomic<int> unnoted{0};

private:
    // How far a note is taken before it returns: to the disk (in its cache, maybe), or
    // flushed through that cache.
    enum class Keep { Written, Flushed };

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
            if (!files::writeAllAt(nFd, zeros.constData(),
                                   std::min<qint64>(zeros.size(), nRoom - at), at))
                return false;
        if (::fdatasync(nFd) != 0)
            return false;
        room = nRoom;
        return true;
    }

    // Writes the lines where the record ends, into the page cache. A line written in part
    // would be written over by the next: a record that has lost one takes none after it,
    // so that what is left of it is never read as a line.
    bool put(const QByteArray& lines)
    {
        if (broken)
            return false;
        const qint64 nEnd = end + lines.size();
        // One more zero than the lines need: it ends the record.
        if (nEnd >= room && !grow(fd, nEnd + 1))
            return false;
        if (!files::writeAllAt(fd, lines.constData(), lines.size(), end)) {
            broken = true;
            return false;
        }
        end = nEnd;
        return true;
    }

    // Takes the bytes written at nAt as far as asked.
    static bool kept(int nFd, qint64 nAt, qint64 nLength, Keep keep)
    {
        switch (keep) {
        case Keep::Written:
            // The room was written and flushed ahead: the line's blocks need no metadata.
            return ::sync_file_range(nFd, nAt, nLength,
                                     SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                         | SYNC_FILE_RANGE_WAIT_AFTER)
                   == 0;
        case Keep::Flushed:
            break;
        }
        return ::fdatasync(nFd) == 0;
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
            // Locked under a name no sweep reads as a record, then renamed: a record is never
            // seen unlocked while its run lives.
            const QString freshName = ownName(QString(".%1-").arg(::getpid()), ".new");
            const QString base = freshName.mid(1, freshName.size() - 5);
            const QByteArray fresh = QFile::encodeName(folder + "/" + freshName);
            const QByteArray named = QFile::encodeName(folder + "/" + base + recordSuffix);
            const int nFd = openLocked(fresh, O_WRONLY, !identity.isEmpty());
            if (nFd < 0)
                continue;
            room = 0;
            const QByteArray first = identity.isEmpty() ? QByteArray() : identityLine(identity);
            if (!grow(nFd, first.size() + 1)
                || !files::writeAllAt(nFd, first.constData(), first.size(), 0)
                || (!first.isEmpty() && ::fdatasync(nFd) != 0)
                || ::rename(fresh.constData(), named.constData()) != 0) {
                ::unlink(fresh.constData());
                ::close(nFd);
                continue;
            }
            struct stat st;
            device = ::fstat(nFd, &st) == 0 ? quint64(st.st_dev) : 0;
            bCommitFlushes = files::commitFlushesOverwrites(nFd);
            bNameFlushed = false;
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
    quint64 device = 0;          // the record's file system
    bool bCommitFlushes = false; // its journal's commits flush what was written before
    bool bNameFlushed = false;   // the record's name is on the disk
    QByteArray name;
    qint64 end = 0;      // where the next line goes
    qint64 room = 0;     // the length of the file, zeros after end
    bool broken = false; // a line could not be written
    QHash<QByteArray, int> held;
};

// Never destroyed: a sweep thread may still ask it for its name as the program ends.
RunRecord& runRecord()
{
    static RunRecord* record = new RunRecord;
    return *record;
}

} // namespace

bool noteFile(const QByteArray& path, const FolderId& folder)
{
    return runRecord().note(path, folder);
}

void noteNotMade(const QByteArray& path, bool bNoted)
{
    runRecord().notMade(path, bNoted);
}

void dropFile(const QByteArray& path)
{
    runRecord().drop(path);
}

void noteRecordLine(const QByteArray& line)
{
    runRecord().noteLine(line);
}

QByteArray ownRecordName()
{
    return runRecord().fileName();
}

int unnotedFiles()
{
    return runRecord().unnoted.load();
}

} // namespace ownfiles
