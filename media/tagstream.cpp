#include "tagstream.h"

#include "writeall.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a move of the file's bytes takes at a time.
constexpr qint64 moveBlock = 1 << 20;

} // namespace

TagStream::TagStream(const QString& strPath, bool bWrite)
    : path(QFile::encodeName(strPath))
    , bWritable(bWrite)
{
    // A source is read through a link as any reader reads it; a file is written only by its
    // own name.
    const int nFlags = bWrite ? O_RDWR | O_CLOEXEC | O_NOFOLLOW : O_RDONLY | O_CLOEXEC;
    fd = ::open(path.constData(), nFlags);
    if (fd < 0) {
        fail(errno);
        return;
    }
    struct stat st;
    const bool bStat = ::fstat(fd, &st) == 0;
    if (!bStat || !S_ISREG(st.st_mode)) {
        fail(bStat ? EINVAL : errno);
        ::close(fd);
        fd = -1;
        return;
    }
    nLength = qint64(st.st_size);
}

TagStream::~TagStream()
{
    if (fd >= 0)
        ::close(fd);
}

TagLib::FileName TagStream::name() const
{
    return path.constData();
}

void TagStream::fail(int nErrno)
{
    if (nError == 0)
        nError = nErrno != 0 ? nErrno : EIO;
}

bool TagStream::readAt(qint64 nAt, char* pData, qint64 nSize)
{
    qint64 nDone = 0;
    while (nDone < nSize) {
        const ssize_t n = ::pread(fd, pData + nDone, size_t(nSize - nDone), off_t(nAt + nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errno);
            return false;
        }
        if (n == 0)
            break;
        nDone += n;
    }
    if (nDone < nSize) {
        // Shorter than its own length said: another program cut it meanwhile.
        fail(EIO);
        return false;
    }
    return true;
}

bool TagStream::mayWrite()
{
    if (nError == 0 && fd >= 0 && bWritable)
        return true;
    fail(EBADF);
    return false;
}

bool TagStream::extendTo(qint64 nEnd)
{
    if (!mayWrite())
        return false;
    if (nEnd <= nLength)
        return true;
    if (::fallocate(fd, 0, off_t(nLength), off_t(nEnd - nLength)) == 0) {
        nLength = nEnd;
        bChanged = true;
        return true;
    }
    // Where no room can be taken ahead, the write itself finds out.
    if (errno == EOPNOTSUPP || errno == ENOSYS)
        return true;
    fail(errno);
    // A reservation that failed midway may have made the file longer in part.
    if (::ftruncate(fd, off_t(nLength)) != 0)
        bChanged = true;
    return false;
}

bool TagStream::writeAt(qint64 nAt, const char* pData, qint64 nSize)
{
    if (!mayWrite())
        return false;
    if (nSize <= 0)
        return true;
    if (!extendTo(nAt + nSize))
        return false;
    bChanged = true;
    if (!files::writeAllAt(fd, pData, nSize, nAt)) {
        fail(errno);
        return false;
    }
    nLength = std::max(nLength, nAt + nSize);
    return true;
}

bool TagStream::moveTail(qint64 nFrom, qint64 nEnd, qint64 nTo)
{
    if (nFrom >= nEnd || nFrom == nTo)
        return true;
    std::vector<char> buffer(size_t(std::min(moveBlock, nEnd - nFrom)));
    const qint64 nShift = nTo - nFrom;
    if (nShift > 0) {
        // Later, from the end: each block is read before the one after it lands on it.
        for (qint64 nBlockEnd = nEnd; nBlockEnd > nFrom;) {
            const qint64 n = std::min<qint64>(qint64(buffer.size()), nBlockEnd - nFrom);
            if (!readAt(nBlockEnd - n, buffer.data(), n)
                || !writeAt(nBlockEnd - n + nShift, buffer.data(), n))
                return false;
            nBlockEnd -= n;
        }
        return true;
    }
    for (qint64 nAt = nFrom; nAt < nEnd;) {
        const qint64 n = std::min<qint64>(qint64(buffer.size()), nEnd - nAt);
        if (!readAt(nAt, buffer.data(), n) || !writeAt(nAt + nShift, buffer.data(), n))
            return false;
        nAt += n;
    }
    return true;
}

TagLib::ByteVector TagStream::readBlock(unsigned long length)
{
    if (fd < 0 || nError != 0 || length == 0 || nPosition >= nLength)
        return TagLib::ByteVector();
    // Never more than the file holds, whatever size a damaged header asks for, nor more than
    // a ByteVector can.
    const qint64 nSize = std::min(
        {qint64(length), nLength - nPosition, qint64(std::numeric_limits<unsigned int>::max())});
    TagLib::ByteVector data(static_cast<unsigned int>(nSize), '\0');
    if (!readAt(nPosition, data.data(), nSize))
        return TagLib::ByteVector();
    nPosition += nSize;
    return data;
}

void TagStream::writeBlock(const TagLib::ByteVector& data)
{
    if (writeAt(nPosition, data.data(), qint64(data.size())))
        nPosition += qint64(data.size());
}

void TagStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    if (!mayWrite())
        return;
    const qint64 nSize = qint64(data.size());
    const qint64 nStart = qint64(start);
    const qint64 nReplace = qint64(replace);
    if (nSize <= nReplace) {
        seek(long(nStart));
        writeBlock(data);
        if (nSize < nReplace)
            removeBlock(start + data.size(), replace - data.size());
        return;
    }
    const qint64 nTail = nStart + nReplace;
    const qint64 nEnd = nLength;
    // The room for the longer file first, then the bytes after the block moved up into it.
    const qint64 nNewEnd = nTail < nEnd ? nEnd + nSize - nReplace : nStart + nSize;
    if (!extendTo(nNewEnd) || !moveTail(nTail, nEnd, nStart + nSize))
        return;
    if (writeAt(nStart, data.data(), nSize))
        nPosition = nStart + nSize;
}

void TagStream::removeBlock(unsigned long start, unsigned long length)
{
    const qint64 nStart = qint64(start);
    if (!mayWrite() || length == 0 || nStart >= nLength)
        return;
    const qint64 nRemoved = std::min<qint64>(qint64(length), nLength - nStart);
    if (moveTail(nStart + nRemoved, nLength, nStart))
        truncate(long(nLength - nRemoved));
}

bool TagStream::readOnly() const
{
    return !bWritable;
}

bool TagStream::isOpen() const
{
    return fd >= 0;
}

void TagStream::seek(long offset, Position p)
{
    qint64 nTo = qint64(offset);
    if (p == Current)
        nTo += nPosition;
    else if (p == End)
        nTo += nLength;
    // As a stdio stream does, a place before the start is refused and the position stays.
    if (nTo >= 0)
        nPosition = nTo;
}

long TagStream::tell() const
{
    return long(nPosition);
}

long TagStream::length()
{
    return long(nLength);
}

void TagStream::truncate(long length)
{
    if (!mayWrite() || qint64(length) == nLength)
        return;
    bChanged = true;
    if (::ftruncate(fd, off_t(length)) != 0) {
        fail(errno);
        return;
    }
    nLength = qint64(length);
}

bool TagStream::close()
{
    if (fd >= 0 && ::close(fd) != 0)
        fail(errno);
    fd = -1;
    return nError == 0;
}
