#include "identity.h"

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
    return !a.isEmpty() && !b.isEmpty() && ::stat(a.constData(), &sa) == 0
           && ::stat(b.constData(), &sb) == 0 && sameFile(sa, sb);
}

} // namespace files
