/*
 * Classifies a path from its metadata alone, without opening it.
 */
#include "sourcefile.h"

#include <QFileInfo>

bool isNonRegularFile(const QString& strPath)
{
    const QFileInfo info(strPath);
    return info.exists() && !info.isFile();
}
