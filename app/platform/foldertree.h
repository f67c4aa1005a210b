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

using files::isOwnWorkFolder;
using files::onMountOf;
using files::openFolderAt;
using files::openFolderPath;

// How many folders deep copyTree, removeTree and syncFolders walk: each level holds a
// descriptor open while its entries are worked on.
constexpr int maxDepth = 256;

// Removes the file, link or folder tree at baPath, giving the owner of each folder the
// rights that removing its entries needs. True when nothing is left at baPath. It never goes
// into a folder on another mount (a file system mounted inside, a folder bound there), nor
// into one other than the folder it looked at: those stay, and so do the folders that hold
// them.
bool removeTree(const QByteArray& baPath);
// The same for the entry baName of the open folder fdFolder, on fdFolder's mount; the first
// reason something stays goes to *pstrWhy, naming it under baShown.
bool removeTreeAt(int fdFolder, const QByteArray& baName, QString* pstrWhy = nullptr,
                  const QByteArray& baShown = QByteArray());
// The same, only while baName is the file or folder open as fdIs (device and inode): what
// was put at the name meanwhile stays.
bool removeTreeAt(int fdFolder, const QByteArray& baName, int fdIs, QString* pstrWhy = nullptr,
                  const QByteArray& baShown = QByteArray());

// Removes the work folder of ours baName of the open folder fdParent while it is the folder
// open as fdFolder: its entries, then its lock file, so that what a failure or a kill leaves
// is still marked as ours for a later sweep, then the folder. True when it is gone.
bool removeWorkFolder(int fdParent, const QByteArray& baName, int fdFolder);

// Copies the folder baFrom to baTo, which must not exist yet: folders with at least read,
// write and search for the owner, files with their permission bits (set-id bits dropped),
// symbolic links as links. Each file is flushed to the disk once written. Any other kind of
// entry, an entry that cannot be read or a tree deeper than maxDepth fails the copy with
// *pstrError naming it; what was copied then stays for the caller to remove. So does an
// entry on another mount than baFrom's parent: a copy stays on one mount. A set *pbCancel ends
// the copy as a failure.
bool copyTree(const QByteArray& baFrom, const QByteArray& baTo, QString* pstrError,
              const std::atomic_bool* pbCancel = nullptr);
// The same from the folder baName of the open folder fdFrom, only while it is the folder
// open as fdIs, to baToName of the open folder fdTo; the paths are the ones shown.
bool copyTreeAt(int fdFrom, const QByteArray& baName, int fdIs, int fdTo,
                const QByteArray& baToName, const QByteArray& baShownFrom,
                const QByteArray& baShownTo, QString* pstrError,
                const std::atomic_bool* pbCancel = nullptr);

// Flushes the folder baName of the open folder fdFolder and every folder below it to the
// disk, the deepest first; false with *pstrError when one cannot be, or when a folder on
// another mount is inside. A set *pbCancel ends it as a failure between two folders.
bool syncFolders(int fdFolder, const QByteArray& baName, QString* pstrError,
                 const std::atomic_bool* pbCancel = nullptr);

// Flushes the open file or folder fd; false with *pstrError naming baPath when it fails.
bool syncFd(int fd, const QByteArray& baPath, QString* pstrError);

// The bytes an unprivileged user may still write on the file system that holds baPath;
// -1 when that cannot be told.
qint64 freeBytes(const QByteArray& baPath);
// The same for the file system of the open file or folder fd.
qint64 freeBytes(int fd);

// How swapFolders ended.
enum class SwapEnd {
    Swapped,   // the new folder is at the live name, the old one at the backup name
    Unchanged, // nothing moved, or what moved is back where it was
    Replaced,  // the live name holds another folder than the old one: it stays or is back there
    OldKept,   // the old folder stays at the backup name: its undo failed
    OtherKept, // another folder moved from the live name stays at the backup name
};

// Puts the folder baNew of the open folder fdNew in the place of the folder baLive of the
// open folder fdLive, which must be the folder open as fdOld: in one exchange where the
// file system can, then the old folder goes to baBackup beside baNew; elsewhere by two
// renames, baLive to baBackup, then baNew to baLive, the first undone when the second fails.
// No rename replaces what holds a name, and each is looked at before and after, so only the
// folder open as fdOld is ever moved away: another one put at baLive meanwhile is moved back,
// or where that fails stays at baBackup. All of it on one file system.
// The two folders are flushed afterwards, so that the swap is on the disk before anything of
// the old folder goes. *pstrError says why it did not swap, and after a swap whether a flush
// failed; the paths are the ones shown.
SwapEnd swapFolders(int fdLive, const QByteArray& baLive, int fdOld, int fdNew,
                    const QByteArray& baNew, const QByteArray& baBackup,
                    const QByteArray& baShownLive, const QByteArray& baShownNew,
                    QString* pstrError);

// Gives the folder baName of the open folder fdFrom the name baTarget in the open
// folder fdTo, never replacing what holds that name: false with errno EEXIST when it is
// taken. Where the file system has no rename that refuses to replace, it looks first, and
// only an empty folder put there in between could be replaced.
bool renameWithoutReplacing(int fdFrom, const QByteArray& baName, int fdTo,
                            const QByteArray& baTarget);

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
