#include "filerewrite.h"

#include "fdholder.h"
#include "filesystems.h"
#include "ownfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy of a file kept beside it, put in its place once done, removed otherwise; locked and
// noted as ours while it lives, so that a run killed meanwhile leaves nothing for good.
class SideCopy
{
public:
    explicit SideCopy(const QString& strTarget)
        : target(strTarget)
    {
    }
    ~SideCopy()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    SideCopy(const SideCopy&) = delete;
    SideCopy& operator=(const SideCopy&) = delete;

    // bCloneOnly: only a copy that shares the file's blocks, where the file system has one.
    // 0, or the errno of what failed.
    int make(bool bCloneOnly = false)
    {
        const QFileInfo info(target);
        const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
        // Short whatever the file's name: one built on it would pass the length a name may have.
        int nError = 0;
        held = ownfiles::create(info.absolutePath(), ".tags-", suffix, &nError);
        if (!held)
            return nError != 0 ? nError : EIO;
        path = held->path();
        const bool bMade = bCloneOnly ? held->cloneFrom(target) : held->copyFrom(target);
        return bMade ? 0 : (errno != 0 ? errno : EIO);
    }

    const QString& fileName() const { return path; }

    // With bFlush, the copy's bytes are on the disk before it takes the name: the file it
    // replaces is one a user may have read already.
    bool replaceTarget(bool bFlush = false)
    {
        if (bFlush && ::fsync(held->descriptor()) != 0)
            return false;
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData())
            != 0)
            return false;
        path.clear();
        return true;
    }

private:
    QString target;
    QString path;
    // Let go after the destructor removed the copy, or once it is in place.
    std::unique_ptr<ownfiles::OwnFile> held;
};

// Errors of a reflink that say the file system has none, rather than that this one failed.
bool noReflinks(int nError)
{
    return nError == EOPNOTSUPP || nError == ENOTTY || nError == EXDEV || nError == EINVAL
           || nError == ENOSYS;
}

} // namespace

namespace filerewrite {

bool throughCopy(const QString& path, const Save& save)
{
    SideCopy work(path);
    if (work.make() != 0)
        return false;
    return save(work.fileName(), nullptr) && work.replaceTarget(true);
}

bool ownFile(const QString& path, qint64 nRoom, const Save& save, bool* bDamaged)
{
    *bDamaged = false;
    const QFileInfo info(path);
    // A file system that could not share blocks once is not asked again: each asking makes
    // and notes a file of ours.
    static QMutex mutex;
    static QSet<quint64> noClones;
    struct stat folder;
    const bool bFolder = ::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) == 0;
    bool bAsk = false;
    {
        QMutexLocker lock(&mutex);
        bAsk = bFolder && !noClones.contains(quint64(folder.st_dev));
    }
    if (bAsk) {
        SideCopy work(info.canonicalFilePath());
        const int nError = work.make(true);
        // Each block the save rewrites in the copy takes room of its own (XFS and btrfs copy it on
        // write), which no reservation ahead can hold on btrfs: a disk that fills fails the
        // stream, and the copy goes.
        if (nError == 0)
            return save(work.fileName(), nullptr) && work.replaceTarget();
        // A reflink that failed where there are reflinks (a full disk): the file stays as it
        // was.
        if (!noReflinks(nError))
            return false;
        QMutexLocker lock(&mutex);
        noClones.insert(quint64(folder.st_dev));
    }
    // No copy that shares the blocks: in place where an overwrite stays in its blocks, after
    // the room the save may take is reserved, so that a disk that fills meanwhile cannot cut
    // the file where the save moves its data.
    const QByteArray name = QFile::encodeName(path);
    const files::FdHolder fd(::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat before;
    if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0)
        return false;
    if (files::overwritesInPlace(fd.get())) {
        if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, before.st_size, off_t(nRoom)) == 0) {
            bool bChanged = false;
            const bool bSaved = save(path, &bChanged);
            // The room not taken goes back to the disk.
            struct stat after;
            if (::fstat(fd.get(), &after) == 0)
                ::ftruncate(fd.get(), after.st_size);
            *bDamaged = !bSaved && bChanged;
            return bSaved;
        }
        // No room: the file stays as it was.
        if (errno != EOPNOTSUPP)
            return false;
    }
    // Where an overwrite may need room of its own (a file system that writes each block
    // anew, a server's), or none can be reserved: into a whole copy, as into a file not ours.
    SideCopy work(info.canonicalFilePath());
    return work.make() == 0 && save(work.fileName(), nullptr) && work.replaceTarget();
}

} // namespace filerewrite
