#ifndef OWNNAMES_H
#define OWNNAMES_H

// The names of our own files: a prefix that begins with a dot and ends with its one "-", 8
// random hex digits, and a suffix that is empty or begins with a dot (".sonquill-1f0c9a3e.mp3",
// ".tags-…", a record's ".<pid>-…new" before it takes its name, ".sweep-…new"). Read by hand,
// with nothing shared: the sweeps run on threads of their own beside the GUI thread.

#include <QByteArray>
#include <QString>

namespace ownfiles {

// A fresh name of that form; whether something has it is the caller's to find out.
QString ownName(const QString& prefix, const QString& suffix);

// Splits the last part of the path into its prefix and suffix; false when it is no name of
// that form.
bool parseOwnName(const QByteArray& path, QByteArray* pPrefix, QByteArray* pSuffix);

// A name create() gives: ".sonquill-" or ".tags-", the digits and the suffix; nothing else
// is ever removed, whatever a record names.
bool isOurName(const QByteArray& path);

// A record that a kill left half made: ".<pid>-<8 hex>.new" before it took its name,
// ".sweep-<8 hex>.new" before it took the place of the one a sweep rewrote.
bool isHalfMadeRecord(const QByteArray& name);

} // namespace ownfiles

#endif // OWNNAMES_H
