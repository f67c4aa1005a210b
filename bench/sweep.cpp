// The records of dead runs against a batch into another folder: the time of a batch of short
// files, then the same batch with that many records left by killed runs for folders that are
// not there (a stick taken out), and the time of one sweep of the batch's folder among them,
// the first (which reads each record once) and a later one.
//   sweep [--rows N] [--records R]
//     N rows (default 20) of one second of WAV to MP3, R records (default 10,000)
#include "benchfiles.h"
#include "benchkit.h"
#include "ownfiles.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <cstdio>

namespace {

// Seconds from Start to the end of the session.
double batchSeconds(const QStringList& files, const QString& folder)
{
    StatusModel queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    for (const QString& path : files) {
        const int row = queue.rowCount();
        queue.insertRow(row, path);
        const QModelIndex indx = queue.index(row, 0);
        queue.sessionAddToCurrent(indx);
        queue.setData(indx, "mp3-2-44100-320", QPreparedModel::ProfileIdRole);
        queue.setData(indx, folder, QPreparedModel::OutputFolderRole);
    }
    QEventLoop loop;
    QObject::connect(&queue, &StatusModel::conversionSessionFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    queue.start();
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    ownfiles::waitForSweeps(600000);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    benchkit::Bench bench(argc, argv);
    const QString home = bench.home();
    QCommandLineParser parser;
    parser.setApplicationDescription("A batch against the records of dead runs elsewhere.");
    parser.addHelpOption();
    parser.addOption({"rows", "Rows of the batch (default 20).", "N", "20"});
    parser.addOption({"records", "Records of dead runs (default 10000).", "R", "10000"});
    parser.process(bench.application());
    const int rows = parser.value("rows").toInt();
    const int records = parser.value("records").toInt();
    if (rows <= 0 || records < 0) {
        std::fprintf(stderr, "the rows must be above 0 and the records not below\n");
        return 2;
    }

    const QString sources = home + "/sources";
    QDir().mkpath(sources);
    testkit::MediaSpec spec;
    spec.duration = 1;
    QStringList files;
    for (int i = 0; i < rows; ++i) {
        files << QString("%1/%2.wav").arg(sources).arg(i, 3, 10, QChar('0'));
        QString error;
        if (!testkit::writeMedia(files.last(), spec, &error)) {
            std::fprintf(stderr, "could not make a source: %s\n", qPrintable(error));
            return 1;
        }
    }
    const double bare = batchSeconds(files, home + "/first");

    const QString runs = ownfiles::recordsFolder();
    QDir().mkpath(runs);
    for (int i = 0; i < records; ++i) {
        const QByteArray path = QFile::encodeName(QString("%1/absent %2/.sonquill-%3.mp3")
                                                      .arg(home)
                                                      .arg(i)
                                                      .arg(i, 8, 16, QChar('0')));
        QFile record(QString("%1/%2-%3.run").arg(runs).arg(100000 + i).arg(i, 8, 16, QChar('0')));
        if (!record.open(QIODevice::WriteOnly)
            || record.write("+" + path.toPercentEncoding("/") + "\n") <= 0) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(record.fileName()));
            return 1;
        }
    }
    QElapsedTimer clock;
    clock.start();
    ownfiles::sweepFolder(home + "/third");
    const double firstSweep = clock.nsecsElapsed() / 1e6;
    clock.restart();
    ownfiles::sweepFolder(home + "/third");
    const double laterSweep = clock.nsecsElapsed() / 1e6;
    const double withRecords = batchSeconds(files, home + "/second");

    std::printf("%d rows of 1 s WAV to MP3\n", rows);
    std::printf("  batch, no records:        %7.2f s\n", bare);
    std::printf("  batch, %6d records:    %7.2f s\n", records, withRecords);
    std::printf("  sweep of a folder, first: %7.1f ms\n", firstSweep);
    std::printf("  sweep of a folder, later: %7.1f ms\n", laterSweep);
    return 0;
}
