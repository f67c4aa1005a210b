#include "outputfiles.h"

#include "identity.h"
#include "ownfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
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

bool BatchFiles::holds(const QString& path) const
{
    // A name not made yet can only be one of ours under the same last part.
    const QString name = QFileInfo(path).fileName();
    for (const QString& other : paths)
        if (QFileInfo(other).fileName().compare(name, Qt::CaseInsensitive) == 0
            && samePath(path, other))
            return true;
    struct stat st;
    if (!statOf(path, st))
        return false;
    if (!idsRead) {
        for (const QString& other : paths) {
            struct stat so;
            if (statOf(other, so))
                ids.insert({quint64(so.st_dev), quint64(so.st_ino)});
        }
        idsRead = true;
    }
    return ids.contains({quint64(st.st_dev), quint64(st.st_ino)});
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
