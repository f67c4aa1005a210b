// The batch list: how long it takes to add many files and to extract the information of
// all of them one job at a time, against the bare cost of the same work in one loop.
//   batch [N]   N files (default 10,000), a fifth each of WAV, MP3 with a cover, FLAC, M4A
//               and MKV with video, one second long; an iTunes library of 30,000 tracks
//               that holds them all
#include "benchfiles.h"
#include "benchkit.h"
#include "frameextractor.h"
#include "ituneslibrary.h"
#include "itunesxmlparser.h"
#include "mediafileinfo.h"
#include "mediafiletags.h"
#include "qpreparedmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const int libraryTracks = 30000;

double perSecond(int count, qint64 ns)
{
    return ns > 0 ? count / (ns / 1e9) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchkit::Bench bench(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count <= 0 || count > libraryTracks) {
        std::fprintf(stderr, "usage: batch [number of files, at most %d]\n", libraryTracks);
        return 2;
    }

    const QString folder = bench.home() + "/batch";
    QDir().mkpath(folder);
    const QList<benchkit::FileKind> kinds = benchkit::fileKinds(1, true);
    QStringList files;
    if (!benchkit::makeFiles(folder, kinds, count, &files))
        return 1;
    const auto trackPath = [&files](int i) {
        return i < files.size()
                   ? files.at(i)
                   : QString("/home/listener/Music/Artist %1/Album %2/Song number %3.mp3")
                         .arg(i % 400)
                         .arg(i % 1500)
                         .arg(i);
    };
    const QString library = iTunesXMLParser::libraryPath();
    if (!library.startsWith(bench.home())
        || !benchkit::writeITunesLibrary(library, libraryTracks, trackPath)) {
        std::fprintf(stderr, "could not write the library at %s\n", qPrintable(library));
        return 1;
    }
    std::printf("%d files: a fifth each of WAV, MP3 with a cover, FLAC, M4A and MKV with video, %g "
                "s long\n",
                count, kinds[0].spec.duration);
    std::printf("iTunes library: %d tracks, %.1f MB\n", libraryTracks,
                QFileInfo(library).size() / 1e6);

    // The bare work of one extraction, file after file in one loop.
    QElapsedTimer timer;
    qint64 probeNs = 0;
    qint64 frameNs = 0;
    qint64 tagsNs = 0;
    int probed = 0;
    for (const QString& path : std::as_const(files)) {
        timer.start();
        MediaFileInfo info;
        probed += info.GetInfo(path.toUtf8().constData());
        probeNs += timer.nsecsElapsed();
        timer.start();
        FrameExtractor frames;
        frames.extract(QFile::encodeName(path).constData());
        frameNs += timer.nsecsElapsed();
        timer.start();
        MediaFileTags tags;
        tags.read(path);
        tagsNs += timer.nsecsElapsed();
    }
    const qint64 bareNs = probeNs + frameNs + tagsNs;

    // The batch model: every file added as a row, then extracted one job at a time.
    QPreparedModel model{QSharedPointer<ProfilesModel>()};
    timer.start();
    for (const QString& path : std::as_const(files))
        model.insertRow(model.rowCount(), path);
    const qint64 insertNs = timer.nsecsElapsed();

    // Rows are served oldest first: the last row ready means every row is.
    QEventLoop loop;
    QObject::connect(&model, &QPreparedModel::extractInfoUpdated, &loop, [&] {
        if (model.data(model.index(count - 1, 0), QPreparedModel::InfoReadyRole).toBool())
            loop.quit();
    });
    QTimer::singleShot(30 * 60 * 1000, &loop, [&loop] { loop.exit(1); });
    timer.start();
    const bool timedOut = loop.exec() != 0;
    const qint64 extractNs = timer.nsecsElapsed();

    int valid = 0;
    int rated = 0;
    int pictures = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex indx = model.index(row, 0);
        valid += model.data(indx, QPreparedModel::MediaInfoRole).value<MediaFileInfo>().valid;
        rated +=
            !model.data(indx, QPreparedModel::TagsRole).value<MediaFileTags>().rating().isEmpty();
        pictures += !model.data(indx, QPreparedModel::PictureRole).value<QImage>().isNull();
    }

    std::printf("%-30s %9.3f s (%.1f us per row)\n", "insert rows", insertNs / 1e9,
                insertNs / 1e3 / count);
    std::printf("%-30s %9.3f s: %8.1f files/s (%d valid, %d rated, %d pictures)\n",
                "extract all rows", extractNs / 1e9, perSecond(count, extractNs), valid, rated,
                pictures);
    std::printf("%-30s %9.3f s: %8.1f files/s\n", "bare probe", probeNs / 1e9,
                perSecond(probed, probeNs));
    std::printf("%-30s %9.3f s: %8.1f files/s\n", "bare probe + frame + tags", bareNs / 1e9,
                perSecond(count, bareNs));
    std::printf("%-30s %9.2fx (the goal is at most 2x)\n", "extraction / bare",
                bareNs > 0 ? double(extractNs) / bareNs : 0.0);

    benchkit::reportITunesLookups(library, libraryTracks, trackPath);

    if (timedOut || probed != count || valid != count) {
        std::fprintf(stderr, "some files failed: %s, probed %d, valid rows %d of %d\n",
                     timedOut ? "timed out" : "finished", probed, valid, count);
        return 1;
    }
    return 0;
}
