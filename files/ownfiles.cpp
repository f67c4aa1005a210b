#include "ownfiles.h"
#include "ownfiles_testing.h"

#include "fdholder.h"
#include "filecopy.h"
#include "ownnames.h"
#include "recordcodec.h"
#include "runrecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownfiles {

namespace {

// The source open for reading, its permission bits given to fd; -1 when either fails.
int openSource(const QString& strSource, int fd)
{
    files::FdHolder from(::open(QFile::encodeName(strSource).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (from.get() < 0 || ::fstat(from.get(), &st) != 0 || ::fchmod(fd, st.st_mode & 07777) != 0)
        return -1;
    return from.release();
}

std::atomic<void (*)(const char*)> madeSeam{nullptr};

FolderId folderId(const QString& strFolder)
{
    FolderId folder;
    struct stat st;
    if (::stat(QFile::encodeName(strFolder).constData(), &st) == 0) {
        folder.known = true;
        folder.device = quint64(st.st_dev);
        folder.node = quint64(st.st_ino);
    }
    return folder;
}

} // namespace

OwnFile::OwnFile(QString strPath, int nFd)
    : filePath(std::move(strPath))
    , fd(nFd)
{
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
        noteRecordLine(folderLine(folder));
    }
}

OwnFile::~OwnFile()
{
    dropFile(QFile::encodeName(filePath));
    ::close(fd);
}

bool OwnFile::cloneFrom(const QString& strSource)
{
    const files::FdHolder from(openSource(strSource, fd));
    return from.get() >= 0 && files::cloneBytes(from.get(), fd);
}

bool OwnFile::copyFrom(const QString& strSource)
{
    const files::FdHolder from(openSource(strSource, fd));
    return from.get() >= 0 && files::copyBytes(from.get(), fd, true) == files::CopyEnd::Done;
}

std::unique_ptr<OwnFile> create(const QString& folder, const QString& prefix, const QString& suffix,
                                int* nError)
{
    const QString dir = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const FolderId id = folderId(dir);
    int nLast = EEXIST;
    for (int attempt = 0; attempt < 16 && nLast == EEXIST; ++attempt) {
        const QString candidate = dir + "/" + ownName(prefix, suffix);
        const QByteArray name = QFile::encodeName(candidate);
        // Noted before it is made: a crash that leaves the file leaves its note.
        const bool bNoted = noteFile(name, id);
        // Made here: a name someone else holds is never reused.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (void (*pMade)(const char*) = madeSeam.load())
                pMade(name.constData());
            // A file made this instant is locked by nobody else but a sweep that found it
            // in a dead run's record: then it was removed, and a new name is taken.
            if (lockFile(fd) == LockResult::Held) {
                ::close(fd);
                noteNotMade(name, bNoted);
                continue;
            }
            return std::unique_ptr<OwnFile>(new OwnFile(candidate, fd));
        }
        nLast = errno;
        noteNotMade(name, bNoted);
    }
    if (nError)
        *nError = nLast;
    return nullptr;
}

void setMadeSeam(void (*pMade)(const char*))
{
    madeSeam = pMade;
}

int unnotedCount()
{
    return unnotedFiles();
}

QString recordsFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QString() : data + "/runs";
}

} // namespace ownfiles