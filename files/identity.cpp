/*
 * Compares files by what the kernel reports of them, not by their names: device and inode for
 * identity, mount ids for the mount.
 */
#include "identity.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace files {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameObject(int fd, int fdParent, const QByteArray& baName)
{
    struct stat stOpen;
    struct stat stNamed;
    return ::fstat(fd, &stOpen) == 0
           && ::fstatat(fdParent, baName.constData(), &stNamed, AT_SYMLINK_NOFOLLOW) == 0
           && sameFile(stOpen, stNamed);
}

bool sameTarget(const QByteArray& a, const QByteArray& b)
{
    struct stat sa;
    struct stat sb;
    // stat() follows links, so a link and its target count as one; an empty or missing path
    // matches nothing.
    return !a.isEmpty() && !b.isEmpty() && ::stat(a.constData(), &sa) == 0
           && ::stat(b.constData(), &sb) == 0 && sameFile(sa, sb);
}

bool onMountOf(int fd, int fdTop)
{
    struct statx stAt;
    struct statx stTop;
    const unsigned int nWanted = STATX_INO | STATX_MNT_ID;
    if (::statx(fd, "", AT_EMPTY_PATH, nWanted, &stAt) != 0
        || ::statx(fdTop, "", AT_EMPTY_PATH, nWanted, &stTop) != 0) {
        // A kernel or sandbox without statx: the devices alone.
        struct stat st;
        struct stat stOfTop;
        // errno is still that of the statx() call that failed; on any other error the answer is
        // no.
        return (errno == ENOSYS || errno == EPERM) && ::fstat(fd, &st) == 0
               && ::fstat(fdTop, &stOfTop) == 0 && st.st_dev == stOfTop.st_dev;
    }
    // stx_mask tells which fields the kernel filled in; the ids count only when both results have
    // one.
    if ((stAt.stx_mask & STATX_MNT_ID) && (stTop.stx_mask & STATX_MNT_ID))
        return stAt.stx_mnt_id == stTop.stx_mnt_id;
    if (stAt.stx_dev_major != stTop.stx_dev_major || stAt.stx_dev_minor != stTop.stx_dev_minor)
        return false;
    // Without mount ids a folder bound from the same file system shows only as a mount's root.
    const bool bRoot = (stAt.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
                       && (stAt.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    // A mount's root passes only with fdTop's own inode, as when both are the same folder; any
    // other root was mounted inside the tree.
    return !bRoot || stAt.stx_ino == stTop.stx_ino;
}

} // namespace files
