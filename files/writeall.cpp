/*
 * Both entry points share one loop that repeats a system write until the whole size is out, at the
 * descriptor's position or at a given offset.
 */
#include "writeall.h"

#include <cerrno>

#include <sys/types.h>
#include <unistd.h>

namespace files {

namespace {

bool writeLoop(int fd, const char* pData, qint64 nSize, bool bAt, qint64 nOffset)
{
    qint64 done = 0;
    while (done < nSize) {
        const size_t nLeft = size_t(nSize - done);
        const ssize_t n = !bAt ? ::write(fd, pData + done, nLeft)
                               : ::pwrite(fd, pData + done, nLeft, off_t(nOffset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so one is given here before the failure return.
        if (n == 0)
            errno = EIO;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool writeAll(int fd, const char* pData, qint64 nSize)
{
    return writeLoop(fd, pData, nSize, false, 0);
}

bool writeAllAt(int fd, const char* pData, qint64 nSize, qint64 nOffset)
{
    return writeLoop(fd, pData, nSize, true, nOffset);
}

} // namespace files
