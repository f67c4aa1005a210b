#ifndef PLATFORM_H
#define PLATFORM_H

#include <QString>

// What differs between the systems the program runs on. Nothing outside this layer asks
// which system it is.
namespace platform {

// The child element of "url", "special" and "signature" in the update-information
// document that names this system's download ("linux" here, "mac" on macOS).
QString updateElementName();

// Hands a file to the desktop's default application, detached; false when that could
// not be started.
bool openFile(const QString& strPath);

// Starts a detached shell that waits until the process nPid has ended and then runs
// strExecutable; false when the shell could not be started.
bool restartWhenEnded(qint64 nPid, const QString& strExecutable);

} // namespace platform

#endif // PLATFORM_H
