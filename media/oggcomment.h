#ifndef OGGCOMMENT_H
#define OGGCOMMENT_H

// The comment packet of an Ogg Vorbis or Opus file written in place: the file's Xiph comment,
// as TagLib renders it, followed by zeros up to the length of the packet there, in the very
// pages that hold it now. Readers stop at the comment's end (Opus names the zeros padding).
// TagLib's own save lays the packet out in pages anew, and moves every byte after it when
// their length changes.

namespace TagLib::Ogg {
class File;
}

namespace oggcomment {

// Writes the comment packet over the one in the file; false, with nothing written, where
// the file is of another kind, its pages cannot be read as expected, or the new comment is
// longer than the packet there. A write that failed shows on the file's stream.
bool writeInPlace(TagLib::Ogg::File* file);

} // namespace oggcomment

#endif // OGGCOMMENT_H
