#include "runidentity.h"

#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ownfiles {

QByteArray readAll(int fd, bool* pbWhole)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (pbWhole)
            *pbWhole = n == 0;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

namespace {

// The whole of a small file of the system, without its trailing line feed; empty when it
// cannot be read. By hand: the sweeps run on threads that may outlive the application.
QByteArray systemFile(const char* pPath)
{
    const int fd = ::open(pPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    bool bWhole = false;
    QByteArray bytes = readAll(fd, &bWhole);
    ::close(fd);
    if (!bWhole)
        return QByteArray();
    while (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes;
}

// The state letter and start time (in clock ticks since boot) of a process; false when
// there is none. "pid (comm) state ...": the command may hold blanks and parentheses.
bool processStart(qint64 pid, char* pState, QByteArray* start)
{
    const QByteArray stat = systemFile(QByteArray("/proc/" + QByteArray::number(pid) + "/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // The start time is the 22nd field, the 20th after the command.
    if (fields.size() < 20 || fields.at(0).isEmpty() || fields.at(19).isEmpty())
        return false;
    *pState = fields.at(0).at(0);
    *start = fields.at(19);
    return true;
}

} // namespace

QByteArray runIdentity(qint64 pid)
{
    const QByteArray machine = systemFile("/etc/machine-id");
    const QByteArray boot = systemFile("/proc/sys/kernel/random/boot_id");
    char buffer[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", buffer, sizeof buffer - 1);
    const QByteArray space = n > 0 ? QByteArray(buffer, n) : QByteArray();
    char state = '\0';
    QByteArray start;
    if (machine.isEmpty() || machine.contains(' ') || boot.isEmpty() || boot.contains(' ')
        || space.isEmpty() || space.contains(' ') || !processStart(pid, &state, &start))
        return QByteArray();
    return machine + ' ' + boot + ' ' + space + ' ' + QByteArray::number(pid) + ' ' + start;
}

RunState runState(const QByteArray& identity)
{
    const QList<QByteArray> fields = identity.split(' ');
    const QList<QByteArray> own = runIdentity(::getpid()).split(' ');
    if (fields.size() != 5 || own.size() != 5 || fields.at(0) != own.at(0))
        return RunState::Unknown;
    // Every process of an earlier boot is gone.
    if (fields.at(1) != own.at(1))
        return RunState::Gone;
    if (fields.at(2) != own.at(2))
        return RunState::Unknown;
    bool bPid = false;
    const qint64 pid = fields.at(3).toLongLong(&bPid);
    if (!bPid || pid <= 0)
        return RunState::Unknown;
    char state = '\0';
    QByteArray start;
    if (!processStart(pid, &state, &start))
        return RunState::Gone;
    // Another process took its id, or it ended and waits for its parent.
    if (start != fields.at(4) || state == 'Z' || state == 'X')
        return RunState::Gone;
    return RunState::Alive;
}

} // namespace ownfiles
