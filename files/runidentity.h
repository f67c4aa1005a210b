#ifndef RUNIDENTITY_H
#define RUNIDENTITY_H

// Which run wrote a record, and whether it lives, where no lock can tell. By hand, with
// nothing of Qt's application state: the sweeps run on threads that may outlive it.

#include <QByteArray>

namespace ownfiles {

// What is left to read of the descriptor; *pbWhole false when a read of it failed on the way.
QByteArray readAll(int fd, bool* pbWhole = nullptr);

// What tells a run apart from every other, also from a later one given its process id:
// the machine, its boot, the process id namespace, the process id and its start time,
// separated by blanks. Empty when the system does not say.
QByteArray runIdentity(qint64 pid);

enum class RunState { Alive, Gone, Unknown };

// Whether the run a record names is alive, by its identity alone. A run of another machine,
// or seen from another process id namespace, cannot be told.
RunState runState(const QByteArray& identity);

} // namespace ownfiles

#endif // RUNIDENTITY_H
