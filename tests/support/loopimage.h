#ifndef LOOPIMAGE_H
#define LOOPIMAGE_H

// A file system of the test's own: made by mkfs in a sparse file in the test's scratch folder
// and mounted through a loop device (tmpfs needs neither), inside the private mount namespace
// of a test child (stalledshare::runInChild()), so that it goes with the child. Filled to
// "full" with a file of the right size, for the writes a full disk fails.

#include <QString>

namespace loopimage {

class LoopImage
{
public:
    // The type ("xfs", "btrfs", "ext4", "vfat" or "tmpfs") mounted at the folder, nMegabytes
    // large: XFS takes 300 at least, btrfs about 110.
    LoopImage(const QString& type, const QString& mountPoint, int nMegabytes);
    ~LoopImage();
    LoopImage(const LoopImage&) = delete;
    LoopImage& operator=(const LoopImage&) = delete;

    // Empty when mounted; otherwise why not (a reason to skip: the kernel has no such file
    // system, no mkfs for it, no loop device).
    const QString& error() const { return strError; }
    const QString& path() const { return strPath; }
    // Takes the room the file system gives down to about nLeft bytes with a file of its own
    // (".filler"); false when it could not. Again, it fills what was freed or used meanwhile.
    bool fill(qint64 nLeft);
    // Gives the filler's room back.
    void unfill();
    // The bytes a write may still take, as the file system tells.
    qint64 available() const;

private:
    QString strPath;
    QString strError;
    bool bMounted = false;
};

} // namespace loopimage

#endif // LOOPIMAGE_H
