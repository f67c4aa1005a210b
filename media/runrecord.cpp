#include "runrecord.h"

#include "filelock.h"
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
            put(droppedLine(path), false);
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
            if (!files::writeAllAt(nFd, zeros.constData(),
                                   std::min<qint64>(zeros.size(), nRoom - at), at))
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
        if (!files::writeAllAt(fd, lines.constData(), lines.size(), end)) {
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

void noteFile(const QByteArray& path, const FolderId& folder)
{
    runRecord().note(path, folder);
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
