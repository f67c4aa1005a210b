#ifndef OWNFILES_TESTING_H
#define OWNFILES_TESTING_H

// For tests only: the sweeps on folders and locks the test machine lacks.

#include "filelock_testing.h"

struct stat;

namespace ownfiles {

// The call that the sweeps use to look at the folder of a noted file (stat() normally, null
// restores it).
void setFolderStatSeam(int (*pStat)(const char* pPath, struct stat* pStat));

// Called with the path of each file of ours the instant create() has made it, before it is
// locked (null: nothing is called).
void setMadeSeam(void (*pMade)(const char* pPath));

} // namespace ownfiles

#endif // OWNFILES_TESTING_H
