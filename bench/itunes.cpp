// iTunes rating lookup: time per file against a generated library of 30,000 tracks, with
// the library read once and kept (cached) and read again for every file (uncached).
#include "itunesxmlparser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

namespace {

const int trackCount = 30000;

QString trackPath(int i)
{
    return QString("/home/listener/Music/Artist %1/Album %2/%3 Song number %4 — Ärger.mp3")
        .arg(i % 400).arg(i % 1500).arg(i % 20 + 1, 2, 10, QChar('0')).arg(i);
}

// A track as iTunes writes one: some twenty keys around the location and the rating.
bool writeLibrary(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n\t<key>Major Version</key><integer>1</integer>\n"
           "\t<key>Application Version</key><string>12.9.5.5</string>\n"
           "\t<key>Tracks</key>\n\t<dict>\n";
    for (int i = 0; i < trackCount; ++i) {
        const QString location = "file://localhost"
                                 + QString::fromLatin1(QUrl::toPercentEncoding(trackPath(i), "/"));
        out << "\t\t<key>" << i << "</key>\n\t\t<dict>\n"
            << "\t\t\t<key>Track ID</key><integer>" << i << "</integer>\n"
            << "\t\t\t<key>Name</key><string>Song number " << i << "</string>\n"
            << "\t\t\t<key>Artist</key><string>Artist " << i % 400 << "</string>\n"
            << "\t\t\t<key>Album</key><string>Album " << i % 1500 << "</string>\n"
            << "\t\t\t<key>Genre</key><string>Rock</string>\n"
            << "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n"
            << "\t\t\t<key>Size</key><integer>" << 4000000 + i << "</integer>\n"
            << "\t\t\t<key>Total Time</key><integer>" << 200000 + i << "</integer>\n"
            << "\t\t\t<key>Track Number</key><integer>" << i % 20 + 1 << "</integer>\n"
            << "\t\t\t<key>Year</key><integer>" << 1960 + i % 60 << "</integer>\n"
            << "\t\t\t<key>Date Modified</key><date>2011-03-04T10:11:12Z</date>\n"
            << "\t\t\t<key>Date Added</key><date>2011-03-04T10:11:12Z</date>\n"
            << "\t\t\t<key>Bit Rate</key><integer>320</integer>\n"
            << "\t\t\t<key>Sample Rate</key><integer>44100</integer>\n"
            << "\t\t\t<key>Play Count</key><integer>" << i % 50 << "</integer>\n"
            << "\t\t\t<key>Persistent ID</key><string>" << QString::number(0x1000000 + i, 16) << "</string>\n"
            << "\t\t\t<key>Track Type</key><string>File</string>\n";
        if (i % 3)
            out << "\t\t\t<key>Rating</key><integer>" << (i % 6) * 20 << "</integer>\n";
        out << "\t\t\t<key>Location</key><string>" << location << "</string>\n"
            << "\t\t\t<key>File Folder Count</key><integer>4</integer>\n"
            << "\t\t</dict>\n";
    }
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t</array>\n</dict>\n</plist>\n";
    out.flush();
    return file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    // A home of its own, so that the user's music folder is never touched.
    QTemporaryDir home(QDir::tempPath() + "/sonquill-bench-XXXXXX");
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QCoreApplication app(argc, argv);

    const QString library = iTunesXMLParser::libraryPath();
    if (!library.startsWith(home.path()) || !writeLibrary(library)) {
        std::fprintf(stderr, "could not write the library at %s\n", qPrintable(library));
        return 1;
    }
    std::printf("library: %d tracks, %.1f MB\n", trackCount, QFileInfo(library).size() / 1e6);

    // Uncached: the library changes before every lookup, so each one reads it whole.
    const int uncachedRuns = 5;
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    int found = 0;
    for (int i = 0; i < uncachedRuns; ++i) {
        QFile file(library);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-1000 + i), QFileDevice::FileModificationTime);
        file.close();
        timer.start();
        found += iTunesGetRating(trackPath(i * 997 % trackCount)) >= 0;
        nanoseconds += timer.nsecsElapsed();
    }
    std::printf("uncached: %.2f ms per file (%d lookups, %d rated)\n", nanoseconds / 1e6 / uncachedRuns,
                uncachedRuns, found);

    // Cached: one file of the batch after another, the library unchanged.
    found = 0;
    iTunesGetRating(trackPath(0));
    timer.start();
    for (int i = 0; i < trackCount; ++i)
        found += iTunesGetRating(trackPath(i)) >= 0;
    nanoseconds = timer.nsecsElapsed();
    std::printf("cached: %.2f us per file (%d lookups, %d rated)\n", nanoseconds / 1e3 / trackCount,
                trackCount, found);
    return 0;
}
