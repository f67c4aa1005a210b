/*
 * Tells whether a file or folder is in use by trying two independent kinds of lock on it, never
 * waiting for either. lockFile takes the open-file-description lock first, then flock() on the
 * file and on the folder. A conflict at any of them gives back what was taken and reports Held,
 * while one lock of either kind is enough for Taken. Two process-wide switches let tests refuse
 * locks in the two helpers that take them.
 */
#include "filelock.h"

#include "filelock_testing.h"

#include <atomic>
#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace files {

namespace {

std::atomic_bool bSeamFlockAsOnNfs{false};
std::atomic_bool bSeamNoLocks{false};

bool isReadOnly(int fd)
{
    const int nFlags = ::fcntl(fd, F_GETFL);
    return nFlags >= 0 && (nFlags & O_ACCMODE) == O_RDONLY;
}

int setOfdLock(int fd, short nType)
{
    if (bSeamNoLocks.load()) {
        errno = ENOLCK;
        return -1;
    }
    // The zeroed struct also leaves l_pid at 0, which the kernel demands for this kind of lock. A
    // start and length of 0 cover the whole file, however far it grows.
    struct flock lock = {};
    lock.l_type = nType;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock);
}

int takeFlock(int fd)
{
    if (bSeamNoLocks.load()) {
        errno = ENOLCK;
        return -1;
    }
    if (bSeamFlockAsOnNfs.load() && isReadOnly(fd)) {
        errno = EBADF;
        return -1;
    }
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

bool isHeldError(int nError)
{
    return nError == EAGAIN || nError == EWOULDBLOCK || nError == EACCES;
}

} // namespace

LockResult lockFile(int fd, int fdFolder)
{
    if (fd < 0) {
        errno = EBADF;
        return LockResult::Failed;
    }
    const bool bOfd = setOfdLock(fd, isReadOnly(fd) ? F_RDLCK : F_WRLCK) == 0;
    if (!bOfd && isHeldError(errno))
        return LockResult::Held;
    // Kept because the flock() calls below overwrite errno.
    const int nOfdError = bOfd ? 0 : errno;
    bool bFlock = false;
    for (const int each : {fd, fdFolder}) {
        if (each < 0)
            continue;
        if (takeFlock(each) == 0) {
            bFlock = true;
            continue;
        }
        // Refused for another reason than a holder, such as EBADF: this lock is passed over, and
        // the others decide.
        if (errno != EWOULDBLOCK)
            continue;
        // An earlier version's live run holds it.
        if (bOfd)
            setOfdLock(fd, F_UNLCK);
        for (const int taken : {fd, fdFolder})
            if (taken >= 0 && taken != each)
                ::flock(taken, LOCK_UN);
        return LockResult::Held;
    }
    if (bOfd || bFlock)
        return LockResult::Taken;
    errno = nOfdError;
    return LockResult::Failed;
}

LockResult lockFolderAlone(int fdFolder)
{
    if (takeFlock(fdFolder) == 0)
        return LockResult::Taken;
    return errno == EWOULDBLOCK ? LockResult::Held : LockResult::Failed;
}

void setLockSeam(bool bFlockAsOnNfs, bool bNoLocks)
{
    bSeamFlockAsOnNfs = bFlockAsOnNfs;
    bSeamNoLocks = bNoLocks;
}

} // namespace files
