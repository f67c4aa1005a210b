#ifndef FILEREWRITE_H
#define FILEREWRITE_H

// The ways a file is rewritten by a library that rewrites the file it is given in place (a tag
// library's save), so that a save that fails, or a disk that fills meanwhile, leaves the file
// whole: into a copy beside it that takes its name once done, into a copy that shares its
// blocks, or in place once the room the save may take is reserved on the disk.

#include <QString>

#include <functional>

namespace filerewrite {

// A save that rewrites the file at that path in place; false when it failed. *bChanged, where
// it is given: whether the file was changed, also by a save that failed.
using Save = std::function<bool(const QString& strFile, bool* bChanged)>;

// Rewrites a file that may be read already (the user's): save works on a whole copy beside it,
// which is flushed and put in the file's place only once save said done. False when the copy
// could not be made, save failed or the copy could not take the name; the file is then left as
// it was.
bool throughCopy(const QString& path, const Save& save);

// Rewrites a file of our own that nobody reads yet, without a copy of its bytes where it can:
// through a copy that shares its blocks where the file system has one, else in place where an
// overwrite stays in its blocks, once nRoom bytes past its end (the most the save may add) are
// reserved on the disk, else through a whole copy. False when it could not be rewritten;
// *bDamaged then tells that the file was changed all the same and is not whole any more.
bool ownFile(const QString& path, qint64 nRoom, const Save& save, bool* bDamaged);

} // namespace filerewrite

#endif // FILEREWRITE_H
