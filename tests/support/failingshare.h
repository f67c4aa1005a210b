#ifndef FAILINGSHARE_H
#define FAILINGSHARE_H

// A folder whose files read as those of a disk that goes bad: a FUSE mount served from memory
// by a thread of the test, whose reads of a file fail with EIO past an offset of it while the
// test says so (a failing disk, a stick pulled, a share that errors), and read whole again once
// it says no more. Every read reaches the daemon (no page cache), whichever program makes it
// (TagLib, FFmpeg, the converter). Its files can be read, locked, renamed and removed, not
// written or made. Mounts need root and a mount namespace of their own: mount it in a child of
// stalledshare::runInChild().

#include <QByteArray>
#include <QString>

#include <memory>

namespace failingshare {

class FailingShare
{
public:
    explicit FailingShare(const QString& strPath);
    ~FailingShare();
    FailingShare(const FailingShare&) = delete;
    FailingShare& operator=(const FailingShare&) = delete;

    // Empty when mounted; otherwise why not (a reason to skip).
    const QString& error() const { return strError; }
    const QString& path() const { return strPath; }
    // Serves the bytes as the file path()/name; its path.
    QString serve(const QString& name, const QByteArray& bytes);
    // From now on a read of the file that reaches past the offset fails; -1: none does.
    void failPast(const QString& name, qint64 nOffset);
    // How many reads failed so far.
    int failedReads() const;

private:
    struct Daemon;
    QString strPath;
    QString strError;
    std::unique_ptr<Daemon> daemon;
    bool bMounted = false;
};

} // namespace failingshare

#endif // FAILINGSHARE_H
