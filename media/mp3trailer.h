#ifndef MP3TRAILER_H
#define MP3TRAILER_H

// What follows the last frame of an MP3 file: the tags other programs append (ID3v1, APE,
// Lyrics3) and zero bytes. ffmpeg hands them to its decoder as a packet, which fails to
// decode ("Header missing") just as a damaged frame inside the sound does; the file itself
// tells the two apart.

#include <QByteArray>
#include <QString>

#include <functional>

namespace mp3trailer {

// Reads size bytes at the offset; fewer when the file ends first.
using Reader = std::function<QByteArray(qint64 at, qint64 size)>;

// Where the tags and zeros at the end of a file of that size begin: ID3v1, APEv1 and APEv2
// (with or without their header), Lyrics3 v1 and v2, in any order, and zero bytes before
// them. The file's size when it ends in none.
qint64 tagsStart(const Reader& read, qint64 size);

// What the MP3 decoder makes of a packet that begins with these bytes.
enum class Packet {
    Frame,     // an MPEG audio header: decoded as a frame
    Discarded, // an ID3v1 tag: dropped without a word
    Refused    // no header (tag text, zeros): fails to decode
};
Packet classify(const QByteArray& start);

// How many packets of the MP3 file at the path lie past its last frame, among its tags and
// zeros, each one that fails to decode; -1 when that cannot be told: the file is no MP3 that
// libavformat reads, a packet before its tags fails to decode (a damaged frame), or one among
// them would be decoded as a frame. Reads every packet (nothing is decoded).
int refusedAfterAudio(const QString& path);

} // namespace mp3trailer

#endif // MP3TRAILER_H
