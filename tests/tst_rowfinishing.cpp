// A finished row's file work (its tags, the check of its output, the output's place, its
// source) runs off the queue's thread: the queue goes on while an output folder answers slowly,
// the next row starts as soon as a converter ends, and a stop, a removal or the queue's end
// while a row finishes loses nothing and leaves nothing of ours. A source goes only while its
// name names the file that was converted. What completion decided shows in the row.

#include "conversiontaskffmpeg.h"
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// The seam's side: rows writing into a folder named "slow" wait at the start of their file work
// until released, and the act named is done to the source there.
std::atomic<bool> gateOpen{true};
std::atomic<int> heldCount{0};
QString seamSource; // written before the seam can run, read only there
QString seamAct;

void slowFolder(const QString& strWritten)
{
    if (!strWritten.contains("/slow/"))
        return;
    ++heldCount;
    QElapsedTimer held;
    held.start();
    while (!gateOpen.load() && held.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Another program at the source's name, while the row is finished.
    if (seamAct == "replaced") {
        const QString other = seamSource + ".new";
        testkit::writeFile(other, "a file another program saved");
        ::rename(QFile::encodeName(other).constData(), QFile::encodeName(seamSource).constData());
    } else if (seamAct == "grown") {
        QFile file(seamSource);
        if (file.open(QIODevice::Append))
            file.write("more");
    }
}

int stateOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StateRole).toInt();
}

QString textOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StatusTextRole).toString();
}

double probedSeconds(const QString& path)
{
    return testkit::probe(path).value("format").toObject().value("duration").toString().toDouble();
}

// The files of ours in a folder: hidden work files.
QStringList ownFilesIn(const QString& folder)
{
    return QDir(folder).entryList({".*"}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestRowFinishing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void slowOutputFolder_data();
    void slowOutputFolder();
    void sourceNamesAnotherFile_data();
    void sourceNamesAnotherFile();
    void converterEndedBySignal_data();
    void converterEndedBySignal();

private:
    int addRow(TestQueue& queue, const QString& source, const QString& folder);

    QSharedPointer<ProfilesModel> profiles;
    QString shortSource; // 3 s of tone with tags
    QString longSource;  // five minutes of silence: long enough to act while it converts
};

void TestRowFinishing::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
    testkit::MediaSpec tone;
    tone.duration = 3;
    tone.tags = {{"title", "Tone"}, {"artist", "Someone"}};
    shortSource = testkit::makeMedia("tone.wav", tone);
    QVERIFY(!shortSource.isEmpty());
    testkit::MediaSpec silence;
    silence.codec = "flac";
    silence.silent = true;
    silence.duration = 300;
    longSource = testkit::makeMedia("five minutes.flac", silence);
    QVERIFY(!longSource.isEmpty());
    StatusModel::setFileWorkSeam(slowFolder);
}

void TestRowFinishing::init()
{
    gateOpen = true;
    heldCount = 0;
    seamAct.clear();
    seamSource.clear();
}

void TestRowFinishing::cleanup()
{
    gateOpen = true;
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int TestRowFinishing::addRow(TestQueue& queue, const QString& source, const QString& folder)
{
    const int row = queue.rowCount();
    queue.insertRow(row, source);
    const QModelIndex indx = queue.index(row, 0);
    queue.setData(indx, "mp3-2-44100-128", QPreparedModel::ProfileIdRole);
    queue.setData(indx, folder, QPreparedModel::OutputFolderRole);
    queue.sessionAddToCurrent(indx);
    return row;
}

void TestRowFinishing::slowOutputFolder_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<bool>("deleteSource");
    QTest::newRow("waits") << "" << false;
    QTest::newRow("waits, source deleted") << "" << true;
    QTest::newRow("stopped") << "stop" << true;
    QTest::newRow("removed from the list") << "remove" << false;
    QTest::newRow("queue gone") << "end" << false;
}

