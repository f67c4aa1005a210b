// What runs killed with SIGKILL left goes when Sonquill starts again, though no batch writes
// into those folders any more: their converters' files, their side copies and their
// records, all but those of a folder that is not there now (a stick taken out), which wait
// for a later start. A live run's files and the user's own of our naming stay.
#include "killedrunkit.h"
#include "mainwindow.h"
#include "mainwindow_testing.h"
#include "testkit.h"

#include <QApplication>
#include <QDir>
#include <QThreadPool>

#include <memory>

using namespace killedrun;

namespace {

// The record of the run with that process id.
Names recordsOf(qint64 pid)
{
    Names names;
    for (const QString& name : records())
        if (name.startsWith(QString::number(pid) + "-"))
            names << name;
    return names;
}

} // namespace

class TestStartupSweep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void deadRunsGoAtStart();
    void madeFoldersGoAtStart_data();
    void madeFoldersGoAtStart();

private:
    // A start of the program: its window made and shown for the first time in the run, and
    // what that start set off done.
    void startProgram();

    QStringList longSources;
    Runs runs;
};

void TestStartupSweep::initTestCase()
{
    longSources = setUpLongSources();
    QVERIFY(!longSources.isEmpty());
}

void TestStartupSweep::cleanup()
{
    endRuns(runs);
}

void TestStartupSweep::startProgram()
{
    mainwindow::resetFirstShow();
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(ownfiles::waitForSweeps(60000));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestStartupSweep::deadRunsGoAtStart()
{
    const QString folder = testkit::scratchPath("one-off");
    const QString stick = testkit::scratchPath("stick");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(stick));
    QVERIFY(testkit::writeFile(folder + "/.sonquill-0badf00d.mp3", "the user's own"));
    QVERIFY(testkit::writeFile(folder + "/.tags-0badf00d.mp3", "the user's own too"));
    const Names user = hiddenFiles(folder);

    // Run A converts two files and is killed; run B, alive, converts one more.
    Names filesA;
    Names filesB;
    QProcess* runA = runs.converting(folder, longSources.mid(0, 2), &filesA);
    QVERIFY(runA);
    const QList<qint64> convertersA = convertersOf(runA->processId());
    QProcess* runB = runs.converting(folder, longSources.mid(2), &filesB);
    QVERIFY(runB);
    const QList<qint64> convertersB = convertersOf(runB->processId());
    // Run C was writing tags into a copy in the folder and one on the stick.
    const QStringList copiesC = runs.holdCopies({folder, stick});
    QCOMPARE(copiesC.size(), 2);
    QProcess* runC = runs.at(2);
    const qint64 pidA = runA->processId();
    const qint64 pidB = runB->processId();
    const qint64 pidC = runC->processId();
    QCOMPARE(records(), recordsOf(pidA) + recordsOf(pidB) + recordsOf(pidC));
    QCOMPARE(records().size(), 3);
    for (QProcess* run : {runA, runC}) {
        run->kill();
        QVERIFY(run->waitForFinished(10000));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(convertersA), 10000);
    QCOMPARE(hiddenFiles(folder), user + filesA + filesB + Names({copiesC.at(0)}));

    // The stick is taken out; Sonquill starts.
    const QString away = testkit::scratchPath("stick taken out");
    QVERIFY(QDir().rename(stick, away));
    startProgram();
    QCOMPARE(hiddenFiles(folder), user + filesB);
    QVERIFY(anyAlive(convertersB));
    QCOMPARE(recordsOf(pidA), Names());
    QCOMPARE(recordsOf(pidB).size(), 1);
    QCOMPARE(recordsOf(pidC).size(), 1);
    QCOMPARE(hiddenFiles(away), Names({copiesC.at(1)}));

    // The stick is back, and B was killed too: the next start takes the rest.
    QVERIFY(QDir().rename(away, stick));
    runB->kill();
    QVERIFY(runB->waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(convertersB), 10000);
    startProgram();
    QCOMPARE(hiddenFiles(folder), user);
    QCOMPARE(hiddenFiles(stick), Names());
    QCOMPARE(records(), Names());
    QCOMPARE(testkit::readFile(folder + "/.sonquill-0badf00d.mp3"), QByteArray("the user's own"));
}

// The folders a killed run made for its files go with them when nothing else is in them, up
// to the first folder that was there before the run.
void TestStartupSweep::madeFoldersGoAtStart_data()
{
    QTest::addColumn<bool>("userFile"); // the user put a file into the upper one meanwhile

    QTest::newRow("left empty") << false;
    QTest::newRow("a file of the user's in one") << true;
}

void TestStartupSweep::madeFoldersGoAtStart()
{
    QFETCH(bool, userFile);

    const QString there = testkit::scratchPath(QString("there before %1").arg(userFile));
    QVERIFY(QDir().mkpath(there));
    const QString output = there + "/made/deeper";
    Names files;
    QProcess* run = runs.converting(output, longSources.mid(0, 1), &files);
    QVERIFY(run);
    const QList<qint64> converters = convertersOf(run->processId());
    if (userFile)
        QVERIFY(testkit::writeFile(there + "/made/notes.txt", "the user's"));
    run->kill();
    QVERIFY(run->waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(converters), 10000);
    QCOMPARE(hiddenFiles(output), files);

    startProgram();
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(QFileInfo(there + "/made").isDir(), userFile);
    QVERIFY(QFileInfo(there).isDir());
    QCOMPARE(records(), Names());
    if (userFile)
        QCOMPARE(testkit::readFile(there + "/made/notes.txt"), QByteArray("the user's"));
}

SONQUILL_TEST_MAIN(TestStartupSweep)

#include "tst_startupsweep.moc"
