#include "filesystems.h"

#include <QFileInfo>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace files {

namespace {

// The type of the file system that holds the file; 0 when it cannot be told.
long typeOf(int fd)
{
    struct statfs st;
    return ::fstatfs(fd, &st) == 0 ? long(st.f_type) : 0;
}

// Whether the ext2, ext3 or ext4 file system that holds the file keeps a journal in it: its
// journal shows under /proc/fs/jbd2 by the name of the device and the journal's inode, 8.
// ext2, and ext4 made without one, share the type and have no commits.
bool extJournaled(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    const QByteArray device =
        QFileInfo(QString("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev)))
            .canonicalFilePath()
            .section('/', -1)
            .toLocal8Bit();
    return !device.isEmpty() && ::access(("/proc/fs/jbd2/" + device + "-8").constData(), F_OK) == 0;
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
    return (nType == EXT4_SUPER_MAGIC && extJournaled(fd)) || nType == XFS_SUPER_MAGIC;
}

} // namespace files
