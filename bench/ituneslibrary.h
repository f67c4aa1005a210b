#ifndef ITUNESLIBRARY_H
#define ITUNESLIBRARY_H

// Generated iTunes libraries for the benchmarks: tracks as iTunes writes them, some twenty
// keys around the location and the rating.

#include "itunesxmlparser.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QTextStream>
#include <QUrl>

#include <cstdio>
#include <functional>

namespace benchkit {

// The rating of the default library: two tracks of three rated, 0 to 100 in steps of 20.
inline int libraryRating(int i)
{
    return i % 3 ? (i % 6) * 20 : -1;
}

// Writes a library of count tracks at path; track i lies at pathOf(i) and has the rating
// ratingOf(i) (-1: none).
inline bool writeITunesLibrary(const QString& path, int count,
                               const std::function<QString(int)>& pathOf,
                               const std::function<int(int)>& ratingOf = libraryRating)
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
    for (int i = 0; i < count; ++i) {
        const QString location =
            "file://localhost" + QString::fromLatin1(QUrl::toPercentEncoding(pathOf(i), "/"));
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
            << "\t\t\t<key>Persistent ID</key><string>" << QString::number(0x1000000 + i, 16)
            << "</string>\n"
            << "\t\t\t<key>Track Type</key><string>File</string>\n";
        const int rating = ratingOf(i);
        if (rating >= 0)
            out << "\t\t\t<key>Rating</key><integer>" << rating << "</integer>\n";
        out << "\t\t\t<key>Location</key><string>" << location << "</string>\n"
            << "\t\t\t<key>File Folder Count</key><integer>4</integer>\n"
            << "\t\t</dict>\n";
    }
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t</array>\n</dict>\n</plist>\n";
    out.flush();
    return file.commit();
}

// Prints the lookup time per file against the library at path, whose tracks lie at
// pathOf(0) to pathOf(count - 1): read again for every file (uncached: the library changes
// before each lookup) and kept (cached: one file of the batch after another).
inline void reportITunesLookups(const QString& path, int count,
                                const std::function<QString(int)>& pathOf)
{
    const int uncachedRuns = 5;
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    int found = 0;
    for (int i = 0; i < uncachedRuns; ++i) {
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTime().addSecs(-1000 + i),
                             QFileDevice::FileModificationTime);
        file.close();
        timer.start();
        found += iTunesGetRating(pathOf(i * 997 % count)) >= 0;
        nanoseconds += timer.nsecsElapsed();
    }
    std::printf("iTunes uncached: %.2f ms per file (%d lookups, %d rated)\n",
                nanoseconds / 1e6 / uncachedRuns, uncachedRuns, found);

    found = 0;
    iTunesGetRating(pathOf(0));
    timer.start();
    for (int i = 0; i < count; ++i)
        found += iTunesGetRating(pathOf(i)) >= 0;
    nanoseconds = timer.nsecsElapsed();
    std::printf("iTunes cached: %.2f us per file (%d lookups, %d rated)\n",
                nanoseconds / 1e3 / count, count, found);
}

} // namespace benchkit

#endif // ITUNESLIBRARY_H
