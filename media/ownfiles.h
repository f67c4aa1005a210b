#ifndef OWNFILES_H
#define OWNFILES_H

// Files of our own that we write beside the user's (the converter's file, the copy that takes
// the tags) and that a run killed midway leaves behind. Each one is locked while in use and
// noted in this run's record in the data folder, itself locked while the run lives; a later
// run that writes into a folder removes what dead runs noted there and left unlocked.

#include <QString>

#include <memory>

namespace ownfiles {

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

private:
    friend std::unique_ptr<OwnFile> create(const QString&, const QString&, const QString&, int*);
    OwnFile(QString strPath, int nFd);

    QString filePath;
    int fd = -1;
};

// Removes from the folder the files that runs no longer alive noted there, when nobody holds
// their lock and their name is still one we give; a file we did not note is never touched.
// The number of files removed.
int sweepFolder(const QString& folder);

// Where the runs keep their records; empty when there is no data folder.
QString recordsFolder();

} // namespace ownfiles

#endif // OWNFILES_H
