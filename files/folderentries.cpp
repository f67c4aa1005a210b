/*
 * Lists a folder and opens folders without following links, each through descriptors already open,
 * so that a rename meanwhile cannot redirect a step. Clean-up calls may change errno, so the
 * functions save it around them for the caller.
 */
#include "folderentries.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace files {

bool folderEntries(int fdFolder, QList<QByteArray>* plstNames)
{
    // A fresh open has a read position of its own, and closedir() then closes this descriptor
    // rather than the caller's.
    const int fdList = ::openat(fdFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fdList >= 0 ? ::fdopendir(fdList) : nullptr;
    if (!dir) {
        const int nError = errno;
        if (fdList >= 0)
            ::close(fdList);
        errno = nError;
        return false;
    }
    // readdir() returns null both at the end and on an error; only an errno cleared before each
    // call tells them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            plstNames->append(QByteArray(entry->d_name));
        errno = 0;
    }
    const int nError = errno;
    ::closedir(dir);
    errno = nError;
    return nError == 0;
}

int openFolderAt(int fdFolder, const QByteArray& baName)
{
    return ::openat(fdFolder, baName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int openFolderPath(const QByteArray& baPath)
{
    if (!baPath.startsWith('/')) {
        errno = EINVAL;
        return -1;
    }
    // The folders on the way need only be searched, not read.
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const QList<QByteArray> lstParts = baPath.split('/');
    // "/a/b" splits into "", "a" and "b"; empty parts are skipped, so "/" alone opens the root.
    for (const QByteArray& baPart : lstParts) {
        if (baPart.isEmpty() || fd < 0)
            continue;
        const int fdNext =
            ::openat(fd, baPart.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int nError = errno;
        ::close(fd);
        errno = nError;
        fd = fdNext;
    }
    if (fd < 0)
        return -1;
    // An O_PATH descriptor cannot be listed, so the last folder is opened again for reading.
    const int fdOpen = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int nError = errno;
    ::close(fd);
    errno = nError;
    return fdOpen;
}

} // namespace files
