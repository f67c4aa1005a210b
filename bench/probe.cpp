// How fast files are probed in process, against running ffprobe once per file, and how
// many pictures a second the extractor takes.
//   probe [N]   N files (default 500), a fifth each of WAV, MP3, FLAC, M4A and MKV with video
#include "frameextractor.h"
#include "mediafileinfo.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

struct Template
{
    const char* name;
    testkit::MediaSpec spec;
};

QList<Template> templates()
{
    QList<Template> list;
    testkit::MediaSpec spec;
    spec.duration = 30;
    list.append({"wav", spec});
    spec.codec = "libmp3lame";
    spec.bitrate = "192k";
    spec.tags = {{"title", "Bench"}, {"artist", "Sonquill"}};
    list.append({"mp3", spec});
    spec.codec = "flac";
    spec.bitrate.clear();
    list.append({"flac", spec});
    spec.codec = "aac";
    spec.bitrate = "160k";
    list.append({"m4a", spec});
    spec.video = true;
    spec.videoSize = QSize(640, 360);
    list.append({"mkv", spec});
    return list;
}

void report(const char* what, int count, qint64 ns, const char* unit)
{
    const double seconds = ns / 1e9;
    std::printf("%-18s %5d %s in %7.3f s: %9.1f %s/s\n", what, count, unit, seconds,
                seconds > 0 ? count / seconds : 0.0, unit);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    if (count <= 0) {
        std::fprintf(stderr, "usage: probe [number of files]\n");
        return 2;
    }
    ffmpeg_init();

    QTemporaryDir dir(QDir::tempPath() + "/sonquill-bench-XXXXXX");
    const QList<Template> kinds = templates();
    QStringList sources;
    for (const Template& kind : kinds) {
        const QString path = dir.path() + "/template." + kind.name;
        QString error;
        if (!testkit::writeMedia(path, kind.spec, &error)) {
            std::fprintf(stderr, "could not make the %s file: %s\n", kind.name, qPrintable(error));
            return 1;
        }
        sources << path;
    }
    // Each file gets its own name; a hard link keeps the folder small.
    QStringList files;
    QStringList videos;
    for (int i = 0; i < count; ++i) {
        const int kind = i % kinds.size();
        const QString path = QString("%1/%2 track.%3").arg(dir.path()).arg(i, 4, 10, QChar('0')).arg(kinds[kind].name);
        if (::link(QFile::encodeName(sources[kind]).constData(), QFile::encodeName(path).constData()) != 0
            && !QFile::copy(sources[kind], path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        files << path;
        if (kinds[kind].spec.video)
            videos << path;
    }
    std::printf("%d files: a fifth each of WAV, MP3, FLAC, M4A and MKV with video, %g s long\n",
                count, kinds[0].spec.duration);

    QElapsedTimer timer;
    int probed = 0;
    timer.start();
    for (const QString& path : files) {
        MediaFileInfo info;
        probed += info.GetInfo(path.toUtf8().constData());
    }
    const qint64 inProcess = timer.nsecsElapsed();

    int ffprobed = 0;
    timer.restart();
    for (const QString& path : files) {
        QProcess process;
        process.start(testkit::ffprobePath(), {"-v", "error", "-show_streams", "-show_format", path});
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
    const double ratio = inProcess > 0 && ffprobed > 0
                             ? (double(probed) / inProcess) / (double(ffprobed) / external)
                             : 0.0;
    std::printf("%-18s %9.1fx (the goal is at least 20x)\n", "ratio", ratio);
    report("extractor", pictures, extraction, "pictures");
    if (probed != count || ffprobed != count || pictures != videos.size()) {
        std::fprintf(stderr, "some files failed: probed %d, ffprobe %d, pictures %d of %lld\n", probed,
                     ffprobed, pictures, static_cast<long long>(videos.size()));
        return 1;
    }
    return 0;
}
