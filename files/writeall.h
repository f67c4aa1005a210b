#ifndef WRITEALL_H
#define WRITEALL_H

#include <QtGlobal>

namespace files {

// Writes the bytes whole at the descriptor's position, again after an interruption; false
// with errno when it could not (EIO where the file took nothing and gave no reason).
bool writeAll(int fd, const char* pData, qint64 nSize);

// The same at that place in the file, the position left as it is.
bool writeAllAt(int fd, const char* pData, qint64 nSize, qint64 nOffset);

} // namespace files

#endif // WRITEALL_H
