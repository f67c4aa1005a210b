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

// Opens the folder at the absolute path part by part, never through a link on the way: what
// is opened is the folder the path names with its links resolved, or nothing (-1, ELOOP or
// ENOTDIR where a link is on the way).
int openFolderPath(const QByteArray& baPath);

} // namespace files

#endif // FOLDERENTRIES_H
