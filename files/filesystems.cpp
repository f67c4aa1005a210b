#include "filesystems.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace files {

namespace {

// The type of the file system that holds the file; 0 when it cannot be told.
long typeOf(int fd)
{
    struct statfs st;
    return ::fstatfs(fd, &st) == 0 ? long(st.f_type) : 0;
}

} // namespace

bool overwritesInPlace(int fd)
{
    switch (typeOf(fd)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

bool commitFlushesOverwrites(int fd)
{
    const long nType = typeOf(fd);
    return nType == EXT4_SUPER_MAGIC || nType == XFS_SUPER_MAGIC;
}

} // namespace files
