#ifndef ARCHIVEKIT_H
#define ARCHIVEKIT_H

// Tar archives written in the test with libarchive, member by member and header by header,
// so that what no tar program writes (huge times, sparse maps, names that are no text,
// files named like folders) can be made.

#include <QByteArray>
#include <QList>
#include <QString>

namespace testkit {

struct Member
{
    enum Type { File, Folder, SymbolicLink, HardLink, Fifo };

    QByteArray name;
    Type type = File;
    QByteArray data;
    int mode = 0644;
    qint64 size = -1;     // -1: the data's size
    qint64 sparseAt = -1; // a sparse file holding its data at this offset
    qint64 mtime = 1700000000;
    QByteArray link; // a link's target
};

Member folderMember(const QByteArray& name, int mode = 0755);
Member fileMember(const QByteArray& name, const QByteArray& data, int mode = 0644);

enum class Compression { None, Gzip, Bzip2, Xz, Lzma, Lzip, Zstd, Lz4, Compress };

// Writes a pax archive of the members; false, with a warning, when libarchive refused one.
bool writeArchive(const QString& path, const QList<Member>& members,
                  Compression compression = Compression::Gzip);

// A gzip-compressed archive of the members in which the member at indxZeros (a file whose
// data is left empty) holds nZeros zero bytes, a multiple of 512. Gigabytes take a moment:
// the zeros are compressed once a chunk and the chunk repeated, as gzip members one after
// the other, which a gzip reader reads as one stream.
bool writeZerosArchive(const QString& path, const QList<Member>& members, int indxZeros,
                       qint64 nZeros);

} // namespace testkit

#endif // ARCHIVEKIT_H
