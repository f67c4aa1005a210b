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

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownfiles {

namespace {

// A record: one line per change, "+" and the percent-encoded path of a file made, "-" and
// the same for one let go; "^", the device and inode numbers and the path of a folder made
// for the files (older records have none, and older readers skip them). Appended, so a run
// killed midway leaves whole lines.
const char recordSuffix[] = ".run";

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

// The paths a record still holds, in the order they were made.
QList<QByteArray> heldPaths(const QByteArray& bytes)
{
    QList<QByteArray> lstPaths;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.size() < 2)
            continue;
        const QByteArray path = QByteArray::fromPercentEncoding(line.mid(1));
        if (line.at(0) == '+')
            lstPaths.append(path);
        else if (line.at(0) == '-')
            lstPaths.removeOne(path);
    }
    return lstPaths;
}

QByteArray entryLine(char mark, const QByteArray& path)
{
    return mark + path.toPercentEncoding("/") + '\n';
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
    for (const QByteArray& line : bytes.split('\n')) {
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

// This run's record, made at its first file and removed when it holds none.
class RunRecord
{
public:
    void note(const QByteArray& path)
    {
        QMutexLocker lock(&mutex);
        if (fd < 0 && !open()) {
            ++unnoted;
            qDebug().noquote() << QString("Cannot make a record in %1 to note %2")
                                      .arg(recordsFolder(), QFile::decodeName(path));
            return;
        }
        if (!writeAll(fd, entryLine('+', path))) {
            ++unnoted;
            qDebug().noquote() << QString("Cannot note %1 in %2")
                                      .arg(QFile::decodeName(path), QFile::decodeName(name));
        }
        ++held[path];
    }

    void noteLine(const QByteArray& line)
    {
        QMutexLocker lock(&mutex);
        if (fd >= 0)
            writeAll(fd, line);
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
            writeAll(fd, entryLine('-', path));
            return;
        }
        // Nothing left to note: a run that ends now leaves no record.
        ::unlink(name.constData());
        ::close(fd);
        fd = -1;
        name.clear();
    }

    QByteArray fileName() const
    {
        QMutexLocker lock(&mutex);
        return name;
    }

    // Files that a kill would leave where no later run looks.
    std::atomic<int> unnoted{0};

private:
    bool open()
    {
        const QString folder = recordsFolder();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return false;
        const QString base = QString("%1-%2").arg(::getpid()).arg(randomHex());
        // Locked under a name no sweep reads, then renamed: a record is never seen unlocked
        // while its run lives.
        const QByteArray fresh = QFile::encodeName(folder + "/." + base + ".new");
        const QByteArray named = QFile::encodeName(folder + "/" + base + recordSuffix);
        const int nFd =
            ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (nFd < 0)
            return false;
        if (::flock(nFd, LOCK_EX | LOCK_NB) != 0
            || ::rename(fresh.constData(), named.constData()) != 0) {
            ::unlink(fresh.constData());
            ::close(nFd);
            return false;
        }
        fd = nFd;
        name = named;
        return true;
    }

    mutable QMutex mutex;
    int fd = -1;
    QByteArray name;
    QHash<QByteArray, int> held;
};

RunRecord& runRecord()
{
    static RunRecord record;
    return record;
}

// A name create() gives: a dot, a word, "-", 8 hex digits and the suffix. Read by hand, with
// nothing shared: the sweep at start runs on a pool thread beside the GUI thread's.
bool isOurName(const QByteArray& path)
{
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    qsizetype at = 1;
    if (!name.startsWith('.'))
        return false;
    while (at < name.size() && name.at(at) >= 'a' && name.at(at) <= 'z')
        ++at;
    if (at == 1 || at >= name.size() || name.at(at) != '-')
        return false;
    for (int digit = 0; digit < 8; ++digit) {
        ++at;
        const char c = at < name.size() ? name.at(at) : '\0';
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    ++at;
    return at == name.size() || name.at(at) == '.';
}

enum class Leftover { Removed, Gone, Kept };

// A noted file of a dead run: removed when it is still a plain file of our naming that
// nobody holds locked. Gone: nothing of ours is left there. Kept: still in use, ask again
// at a later sweep.
Leftover removeLeftover(const QByteArray& path)
{
    if (!isOurName(path))
        return Leftover::Gone;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? Leftover::Gone : Leftover::Kept;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Leftover::Gone;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Leftover::Kept;
    }
    // Removed under our lock, and only when the name still holds the file we locked.
    struct stat named;
    const bool bRemoved = ::lstat(path.constData(), &named) == 0 && sameFile(st, named)
                          && ::unlink(path.constData()) == 0;
    ::close(fd);
    return bRemoved ? Leftover::Removed : Leftover::Gone;
}

// Puts the entries in place of the record in one step: a run killed meanwhile loses none.
// The new record is locked before it takes the name, as the old one is.
void rewriteRecord(const QByteArray& recordName, const QList<QByteArray>& lstPaths,
                   const QList<MadeFolder>& lstFolders)
{
    const QByteArray fresh = recordName.left(recordName.lastIndexOf('/') + 1) + ".sweep-"
                             + randomHex().toLatin1() + ".new";
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    QByteArray bytes;
    for (const QByteArray& path : lstPaths)
        bytes += entryLine('+', path);
    for (const MadeFolder& folder : lstFolders)
        bytes += folderLine(folder);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeAll(fd, bytes)
        || ::rename(fresh.constData(), recordName.constData()) != 0)
        ::unlink(fresh.constData());
    ::close(fd);
}

