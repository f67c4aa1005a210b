#include "outputfiles.h"

#include "detachedwork.h"
#include "identity.h"
#include "ownfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace outputfiles {

namespace {

bool statOf(const QString& path, struct stat& st)
{
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The path with its links and "." and ".." resolved as far as it exists, the rest kept.
QString pathKey(const QString& path)
{
    QString head = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString tail;
    while (!QFileInfo::exists(head)) {
        const int slash = int(head.lastIndexOf('/'));
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        tail.prepend(head.mid(slash));
        head.truncate(slash);
    }
    const QString canonical = QFileInfo(head).canonicalFilePath();
    return (canonical.isEmpty() ? head : canonical) + tail;
}

using Clock = std::chrono::steady_clock;

// How long a look at the batch's other files waits for their folders to answer.
constexpr std::chrono::milliseconds answerTime(2000);

// The looks at the batch's files under way, by path, with when each began: a path whose look
// has waited longer than a moment is not looked at again meanwhile, so a share that stopped
// answering holds one thread, not one for each row that asks. Never destroyed: a look may
// still wait as the program ends.
struct LooksUnderWay
{
    std::mutex mutex;
    QMultiHash<QString, Clock::time_point> begun;

    // False when a look at the path has waited too long already; else the look is counted.
    bool begin(const QString& path)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const Clock::time_point now = Clock::now();
        for (auto it = begun.constFind(path); it != begun.cend() && it.key() == path; ++it)
            if (now - it.value() >= answerTime)
                return false;
        begun.insert(path, now);
        return true;
    }
    void end(const QString& path)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Its own entry or another's of the same path: only their number counts.
        const auto it = begun.find(path);
        if (it != begun.end())
            begun.erase(it);
    }
};

LooksUnderWay& looksUnderWay()
{
    static LooksUnderWay* looks = new LooksUnderWay;
    return *looks;
}

// One look of a batch, shared by the thread that looks and the one that asks.
struct BatchLook
{
    std::mutex mutex;
    std::condition_variable changed;
    QList<QPair<int, BatchFiles::Seen>> found;
    Clock::time_point heard = Clock::now(); // the last answer
    bool bEnded = false;
};

BatchFiles::Seen seeNow(const QString& path)
{
    BatchFiles::Seen seen;
    seen.answered = true;
    seen.key = pathKey(path);
    struct stat st;
    seen.exists = statOf(path, st);
    if (seen.exists) {
        seen.device = quint64(st.st_dev);
        seen.inode = quint64(st.st_ino);
    }
    return seen;
}

// The looks at a batch's files, each left to end on its own once its folder answers. Never
// destroyed: a row's finish may look as the program ends.
detachedwork::Group& batchLooks()
{
    static auto* looks = new detachedwork::Group;
    return *looks;
}

} // namespace

bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (pathKey(a) == pathKey(b))
        return true;
    return files::sameTarget(QFile::encodeName(a), QFile::encodeName(b));
}

bool entryExists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

BatchFiles::BatchFiles(QStringList lstPaths)
    : paths(std::move(lstPaths))
{
}

void BatchFiles::see(const QList<int>& lstIndexes) const
{
    if (seen.size() != paths.size()) {
        seen = QList<Seen>(paths.size());
        asked = QList<bool>(paths.size(), false);
    }
    QList<QPair<int, QString>> lstLooks;
    for (int indx : lstIndexes)
        if (!asked.at(indx)) {
            asked[indx] = true;
            lstLooks.append({indx, paths.at(indx)});
        }
    if (lstLooks.isEmpty())
        return;
    auto look = std::make_shared<BatchLook>();
    auto work = [look, lstLooks] {
        for (const auto& [indx, path] : lstLooks) {
            if (!looksUnderWay().begin(path))
                continue;
            const Seen found = seeNow(path);
            looksUnderWay().end(path);
            const std::lock_guard<std::mutex> lock(look->mutex);
            look->found.append({indx, found});
            look->heard = Clock::now();
            look->changed.notify_all();
        }
        const std::lock_guard<std::mutex> lock(look->mutex);
        look->bEnded = true;
        look->changed.notify_all();
    };
    // No thread to be had: looked at here, as it was before there were any.
    batchLooks().runOrHere(work);
    std::unique_lock<std::mutex> lock(look->mutex);
    while (!look->bEnded && Clock::now() - look->heard < answerTime)
        look->changed.wait_until(lock, look->heard + answerTime);
    for (const auto& [indx, found] : std::as_const(look->found))
        seen[indx] = found;
}

