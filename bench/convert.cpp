// Converting a batch: the queue at the process limit of the machine's cores against
// xargs -P <cores> running the same ffmpeg commands, the limit any scheduler can reach.
//   convert [--files N] [--duration S] [--profile ID]
//     N sources (default 32) of S seconds (default 60) of stereo 44.1 kHz WAV, converted to
//     the built-in profile ID (default mp3-2-44100-320)
#include "benchfiles.h"
#include "conversiontaskffmpeg.h"
#include "mediafileinfo.h"
#include "metatypes.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The process's own processor time so far, user and system, in seconds.
double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A task that remembers the command it runs, so that xargs gets the very same one.
class RecordingTask : public ConversionTaskFFmpeg
{
public:
    explicit RecordingTask(QList<QStringList>* commands)
        : commands(commands)
    {
    }
    bool start(QString source, const QStringList& args) override
    {
        commands->append(QStringList{"-i", source} + args);
        return ConversionTaskFFmpeg::start(source, args);
    }

private:
    QList<QStringList>* commands;
};

class BenchQueue : public StatusModel
{
public:
    using StatusModel::StatusModel;
    QList<QStringList> commands;

protected:
    ConversionTask* createTask(const QModelIndex&) override { return new RecordingTask(&commands); }
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/sonquill-bench-XXXXXX");
    benchkit::useHome(home);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(benchkit::quiet);

    QCommandLineParser parser;
    parser.setApplicationDescription("The queue against xargs -P at the same process limit.");
    parser.addHelpOption();
    parser.addOption({"files", "Number of source files (default 32).", "N", "32"});
    parser.addOption({"duration", "Length of each source in seconds (default 60).", "S", "60"});
    parser.addOption({"profile", "Built-in profile to convert to (default mp3-2-44100-320).", "ID",
                      "mp3-2-44100-320"});
    parser.process(app);
    const int count = parser.value("files").toInt();
    const double duration = parser.value("duration").toDouble();
    const QString profileId = parser.value("profile");
    if (count <= 0 || duration <= 0) {
        std::fprintf(stderr, "the number of files and their length must be above 0\n");
        return 2;
    }
    ffmpeg_init();
    sonquillRegisterMetaTypes();
    auto profiles = QSharedPointer<ProfilesModel>::create();
    if (!profiles->idIndex.contains(profileId)) {
        std::fprintf(stderr, "no built-in profile %s\n", qPrintable(profileId));
        return 2;
    }

    // One source made by ffmpeg, the others hard links to it under names of their own.
    const QString sources = home.path() + "/sources";
    QDir().mkpath(sources);
    testkit::MediaSpec spec;
    spec.duration = duration;
    const QString first = sources + "/00000 source.wav";
    QString error;
    if (!testkit::writeMedia(first, spec, &error)) {
        std::fprintf(stderr, "could not make the source: %s\n", qPrintable(error));
        return 1;
    }
    QStringList files{first};
    for (int i = 1; i < count; ++i) {
        const QString path = QString("%1/%2 source.wav").arg(sources).arg(i, 5, 10, QChar('0'));
        if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0
            && !QFile::copy(first, path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        files << path;
    }
    const int cores = QThread::idealThreadCount();
    std::printf("%d sources of %g s stereo 44.1 kHz WAV to %s, %d cores\n", count, duration,
                qPrintable(profileId), cores);

    // The queue, as the main window runs it: the rows' information first, then Start.
    BenchQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = cores;
    for (const QString& path : std::as_const(files))
        queue.insertRow(queue.rowCount(), path);
    {
        QEventLoop loop;
        QObject::connect(&queue, &QPreparedModel::extractInfoUpdated, &loop, [&] {
            if (queue.data(queue.index(count - 1, 0), QPreparedModel::InfoReadyRole).toBool())
                loop.quit();
        });
        loop.exec();
    }
    for (int row = 0; row < count; ++row) {
        const QModelIndex indx = queue.index(row, 0);
        queue.sessionAddToCurrent(indx);
        queue.setData(indx, profileId, QPreparedModel::ProfileIdRole);
        queue.setData(indx, home.path() + "/engine", QPreparedModel::OutputFolderRole);
    }
    int nSuccess = 0;
    int nError = 0;
    QEventLoop session;
    QObject::connect(&queue, &StatusModel::conversionSessionFinished, &session,
                     [&](int success, int failed) {
                         nSuccess = success;
                         nError = failed;
                         session.quit();
                     });
    QTimer::singleShot(60 * 60 * 1000, &session, [&session] { session.exit(1); });
    QElapsedTimer timer;
    const double cpuBefore = ownCpuSeconds();
    timer.start();
    queue.start();
    const bool timedOut = session.exec() != 0;
    const qint64 engineNs = timer.nsecsElapsed();
    const double engineCpu = ownCpuSeconds() - cpuBefore;
    if (timedOut || nSuccess != count) {
        std::fprintf(stderr, "the queue converted %d files of %d (%d failed)%s\n", nSuccess, count,
                     nError, timedOut ? ", then timed out" : "");
        return 1;
    }

    // The same commands by xargs, each into a folder of its own.
    const QString xargsFolder = home.path() + "/xargs";
    QDir().mkpath(xargsFolder);
    QByteArray commandList;
    qsizetype perCommand = 0;
    for (QStringList command : std::as_const(queue.commands)) {
        command.last() = xargsFolder + "/" + QFileInfo(command.last()).fileName();
        perCommand = command.size();
        for (const QString& arg : std::as_const(command))
            commandList += arg.toUtf8() + '\0';
    }
    const QString listFile = home.path() + "/commands";
    if (!testkit::writeFile(listFile, commandList))
        return 1;
    QProcess xargs;
    xargs.setStandardOutputFile(QProcess::nullDevice());
    xargs.setStandardErrorFile(QProcess::nullDevice());
    timer.start();
    xargs.start("xargs",
                {"-0", "-a", listFile, "-n", QString::number(perCommand), "-P",
                 QString::number(cores), QCoreApplication::applicationDirPath() + "/ffmpeg"});
    const bool xargsOk = xargs.waitForFinished(60 * 60 * 1000) && xargs.exitCode() == 0;
    const qint64 xargsNs = timer.nsecsElapsed();
    if (!xargsOk) {
        std::fprintf(stderr, "xargs failed: %s\n", qPrintable(xargs.errorString()));
        return 1;
    }

    const double ratio = xargsNs > 0 ? double(engineNs) / xargsNs : 0.0;
    std::printf("%-26s %8.3f s: %7.2f files/s, its own CPU %.3f s (%.1f %% of one core)\n", "queue",
                engineNs / 1e9, count / (engineNs / 1e9), engineCpu,
                100.0 * engineCpu / (engineNs / 1e9));
    std::printf("%-26s %8.3f s: %7.2f files/s\n", qPrintable(QString("xargs -P %1").arg(cores)),
                xargsNs / 1e9, count / (xargsNs / 1e9));
    std::printf("%-26s %8.3f   (the goal is at most 1.05)\n", "queue / xargs", ratio);
    return 0;
}
