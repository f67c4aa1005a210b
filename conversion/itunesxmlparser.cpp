#include "itunesxmlparser.h"

#include "detachedwork.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// How long a lookup waits for the library file to answer, a look at it or a block of it: one
// on a share that stopped answering gives no rating, and holds no row's information for it.
constexpr std::chrono::milliseconds answerTime(2000);

// The table of the library as last read, kept while the file stays the same: a library of
// thousands of tracks is not read again for every file of the batch. The file itself is
// looked at and read on a thread of its own, one look at a time, which a lookup waits for
// only while the file answers; the lock covers the table and the look's progress, no read.
// Never destroyed: a look may still run as the program ends.
struct Library
{
    std::mutex mutex;
    std::condition_variable changed;
    QString path;
    qint64 size = -1;
    QDateTime modified;
    QMap<QString, iTunesXMLParser::FileItem> tracks;
    bool valid = false;
    // The looks begun and ended, and when the one under way last heard from the file; it
    // waits on nothing once it parses what it read.
    quint64 nBegun = 0;
    quint64 nEnded = 0;
    Clock::time_point answered;
    bool bParsing = false;

    void look(const QString& strLibrary);
};

Library& library()
{
    static Library* lib = new Library;
    return *lib;
}

// The whole file, a block at a time, each telling the library that the file answers; empty
// when it cannot be opened or read. *bOpened: it was opened and read to its end, with no read
// the disk refused: a table of half the library is none.
QByteArray readAnswering(const QString& strLibrary, bool* bOpened)
{
    QFile file(strLibrary);
    *bOpened = file.open(QIODevice::ReadOnly);
    QByteArray bytes;
    while (*bOpened) {
        const QByteArray block = file.read(1024 * 1024);
        if (block.isEmpty())
            break;
        bytes += block;
        Library& lib = library();
        std::lock_guard<std::mutex> lock(lib.mutex);
        lib.answered = Clock::now();
    }
    if (*bOpened && file.error() != QFileDevice::NoError) {
        *bOpened = false;
        bytes.clear();
    }
    return bytes;
}

void Library::look(const QString& strLibrary)
{
    // Looked at before reading: a file changed while it is read is read again next time.
    const QFileInfo info(strLibrary);
    const bool bExists = info.exists();
    const qint64 nSize = bExists ? info.size() : -1;
    const QDateTime lastModified = bExists ? info.lastModified() : QDateTime();
    std::unique_lock<std::mutex> lock(mutex);
    answered = Clock::now();
    if (!bExists) {
        valid = false;
        tracks.clear();
    } else if (!valid || path != strLibrary || size != nSize || modified != lastModified) {
        lock.unlock();
        bool bOpened = false;
        const QByteArray bytes = readAnswering(strLibrary, &bOpened);
        lock.lock();
        bParsing = true;
        lock.unlock();
        iTunesXMLParser parser;
        if (bOpened)
            parser.parse(bytes);
        lock.lock();
        bParsing = false;
        valid = bOpened;
        path = strLibrary;
        size = nSize;
        modified = lastModified;
        tracks = bOpened ? parser.tracks : QMap<QString, iTunesXMLParser::FileItem>();
    }
    ++nEnded;
    changed.notify_all();
}

} // namespace

int iTunesGetRating(QString path)
{
    const QString strLibrary = iTunesXMLParser::libraryPath();
    Library& lib = library();
    std::unique_lock<std::mutex> lock(lib.mutex);
    // A look under way is joined; one that stopped hearing from the file is not waited for.
    const bool bIdle = lib.nEnded == lib.nBegun;
    if (!bIdle && !lib.bParsing && Clock::now() - lib.answered >= answerTime)
        return -1;
    const quint64 nLook = bIdle ? ++lib.nBegun : lib.nBegun;
    if (bIdle) {
        lib.answered = Clock::now();
        // Never destroyed: a lookup may come as the program ends.
        static auto* looks = new detachedwork::Group;
        if (!looks->run([strLibrary] { library().look(strLibrary); })) {
            // No thread to be had: looked at here, as it was before there were any.
            lock.unlock();
            lib.look(strLibrary);
            lock.lock();
        }
    }
    while (lib.nEnded < nLook) {
        if (!lib.bParsing && Clock::now() - lib.answered >= answerTime)
            return -1;
        lib.changed.wait_until(lock, lib.bParsing ? Clock::now() + answerTime
                                                  : lib.answered + answerTime);
    }
    if (!lib.valid)
        return -1;
    const auto it = lib.tracks.constFind(QStringLiteral("file://localhost") + path);
    if (it == lib.tracks.constEnd())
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
    parse(reader);
    // A read the disk refused is no end of the library: what came before it is not kept.
    return file.error() == QFileDevice::NoError;
}

void iTunesXMLParser::parse(const QByteArray& baDocument)
{
    QXmlStreamReader reader(baDocument);
    parse(reader);
}

void iTunesXMLParser::parse(QXmlStreamReader& reader)
{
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
