#ifndef OUTPUTFILES_H
#define OUTPUTFILES_H

// Output files on disk: which names an output may take, the temporary file the converter
// writes, the check of a finished output and the step that puts it in place. Plain paths in,
// plain answers out; the queue decides what to do with them.

#include "madefolders.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace ownfiles {
class OwnFile;
}

namespace outputfiles {

// Whether two paths name one file: the same path once links and "." and ".." are resolved,
// or the same file on disk (device and inode), which also covers letter case and hard links.
bool samePath(const QString& a, const QString& b);

// Whether anything has this name, a link of any kind (dangling or not) included.
bool entryExists(const QString& path);

// The files of a batch that no output may be written over: its sources and the outputs of
// its running and completed rows. A path is one of them when it names the same file, through
// any link and whatever its name, or the same path for a file not made yet. The batch's files
// are looked at on a thread of their own, each once, and only as far as the question needs:
// one whose folder does not answer within a moment (a share that stopped answering) counts
// as one of them, so that the row asking waits for it no longer and writes over nothing.
class BatchFiles
{
public:
    explicit BatchFiles(QStringList lstPaths);
    bool holds(const QString& path) const;
    // False once a file of the batch that was asked about did not answer.
    bool allAnswered() const;

    // What is known of one of the paths.
    struct Seen
    {
        bool answered = false;
        QString key; // its links and "." and ".." resolved as far as it exists
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
    };

private:
    // Looks at the paths of these positions not looked at yet; what did not answer stays so.
    void see(const QList<int>& lstIndexes) const;

    QStringList paths;
    mutable QList<Seen> seen;
    mutable QList<bool> asked; // a look at the position was begun
};

// Whether an output may not take the name. Without overwriting, any entry at all takes it;
// overwriting replaces a file or a link (the link itself), never a folder or a device, and
// never a file of the batch.
bool nameTaken(const QString& path, bool bOverwrite, const BatchFiles& batch);

// A new empty file beside the output under a short name of our own that keeps the output's
// extension, for the converter to write into; empty when none can be made (*strError: why).
// *held keeps it locked and noted as ours while in use, with the folders of *made above it
// (those made for it); what killed runs left in that folder goes meanwhile, on a thread of
// its own.
QString makeWorkFile(const QString& output, QString* strError = nullptr,
                     std::shared_ptr<ownfiles::OwnFile>* held = nullptr,
                     const QSet<QString>* made = nullptr);

// What is wrong with a finished output: nothing, or it is missing (or not a regular file),
// or empty.
enum class Fault { None, Missing, Empty };
Fault outputFault(const QString& path);

// Puts the finished work file at the output name in one step. With bReplace off a name in use
// is never replaced, also when something took it after the name was chosen. 0, or the errno
// (EEXIST: the name is in use).
int moveIntoPlace(const QString& work, const QString& output, bool bReplace);

// Makes the folder with any missing parent, adding each one made to *made (clean absolute
// paths). True when the name leads to something now.
bool makeFolders(const QString& path, QSet<QString>* made);

// Made folders are removed and flushed as the file-system library does it.
using files::flushToDisk;
using files::removeMadeFolders;

} // namespace outputfiles

#endif // OUTPUTFILES_H
