#ifndef FILECOPY_H
#define FILECOPY_H

#include <atomic>

namespace files {

// How a copy by descriptor ended; on a failure errno says why.
enum class CopyEnd { Done, ReadFailed, WriteFailed, Cancelled };

// Writes what fdFrom holds from its position on into fdTo at its own. With bClone, first by
// a reflink, which shares the source's blocks and copies none; where the file system has no
// such thing fdTo is emptied and the bytes are copied block by block. A set *pbCancel ends
// the copy between two blocks. The permissions are the caller's to set.
CopyEnd copyBytes(int fdFrom, int fdTo, bool bClone = false,
                  const std::atomic_bool* pbCancel = nullptr);

// A reflink alone: false where the file system has none (then nothing was written).
bool cloneBytes(int fdFrom, int fdTo);

} // namespace files

#endif // FILECOPY_H
