#ifndef ITUNESXMLPARSER_H
#define ITUNESXMLPARSER_H

#include <QMap>
#include <QString>
#include <QUrl>

class QXmlStreamReader;

// The rating iTunes keeps for the file at this absolute path: 0 to 100 (20 per star), or
// -1 when the library cannot be read, the file is not in it or has no rating there, and when
// the library's folder does not answer within a moment (a share that stopped answering).
// Safe to call from any thread.
int iTunesGetRating(QString path);

// Reads the iTunes library into a table from each track's decoded location to its rating.
class iTunesXMLParser
{
public:
    struct FileItem
    {
        QUrl location;
        int rating = -1;
    };

    iTunesXMLParser() = default;

    // "iTunes/iTunes Music Library.xml" in the user's music folder.
    static QString libraryPath();

    // False when the library cannot be opened or a read of it failed on the way; a malformed
    // one keeps what was read.
    bool parse();
    // The same from the library's bytes, read already.
    void parse(const QByteArray& baDocument);

    // Keyed by the track's location, fully percent-decoded.
    QMap<QString, FileItem> tracks;

private:
    void parse(QXmlStreamReader& reader);
    // False when the dictionary holding the track table ended before its value.
    bool parseTracks(QXmlStreamReader& reader);
    void parseFile(QXmlStreamReader& reader);
};

#endif // ITUNESXMLPARSER_H
