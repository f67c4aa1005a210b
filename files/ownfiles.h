#ifndef OWNFILES_H
#define OWNFILES_H

// Files of our own that we write beside the user's (the converter's file, the copy that takes
// the tags) and that a run killed midway leaves behind. Each one is locked while in use and
// noted in this run's record in the data folder, itself locked while the run lives; a later
// run removes what dead runs noted and left unlocked: all of it at its start, and what they
// left in a folder when it writes there.

#include "filelock.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ownfiles {

using files::lockFile;
using files::LockResult;

class OwnFile;

// A new empty file in the folder named prefix + 8 hex digits + suffix (".sonquill-", ".mp3"),
// never one that exists; null when none can be made (*nError: the errno). The prefix begins
// with a dot and ends with "-"; the suffix is empty or begins with a dot.
std::unique_ptr<OwnFile> create(const QString& folder, const QString& prefix, const QString& suffix,
                                int* nError = nullptr);

// One file of our own in use: locked, and noted in this run's record, while the handle
// lives. Letting it go drops the note and the lock but leaves the file; remove or rename it
// first.
class OwnFile
{
public:
    ~OwnFile();
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    const QString& path() const { return filePath; }
    // Open for writing, locked; closed with the handle.
    int descriptor() const { return fd; }
    // Writes the bytes and the permissions of the file at that path into this one, which
    // is still empty; false when it could not be read or written whole.
    bool copyFrom(const QString& strSource);
    // The same by a reflink, which shares the source's blocks and copies none; false where
    // the file system has no such thing (then nothing was written).
    bool cloneFrom(const QString& strSource);
    // Notes in this run's record the folders made for the file (its own and those above it
    // that were not there before): a later run that removes the file as a leftover removes
    // each of them that it leaves empty, while it is still the folder noted.
    void noteMadeFolders(const QStringList& lstFolders);

private:
    friend std::unique_ptr<OwnFile> create(const QString&, const QString&, const QString&, int*);
    OwnFile(QString strPath, int nFd);

    QString filePath;
    int fd = -1;
};

// Removes from the folder the files that runs no longer alive noted there, when nobody holds
// their lock and their name is still one we give; a file we did not note is never touched.
// Only the entries of that folder are looked at; a record read once and left unchanged is
// not read again. The number of files removed.
int sweepFolder(const QString& folder);

// The same for every folder that the records of dead runs name, for a run that starts: an
// entry goes once its file was removed, or is gone from a folder that is there and is the
// one it was noted in (same device and node); those of a folder that cannot be reached now
// (a drive not there, one mounted read-only) wait for a later sweep, and a record goes with
// its last entry. Records that a kill left half made are swept as records. It may wait on a slow folder
// (a network share gone stale), so it runs off the GUI thread. The number of files removed.
int sweepDeadRuns();

// sweepFolder() on a thread of its own for each folder, so that one that waits on a share
// holds no other; returns at once.
void sweepFolderLater(const QString& folder);

// sweepDeadRuns() on a thread of its own that the program does not wait for when it ends:
// what a folder that never answers holds is left to a later start.
void sweepDeadRunsLater();

// Waits until the sweeps started later are done; false when some still runs after the time.
bool waitForSweeps(int nMsecs);

// The files of ours that this run could not note, since no record could be made or written
// to the disk (no data folder, a full disk): a kill would leave them where no later run
// looks.
int unnotedCount();

// Where the runs keep their records; empty when there is no data folder.
QString recordsFolder();

} // namespace ownfiles

#endif // OWNFILES_H
