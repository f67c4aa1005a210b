/*
 * Speaks the kernel's FUSE protocol straight over /dev/fuse to present a flat folder held in
 * memory. The constructor makes the folder, opens the device, mounts it and starts a thread that
 * reads one request at a time in Daemon::serve() and hands it to answer(), which writes the result
 * back through reply(). The test's calls to serve(), failPast() and failedReads() run on another
 * thread and share the file list and the failure count with it under one mutex. Teardown runs the
 * other way: unmount, stop the thread, close the descriptors.
 */
#include "failingshare.h"

#include "stalledshare.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace failingshare {

namespace {

// The root folder has node 1, which is why the files are numbered from 2.
constexpr uint64_t rootNode = FUSE_ROOT_ID;
// What one read may ask for; a request is read whole into a buffer of this and a header.
constexpr uint32_t largestRead = 128 * 1024;
// 192 KiB: room for max_write, which answer() announces as largestRead, plus the headers. The
// kernel refuses a device read whose buffer is too small for that.
constexpr size_t requestBuffer = largestRead + 64 * 1024;

} // namespace

// The mutex guards files and nFailed. The descriptors are set before the thread starts and closed
// after it has ended, so they need no lock.
struct FailingShare::Daemon
{
    // An entry is never erased or moved to another index, since the index is the node number the
    // kernel holds on to.
    struct File
    {
        QByteArray name;
        QByteArray bytes;
        // Compared with the end of a read: -1 turns failing off, 0 fails any read that asks for at
        // least a byte.
        qint64 failPast = -1;
        // Cleared when the name is removed or replaced. The bytes stay, so a file still open can
        // be read on by its node.
        bool linked = true;
    };

    int fdFuse = -1;
    // A pipe that wakes the thread out of poll(): the destructor writes to [1], serve() watches
    // [0].
    int fdStop[2] = {-1, -1};
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<File> files; // node 2 is the first
    int nFailed = 0;

    // The thread has to end before the descriptors close, as it polls and reads them. After a
    // failed mount no thread was started and there are just descriptors to close, those never
    // opened being still -1.
    ~Daemon()
    {
        if (thread.joinable()) {
            const char stop = 's';
            if (::write(fdStop[1], &stop, 1) != 1)
                qWarning("The FUSE daemon could not be stopped");
            thread.join();
        }
        for (int fd : {fdStop[0], fdStop[1], fdFuse})
            if (fd >= 0)
                ::close(fd);
    }

    // An answer has to reach the kernel in one write whose length equals header.len. The error
    // travels negated and without data: EIO gives a bare 16-byte header with error -5. The unique
    // number ties the answer to its request.
    void reply(uint64_t nUnique, int nError, const void* pData = nullptr, size_t nSize = 0)
    {
        std::vector<char> out(sizeof(fuse_out_header) + (nError == 0 ? nSize : 0));
        fuse_out_header header{};
        header.len = uint32_t(out.size());
        header.error = -nError;
        header.unique = nUnique;
        std::memcpy(out.data(), &header, sizeof header);
        if (nError == 0 && nSize > 0)
            std::memcpy(out.data() + sizeof header, pData, nSize);
        // A request the kernel gave up meanwhile (an interrupted read) takes no answer.
        if (::write(fdFuse, out.data(), out.size()) < 0 && errno != ENOENT)
            qWarning("The FUSE daemon could not answer: %s", std::strerror(errno));
    }

    // The file of a node, or null; under the mutex.
    File* fileOf(uint64_t nNode)
    {
        // Node 2 is files[0]; with three files node 5 gives 3 < 3, hence null. The pointer holds
        // until serve() of the share grows the vector, so it must not outlive the lock.
        return nNode >= 2 && nNode - 2 < files.size() ? &files[nNode - 2] : nullptr;
    }

