#ifndef FILELOCK_H
#define FILELOCK_H

// The lock that tells a file or folder of ours in use from one a run that died left: the
// records of runs, the work files beside the user's, the folders of updates and downloads.

namespace files {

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

// The whole-folder flock() alone that earlier versions took on a work folder of theirs
// before it held a lock file: Held while such a version's run lives.
LockResult lockFolderAlone(int fdFolder);

} // namespace files

#endif // FILELOCK_H
