#ifndef DATAFOLDER_H
#define DATAFOLDER_H

#include <QString>

// The user's data folder: custom profiles ("custom.pf") and downloaded updates live here.
QString dataFolderPath();
// Creates the data folder with its parents when missing; false when it cannot be made.
bool makeDataFolder();
// The user's custom profiles: "custom.pf" in the data folder.
QString customProfilesPath();

#endif // DATAFOLDER_H
