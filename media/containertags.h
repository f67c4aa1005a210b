#ifndef CONTAINERTAGS_H
#define CONTAINERTAGS_H

#include <QMap>
#include <QString>

// The basic tags of a file as FFmpeg reads them from its container, for the files and the
// fields TagLib gives nothing of (Matroska, AVI, MPEG-TS, an AIFF's own text chunks).
namespace containertags {

// "title", "artist", "album", "year", "track", "genre" and "comment" that the file's
// container holds, the year and the track as plain numbers; keys without a value are left
// out. Empty when FFmpeg cannot open the file.
QMap<QString, QString> basicTags(const QString& path);

} // namespace containertags

#endif // CONTAINERTAGS_H
