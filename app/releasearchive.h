#ifndef RELEASEARCHIVE_H
#define RELEASEARCHIVE_H

#include <QByteArray>
#include <QString>

#include <atomic>

// A release archive: a tar archive, plain or compressed with gzip, bzip2, xz, lzma, lzip,
// zstd, lz4 or compress, read with libarchive from an open file and checked whole,
// member by member, before it is unpacked. Only plain files and folders are taken, under names that
// stay inside the folder they are unpacked into; nothing in the environment changes how
// the archive is read.
class ReleaseArchive
{
public:
    struct Limits
    {
        // What the regular members may add up to, as their headers declare.
        qint64 maxUnpackedBytes = qint64(4) << 30;
        qint64 maxMembers = 100000;
    };

    // Reads the archive from the start of the file nFd (which stays open) and unpacks the
    // members under the top folder baTopFolder into the folder baTarget, over what is
    // there: a member that is a folder keeps the folder's other entries, any other member
    // replaces the entry of its name. Members outside the top folder are read and checked
    // but not written. Members take the archive's permission bits whatever the umask, but
    // folders get at least read, write and search for the owner and files read for the
    // owner; owners, set-id bits and times are not restored. Each file is flushed to the
    // disk once written; the folders are left to the caller.
    //
    // Stops at the first member that is not a plain file or folder, is sparse, has a name
    // that leaves the folder (absolute, or with a ".." part), lies deeper than
    // foldertree::maxDepth or is a file whose name ends in "/", goes past a limit, and at the
    // first read or write error: false with *pstrRefusal saying why. The whole archive is
    // read and checked so (members counted, sizes summed) before the first member is
    // written, so that only a write error leaves something, for the caller to remove. A set *pbCancel ends the reading as a failure
    // within a block of data, whether the member is unpacked or skipped.
    static bool unpack(int nFd, const QByteArray& baTarget, const QByteArray& baTopFolder,
                       const Limits& limits, QString* pstrRefusal, int* pnTopMembers = nullptr,
                       const std::atomic_bool* pbCancel = nullptr);
    // The same into the open folder fdTarget (which stays open), shown as baShownTarget.
    static bool unpackInto(int nFd, int fdTarget, const QByteArray& baShownTarget,
                           const QByteArray& baTopFolder, const Limits& limits,
                           QString* pstrRefusal, int* pnTopMembers = nullptr,
                           const std::atomic_bool* pbCancel = nullptr);
};

#endif // RELEASEARCHIVE_H
