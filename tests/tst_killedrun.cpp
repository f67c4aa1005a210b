// Runs killed with SIGKILL in the middle of a batch with the real ffmpeg: their converters die
// with them; the files of our own they left (the converter's files, a side copy of the tag
// writing) go when a later batch writes into that folder, but never one that a live run
// still writes or that some process holds locked, nor a file of our naming that we did not
// make. A run that can keep no record says so once.
#include "killedrunkit.h"
#include "ownfiles.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace killedrun;

class TestKilledRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void killedRunsLeaveNothingForGood();
    void killedAsItsFileIsMadeLeavesNothing();
    void unrecordedRunSaysSoOnce();

private:
    QStringList longSources;
    QString shortSource;
    Runs runs;
};

void TestKilledRun::initTestCase()
{
    longSources = setUpLongSources();
    QVERIFY(!longSources.isEmpty());
    shortSource = makeShortSource(2);
    QVERIFY(!shortSource.isEmpty());
}

void TestKilledRun::cleanup()
{
    endRuns(runs);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestKilledRun::killedRunsLeaveNothingForGood()
{
    const QString folder = testkit::scratchPath("converted");
    QVERIFY(QDir().mkpath(folder));
    // Files of our naming that the user made: no run noted them.
    QVERIFY(testkit::writeFile(folder + "/.sonquill-0badf00d.mp3", "the user's own"));
    QVERIFY(testkit::writeFile(folder + "/.tags-0badf00d.mp3", "the user's own too"));
    const Names user = hiddenFiles(folder);
    QCOMPARE(user.size(), 2);

    // Run A converts two long files; run B, another live Sonquill, one more.
    Names filesA;
    Names filesB;
    QProcess* runA = runs.converting(folder, longSources.mid(0, 2), &filesA);
    QVERIFY(runA);
    const QList<qint64> convertersA = convertersOf(runA->processId());
    QProcess* runB = runs.converting(folder, longSources.mid(2), &filesB);
    QVERIFY(runB);
    const QList<qint64> convertersB = convertersOf(runB->processId());
    QCOMPARE(filesB.size(), 1);

    // Runs C and D were writing tags, each into its side copy; C also into another folder.
    const QString elsewhere = testkit::scratchPath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    const QStringList copiesC = runs.holdCopies({folder, elsewhere});
    const QStringList copiesD = runs.holdCopies({folder});
    QCOMPARE(copiesC.size(), 2);
    QCOMPARE(copiesD.size(), 1);
    const QString copyC = copiesC.at(0);
    const QString copyD = copiesD.at(0);
    QVERIFY(copyC.startsWith(".tags-") && copyD.startsWith(".tags-"));
    QCOMPARE(hiddenFiles(elsewhere), Names({copiesC.at(1)}));

    for (QProcess* run : {runA, runs.at(2), runs.at(3)}) {
        run->kill();
        QVERIFY(run->waitForFinished(10000));
    }
    // No converter outlives its program.
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(convertersA), 10000);
    QVERIFY(anyAlive(convertersB));
    // Killed, they left their files.
    QCOMPARE(hiddenFiles(folder), user + filesA + filesB + Names({copyC, copyD}));

    // Some process still holds D's copy locked.
    const int held =
        ::open(QFile::encodeName(folder + "/" + copyD).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    // A later batch into the folder.
    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    QCOMPARE(queuekit::addRow(queue, shortSource, "mp3-2-44100-320", folder), 0);
    const QModelIndex indx = queue.index(0, 0);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(ownfiles::waitForSweeps(60000));
    QCOMPARE(queue.data(indx, StatusModel::StateRole).toInt(), int(StatusModel::Complete));
    QVERIFY(QFileInfo(folder + "/short.mp3").size() > 0);
    // What the dead runs left is gone; what a live run writes, what is held and what is
    // not ours stays.
    QCOMPARE(hiddenFiles(folder), user + filesB + Names({copyD}));
    QVERIFY(anyAlive(convertersB));

    // Once B is killed and D's copy let go, a sweep takes the rest and the records with them.
    ::close(held);
    runB->kill();
    QVERIFY(runB->waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(convertersB), 10000);
    QCOMPARE(hiddenFiles(folder), user + filesB + Names({copyD}));
    QCOMPARE(ownfiles::sweepFolder(folder), 2);
    QCOMPARE(hiddenFiles(folder), user);
    // The other folder's copy waited for a batch there.
    QCOMPARE(hiddenFiles(elsewhere), Names({copiesC.at(1)}));
    QCOMPARE(records().size(), 1);
    QCOMPARE(ownfiles::sweepFolder(elsewhere), 1);
    QCOMPARE(hiddenFiles(elsewhere), Names());
    QCOMPARE(records(), Names());
    QCOMPARE(testkit::readFile(folder + "/.sonquill-0badf00d.mp3"), QByteArray("the user's own"));
}

// A run killed the instant it made a file of ours has noted it already: the sweep of the
// folder takes it.
void TestKilledRun::killedAsItsFileIsMadeLeavesNothing()
{
    const QString folder = testkit::scratchPath("made");
    QVERIFY(QDir().mkpath(folder));
    QProcess* run = runs.start({"made", folder});
    QVERIFY(run->waitForFinished(10000));
    QCOMPARE(run->exitStatus(), QProcess::CrashExit);
    QCOMPARE(hiddenFiles(folder).size(), 1);
    QCOMPARE(ownfiles::sweepFolder(folder), 1);
    QCOMPARE(hiddenFiles(folder), Names());
    QCOMPARE(records(), Names());
}

// No record can be made, as a file stands where the records go: the rows convert all the
// same, and the batch says once, in a row's messages, that a kill would leave their files.
void TestKilledRun::unrecordedRunSaysSoOnce()
{
    const QString records = ownfiles::recordsFolder();
    QVERIFY(QDir(records).removeRecursively());
    QVERIFY(testkit::writeFile(records, "not a folder"));
    const QString folder = testkit::scratchPath("unrecorded");

    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    const auto addRow = [&] { queuekit::addRow(queue, shortSource, "mp3-2-44100-320", folder); };
    auto told = [&] {
        QStringList lstTold;
        for (int row = 0; row < queue.rowCount(); ++row)
            lstTold << queue.data(queue.index(row, 0), StatusModel::MessagesRole)
                           .toStringList()
                           .filter("could not be noted");
        return lstTold;
    };
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    addRow();
    addRow();
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    // A later batch of the same run says nothing more.
    addRow();
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
    for (int row = 0; row < queue.rowCount(); ++row)
        QCOMPARE(queue.data(queue.index(row, 0), StatusModel::StateRole).toInt(),
                 int(StatusModel::Complete));
    QCOMPARE(QDir(folder).entryList({"*.mp3"}, QDir::Files).size(), 3);
    QCOMPARE(hiddenFiles(folder), Names());
    QCOMPARE(told(),
             QStringList{QString("The work files could not be noted in the data folder (%1): "
                                 "files of a conversion that is killed may then be left in the "
                                 "output folder.")
                             .arg(records)});
    QVERIFY(QFile::remove(records));
}

SONQUILL_TEST_GUI_MAIN(TestKilledRun)

#include "tst_killedrun.moc"
