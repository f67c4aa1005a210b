/*
 * Copies between two open descriptors, either by a reflink or through a 64 KiB buffer.
 */
#include "filecopy.h"

#include "writeall.h"

#include <cerrno>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace files {

bool cloneBytes(int fdFrom, int fdTo)
{
    return ::ioctl(fdTo, FICLONE, fdFrom) == 0;
}

CopyEnd copyBytes(int fdFrom, int fdTo, bool bClone, const std::atomic_bool* pbCancel)
{
    if (bClone) {
        // Blocks shared with the source where the file system can: nothing is copied.
        if (cloneBytes(fdFrom, fdTo))
            return CopyEnd::Done;
        // The loop below starts on an empty file, so that longer old content leaves no tail behind
        // the copied bytes.
        if (::ftruncate(fdTo, 0) != 0)
            return CopyEnd::WriteFailed;
    }
    char buffer[1 << 16];
    for (;;) {
        // Looked at before each read: a cancel waits for one block at most, and what was written
        // so far stays in fdTo.
        if (pbCancel && pbCancel->load())
            return CopyEnd::Cancelled;
        const ssize_t n = ::read(fdFrom, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return CopyEnd::ReadFailed;
        if (n == 0)
            return CopyEnd::Done;
        if (!writeAll(fdTo, buffer, n))
            return CopyEnd::WriteFailed;
    }
}

} // namespace files
