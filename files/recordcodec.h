#ifndef RECORDCODEC_H
#define RECORDCODEC_H

// The lines of a run's record of its own files, written and read. One line per change, "+"
// and the percent-encoded path of a file made, "-" and the same for one let go; appended, so
// a run killed midway leaves whole lines. Before each "+" line, "=" with the device and node
// of the folder it was made in, in hex, a blank and the same path: a reader that does not
// know the mark skips it. "^", the device and inode numbers in decimal and the path of a
// folder made for the files (older records have none, and older readers skip them). First of
// all "@" and the run that writes it, which tells a live run from a dead one where the file
// system gives no locks. A record may end in room of zeros, which readers take as its end.
// Stored records of earlier versions are read as they were written: both forms stay.

#include "madefolders.h"

#include <QByteArray>
#include <QList>

namespace ownfiles {

// The folder a record names a file in: the device and node it had when the file was noted.
struct FolderId
{
    bool known = false;
    quint64 device = 0;
    quint64 node = 0;
};

struct Entry
{
    QByteArray path;
    FolderId folder;
};

// A folder made for the files of a record, as it was when it was noted.
using MadeFolder = files::NotedFolder;

// What a record holds once read.
struct RecordContent
{
    QByteArray identity;       // empty in records of earlier versions
    QList<Entry> entries;      // still held, in the order they were made
    QList<MadeFolder> folders; // deepest first
};

RecordContent parseRecord(const QByteArray& bytes);

// The record that holds the content, as a sweep writes it anew.
QByteArray encodeRecord(const RecordContent& content);

// The identity a record names its run by; empty in records of earlier versions.
QByteArray recordIdentity(const QByteArray& bytes);

QByteArray identityLine(const QByteArray& identity);
// "+" (with its "=" line when the folder is known) for a file made.
QByteArray madeLines(const Entry& entry);
// "-" for a file let go.
QByteArray droppedLine(const QByteArray& path);
// "^" for a folder made.
QByteArray folderLine(const MadeFolder& folder);

} // namespace ownfiles

#endif // RECORDCODEC_H
