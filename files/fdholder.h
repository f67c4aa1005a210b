#ifndef FDHOLDER_H
#define FDHOLDER_H

#include <unistd.h>

namespace files {

// Closes a file descriptor when it goes out of scope.
class FdHolder
{
public:
    explicit FdHolder(int fd)
        : nFd(fd)
    {
    }
    ~FdHolder()
    {
        if (nFd >= 0)
            ::close(nFd);
    }
    FdHolder(const FdHolder&) = delete;
    FdHolder& operator=(const FdHolder&) = delete;
    int get() const { return nFd; }
    // Closes now; false when the close reported an error (a write that did not land).
    bool close()
    {
        const int fd = nFd;
        nFd = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    // Hands the descriptor over, open.
    int release()
    {
        const int fd = nFd;
        nFd = -1;
        return fd;
    }

private:
    int nFd;
};

} // namespace files

#endif // FDHOLDER_H
