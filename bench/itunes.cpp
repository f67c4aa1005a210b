// iTunes rating lookup: time per file against a generated library of 30,000 tracks, with
// the library read once and kept (cached) and read again for every file (uncached).
#include "benchkit.h"
#include "ituneslibrary.h"
#include "itunesxmlparser.h"

#include <QFileInfo>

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
    benchkit::Bench bench(argc, argv);

    const QString library = iTunesXMLParser::libraryPath();
    if (!library.startsWith(bench.home())
        || !benchkit::writeITunesLibrary(library, trackCount, trackPath)) {
        std::fprintf(stderr, "could not write the library at %s\n", qPrintable(library));
        return 1;
    }
    std::printf("library: %d tracks, %.1f MB\n", trackCount, QFileInfo(library).size() / 1e6);

    benchkit::reportITunesLookups(library, trackCount, trackPath);
    return 0;
}
