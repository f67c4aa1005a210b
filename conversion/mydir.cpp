/*
 * Expands the home prefix once, at construction; a later setPath() takes its text literally.
 */
#include "mydir.h"

#include <QStandardPaths>

MyDir::MyDir(const QString& strPath)
    : QDir(strPath)
{
    const QString current = path();
    const QString prefix = QStringLiteral("~") + QDir::separator();
    // For "~/Music", mid(2) leaves "Music" to follow the home folder.
    if (current.startsWith(prefix))
        setPath(QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QDir::separator()
                + current.mid(prefix.size()));
}
