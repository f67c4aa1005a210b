#include "itunesxmlparser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace {

// The table of the library as last read, kept while the file stays the same: a library of
// thousands of tracks is not read again for every file of the batch.
struct LibraryCache
{
    QString path;
    qint64 size = -1;
    QDateTime modified;
    QMap<QString, iTunesXMLParser::FileItem> tracks;
    bool valid = false;
};

// Never destroyed, as the cache: an extraction thread may still ask for a rating as the
// program ends.
QMutex& cacheMutex()
{
    static QMutex* mutex = new QMutex;
    return *mutex;
}

LibraryCache& cache()
{
    static LibraryCache* library = new LibraryCache;
    return *library;
}

} // namespace

int iTunesGetRating(QString path)
{
    const QString strLibrary = iTunesXMLParser::libraryPath();
    QMutexLocker lock(&cacheMutex());
    LibraryCache& library = cache();
    // Looked at before reading: a file changed while it is read is read again next time.
    const QFileInfo info(strLibrary);
    if (!info.exists()) {
        library = LibraryCache();
        return -1;
    }
    if (!library.valid || library.path != strLibrary || library.size != info.size()
        || library.modified != info.lastModified()) {
        iTunesXMLParser parser;
        if (!parser.parse()) {
            library = LibraryCache();
            return -1;
        }
        library.path = strLibrary;
        library.size = info.size();
        library.modified = info.lastModified();
        library.tracks = parser.tracks;
        library.valid = true;
    }
    const auto it = library.tracks.constFind(QStringLiteral("file://localhost") + path);
    if (it == library.tracks.constEnd())
        return -1;
    // Outside iTunes' scale the value would become a nonsense star count in the tags.
    return it->rating >= 0 && it->rating <= 100 ? it->rating : -1;
}

QString iTunesXMLParser::libraryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation) + QDir::separator()
           + "iTunes" + QDir::separator() + "iTunes Music Library.xml";
}

bool iTunesXMLParser::parse()
{
    QFile file(libraryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader reader(&file);
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("plist")) {
            reader.skipCurrentElement();
            continue;
        }
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("dict")) {
                reader.skipCurrentElement();
                continue;
            }
            while (reader.readNextStartElement()) {
                if (reader.name() != QLatin1String("key")) {
                    reader.skipCurrentElement(); // the value of another entry
                    continue;
                }
                if (reader.readElementText() == QLatin1String("Tracks") && !parseTracks(reader))
                    break;
            }
        }
    }
    // A read the disk refused is no end of the library: what came before it is not kept.
    return file.error() == QFileDevice::NoError;
}

bool iTunesXMLParser::parseTracks(QXmlStreamReader& reader)
{
    if (!reader.readNextStartElement())
        return false;
    if (reader.name() != QLatin1String("dict")) {
        reader.skipCurrentElement();
        return true;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key")) {
            reader.skipCurrentElement();
            continue;
        }
        reader.skipCurrentElement(); // the track number
        if (!reader.readNextStartElement())
            break;
        if (reader.name() == QLatin1String("dict"))
            parseFile(reader);
        else
            reader.skipCurrentElement();
    }
    return true;
}

void iTunesXMLParser::parseFile(QXmlStreamReader& reader)
{
    QUrl location;
    int rating = -1;
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("key")) {
            reader.skipCurrentElement();
            continue;
        }
        const QString name = reader.readElementText().toLower();
        if (!reader.readNextStartElement())
            break;
        const QString value = reader.readElementText();
        // A value holding elements of its own stops the reading; its cut text is not used.
        if (reader.hasError())
            break;
        if (name == QLatin1String("location"))
            location = QUrl(value);
        else if (name == QLatin1String("rating"))
            rating = value.toInt(); // not a number: 0
    }
    if (location.isEmpty())
        return;
    const QString key = QUrl::fromPercentEncoding(location.toString().toUtf8());
    tracks.insert(key, FileItem{location, rating});
}
