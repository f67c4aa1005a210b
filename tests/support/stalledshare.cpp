#include "stalledshare.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace stalledshare {

namespace {

constexpr const char* childVariable = "SONQUILL_TEST_CHILD";

} // namespace

bool isChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

bool runInChild(const QStringList& wrapper)
{
    if (::geteuid() != 0) {
        QTest::qSkip("Mounts need root", __FILE__, __LINE__);
        return false;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childVariable, "1");
    // LeakSanitizer cannot look at a process a tracer holds.
    if (wrapper.contains("strace") && env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A row of a table runs alone there.
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += ":" + QString::fromLocal8Bit(QTest::currentDataTag());
    child.start(wrapper.first(),
                wrapper.mid(1) + QStringList{QCoreApplication::applicationFilePath(), function});
    if (!child.waitForStarted() || !child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
        QTest::qFail("The child did not run to its end", __FILE__, __LINE__);
        return false;
    }
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (out.contains("SKIP   :") && !out.contains("FAIL!  :")) {
        QTest::qSkip(qPrintable(out.section("SKIP   :", 1).section('\n', 0, 0)), __FILE__,
                     __LINE__);
        return false;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        if (!out.contains("Start testing of"))
            QTest::qSkip(qPrintable(wrapper.first() + " cannot run here: " + out.trimmed()),
                         __FILE__, __LINE__);
        else
            QTest::qFail(qPrintable(out), __FILE__, __LINE__);
        return false;
    }
    return true;
}

void prepareChild(QProcess& child)
{
    child.setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
}

bool mountAt(const QString& source, const QString& target, const char* pType, unsigned long nFlags,
             const char* pData)
{
    return ::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(),
                   pType, nFlags, pData)
           == 0;
}

StalledShare::StalledShare(const QString& path)
    : strPath(path)
{
    if (!QDir().mkpath(strPath)) {
        strError = "Cannot make " + strPath;
        return;
    }
    fdFuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fdFuse < 0) {
        strError = "No /dev/fuse: " + qt_error_string(errno);
        return;
    }
    const QByteArray options =
        QByteArray("fd=") + QByteArray::number(fdFuse) + ",rootmode=40000,user_id=0,group_id=0";
    if (!mountAt("sonquill-stalled", strPath, "fuse.stalled", MS_NOSUID | MS_NODEV,
                 options.constData())) {
        strError = "Cannot mount a FUSE folder: " + qt_error_string(errno);
        ::close(fdFuse);
        fdFuse = -1;
        return;
    }
    bMounted = true;
}

StalledShare::~StalledShare()
{
    cut();
}

void StalledShare::cut()
{
    if (bMounted)
        ::umount2(QFile::encodeName(strPath).constData(), MNT_DETACH);
    bMounted = false;
    if (fdFuse >= 0)
        ::close(fdFuse);
    fdFuse = -1;
}

qint64 GapMeter::busyNanoseconds()
{
    // "<on a core> <in the run queue> <time slices>", in nanoseconds.
    const int nFile = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (nFile < 0)
        return -1;
    char text[128] = {};
    const ssize_t nRead = ::read(nFile, text, sizeof text - 1);
    ::close(nFile);
    const QList<QByteArray> fields = QByteArray(text, qMax<ssize_t>(nRead, 0)).split(' ');
    bool bRan = false, bQueued = false;
    const qint64 nRan = fields.value(0).toLongLong(&bRan);
    const qint64 nQueued = fields.value(1).toLongLong(&bQueued);
    return bRan && bQueued ? nRan + nQueued : -1;
}

} // namespace stalledshare
