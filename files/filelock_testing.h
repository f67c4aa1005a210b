#ifndef FILELOCK_TESTING_H
#define FILELOCK_TESTING_H

// For tests only: how the liveness lock behaves on file systems the test machine lacks.

namespace files {

// flock() as NFS gives it (refused on a descriptor not open for writing) and, with
// bNoLocks, no lock of either kind at all.
void setLockSeam(bool bFlockAsOnNfs, bool bNoLocks);

} // namespace files

namespace ownfiles {
using files::setLockSeam;
}

#endif // FILELOCK_TESTING_H
