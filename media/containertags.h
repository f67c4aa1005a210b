#ifndef CONTAINERTAGS_H
#define CONTAINERTAGS_H

#include <QMap>
#include <QString>

// The basic tags of a file as FFmpeg reads them from its container, for the files and the
// fields TagLib gives nothing of (Matroska, AVI, MPEG-TS, FLV, an AIFF's own text chunks).
namespace containertags {

// "title", "artist", "album", "year", "track", "genre" and "comment" that the file's
// container holds, the year and the track as plain numbers, and its "rating" in stars; keys
// without a value are left out. A field the file holds none of is taken from its first
// audio stream; a file whose header holds no tags has the first few packets read for them
// (an FLV up to its first metadata packet, within its first 8 MiB).
// Empty when FFmpeg cannot open the file, and when a read of it failed once it was open
// (*pnError then holds the errno; 0 when none did): tags read in part are none.
// With a rating, also the text the file holds it as ("60"), under this key.
constexpr char ratingTextKey[] = "ratingtext";
QMap<QString, QString> basicTags(const QString& path, int* pnError = nullptr);

} // namespace containertags

#endif // CONTAINERTAGS_H