// Sweeps one record when its run is gone: the files it notes in the folder, or in every
// folder that can be reached now (folder null). The number of files removed.
int sweepRecord(const QByteArray& recordName, const struct stat* folder)
{
    const int fd = ::open(recordName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    struct stat named;
    // Locked: its run is alive, or another run sweeps it now. A name that holds another
    // file now was swept meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0
        || ::lstat(recordName.constData(), &named) != 0 || !sameFile(st, named)) {
        ::close(fd);
        return 0;
    }
    int nRemoved = 0;
    const QByteArray bytes = readAll(fd);
    const QList<QByteArray> lstHeld = heldPaths(bytes);
    const QList<MadeFolder> lstFolders = madeFolders(bytes);
    QList<QByteArray> lstKept;
    for (const QByteArray& path : lstHeld) {
        struct stat parent;
        const QByteArray dir = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
        // Another folder may be a drive not there now: its files wait for a later sweep.
        if (::stat(dir.constData(), &parent) != 0 || !S_ISDIR(parent.st_mode)
            || (folder && !sameFile(parent, *folder))) {
            lstKept.append(path);
            continue;
        }
        switch (removeLeftover(path)) {
        case Leftover::Removed:
            ++nRemoved;
            break;
        case Leftover::Kept:
            lstKept.append(path);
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
        rewriteRecord(recordName, lstKept, lstFolders);
    }
    ::close(fd);
    return nRemoved;
}

} // namespace

OwnFile::OwnFile(QString strPath, int nFd)
    : filePath(std::move(strPath))
    , fd(nFd)
{
    runRecord().note(QFile::encodeName(filePath));
}

OwnFile::~OwnFile()
{
    runRecord().drop(QFile::encodeName(filePath));
    ::close(fd);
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

bool OwnFile::copyFrom(const QString& strSource)
{
    const int from = ::open(QFile::encodeName(strSource).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return false;
    struct stat st;
    bool bDone = ::fstat(from, &st) == 0 && ::fchmod(fd, st.st_mode & 07777) == 0;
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
    const QString dir = QFileInfo(folder).absoluteFilePath();
    int nLast = EEXIST;
    for (int attempt = 0; attempt < 16 && nLast == EEXIST; ++attempt) {
        const QString candidate = dir + "/" + prefix + randomHex() + suffix;
        // Made here: a name someone else holds is never reused.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // A file made this instant is locked by nobody else.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return std::unique_ptr<OwnFile>(new OwnFile(candidate, fd));
        }
        nLast = errno;
    }
    if (nError)
        *nError = nLast;
    return nullptr;
}

namespace {

// The records of other runs, alive or not.
QList<QByteArray> otherRecords()
{
    const QByteArray records = QFile::encodeName(recordsFolder());
    DIR* dir = records.isEmpty() ? nullptr : ::opendir(records.constData());
    if (!dir)
        return {};
    const QByteArray own = runRecord().fileName();
    QList<QByteArray> lstRecords;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || !name.endsWith(recordSuffix))
            continue;
        const QByteArray path = records + "/" + name;
        if (path != own)
            lstRecords.append(path);
    }
    ::closedir(dir);
    return lstRecords;
}

} // namespace

int sweepFolder(const QString& folder)
{
    struct stat st;
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return 0;
    int nRemoved = 0;
    for (const QByteArray& path : otherRecords())
        nRemoved += sweepRecord(path, &st);
    return nRemoved;
}

int sweepDeadRuns()
{
    int nRemoved = 0;
    for (const QByteArray& path : otherRecords())
        nRemoved += sweepRecord(path, nullptr);
    return nRemoved;
}

int unnotedCount()
{
    return runRecord().unnoted.load();
}

QString recordsFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + "/runs";
}

} // namespace ownfiles
