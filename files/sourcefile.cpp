/*
 * Identifies files by device, inode and size, taken through a descriptor or a path, so that the
 * two can be compared.
 */
#include "sourcefile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

FileIdentity fromStat(const struct stat& st)
{
    FileIdentity id;
    id.known = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    return id;
}

} // namespace

// False where nothing exists, a dangling link included.
bool isNonRegularFile(const QString& strPath)
{
    const QFileInfo info(strPath);
    return info.exists() && !info.isFile();
}

// A file that grew from 10 to 20 bytes between two looks compares unequal.
bool FileIdentity::operator==(const FileIdentity& other) const
{
    // An identity not read is no file's.
    return known && other.known && device == other.device && inode == other.inode
           && size == other.size;
}

FileIdentity identityOf(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? fromStat(st) : FileIdentity();
}

// Follows symbolic links: a link gets its target's identity.
FileIdentity identityOf(const QString& strPath)
{
    struct stat st;
    return !strPath.isEmpty() && ::stat(QFile::encodeName(strPath).constData(), &st) == 0
               ? fromStat(st)
               : FileIdentity();
}