void TestRowFinishing::slowOutputFolder()
{
    QFETCH(QString, act);
    QFETCH(bool, deleteSource);

    const QString dir = testkit::scratchPath(QString("slow-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir + "/slow") && QDir().mkpath(dir + "/fast"));
    const QString source = dir + "/tone.wav";
    QVERIFY(QFile::copy(shortSource, source));
    auto* queue = new TestQueue(profiles);
    queue->setStartAuto(false);
    queue->limitProcesses = true;
    queue->maxProcesses = 1;
    queue->deleteSourceFile = deleteSource;
    const int slow = addRow(*queue, source, dir + "/slow");
    QVERIFY(QFile::copy(shortSource, dir + "/other.wav"));
    const int fast = addRow(*queue, dir + "/other.wav", dir + "/fast");
    QVERIFY(queuekit::waitInfoReady(*queue));
    QSignalSpy started(queue, &StatusModel::conversionFileStarted);
    QSignalSpy finished(queue, &StatusModel::conversionSessionFinished);

    // The queue's thread is watched by a timer: the longest time between two of its ticks.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    gateOpen = false;
    sinceTick.start();
    ticker.start();
    queue->start();

    // The first row's file work waits on its folder; meanwhile the second row converts within
    // the limit of one converter, and completes.
    QTRY_VERIFY_WITH_TIMEOUT(heldCount.load() == 1, 60000);
    QCOMPARE(stateOf(*queue, slow), int(StatusModel::Running));
    QVERIFY2(textOf(*queue, slow) == "Writing tags" || textOf(*queue, slow) == "Finishing",
             qPrintable(textOf(*queue, slow)));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*queue, fast), int(StatusModel::Complete), 60000);
    QCOMPARE(started.size(), 2);
    QCOMPARE(stateOf(*queue, slow), int(StatusModel::Running));
    // It holds the session, and with it the exit, which waits for what runs.
    QCOMPARE(queue->sessionGetCurrent().runningCount, 1);
    QCOMPARE(finished.size(), 0);
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));

    if (act == "stop") {
        queue->stopAll(false);
        QCOMPARE(stateOf(*queue, slow), int(StatusModel::Running));
        QCOMPARE(queue->sessionGetCurrent().runningCount, 1);
    } else if (act == "remove") {
        QVERIFY(queue->removeRows(slow, 1));
        QCOMPARE(queue->sessionGetCurrent().runningCount, 0);
    }
    const QString output = dir + "/slow/tone.mp3";
    if (act == "end") {
        // The folder answers again while the queue is taken apart.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            gateOpen = true;
        }).detach();
        delete queue;
        queue = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(output), 10000);
    } else {
        gateOpen = true;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    }

    // Nothing was lost: the output is whole at its name, and nothing of ours is left.
    const double seconds = probedSeconds(output);
    QVERIFY2(qAbs(seconds - 3) < 0.2, qPrintable(QString::number(seconds)));
    QCOMPARE(ownFilesIn(dir + "/slow"), QStringList());
    QCOMPARE(ownFilesIn(dir + "/fast"), QStringList());
    QCOMPARE(QFile::exists(source), !(deleteSource && act != "remove" && act != "end"));
    if (queue) {
        if (act != "remove") {
            QCOMPARE(stateOf(*queue, slow), int(StatusModel::Complete));
            QCOMPARE(queue->data(queue->index(slow, 0), StatusModel::OutputFileRole).toString(),
                     output);
            QCOMPARE(textOf(*queue, slow), QString("Complete"));
        }
        QCOMPARE(queuekit::recount(*queue), QString());
        delete queue;
    }
}

// Another program put a file at the source's name while the row converted (a sync tool, a
// tagger that saves to a new file), or the file grew: what is there now was never converted.
void TestRowFinishing::sourceNamesAnotherFile_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("the file that was converted") << "" << true;
    QTest::newRow("replaced by another file") << "replaced" << false;
    QTest::newRow("grown") << "grown" << false;
}

void TestRowFinishing::sourceNamesAnotherFile()
{
    QFETCH(QString, act);
    QFETCH(bool, deleted);

    const QString dir = testkit::scratchPath(QString("replaced-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir + "/slow"));
    const QString source = dir + "/tone.wav";
    QVERIFY(QFile::copy(shortSource, source));
    seamSource = source;
    seamAct = act;
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, dir + "/slow");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
    QCOMPARE(QFile::exists(source), !deleted);
    const QStringList kept = queue.data(queue.index(row, 0), StatusModel::MessagesRole)
                                 .toStringList()
                                 .filter("The source file was kept");
    if (deleted) {
        QCOMPARE(kept, QStringList());
        QCOMPARE(textOf(queue, row), QString("Complete"));
        return;
    }
    QCOMPARE(kept, QStringList{"The source file was kept: the file at its name is not the one "
                               "that was converted."});
    QCOMPARE(textOf(queue, row), QString("Complete, the source was kept"));
    // The status column's tooltip holds the whole status and the reason.
    const QString tip = queue.data(queue.index(row, 1), Qt::ToolTipRole).toString();
    QVERIFY2(tip.startsWith("Complete, the source was kept\n") && tip.contains(kept.first()),
             qPrintable(tip));
}

// A converter ended from outside says that it was stopped, not how far it had got.
void TestRowFinishing::converterEndedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("text");
    // ffmpeg ends itself on SIGTERM, with 255.
    QTest::newRow("SIGTERM") << int(SIGTERM) << "Stopped: ffmpeg was ended by a signal";
    QTest::newRow("SIGKILL") << int(SIGKILL) << "Stopped: ffmpeg was ended by SIGKILL";
}

void TestRowFinishing::converterEndedBySignal()
{
    QFETCH(int, signal);
    QFETCH(QString, text);

    const QString dir = testkit::scratchPath(QString("signal-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir + "/out"));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    const int row = addRow(queue, longSource, dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        queue.data(queue.index(row, 0), StatusModel::ProgressRole).toInt() > 0, 60000);
    auto* task = qobject_cast<ConversionTaskFFmpeg*>(queue.taskOf(row));
    QVERIFY(task && task->processId() > 0);
    QCOMPARE(::kill(pid_t(task->processId()), signal), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    QCOMPARE(stateOf(queue, row), int(StatusModel::Error));
    QCOMPARE(textOf(queue, row), text);
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden), QStringList());
}

SONQUILL_TEST_GUI_MAIN(TestRowFinishing)
#include "tst_rowfinishing.moc"
