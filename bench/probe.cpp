// How fast files are probed in process, against running ffprobe once per file, and how
// many pictures a second the extractor takes.
//   probe [N]   N files (default 500), a fifth each of WAV, MP3, FLAC, M4A and MKV with video
#include "benchfiles.h"
#include "benchkit.h"
#include "frameextractor.h"
#include "mediafileinfo.h"
#include "testkit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace {

// The rate divides the successes by the time of the whole run, failures included; a zero time
// prints a rate of 0.0 instead of dividing by it.
void report(const char* what, int count, qint64 ns, const char* unit)
{
    const double seconds = ns / 1e9;
    std::printf("%-18s %5d %s in %7.3f s: %9.1f %s/s\n", what, count, unit, seconds,
                seconds > 0 ? count / seconds : 0.0, unit);
}

} // namespace

int main(int argc, char** argv)
{
    benchkit::Bench bench(argc, argv);
    // atoi gives 0 for text that is no number, so such an argument ends at the usage message too.
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    if (count <= 0) {
        std::fprintf(stderr, "usage: probe [number of files]\n");
        return 2;
    }

    const QList<benchkit::FileKind> kinds = benchkit::fileKinds(30);
    QStringList files;
    QStringList videos;
    if (!benchkit::makeFiles(bench.home(), kinds, count, &files, &videos))
        return 1;
    std::printf("%d files: a fifth each of WAV, MP3, FLAC, M4A and MKV with video, %g s long\n",
                count, kinds[0].spec.duration);

    QElapsedTimer timer;
    int probed = 0;
    timer.start();
    for (const QString& path : files) {
        MediaFileInfo info;
        // The result is added as a number, so a success counts one and a failure adds nothing,
        // though its time still counts.
        probed += info.GetInfo(path.toUtf8().constData());
    }
    const qint64 inProcess = timer.nsecsElapsed();

    int ffprobed = 0;
    timer.restart();
    for (const QString& path : files) {
        QProcess process;
        process.start(testkit::ffprobePath(),
                      {"-v", "error", "-show_streams", "-show_format", path});
        // A process that fails to start, runs past 60 seconds, crashes or exits with an error is
        // not counted. The exit status is asked first because the exit code means nothing after a
        // crash.
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0)
            ++ffprobed;
        process.readAllStandardOutput();
    }
    const qint64 external = timer.nsecsElapsed();

    int pictures = 0;
    timer.restart();
    for (const QString& path : videos) {
        FrameExtractor extractor;
        pictures += extractor.extract(QFile::encodeName(path).constData());
    }
    const qint64 extraction = timer.nsecsElapsed();

    report("in-process probe", probed, inProcess, "files");
    report("ffprobe", ffprobed, external, "files");
    // Both rates are files per nanosecond, so the units cancel: 500 files in 1 s against 500 in 25
    // s give 25. With no ffprobe success the divisor would be zero, hence the guard.
    const double ratio = inProcess > 0 && ffprobed > 0
                             ? (double(probed) / inProcess) / (double(ffprobed) / external)
                             : 0.0;
    std::printf("%-18s %9.1fx (the goal is at least 20x)\n", "ratio", ratio);
    report("extractor", pictures, extraction, "pictures");
    // Checked after printing, so a run with failures still shows its figures but exits with 1.
    if (probed != count || ffprobed != count || pictures != videos.size()) {
        std::fprintf(stderr, "some files failed: probed %d, ffprobe %d, pictures %d of %lld\n",
                     probed, ffprobed, pictures, static_cast<long long>(videos.size()));
        return 1;
    }
    return 0;
}
