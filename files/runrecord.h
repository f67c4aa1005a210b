#ifndef RUNRECORD_H
#define RUNRECORD_H

// This run's record of its own files, in the data folder: made at its first file, locked
// while the run lives, and removed when it holds none. It is written into room of zeros made
// and flushed ahead, which readers take as its end: a note then writes its own block and
// nothing of the file system's. A file is noted before it is made, so that whatever of it
// a crash leaves on the disk, its note is there too.

#include "recordcodec.h"

#include <QByteArray>

namespace ownfiles {

// What the name of a record ends in.
inline constexpr char recordSuffix[] = ".run";

// Opens a file under its name, fresh, locked and flushed, for a record: never seen unlocked.
// Where the file system gives no locks at all, opened unlocked when bUnlocked: the caller
// names the run in it. -1 when it cannot.
int openLocked(const QByteArray& path, int nFlags, bool bUnlocked = false);

// Notes a file about to be made in the folder, on the disk before it returns: where the
// record's own file system holds the folder and is ext4 or XFS, its journal keeps the note
// ahead of the file made after it; anywhere else the note waits for a flush. False when it
// could not be noted (counted as unnoted).
bool noteFile(const QByteArray& path, const FolderId& folder);
// A file noted that could not be made: its note goes, and the count of unnoted files
// forgets it when its note failed.
void noteNotMade(const QByteArray& path, bool bNoted);
// Notes that the file was let go; the record goes with its last file.
void dropFile(const QByteArray& path);
// Adds a line to the record while it holds a file.
void noteRecordLine(const QByteArray& line);
// The path of this run's record; empty while there is none.
QByteArray ownRecordName();
// The files of ours that no record holds.
int unnotedFiles();

} // namespace ownfiles

#endif // RUNRECORD_H
