#ifndef SOURCEFILE_H
#define SOURCEFILE_H

#include <QString>

// True when the path names something that exists but is no regular file, after symbolic
// links: a pipe, a device, a socket or a folder. Opening one to read may wait for ever and
// reading it may never end, so no probe, extraction, tag reading or conversion opens one.
// A path that does not exist is not one: opening it fails on its own.
bool isNonRegularFile(const QString& strPath);

#endif // SOURCEFILE_H
