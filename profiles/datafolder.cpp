/*
 * Derives the paths from Qt's per-application data location; without such a location, making the
 * folder fails before any attempt.
 */
#include "datafolder.h"

#include <QDir>
#include <QStandardPaths>

QString dataFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool makeDataFolder()
{
    const QString path = dataFolderPath();
    return !path.isEmpty() && QDir().mkpath(path);
}

QString customProfilesPath()
{
    return dataFolderPath() + QStringLiteral("/custom.pf");
}
