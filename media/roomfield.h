#ifndef ROOMFIELD_H
#define ROOMFIELD_H

// Room for the row's tags in an output whose tags ffmpeg writes whole before the audio but
// leaves no room of zeros beside (an ASF header, an Ogg comment packet): fields of spaces of
// our own, as long as the row's tags, which the write of the row's tags takes out again and
// fills, so that the audio after them stays where the converter put it.

#include <QList>
#include <QPair>
#include <QString>

namespace TagLib {
class File;
}

namespace roomfield {

// The start of each room field's name.
extern const char prefix[];

// The fields, name and value, that hold nBytes of room in tags that take nCharBytes for each
// character of a text; none where they would take more of a command line than it safely holds.
QList<QPair<QString, QString>> fields(qint64 nBytes, int nCharBytes);

// Whether a field of that name is one of ours (any letter case: TagLib reads a Xiph comment's
// names in capitals).
bool isRoomField(const QString& name);

// Takes every room field out of the file's tags, where its tags are a Xiph comment or ASF
// attributes; true when there was one.
bool takeOut(TagLib::File* file);

} // namespace roomfield

#endif // ROOMFIELD_H
