#ifndef FOLDERTREE_H
#define FOLDERTREE_H

#include <QByteArray>
#include <QString>

#include <atomic>

// Whole folder trees on the local file system, addressed by the bytes of their paths, so
// that a name which is not valid in any text encoding is copied and removed like any other.
namespace foldertree {

// Removes the file, link or folder tree at baPath, giving the owner of each folder the
// rights that removing its entries needs. True when nothing is left at baPath.
bool removeTree(const QByteArray& baPath);

// Copies the folder baFrom to baTo, which must not exist yet: folders with at least read,
// write and search for the owner, files with their permission bits (set-id bits dropped),
// symbolic links as links. Any other kind of entry, or an entry that cannot be read, fails
// the copy with *pstrError naming it; what was copied then stays for the caller to remove.
// A set *pbCancel ends the copy as a failure.
bool copyTree(const QByteArray& baFrom, const QByteArray& baTo, QString* pstrError,
              const std::atomic_bool* pbCancel = nullptr);

// The bytes an unprivileged user may still write on the file system that holds baPath;
// -1 when that cannot be told.
qint64 freeBytes(const QByteArray& baPath);

// Puts the folder baNew in the place of the folder baLive: in one exchange where the file
// system can, then baLive's old folder goes to baBackup; elsewhere by two renames, baLive to
// baBackup, then baNew to baLive, the first undone when the second fails. All three must be
// on one file system. False with *pstrError when baLive is not the new folder
// afterwards.
bool swapFolders(const QByteArray& baLive, const QByteArray& baNew, const QByteArray& baBackup,
                 QString* pstrError);

// The path with symbolic links, "." and ".." resolved; empty when it does not exist.
QByteArray canonicalPath(const QByteArray& baPath);

} // namespace foldertree

#endif // FOLDERTREE_H