bool BatchFiles::allAnswered() const
{
    for (int indx = 0; indx < seen.size(); ++indx)
        if (asked.at(indx) && !seen.at(indx).answered)
            return false;
    return true;
}

bool BatchFiles::holds(const QString& path) const
{
    // A name not made yet can only be one of ours under the same last part.
    const QString name = QFileInfo(path).fileName();
    QList<int> lstSameName;
    for (int indx = 0; indx < paths.size(); ++indx)
        if (QFileInfo(paths.at(indx)).fileName().compare(name, Qt::CaseInsensitive) == 0)
            lstSameName.append(indx);
    struct stat st;
    const bool bExists = statOf(path, st);
    const QString key = lstSameName.isEmpty() ? QString() : pathKey(path);
    see(lstSameName);
    for (int indx : std::as_const(lstSameName)) {
        const Seen& other = seen.at(indx);
        if (!other.answered || other.key == key
            || (bExists && other.exists && other.device == quint64(st.st_dev)
                && other.inode == quint64(st.st_ino)))
            return true;
    }
    if (!bExists)
        return false;
    QList<int> lstAll;
    for (int indx = 0; indx < paths.size(); ++indx)
        lstAll.append(indx);
    see(lstAll);
    for (const Seen& other : std::as_const(seen))
        if (!other.answered
            || (other.exists && other.device == quint64(st.st_dev)
                && other.inode == quint64(st.st_ino)))
            return true;
    return false;
}

bool nameTaken(const QString& path, bool bOverwrite, const BatchFiles& batch)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!bOverwrite || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            return true;
    }
    return batch.holds(path);
}

QString makeWorkFile(const QString& output, QString* strError,
                     std::shared_ptr<ownfiles::OwnFile>* held, const QSet<QString>* made)
{
    const QFileInfo info(output);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf('.');
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    // What dead runs left in the folder goes beside the conversion, off this thread.
    ownfiles::sweepFolderLater(info.absolutePath());
    int nError = 0;
    std::shared_ptr<ownfiles::OwnFile> work =
        ownfiles::create(info.absolutePath(), ".sonquill-", ext, &nError);
    if (!work) {
        if (strError)
            *strError = qt_error_string(nError);
        return QString();
    }
    const QString path = work->path();
    if (made) {
        QStringList lstMade;
        for (QString folder = QDir::cleanPath(info.absolutePath()); made->contains(folder);
             folder = QFileInfo(folder).absolutePath())
            lstMade << folder;
        work->noteMadeFolders(lstMade);
    }
    if (held)
        *held = std::move(work);
    return path;
}

Fault outputFault(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0
        || !S_ISREG(st.st_mode))
        return Fault::Missing;
    return st.st_size > 0 ? Fault::None : Fault::Empty;
}

int moveIntoPlace(const QString& work, const QString& output, bool bReplace)
{
    const QByteArray from = QFile::encodeName(work);
    const QByteArray to = QFile::encodeName(output);
    // rename() replaces a link at the name, never the file it points to.
    if (bReplace)
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that flag: a hard link refuses a name in use just the same.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    // Nor hard links: look first, the only way left.
    if (entryExists(output))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool makeFolders(const QString& path, QSet<QString>* made)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList lstMissing;
    for (QString at = folder; !QFileInfo::exists(at); at = QFileInfo(at).absolutePath()) {
        if (lstMissing.contains(at))
            return false;
        lstMissing.prepend(at);
    }
    for (const QString& missing : std::as_const(lstMissing)) {
        if (::mkdir(QFile::encodeName(missing).constData(), 0777) == 0) {
            if (made)
                made->insert(missing);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return QFileInfo::exists(folder);
}

} // namespace outputfiles
