#include "foldertools.h"

#include <QDir>
#include <QFileInfo>

QStringList folderListFromValue(const QVariant& value)
{
    QStringList lstFolders = value.toStringList();
    lstFolders.removeAll(QString());
    return lstFolders;
}

QString nearestExistingFolder(const QString& strFolder)
{
    if (strFolder.isEmpty())
        return QString();
    QString strPath = QDir::cleanPath(QDir(strFolder).absolutePath());
    while (!QFileInfo(strPath).isDir()) {
        const QString strParent = QFileInfo(strPath).absolutePath();
        if (strParent == strPath)
            return QString();
        strPath = strParent;
    }
    return strPath;
}
