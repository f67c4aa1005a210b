/*
 * Gives a test a file system of its own and brings its free room to a chosen size. The constructor
 * ends with either a mount or an error text, which the destructor and callers go by. Results of
 * the outside tools travel as text, where empty means success, so one step's result decides
 * whether the next one runs.
 */
#include "loopimage.h"

#include "stalledshare.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace loopimage {

namespace {

// Runs a tool; empty when it succeeded, else what it said.
QString run(const QString& program, const QStringList& args)
{
    if (QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
            .isEmpty())
        return program + " is not installed";
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, args);
    // The exit code means something only after a normal exit, so the status is tested first. A
    // tool that said nothing still gives its name and a colon, which keeps a failure from reading
    // as success.
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return program + ": " + QString::fromLocal8Bit(tool.readAll()).trimmed();
    return QString();
}

bool kernelHas(const QString& type)
{
    // A line holds an optional "nodev", a tab and the name, so the last tab-separated field fits
    // both forms.
    const QStringList lines =
        QString::fromLatin1(testkit::readFile("/proc/filesystems")).split('\n');
    for (const QString& line : lines)
        if (line.section('\t', -1) == type)
            return true;
    return false;
}

QString mkfsOf(const QString& type, const QString& image)
{
    if (type == "xfs")
        return run("mkfs.xfs", {"-q", "-f", image});
    if (type == "btrfs")
        return run("mkfs.btrfs", {"-q", "-f", image});
    if (type == "ext4")
        // Without the blocks kept for root, which the tests run as: full is full.
        return run("mkfs.ext4", {"-q", "-F", "-m", "0", image});
    if (type == "ext2")
        return run("mkfs.ext2", {"-q", "-F", "-m", "0", image});
    if (type == "vfat")
        return run("mkfs.vfat", {image});
    return "No mkfs for " + type;
}

} // namespace

LoopImage::LoopImage(const QString& type, const QString& mountPoint, int nMegabytes)
    : strPath(mountPoint)
{
    if (!QDir().mkpath(strPath)) {
        strError = "Cannot make " + strPath;
        return;
    }
    if (type == "tmpfs") {
        const QByteArray options = "size=" + QByteArray::number(nMegabytes) + "m";
        if (!stalledshare::mountAt("sonquill-tmpfs", strPath, "tmpfs", 0, options.constData())) {
            strError = "Cannot mount a tmpfs: " + qt_error_string(errno);
            return;
        }
        bMounted = true;
        return;
    }
    const QString image = testkit::scratchPath(QString("%1-%2.img").arg(type).arg(::getpid()));
    QFile file(image);
    // Widened before the shift, since 2048 megabytes and more would overflow an int; 300 gives
    // 314572800 bytes. resize() only sets the length, which leaves the file sparse.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(nMegabytes) << 20)) {
        strError = "Cannot make the image " + image;
        return;
    }
    file.close();
    strError = mkfsOf(type, image);
    if (strError.isEmpty())
        strError = run("mount", {"-o", "loop", "-t", type, image, strPath});
    // The image's blocks are the test's only while it is mounted.
    QFile::remove(image);
    // The kernel is asked only after a failure, since a type may be listed only once a mount has
    // loaded its module.
    if (strError.isEmpty())
        bMounted = true;
    else if (!kernelHas(type))
        strError = "The kernel has no " + type + ": " + strError;
}

LoopImage::~LoopImage()
{
    if (bMounted)
        ::umount2(QFile::encodeName(strPath).constData(), MNT_DETACH);
}

qint64 LoopImage::available() const
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(strPath).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool LoopImage::fill(qint64 nLeft)
{
    const QByteArray filler = QFile::encodeName(strPath + "/.filler");
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The room a file system tells of may change once what it was doing is done (XFS frees
    // the blocks of removed files later, btrfs counts its free room late): again until it
    // holds.
    bool bDone = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        ::syncfs(fd);
        // Positive when room must still be taken, negative when the filler must shrink. With 10
        // MiB free and 1 to leave, 9 are added at its end; with 1 free and 3 to leave, it is cut
        // by 2, though not below zero. Only a measurement within 64 KiB counts as done, so a
        // resize in the last pass does not.
        const qint64 nTake = available() - nLeft;
        bDone = qAbs(nTake) <= 64 * 1024;
        struct stat st;
        if (bDone || ::fstat(fd, &st) != 0)
            break;
        const bool bTaken =
            nTake > 0 ? ::fallocate(fd, 0, st.st_size, off_t(nTake)) == 0
                      : ::ftruncate(fd, std::max<off_t>(0, st.st_size + off_t(nTake))) == 0;
        if (!bTaken)
            break;
    }
    ::close(fd);
    return bDone;
}

void LoopImage::unfill()
{
    QFile::remove(strPath + "/.filler");
}

} // namespace loopimage
