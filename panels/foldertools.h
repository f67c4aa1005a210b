#ifndef FOLDERTOOLS_H
#define FOLDERTOOLS_H

#include <QString>
#include <QStringList>
#include <QVariant>

// A folder list kept as a setting or an application property. Read back from the
// preferences a list of one folder is a plain text and an empty list is no value at all;
// empty entries name no folder and are left out.
QStringList folderListFromValue(const QVariant& value);

// The folder itself when it exists, otherwise its nearest existing parent (the music
// folder, for one, may not exist yet); an empty text when nothing of it exists.
QString nearestExistingFolder(const QString& strFolder);

#endif // FOLDERTOOLS_H
