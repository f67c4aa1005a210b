#ifndef TAGSTREAM_H
#define TAGSTREAM_H

// A file as TagLib reads and writes it, through a descriptor of our own that sees every error.
// TagLib's own stream drops them: a read the disk refused leaves a tag read in part that passes
// for the whole, and a write cut short by a full disk a save that says done over a cut file.
// A write that would make the file longer takes the room first, so that a full disk fails it
// before anything of the file changed; after a failed call no byte more is written.

#include <tiostream.h>

#include <QByteArray>
#include <QString>

class TagStream : public TagLib::IOStream
{
public:
    // Opens the file for reading, or (never through a link) for reading and writing with
    // bWrite; isOpen() is false when it could not.
    TagStream(const QString& path, bool bWrite);
    ~TagStream() override;
    TagStream(const TagStream&) = delete;
    TagStream& operator=(const TagStream&) = delete;

    // The path's bytes: TagLib picks the file's class by its extension.
    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

    // The errno of the first call that failed; 0 while none did. After a failed call no byte
    // more is read either: what TagLib made of the file is not the file's.
    int error() const { return nError; }
    // Whether any byte or the length of the file was changed.
    bool changed() const { return bChanged; }
    // Closes the file: true when every call, the close included, succeeded (a network file
    // system may tell of a full disk only then).
    bool close();

private:
    void fail(int nErrno);
    // Whether a write may be made: the file is open for writing and no call failed yet.
    bool mayWrite();
    // Makes the file reach nEnd, its room taken on the disk first where the file system can;
    // false (the file as it was) when it cannot.
    bool extendTo(qint64 nEnd);
    bool readAt(qint64 nAt, char* pData, qint64 nSize);
    bool writeAt(qint64 nAt, const char* pData, qint64 nSize);
    // Moves the bytes from nFrom to nEnd so that they start at nTo.
    bool moveTail(qint64 nFrom, qint64 nEnd, qint64 nTo);

    QByteArray path;
    int fd = -1;
    bool bWritable = false;
    qint64 nPosition = 0;
    qint64 nLength = 0;
    int nError = 0;
    bool bChanged = false;
};

#endif // TAGSTREAM_H
