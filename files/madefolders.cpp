/*
 * Makes a file durable together with the folders made for it, and takes such folders away again
 * once they are empty. The flush and the removal by set both climb from the file's folder and stop
 * at the first one that the caller's set does not hold; the removal by list goes by device and
 * inode instead.
 */
#include "madefolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

bool flushed(const QString& name, int nFlags)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | nFlags);
    if (fd < 0)
        return false;
    const bool bOk = ::fsync(fd) == 0;
    // close() may change errno, and the caller reads there why fsync() failed.
    const int nError = errno;
    ::close(fd);
    errno = nError;
    return bOk;
}

} // namespace

bool flushToDisk(const QString& path, QSet<QString>* made)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0
        || !S_ISREG(st.st_mode))
        return false;
    if (!flushed(path, O_NOFOLLOW))
        return false;
    QStringList lstFlushed;
    QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    for (;;) {
        if (!flushed(folder, O_DIRECTORY))
            return false;
        // With /a/b/f and only /a/b in *made, /a/b and then /a are flushed, and the walk ends at
        // /a.
        if (!made || !made->contains(folder))
            break;
        lstFlushed << folder;
        folder = QFileInfo(folder).absolutePath();
    }
    // The names leave the set only after the whole chain was flushed, so a failure midway leaves
    // the set complete for another call.
    for (const QString& done : std::as_const(lstFlushed))
        made->remove(done);
    return true;
}

void removeMadeFolders(const QString& folder, QSet<QString>* made)
{
    if (!made || folder.isEmpty())
        return;
    // rmdir() takes only an empty folder, in one step: whatever is put there meanwhile stays.
    for (QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
         made->contains(at) && ::rmdir(QFile::encodeName(at).constData()) == 0;
         at = QFileInfo(at).absolutePath())
        made->remove(at);
}

void removeMadeFolders(const QList<NotedFolder>& lstFolders)
{
    for (const NotedFolder& folder : lstFolders) {
        struct stat st;
        if (::lstat(folder.path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
            && quint64(st.st_dev) == folder.device && quint64(st.st_ino) == folder.inode)
            ::rmdir(folder.path.constData());
    }
}

} // namespace files
