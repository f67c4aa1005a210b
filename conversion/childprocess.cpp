#include "childprocess.h"

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

void dieWithProgram(QProcess& process)
{
    const pid_t parent = ::getpid();
    // Linux only. The signal comes when the thread that started the child ends: the queue
    // starts its converters on the GUI thread, which lives as long as the program.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have died before the line above.
        if (::getppid() != parent)
            ::_exit(127);
    });
}
