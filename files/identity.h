#ifndef IDENTITY_H
#define IDENTITY_H

#include <QByteArray>

struct stat;

namespace files {

// Whether two stat() results are of one file: the same device and inode.
bool sameFile(const struct stat& a, const struct stat& b);

// Whether the open fd and the entry baName of the open folder fdParent (AT_FDCWD for a
// path) are one file; the entry itself, not where a link at it leads.
bool sameObject(int fd, int fdParent, const QByteArray& baName);

// Whether the two paths lead to one file that exists, through any link.
bool sameTarget(const QByteArray& a, const QByteArray& b);

// Whether the open file or folder fd lies on the mount that holds the open folder fdTop: the
// same mount where the kernel tells mounts apart (Linux 5.8 on), else the same device with no
// mount's root at fd. What is mounted inside a tree, another file system or a folder bound
// there from elsewhere on the same one, is not.
bool onMountOf(int fd, int fdTop);

} // namespace files

#endif // IDENTITY_H