    // Gives 0 when nothing matches, which fileOf() turns into null, so the two calls can be
    // chained. Unlinked entries are passed over, which lets a removed name be served anew; of two
    // linked files with one name the first is found.
    uint64_t nodeNamed(uint64_t nParent, const char* pName)
    {
        if (nParent != rootNode)
            return 0;
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].linked && files[i].name == pName)
                return i + 2;
        return 0;
    }

    // A node that is no file is described as a folder, which covers the root.
    fuse_attr attrOf(uint64_t nNode)
    {
        fuse_attr attr{};
        attr.ino = nNode;
        attr.atime = attr.mtime = attr.ctime = 1700000000;
        attr.blksize = 4096;
        if (const File* file = fileOf(nNode)) {
            attr.mode = S_IFREG | 0644;
            attr.nlink = file->linked ? 1 : 0;
            attr.size = uint64_t(file->bytes.size());
            // Rounded up to 512-byte blocks: 1000 bytes give 1511 / 512 = 2, an empty file gives
            // 0.
            attr.blocks = (attr.size + 511) / 512;
        } else {
            attr.mode = S_IFDIR | 0755;
            attr.nlink = 2;
        }
        return attr;
    }

    // Runs on the daemon's thread and holds the mutex until the answer is written, so that File
    // pointers and the bytes being sent cannot change under it. The argument pArg points into the
    // buffer of serve() and is copied into structs, as a char buffer promises them no alignment.
    void answer(const fuse_in_header& in, const char* pArg)
    {
        std::lock_guard<std::mutex> lock(mutex);
        switch (in.opcode) {
        case FUSE_INIT: {
            fuse_init_in init;
            std::memcpy(&init, pArg, sizeof init);
            // The flags stay zero, so no optional feature is agreed on; file locks, for one, are
            // then handled by the kernel itself and never arrive here.
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // Both sides then speak the older of the two minor versions.
            out.minor = std::min<uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init.max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = largestRead;
            out.time_gran = 1;
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_LOOKUP: {
            const uint64_t nNode = nodeNamed(in.nodeid, pArg);
            if (nNode == 0) {
                reply(in.unique, ENOENT);
                return;
            }
            // The validity times stay zero: the kernel caches neither name nor attributes and asks
            // again, so a rename or removal shows at once.
            fuse_entry_out out{};
            out.nodeid = nNode;
            // Node numbers are not reused, so one generation does for them all.
            out.generation = 1;
            out.attr = attrOf(nNode);
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_GETATTR: {
            fuse_attr_out out{};
            out.attr = attrOf(in.nodeid);
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            // Opened for writing too (a lock wants it), though no write is taken.
            fuse_open_out out{};
            // Every read reaches the daemon, a read again after a failure included.
            out.open_flags = in.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO : 0;
            // No file handle is given out: later requests find their file by node.
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_READ: {
            fuse_read_in read;
            std::memcpy(&read, pArg, sizeof read);
            const File* file = fileOf(in.nodeid);
            if (!file) {
                reply(in.unique, EISDIR);
                return;
            }
            // The end asked for counts, before it is cut to the file's size. With failPast 1000, a
            // read of 4096 bytes at 0 fails whole, while one of 1000 bytes succeeds.
            const qint64 nEnd = qint64(read.offset) + qint64(read.size);
            if (file->failPast >= 0 && nEnd > file->failPast) {
                ++nFailed;
                reply(in.unique, EIO);
                return;
            }
            // Cuts the range to the file: of 1000 bytes, a read of 4096 at 900 gets 100. An offset
            // at or past the end gets none, which the reader takes as the end of the file.
            const qint64 nFrom = qMin(qint64(read.offset), qint64(file->bytes.size()));
            const qint64 nTo = qMin(nEnd, qint64(file->bytes.size()));
            reply(in.unique, 0, file->bytes.constData() + nFrom, size_t(nTo - nFrom));
            return;
        }
        case FUSE_READDIR: {
            fuse_read_in read;
            std::memcpy(&read, pArg, sizeof read);
            std::vector<std::pair<uint64_t, QByteArray>> entries{{rootNode, "."}, {rootNode, ".."}};
            for (size_t i = 0; i < files.size(); ++i)
                if (files[i].linked)
                    entries.emplace_back(i + 2, files[i].name);
            std::vector<char> out;
            // The offset is an index into entries: each one carries i + 1 as the place to go on
            // from. Once the index is past the last entry the answer is empty, and that ends the
            // listing.
            for (size_t i = read.offset; i < entries.size(); ++i) {
                const QByteArray& name = entries[i].second;
                // Entries are padded to 8 bytes: a name of 5 takes 24 + 5 = 29, so 32. One that
                // does not fit whole is left for the next request.
                const size_t nSize = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + size_t(name.size()));
                if (out.size() + nSize > read.size)
                    break;
                std::vector<char> entry(nSize, '\0');
                fuse_dirent dirent{};
                dirent.ino = entries[i].first;
                dirent.off = i + 1;
                dirent.namelen = uint32_t(name.size());
                dirent.type = entries[i].first == rootNode ? DT_DIR : DT_REG;
                std::memcpy(entry.data(), &dirent, FUSE_NAME_OFFSET);
                std::memcpy(entry.data() + FUSE_NAME_OFFSET, name.constData(), size_t(name.size()));
                out.insert(out.end(), entry.begin(), entry.end());
            }
            reply(in.unique, 0, out.data(), out.size());
            return;
        }
        case FUSE_UNLINK: {
            File* file = fileOf(nodeNamed(in.nodeid, pArg));
            if (!file) {
                reply(in.unique, ENOENT);
                return;
            }
            // The entry stays in the list, for its node number and for readers that have it open.
            file->linked = false;
            reply(in.unique, 0);
            return;
        }
        case FUSE_RENAME: {
            fuse_rename_in rename;
            std::memcpy(&rename, pArg, sizeof rename);
            const char* pFrom = pArg + sizeof rename;
            // The argument holds the struct, the old name with its terminating zero, then the new
            // name.
            const char* pTo = pFrom + std::strlen(pFrom) + 1;
            File* file = fileOf(nodeNamed(in.nodeid, pFrom));
            if (!file || rename.newdir != rootNode) {
                reply(in.unique, file ? EXDEV : ENOENT);
                return;
            }
            // Has to come before the new name is set, or the search could find the renamed file
            // itself and unlink it.
            if (File* replaced = fileOf(nodeNamed(rootNode, pTo)))
                replaced->linked = false;
            file->name = pTo;
            reply(in.unique, 0);
            return;
        }
        case FUSE_STATFS: {
            // The free block counts stay zero: a full disk of 4 GiB, in keeping with a share that
            // takes no writes.
            fuse_statfs_out out{};
            out.st.blocks = 1 << 20;
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            reply(in.unique, 0, &out, sizeof out);
            return;
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
            reply(in.unique, 0);
            return;
        // The kernel expects no answer to these, and nodes live as long as the daemon, whatever it
        // forgets.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return;
        default:
            // Creating and writing files among them: the share holds what the test serves.
            reply(in.unique, in.opcode == FUSE_WRITE || in.opcode == FUSE_CREATE
                                     || in.opcode == FUSE_MKNOD || in.opcode == FUSE_MKDIR
                                     || in.opcode == FUSE_SETATTR
                                 ? EROFS
                                 : ENOSYS);
            return;
        }
    }

    // The thread's loop, one request after another. It ends on the stop byte, on a poll error or
    // when the device gives no whole header.
    void serve()
    {
        std::vector<char> buffer(requestBuffer);
        for (;;) {
            pollfd fds[2] = {{fdFuse, POLLIN, 0}, {fdStop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the device, so waiting requests cannot delay the stop.
            if (fds[1].revents != 0)
                return;
            const ssize_t n = ::read(fdFuse, buffer.data(), buffer.size());
            // ENOENT means the request was withdrawn before it could be read; the next one may
            // still come.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT))
                continue;
            // The mount is gone.
            if (n < ssize_t(sizeof(fuse_in_header)))
                return;
            fuse_in_header in;
            std::memcpy(&in, buffer.data(), sizeof in);
            answer(in, buffer.data() + sizeof in);
        }
    }
};

// On failure error() says why and no thread runs. The daemon object exists all the same, so the
// other methods can still be called.
FailingShare::FailingShare(const QString& path)
    : strPath(path)
    , daemon(new Daemon)
{
    if (!QDir().mkpath(strPath)) {
        strError = "Cannot make " + strPath;
        return;
    }
    // Close-on-exec keeps programs started by a test from inheriting the device, which would hold
    // the connection open.
    daemon->fdFuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (daemon->fdFuse < 0 || ::pipe2(daemon->fdStop, O_CLOEXEC) != 0) {
        strError = "No /dev/fuse: " + qt_error_string(errno);
        return;
    }
    // Hands the open device to the mount by its number, as in "fd=7,...". The root mode is octal
    // and says directory.
    const QByteArray options = QByteArray("fd=") + QByteArray::number(daemon->fdFuse)
                               + ",rootmode=40000,user_id=0,group_id=0";
    if (!stalledshare::mountAt("sonquill-failing", strPath, "fuse.failing", MS_NOSUID | MS_NODEV,
                               options.constData())) {
        strError = "Cannot mount a FUSE folder: " + qt_error_string(errno);
        return;
    }
    bMounted = true;
    // Only once mounted: before, the device reads as no connection at all. The mount's first
    // request (INIT) waits for it.
    daemon->thread = std::thread([d = daemon.get()] { d->serve(); });
}

// Unmounting comes first, while the thread can still answer. MNT_DETACH takes the folder out of
// the tree even when files in it are open.
FailingShare::~FailingShare()
{
    if (bMounted)
        ::umount2(QFile::encodeName(strPath).constData(), MNT_DETACH);
    // The daemon stops with it; a file still open then reads no more.
    daemon.reset();
}

// Works before and after lookups of the name, as a miss is not cached. The lock matters because
// growing the vector moves the entries the thread may be reading.
QString FailingShare::serve(const QString& name, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(daemon->mutex);
    daemon->files.push_back(Daemon::File{QFile::encodeName(name), bytes});
    return strPath + "/" + name;
}

// Goes by the current name, so after a rename the new one is needed. Unlinked entries match too,
// and an unknown name changes nothing.
void FailingShare::failPast(const QString& name, qint64 nOffset)
{
    std::lock_guard<std::mutex> lock(daemon->mutex);
    for (Daemon::File& file : daemon->files)
        if (file.name == QFile::encodeName(name))
            file.failPast = nOffset;
}

// Counts the requests answered with EIO, so a retry that fails counts again.
int FailingShare::failedReads() const
{
    std::lock_guard<std::mutex> lock(daemon->mutex);
    return daemon->nFailed;
}

} // namespace failingshare
