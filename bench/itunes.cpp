// iTunes rating lookup: time per file against a generated library of 30,000 tracks, with
// the library read once and kept (cached) and read again for every file (uncached).
#include "ituneslibrary.h"
#include "itunesxmlparser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const int trackCount = 30000;

QString trackPath(int i)
{
    return QString("/home/listener/Music/Artist %1/Album %2/%3 Song number %4 — Ärger.mp3")
        .arg(i % 400)
        .arg(i % 1500)
        .arg(i % 20 + 1, 2, 10, QChar('0'))
        .arg(i);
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
    if (!library.startsWith(home.path())
        || !benchkit::writeITunesLibrary(library, trackCount, trackPath)) {
        std::fprintf(stderr, "could not write the library at %s\n", qPrintable(library));
        return 1;
    }
    std::printf("library: %d tracks, %.1f MB\n", trackCount, QFileInfo(library).size() / 1e6);

    benchkit::reportITunesLookups(library, trackCount, trackPath);
    return 0;
}
