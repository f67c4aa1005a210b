#ifndef LOCKEDFOLDER_H
#define LOCKEDFOLDER_H

#include <QByteArray>

#include <functional>

namespace files {

// The lock file in a work folder of ours, which holds its lock.
inline constexpr char lockFileName[] = ".lock";

// A work folder of ours: made fresh under baParent, named baPrefix and six random
// characters, readable by its owner alone and locked while *pnLockFd is open (the lock
// file's descriptor, closed by the caller after the folder is removed; without pnLockFd the
// lock lasts as long as the process), so that a later run can tell it from the folder of a
// run that died. Returns the folder's descriptor and sets *pbaName; -1 when no folder can
// be made or locked, and then none is left behind, errno says why and *pbNoLock whether it
// was the lock that the file system does not give.
int makeLockedFolder(const QByteArray& baParent, const QByteArray& baPrefix, QByteArray* pbaName,
                     int* pnLockFd = nullptr, bool* pbNoLock = nullptr);
// The same under the open folder fdParent.
int makeLockedFolderAt(int fdParent, const QByteArray& baPrefix, QByteArray* pbaName,
                       int* pnLockFd = nullptr, bool* pbNoLock = nullptr);

// Whether the open folder fdFolder, found in the open folder fdParent, is a work folder of
// ours by proof and not by its name: a folder of our user's on fdParent's own mount, which
// holds the lock file, a file of our user's.
bool isOwnWorkFolder(int fdParent, int fdFolder);

// The work folders under the open folder fdParent, named baPrefix and six characters, that
// are ours (isOwnWorkFolder) and no one holds: each is handed to onDead with its name and a
// descriptor of the folder; its lock is held until onDead returns. Any other folder of the
// name, of an earlier version without the lock file among them, is left as it is.
void forEachDeadFolder(int fdParent, const QByteArray& baPrefix,
                       const std::function<void(const QByteArray& baName, int fdFolder)>& onDead);

// What sweepDeadFolders does with a dead folder: the parent's descriptor, the folder's name
// in it and a descriptor of the folder, whose lock is held until it returns.
using DeadFolderSweep = std::function<void(int fdParent, const QByteArray& baName, int fdFolder)>;

// Hands the dead work folders under the open folder fdParent to onDead as forEachDeadFolder
// does, each on a worker thread, one at a time: a folder not done within nTimeoutMs (one on a
// share that stopped answering) is left to its worker, which goes on detached, and the next
// gets a new worker, so that one stalled folder never holds up those behind it. Once
// nMaxStalled workers were left so, the sweep ends; what it did not reach goes at a later
// one. Returns when the last folder was handed on and done or left; onDead and the workers
// hold nothing of the caller's.
void sweepDeadFolders(int fdParent, const QByteArray& baPrefix, const DeadFolderSweep& onDead,
                      int nTimeoutMs, int nMaxStalled);

} // namespace files

#endif // LOCKEDFOLDER_H
