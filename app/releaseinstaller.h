#ifndef RELEASEINSTALLER_H
#define RELEASEINSTALLER_H

#include "releasearchive.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Installs a release archive in place of a program folder, whole or not at all. The new
// folder is built beside the old one, on the same file system: a copy of the old folder
// with the release unpacked over it, so that what the release does not name stays (the
// converter's link beside the program, files the user put there). Only when it is whole does
// the swap put it in the old one's place, once it is on the disk; every failure leaves the
// program folder as it was, and what the attempt made is removed, but one: where the file
// system cannot exchange folders and both the swap's second rename and its undo fail, the
// old folder stays in the attempt's "previous", marked as after a kill, and the refusal
// says where and the commands that put it back. The program folder is held open from the
// copy on: only the folder that was copied is swapped out and removed, and one put at its name
// meanwhile is left there, or where it cannot go back kept in "previous", marked never to go.
// The copy and every removal stay on the program folder's mount. The folder of an attempt
// that died with its program is settled at the next installation: removed when the program
// folder is whole and it holds no only copy, else put back or kept, and said so. A folder is
// an attempt's only by proof (foldertree::isOwnWorkFolder), never by its name, and only the
// one the swap's mark beside the program folder names, holding the folder the mark names by
// device and inode, is ever put back.
namespace releaseinstaller {

struct Job
{
    // The archive, read from its start; the caller keeps it open until run() returns.
    int nArchiveFd = -1;
    // The program folder (absolute, links resolved) and the executable's name in it.
    QByteArray baProgramFolder;
    QByteArray baExecutable;
    // The free space of the folder's file system lowers maxUnpackedBytes further.
    ReleaseArchive::Limits limits;
};

enum class Step { Replacing, Cleaning };

struct Result
{
    bool bInstalled = false;
    // Why it was not installed, or what could not be cleaned up after it was.
    QString strRefusal;
    // What the settling of earlier attempts put back or kept, one sentence each.
    QStringList lstNotes;
};

// Where an installation killed between the two renames of its swap left the program
// folder's name empty, puts the old folder back; true when a folder is at the name now.
// What it put back or kept is added to *plstNotes.
bool putBackProgramFolder(const QByteArray& baProgramFolder, const QByteArray& baExecutable,
                          QStringList* plstNotes = nullptr);

// The "previous" folders, old program folders that installations moved away, in the
// attempts' folders beside the program folder, live or dead.
QList<QByteArray> movedAwayFolders(const QByteArray& baProgramFolder);

// Runs the installation on the calling thread, reporting each step through onStep before
// it begins. A set bCancel ends it, as a failure, before the folders are swapped.
Result run(const Job& job, const std::function<void(Step)>& onStep,
           const std::atomic_bool& bCancel);

} // namespace releaseinstaller

#endif // RELEASEINSTALLER_H
