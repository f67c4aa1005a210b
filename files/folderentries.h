#ifndef FOLDERENTRIES_H
#define FOLDERENTRIES_H

#include <QByteArray>
#include <QList>

namespace files {

// The names in the open folder fdFolder but "." and ".."; false when it cannot be read.
bool folderEntries(int fdFolder, QList<QByteArray>* plstNames);

// Opens the folder baName of the open folder fdFolder, never through a link; -1 when it
// cannot.
int openFolderAt(int fdFolder, const QByteArray& baName);

} // namespace files

#endif // FOLDERENTRIES_H
