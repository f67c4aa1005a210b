#ifndef MADEFOLDERS_H
#define MADEFOLDERS_H

// The folders made for a file: flushed with it, and removed once they hold nothing.

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace files {

// Flushes the file's data and the folder entry that names it to the disk (fsync of both), so
// that a power cut cannot leave it empty or cut once something it replaces, such as its
// source, is deleted. A folder above it that is in *made holds its entry in its own parent:
// each is flushed with its parent, up to the first folder that was there before, and leaves
// *made. False, with errno, when the file is not a regular file or any of them cannot be
// flushed (a write the disk failed after the cache took it).
bool flushToDisk(const QString& path, QSet<QString>* made = nullptr);

// Removes the folder when it is one of *made and empty, then its parent the same way, up to
// the first folder that is not one of *made (one that was there before); each one removed
// leaves *made. A folder that holds anything stays, and so does every folder above it.
void removeMadeFolders(const QString& folder, QSet<QString>* made);

// A folder made for a file as it was noted: its path, device and inode.
struct NotedFolder
{
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
};

// Removes each folder, deepest first, that is still the one noted and holds nothing now;
// rmdir() takes none that holds anything, and a folder above one that stays holds that one.
void removeMadeFolders(const QList<NotedFolder>& lstFolders);

} // namespace files

#endif // MADEFOLDERS_H
