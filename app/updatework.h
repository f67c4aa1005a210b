#ifndef UPDATEWORK_H
#define UPDATEWORK_H

#include "updatechecker.h"

#include <QString>

// What the files of UpdateChecker share, and nothing else includes: the checker and its
// transfers (updatechecker.cpp), the download's folder and file (updatedownload.cpp) and the
// installation (updateinstall.cpp).
namespace updatework {

// The texts of the updater are shown by the update window and translated in its context.
QString windowText(const char* text);

// Removes a download its checker let go (the folder, then its lock) and closes what it held.
void removeLeftDownload(const InstallWork::Download& left);

} // namespace updatework

#endif // UPDATEWORK_H
