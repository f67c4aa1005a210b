#ifndef SOURCEFILE_H
#define SOURCEFILE_H

#include <QString>

// True when the path names something that exists but is no regular file, after symbolic
// links: a pipe, a device, a socket or a folder. Opening one to read may wait for ever and
// reading it may never end, so no probe, extraction, tag reading or conversion opens one.
// A path that does not exist is not one: opening it fails on its own.
bool isNonRegularFile(const QString& strPath);

// Which file was read: its device, inode and size as they were then. A source goes only while
// its name still names that file.
struct FileIdentity
{
    bool known = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;

    bool operator==(const FileIdentity& other) const;
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Of an open descriptor; unknown when it cannot be read.
FileIdentity identityOf(int fd);
// Of what the path names now, after symbolic links; unknown when nothing does.
FileIdentity identityOf(const QString& strPath);

#endif // SOURCEFILE_H
