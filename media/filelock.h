#ifndef FILELOCK_H
#define FILELOCK_H

// The lock that tells a file or folder of ours in use from one a run that died left: the
// records of runs, the work files beside the user's, the folders of updates and downloads.

namespace ownfiles {

enum class LockResult {
    Taken,  // held through this descriptor until it is closed
    Held,   // another descriptor holds it: its run is alive
    Failed, // the file system gives no lock here (errno says why)
};

// Locks the open file for its descriptor alone, without waiting. An open-file-description
// lock, which holds on NFS as on a local disk: for writing when the descriptor is open for
// writing, for reading otherwise (enough to learn that nobody writes under a lock). Beside it
// the whole-file flock() that earlier versions took and test, on the file and on fdFolder (a
// folder that earlier versions locked in place of a lock file), where the file system gives
// one: each of the two kinds is told live by earlier and later versions alike.
LockResult lockFile(int fd, int fdFolder = -1);

// For tests: flock() as NFS gives it (refused on a descriptor not open for writing) and, with
// bNoLocks, no lock of either kind at all.
void setLockSeam(bool bFlockAsOnNfs, bool bNoLocks);

} // namespace ownfiles

#endif // FILELOCK_H
