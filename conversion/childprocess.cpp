#include "childprocess.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

void dieWithProgram(QProcess& process)
{
    dieWithProgram(process, -1);
}

void dieWithProgram(QProcess& process, int nKeepOpen)
{
    const pid_t parent = ::getpid();
    // Linux only. The signal comes when the thread that started the child ends: the queue
    // starts its converters on the GUI thread, which lives as long as the program.
    process.setChildProcessModifier([parent, nKeepOpen] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before the line above.
        if (::getppid() != parent)
            ::_exit(127);
        // Only in the child: anything else this program starts meanwhile never gets it.
        if (nKeepOpen >= 0) {
            const int flags = ::fcntl(nKeepOpen, F_GETFD);
            if (flags < 0 || ::fcntl(nKeepOpen, F_SETFD, flags & ~FD_CLOEXEC) != 0)
                ::_exit(127);
        }
    });
}

int openForChild(const QString& path)
{
    if (path.isEmpty())
        return -1;
    // Non-blocking, so that a pipe met here cannot hold the caller; a regular file ignores it.
    const int opened =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0)
        return -1;
    struct stat st;
    int fd = -1;
    if (::fstat(opened, &st) == 0 && S_ISREG(st.st_mode))
        fd = ::fcntl(opened, F_DUPFD_CLOEXEC, 10);
    ::close(opened);
    return fd;
}
