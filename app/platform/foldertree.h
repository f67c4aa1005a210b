#ifndef FOLDERTREE_H
#define FOLDERTREE_H

#include "fdholder.h"
#include "folderentries.h"
#include "identity.h"
#include "lockedfolder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <sys/types.h>

// Whole folder trees on the local file system, addressed by the bytes of their paths, so
// that a name which is not valid in any text encoding is copied and removed like any other.
// Below the folder named, every call goes by descriptor (openat, unlinkat, mkdirat), so a
// path inside a tree may be longer than PATH_MAX.
namespace foldertree {

using files::FdHolder;
using files::folderEntries;
using files::sameObject;
using files::lockFileName;
using files::makeLockedFolder;
using files::makeLockedFolderAt;
using files::forEachDeadFolder;
using files::DeadFolderSweep;
using files::sweepDeadFolders;

// How many folders deep copyTree, removeTree and syncFolders walk: each level holds a
// descriptor open while its entries are worked on.
constexpr int maxDepth = 256;

// Removes the file, link or folder tree at baPath, giving the owner of each folder the
// rights that removing its entries needs. True when nothing is left at baPath.
bool removeTree(const QByteArray& baPath);
// The same for the entry baName of the open folder fdFolder.
bool removeTreeAt(int fdFolder, const QByteArray& baName);

// Copies the folder baFrom to baTo, which must not exist yet: folders with at least read,
// write and search for the owner, files with their permission bits (set-id bits dropped),
// symbolic links as links. Each file is flushed to the disk once written. Any other kind of
// entry, an entry that cannot be read or a tree deeper than maxDepth fails the copy with
// *pstrError naming it; what was copied then stays for the caller to remove. A set
// *pbCancel ends the copy as a failure.
bool copyTree(const QByteArray& baFrom, const QByteArray& baTo, QString* pstrError,
              const std::atomic_bool* pbCancel = nullptr);

// Flushes the folder baName of the open folder fdFolder and every folder below it to the
// disk, the deepest first; false with *pstrError when one cannot be. A set *pbCancel ends it
// as a failure between two folders.
bool syncFolders(int fdFolder, const QByteArray& baName, QString* pstrError,
                 const std::atomic_bool* pbCancel = nullptr);

// Flushes the open file or folder fd; false with *pstrError naming baPath when it fails.
bool syncFd(int fd, const QByteArray& baPath, QString* pstrError);

// The bytes an unprivileged user may still write on the file system that holds baPath;
// -1 when that cannot be told.
qint64 freeBytes(const QByteArray& baPath);

// Puts the folder baNew in the place of the folder baLive: in one exchange where the file
// system can, then baLive's old folder goes to baBackup; elsewhere by two renames, baLive to
// baBackup, then baNew to baLive, the first undone when the second fails. All three must be
// on one file system. The folders that hold the names are flushed afterwards, so that the
// swap is on the disk before anything of the old folder goes. False with *pstrError when
// baLive is not the new folder afterwards; the old folder is then at baLive again, or, where
// the undo failed too, still at baBackup.
bool swapFolders(const QByteArray& baLive, const QByteArray& baNew, const QByteArray& baBackup,
                 QString* pstrError);

// Gives the file baName of the open folder fdFrom the name baTarget in the open folder fdTo,
// never replacing what holds that name: by a hard link, or where the file system has none by
// a rename that refuses to replace. False with errno EEXIST when the name is taken, else with
// the file system's reason (EINVAL where it can do neither).
bool moveWithoutReplacing(int fdFrom, const QByteArray& baName, int fdTo,
                          const QByteArray& baTarget);

// The path with symbolic links, "." and ".." resolved; empty when it does not exist.
QByteArray canonicalPath(const QByteArray& baPath);

// Writes files and folders into the tree under an open folder, by descriptor, at any depth.
// A folder keeps the entries it has; a file replaces what has its name but a folder that is
// not empty. Folders get at least read, write and search for the owner, files read for the
// owner, and otherwise exactly the bits asked for, whatever the umask. Each file is flushed
// to the disk once written. Symbolic links on the way are never followed.
class TreeWriter
{
public:
    // Takes the descriptor of the root folder over.
    explicit TreeWriter(int fdRoot);
    ~TreeWriter();
    bool isOpen() const { return nRoot >= 0; }
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    // The parts are the names from the root down; false with *pstrError on failure.
    bool makeFolder(const QList<QByteArray>& lstParts, mode_t mode, QString* pstrError);
    bool beginFile(const QList<QByteArray>& lstParts, QString* pstrError);
    bool writeFile(const void* pData, size_t nSize, qint64 nOffset, QString* pstrError);
    bool endFile(mode_t mode, QString* pstrError);

private:
    // Opens the folder that holds the last part, making the missing ones; -1 on failure.
    int openParent(const QList<QByteArray>& lstParts, QString* pstrError);
    QByteArray shownPath(const QList<QByteArray>& lstParts, int nCount) const;

    int nRoot;
    QList<QByteArray> lstParentParts;
    int nParentFd = -1;
    int nFileFd = -1;
    QByteArray baFilePath;
};

} // namespace foldertree

#endif // FOLDERTREE_H
