#include "platform.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace platform {

QString updateElementName()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("mac");
#else
    return QStringLiteral("linux");
#endif
}

bool openFile(const QString& strPath)
{
    const QString strOpener = QStandardPaths::findExecutable("xdg-open");
    if (strOpener.isEmpty() || strPath.isEmpty())
        return false;
    return QProcess::startDetached(strOpener, {strPath});
}

bool restartWhenEnded(qint64 nPid, const QString& strExecutable)
{
    if (nPid <= 0 || strExecutable.isEmpty())
        return false;
    // The pid and the path are positional parameters, never script text, so no character
    // of the path reaches the shell's parser.
    const QString strScript = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; exec \"$2\"");
    return QProcess::startDetached("/bin/bash", {"-c", strScript, "sonquill-restart",
                                                 QString::number(nPid), strExecutable});
}

} // namespace platform
