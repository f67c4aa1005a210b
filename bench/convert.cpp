// Converting a batch: the queue at the process limit of the machine's cores against
// xargs -P <cores> running the same ffmpeg commands, the limit any scheduler can reach, and
// the longest stop of the queue's thread (the window's, in the program) meanwhile.
//   convert [--files N] [--duration S] [--profile ID] [--tags] [--delete-source]
//     N sources (default 32) of S seconds (default 60) of stereo 44.1 kHz WAV, converted to
//     the built-in profile ID (default mp3-2-44100-320); with --tags the sources carry tags
//     and a cover, which the queue writes into each output
//   convert --long
//     16 sources of 10 minutes with tags and a cover into WAV, FLAC, MP3 and AIFF, with
//     "delete source" off and on
//   Beside the times, the bytes the queue wrote beyond the outputs (which the converters write
//   once): what its tag writes cost on the disk.
//   --repeat R runs each case R times (default 1, 3 with --long), each time xargs and then
//   the queue on fresh sources, and prints the median of the ratios: on a machine shared
//   with others a single pair of runs can be a fifth off either way.
#include "benchfiles.h"
#include "benchkit.h"
#include "conversiontaskffmpeg.h"
#include "mediafileinfo.h"
#include "mediafiletags.h"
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
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The bytes the process has handed to writes so far, with those of its children it has
// waited for (the converters').
qint64 ownWrittenBytes()
{
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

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

// A task that only learns the command and ends, stopped, without running it.
class LearningTask : public ConversionTask
{
public:
    explicit LearningTask(QList<QStringList>* commands)
        : commands(commands)
    {
    }
    bool start(QString source, const QStringList& args) override
    {
        commands->append(QStringList{"-i", source} + args);
        QTimer::singleShot(0, this, [this] {
            emit setState(StatusModel::Aborted);
            emit conversionFinished();
        });
        return true;
    }
    void stop(bool) override { }
    void pause() override { }
    void resume() override { }
    QStringList getMessageList() override { return {}; }

private:
    QList<QStringList>* commands;
};

class BenchQueue : public StatusModel
{
public:
    using StatusModel::StatusModel;
    QList<QStringList> commands;
    bool learnOnly = false;

protected:
    ConversionTask* createTask(const QModelIndex&) override
    {
        if (learnOnly)
            return new LearningTask(&commands);
        return new RecordingTask(&commands);
    }
};

struct Case
{
    QString profileId;
    int count = 32;
    double duration = 60;
    bool tags = false;
    bool deleteSource = false;
};

// The tagged sources' tags and cover, read once from a FLAC that ffmpeg wrote with them.
MediaFileTags benchTags(const QString& folder)
{
    testkit::MediaSpec spec;
    spec.codec = "flac";
    spec.duration = 1;
    spec.tags = {{"title", "Bench"}, {"artist", "Sonquill"}, {"album", "Long sources"}};
    spec.cover = "png";
    spec.coverSize = QSize(600, 600);
    MediaFileTags tags;
    if (testkit::writeMedia(folder + "/tagged.flac", spec))
        tags.read(folder + "/tagged.flac");
    return tags;
}

// Runs one case in a folder of its own (*pRatio: the queue's time over xargs'); false when
// something failed (said on stderr).
bool runCase(const QString& root, const QSharedPointer<ProfilesModel>& profiles, const Case& c,
             double* pRatio)
{
    const QString folder =
        QString("%1/%2-%3%4").arg(root, c.profileId).arg(c.deleteSource).arg(c.tags);
    const QString sources = folder + "/sources";
    QDir().mkpath(sources);
    testkit::MediaSpec spec;
    spec.duration = c.duration;
    if (c.tags)
        spec.tags = {{"title", "Bench"}, {"artist", "Sonquill"}};
    const QString first = sources + "/00000 source.wav";
    QString error;
    if (!testkit::writeMedia(first, spec, &error)) {
        std::fprintf(stderr, "could not make the source: %s\n", qPrintable(error));
        return false;
    }
    if (c.tags && !benchTags(folder).write(first)) {
        std::fprintf(stderr, "could not tag the source\n");
        return false;
    }
    // Hard links to one source, or copies where the sources are deleted: the queue keeps a
    // source that another row still converts, under any of its names.
    QStringList files{first};
    for (int i = 1; i < c.count; ++i) {
        const QString path = QString("%1/%2 source.wav").arg(sources).arg(i, 5, 10, QChar('0'));
        const bool bLinked =
            !c.deleteSource
            && ::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData())
                   == 0;
        if (!bLinked && !QFile::copy(first, path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return false;
        }
        files << path;
    }
    const int cores = QThread::idealThreadCount();

    // The queue, as the main window runs it: the rows' information first, then Start.
    BenchQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = cores;
    queue.deleteSourceFile = c.deleteSource;
    for (const QString& path : std::as_const(files))
        queue.insertRow(queue.rowCount(), path);
    {
        QEventLoop loop;
        QObject::connect(&queue, &QPreparedModel::extractInfoUpdated, &loop, [&] {
            for (int row = 0; row < c.count; ++row)
                if (!queue.data(queue.index(row, 0), QPreparedModel::InfoReadyRole).toBool())
                    return;
            loop.quit();
        });
        loop.exec();
    }
    for (int row = 0; row < c.count; ++row) {
        const QModelIndex indx = queue.index(row, 0);
        queue.sessionAddToCurrent(indx);
        queue.setData(indx, c.profileId, QPreparedModel::ProfileIdRole);
        queue.setData(indx, folder + "/engine", QPreparedModel::OutputFolderRole);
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
    // The queue's thread ticks every 5 ms while it is free; the longest time between ticks.
    QTimer ticker;
    ticker.setInterval(5);
    QElapsedTimer sinceTick;
    qint64 longestStopNs = 0;
    QObject::connect(&ticker, &QTimer::timeout, &session, [&] {
        longestStopNs = qMax(longestStopNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    // xargs first, on the very commands the queue gives ffmpeg (the queue may delete the
    // sources): a queue with the same rows learns them, running none.
    BenchQueue learner(profiles);
    learner.learnOnly = true;
    learner.setStartAuto(false);
    learner.limitProcesses = true;
    learner.maxProcesses = cores;
    for (const QString& path : std::as_const(files))
        learner.insertRow(learner.rowCount(), path);
    for (int row = 0; row < c.count; ++row) {
        const QModelIndex indx = learner.index(row, 0);
        learner.setData(indx, true, QPreparedModel::InfoReadyRole);
        learner.setData(indx, queue.data(queue.index(row, 0), QPreparedModel::MediaInfoRole),
                        QPreparedModel::MediaInfoRole);
        learner.setData(indx, queue.data(queue.index(row, 0), QPreparedModel::TagsRole),
                        QPreparedModel::TagsRole);
        learner.sessionAddToCurrent(indx);
        learner.setData(indx, c.profileId, QPreparedModel::ProfileIdRole);
        learner.setData(indx, folder + "/learn", QPreparedModel::OutputFolderRole);
    }
    {
        QEventLoop loop;
        QObject::connect(&learner, &StatusModel::conversionSessionFinished, &loop,
                         &QEventLoop::quit);
        learner.start();
        loop.exec();
    }
    QDir(folder + "/learn").removeRecursively();

    const QString xargsFolder = folder + "/xargs";
    QDir().mkpath(xargsFolder);
    QByteArray commandList;
    qsizetype perCommand = 0;
    for (QStringList command : std::as_const(learner.commands)) {
        command.last() = xargsFolder + "/" + QFileInfo(command.last()).fileName();
        perCommand = command.size();
        for (const QString& arg : std::as_const(command))
            commandList += arg.toUtf8() + '\0';
    }
    const QString listFile = folder + "/commands";
    if (!testkit::writeFile(listFile, commandList))
        return false;
    QProcess xargs;
    xargs.setStandardOutputFile(QProcess::nullDevice());
    xargs.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    xargs.start("xargs",
                {"-0", "-a", listFile, "-n", QString::number(perCommand), "-P",
                 QString::number(cores), QCoreApplication::applicationDirPath() + "/ffmpeg"});
    const bool xargsOk = xargs.waitForFinished(60 * 60 * 1000) && xargs.exitCode() == 0;
    const qint64 xargsNs = timer.nsecsElapsed();
    if (!xargsOk) {
        std::fprintf(stderr, "xargs failed: %s\n", qPrintable(xargs.errorString()));
        return false;
    }
    QDir(xargsFolder).removeRecursively();

    const double cpuBefore = ownCpuSeconds();
    const qint64 writtenBefore = ownWrittenBytes();
    timer.start();
    sinceTick.start();
    ticker.start();
    queue.start();
    const bool timedOut = session.exec() != 0;
    const qint64 engineNs = timer.nsecsElapsed();
    ticker.stop();
    const double engineCpu = ownCpuSeconds() - cpuBefore;
    // What the queue wrote beyond the outputs, which the converters wrote once.
    qint64 nOutputBytes = 0;
    for (const QFileInfo& output : QDir(folder + "/engine").entryInfoList(QDir::Files))
        nOutputBytes += output.size();
    const double writtenMiB = (ownWrittenBytes() - writtenBefore - nOutputBytes) / double(1 << 20);
    if (timedOut || nSuccess != c.count) {
        std::fprintf(stderr, "the queue converted %d files of %d (%d failed)%s\n", nSuccess,
                     c.count, nError, timedOut ? ", then timed out" : "");
        for (int row = 0; row < queue.rowCount(); ++row)
            std::fprintf(
                stderr, "  %s\n",
                qPrintable(
                    queue.data(queue.index(row, 0), StatusModel::StatusTextRole).toString()));
        return false;
    }
    int nDeleted = 0;
    for (const QString& path : std::as_const(files))
        nDeleted += !QFile::exists(path);
    const double ratio = xargsNs > 0 ? double(engineNs) / xargsNs : 0.0;
    *pRatio = ratio;
    std::printf("%-16s %-6s %-7s queue %7.3f s (CPU %6.3f s, %7.2f MiB more), xargs -P %d "
                "%7.3f s: %5.3f, longest stop %4lld ms, %d sources deleted\n",
                qPrintable(c.profileId), c.tags ? "tags" : "bare",
                c.deleteSource ? "delete" : "keep", engineNs / 1e9, engineCpu, writtenMiB, cores,
                xargsNs / 1e9, ratio, longestStopNs / 1000000, nDeleted);
    std::fflush(stdout);
    QDir(folder).removeRecursively();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchkit::Bench bench(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription("The queue against xargs -P at the same process limit.");
    parser.addHelpOption();
    parser.addOption({"files", "Number of source files (default 32).", "N", "32"});
    parser.addOption({"duration", "Length of each source in seconds (default 60).", "S", "60"});
    parser.addOption({"profile", "Built-in profile to convert to (default mp3-2-44100-320).", "ID",
                      "mp3-2-44100-320"});
    parser.addOption({"tags", "Sources with tags and a cover, written into each output."});
    parser.addOption({"delete-source", "Delete each source once converted."});
    parser.addOption({"long", "16 sources of 10 minutes with tags and a cover into WAV, FLAC, "
                              "MP3 and AIFF, keeping and deleting the sources."});
    parser.addOption({"repeat",
                      "Runs of each case, the median ratio printed (default 1, 3 with "
                      "--long).",
                      "R"});
    parser.process(bench.application());
    auto profiles = QSharedPointer<ProfilesModel>::create();

    QList<Case> cases;
    if (parser.isSet("long")) {
        for (const char* profile :
             {"wav-2-44100", "flac-2-44100", "mp3-2-44100-320", "aiff-2-44100"})
            for (bool bDelete : {false, true})
                cases.append({QString::fromLatin1(profile), 16, 600, true, bDelete});
    } else {
        cases.append({parser.value("profile"), parser.value("files").toInt(),
                      parser.value("duration").toDouble(), parser.isSet("tags"),
                      parser.isSet("delete-source")});
    }
    for (const Case& c : std::as_const(cases)) {
        if (c.count <= 0 || c.duration <= 0) {
            std::fprintf(stderr, "the number of files and their length must be above 0\n");
            return 2;
        }
        if (!profiles->idIndex.contains(c.profileId)) {
            std::fprintf(stderr, "no built-in profile %s\n", qPrintable(c.profileId));
            return 2;
        }
    }
    std::printf("stereo 44.1 kHz WAV sources, %d cores (the goal: at most 1.05 times xargs, no "
                "stop over 100 ms)\n",
                QThread::idealThreadCount());
    const int repeats =
        parser.isSet("repeat") ? parser.value("repeat").toInt() : (parser.isSet("long") ? 3 : 1);
    if (repeats <= 0) {
        std::fprintf(stderr, "the number of runs must be above 0\n");
        return 2;
    }
    for (const Case& c : std::as_const(cases)) {
        std::printf("%d sources of %g s:\n", c.count, c.duration);
        std::vector<double> ratios;
        for (int run = 0; run < repeats; ++run) {
            double ratio = 0;
            if (!runCase(bench.home(), profiles, c, &ratio))
                return 1;
            ratios.push_back(ratio);
        }
        if (repeats > 1) {
            std::sort(ratios.begin(), ratios.end());
            std::printf("  median of %d runs: %5.3f\n", repeats, ratios[ratios.size() / 2]);
            std::fflush(stdout);
        }
    }
    return 0;
}
