#ifndef ASFHEADER_H
#define ASFHEADER_H

// An ASF file's header, where all of its tags stand, written by TagLib into a copy in memory
// and put back in the file in place: TagLib's own save moves every byte of the audio when the
// header's length changes. What the new header leaves of the old one's length is taken by a
// padding object, as ASF has for it.

#include <tbytevectorstream.h>

#include <memory>

class AsfHeaderCopy : public TagLib::ByteVectorStream
{
public:
    AsfHeaderCopy(const TagLib::ByteVector& header, TagLib::FileName fileName);

    // The file's name: TagLib picks the file's class by its extension.
    TagLib::FileName name() const override;

    // The copy of a file that is an ASF file by its name and its first bytes; null for any
    // other file or a header that could not be read whole.
    static std::unique_ptr<AsfHeaderCopy> of(TagLib::IOStream* file);

    // Puts the header, as saved into the copy, in the file: in place of the old one where it
    // is as long or at least a padding object shorter, else by moving the audio to make room.
    // A write that failed shows on the file's stream.
    void putBack(TagLib::IOStream* file);

private:
    std::string path;
    unsigned long nOldSize = 0;
};

#endif // ASFHEADER_H
