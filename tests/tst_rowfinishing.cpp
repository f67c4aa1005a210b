// A finished row's file work (its tags, the check of its output, the output's place, its
// source) runs off the queue's thread, and so does a row's start (its folders, its name, its
// work file, its source opened): the queue goes on while an output folder answers slowly,
// the next row starts as soon as a converter ends, and a stop, a removal or the queue's end
// while a row starts or finishes loses nothing and leaves nothing of ours. A source goes only while its
// name names the file that was converted. What completion decided shows in the row.

#include "conversiontaskffmpeg.h"
#include "detachedwork.h"
#include "mediafileinfo.h"
#include "mediafiletags.h"
#include "metatypes.h"
#include "queuekit.h"
#include "roomfield.h"
#include "stalledshare.h"
#include "statusmodel.h"
#include "statusmodel_testing.h"
#include "testkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include <fileref.h>

namespace {

using queuekit::probedSeconds;
using queuekit::stateOf;
using queuekit::textOf;

// The longest the queue's thread may be blocked (neither running nor waiting for a core): a
// wait on a folder that does not answer lasts as long as the folder, the disk's own waits on
// a loaded machine a fraction of this.
const qint64 blockedBound = 500;

// The seam's side: rows writing into a folder named "slow" wait at the start of their file work
// until released, and the act named is done to the source there.
std::atomic<bool> gateOpen{true};
std::atomic<int> heldCount{0};
QString seamSource; // written before the seam can run, read only there
QString seamAct;

// The converter's file as its row's file work found it, for rows writing into a folder
// "room": set on the finishing thread, read once the session ended.
QByteArray foundWritten;

void slowFolder(const QString& strWritten)
{
    if (strWritten.contains("/room/"))
        foundWritten = testkit::readFile(strWritten);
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

// The start's seam: rows whose output folder lies in "stalled" wait at the start of their
// start's file work until released, as on a share that stopped answering, and go on 300 ms
// after the release, as a share slow to answer again (a session that ended meanwhile does
// not wait for them); a source in a folder "slow" holds its row 300 ms longer still.
std::atomic<bool> startGateOpen{true};
std::atomic<int> startHeldCount{0};

void stalledFolder(const QString& strFolder, const QString& strSource)
{
    if (!strFolder.contains("/stalled"))
        return;
    ++startHeldCount;
    QElapsedTimer held;
    held.start();
    while (!startGateOpen.load() && held.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (strSource.contains("/slow/"))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    void rowsOfOneSourceFinishTogether();
    void converterEndedBySignal_data();
    void converterEndedBySignal();
    void stalledStart_data();
    void stalledStart();
    void stalledOutputFolder_data();
    void stalledOutputFolder();
    void anotherRowsFileStalls();
    void stalledSourceStops();
    void namesOfRowsStartedAtOnce_data();
    void namesOfRowsStartedAtOnce();
    void removedAsItStarts();
    void tagsLeaveTheAudioInPlace_data();
    void tagsLeaveTheAudioInPlace();
    void roomWithoutTheRowsTags_data();
    void roomWithoutTheRowsTags();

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
    longSource = queuekit::makeLongSource("five minutes.flac", 300);
    QVERIFY(!longSource.isEmpty());
    rowcompletion::setFileWorkSeam(slowFolder);
    rowstart::setStartWorkSeam(stalledFolder);
}

void TestRowFinishing::init()
{
    gateOpen = true;
    heldCount = 0;
    startGateOpen = true;
    startHeldCount = 0;
    seamAct.clear();
    seamSource.clear();
}

void TestRowFinishing::cleanup()
{
    gateOpen = true;
    startGateOpen = true;
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int TestRowFinishing::addRow(TestQueue& queue, const QString& source, const QString& folder)
{
    return queuekit::addRow(queue, source, "mp3-2-44100-128", folder);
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

    // The time the queue's thread was blocked, neither running nor waiting for a core.
    stalledshare::GapMeter meter;
    gateOpen = false;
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
    // It holds the session until Stop, which waits for converters alone.
    QCOMPARE(queue->sessionGetCurrent().runningCount, 1);
    QCOMPARE(finished.size(), 0);
    // -1: the kernel does not tell.
    QVERIFY2(meter.longestWait() < blockedBound, qPrintable(QString::number(meter.longestWait())));

    if (act == "stop") {
        queue->stopAll(false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(stateOf(*queue, slow), int(StatusModel::Running));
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
        // Stopped, it ends when its work does.
        if (act == "stop")
            QTRY_COMPARE_WITH_TIMEOUT(stateOf(*queue, slow), int(StatusModel::Complete), 30000);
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
// Two rows of one source, "delete source" on, whose file work waits on its folder at once:
// neither converts any more, so the last of them to come to the source deletes it, once its
// output is whole; the first leaves it to that one, and says so.
void TestRowFinishing::rowsOfOneSourceFinishTogether()
{
    const QString dir = testkit::scratchPath("together");
    QVERIFY(QDir().mkpath(dir + "/slow/a") && QDir().mkpath(dir + "/slow/b"));
    const QString source = dir + "/tone.wav";
    QVERIFY(QFile::copy(shortSource, source));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = 2;
    queue.deleteSourceFile = true;
    addRow(queue, source, dir + "/slow/a");
    addRow(queue, source, dir + "/slow/b");
    QVERIFY(queuekit::waitInfoReady(queue));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    gateOpen = false;
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(heldCount.load() == 2, 60000);
    gateOpen = true;
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    QVERIFY2(!QFile::exists(source), qPrintable(queuekit::messagesOf(queue, 0).join(" | ") + " || "
                                                + queuekit::messagesOf(queue, 1).join(" | ")));
    QStringList texts;
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
        const double seconds = probedSeconds(queuekit::outputOf(queue, row));
        QVERIFY2(qAbs(seconds - 3) < 0.2, qPrintable(QString::number(seconds)));
        texts << textOf(queue, row);
    }
    texts.sort();
    QCOMPARE(texts, (QStringList{"Complete", "Complete, the source was kept"}));
    const int kept = textOf(queue, 0) == "Complete" ? 1 : 0;
    QVERIFY2(queuekit::messagesOf(queue, kept)
                 .contains("The source file was kept: another row of the list still finishes "
                           "its output."),
             qPrintable(queuekit::messagesOf(queue, kept).join(" | ")));
}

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
    QTRY_VERIFY_WITH_TIMEOUT(queue.data(queue.index(row, 0), StatusModel::ProgressRole).toInt() > 0,
                             60000);
    auto* task = qobject_cast<ConversionTaskFFmpeg*>(queue.taskOf(row));
    QVERIFY(task && task->processId() > 0);
    QCOMPARE(::kill(pid_t(task->processId()), signal), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);

    QCOMPARE(stateOf(queue, row), int(StatusModel::Error));
    QCOMPARE(textOf(queue, row), text);
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A row whose output folder does not answer as it starts waits, counted against the process
// limit, while the others start and complete; a stop, a removal or the queue's end meanwhile
// leaves neither a file of ours nor a folder made for it.
void TestRowFinishing::stalledStart_data()
{
    QTest::addColumn<QString>("act");
    QTest::newRow("waits") << "";
    QTest::newRow("stopped") << "stop";
    QTest::newRow("removed from the list") << "remove";
    QTest::newRow("queue gone") << "end";
}

void TestRowFinishing::stalledStart()
{
    QFETCH(QString, act);

    const QString dir = testkit::scratchPath(QString("start-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir + "/stalled") && QDir().mkpath(dir + "/fast"));
    // Folders the start makes below the one that stalls.
    const QString folder = dir + "/stalled/made/deeper";
    auto* queue = new TestQueue(profiles);
    queue->setStartAuto(false);
    queue->limitProcesses = true;
    queue->maxProcesses = 2;
    const int stalled = addRow(*queue, shortSource, folder);
    QVERIFY(QFile::copy(shortSource, dir + "/one.wav")
            && QFile::copy(shortSource, dir + "/two.wav"));
    const int one = addRow(*queue, dir + "/one.wav", dir + "/fast");
    const int two = addRow(*queue, dir + "/two.wav", dir + "/fast");
    QVERIFY(queuekit::waitInfoReady(*queue));
    QSignalSpy started(queue, &StatusModel::conversionFileStarted);
    QSignalSpy finished(queue, &StatusModel::conversionSessionFinished);

    stalledshare::GapMeter meter;
    startGateOpen = false;
    queue->start();
    QTRY_VERIFY_WITH_TIMEOUT(startHeldCount.load() == 1, 60000);
    QCOMPARE(stateOf(*queue, stalled), int(StatusModel::Running));
    QCOMPARE(textOf(*queue, stalled), QString("Starting..."));
    // One converter beside the row being started: the other row waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*queue, one), int(StatusModel::Complete), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(*queue, two), int(StatusModel::Complete), 60000);
    QCOMPARE(started.size(), 2);
    QCOMPARE(stateOf(*queue, stalled), int(StatusModel::Running));
    QCOMPARE(queue->sessionGetCurrent().runningCount, 1);
    QCOMPARE(finished.size(), 0);
    QVERIFY2(meter.longestWait() < blockedBound, qPrintable(QString::number(meter.longestWait())));

    if (act == "stop") {
        // The row ends stopped at once, and the session with it; its start's thread undoes
        // what it made once the folder answers, and changes no row.
        queue->stopAll(false);
        QCOMPARE(stateOf(*queue, stalled), int(StatusModel::Aborted));
        QCOMPARE(textOf(*queue, stalled), QString("Aborted by user"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        // Nor does it hold a converter's place: the next batch converts beside it.
        queue->maxProcesses = 1;
        QVERIFY(QFile::copy(shortSource, dir + "/three.wav"));
        const int three = addRow(*queue, dir + "/three.wav", dir + "/fast");
        QVERIFY(queuekit::waitInfoReady(*queue));
        queue->start();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*queue, three), int(StatusModel::Complete), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QCOMPARE(stateOf(*queue, stalled), int(StatusModel::Aborted));
        QCOMPARE(startHeldCount.load(), 1);
    } else if (act == "remove") {
        QVERIFY(queue->removeRows(stalled, 1));
        QCOMPARE(queue->sessionGetCurrent().runningCount, 0);
        // The session waits for the start that is undone.
        QTest::qWait(50);
        QCOMPARE(finished.size(), 0);
    }
    const QString output = folder + "/tone.mp3";
    if (act == "end") {
        // The folder answers again while the queue is taken apart.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            startGateOpen = true;
        }).detach();
        delete queue;
        queue = nullptr;
    } else {
        startGateOpen = true;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), act == "stop" ? 2 : 1, 60000);
    }
    // The start goes on from the gate, makes its folders and undoes them: once its thread
    // is done. The sessions that ended do not wait for it.
    if (act == "stop" || act == "end")
        QTRY_VERIFY_WITH_TIMEOUT(!detachedwork::anyRunning(), 30000);

    QCOMPARE(ownFilesIn(dir + "/fast"), QStringList());
    if (act.isEmpty()) {
        QCOMPARE(stateOf(*queue, stalled), int(StatusModel::Complete));
        QCOMPARE(queue->data(queue->index(stalled, 0), StatusModel::OutputFileRole).toString(),
                 output);
        const double seconds = probedSeconds(output);
        QVERIFY2(qAbs(seconds - 3) < 0.2, qPrintable(QString::number(seconds)));
        QCOMPARE(ownFilesIn(folder), QStringList());
    } else {
        // Nothing of ours is left, nor the folders made for the row.
        QVERIFY(!QFileInfo::exists(dir + "/stalled/made"));
        QCOMPARE(QDir(dir + "/stalled")
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        if (act == "stop")
            QCOMPARE(stateOf(*queue, stalled), int(StatusModel::Aborted));
    }
    if (queue) {
        QCOMPARE(queuekit::recount(*queue), QString());
        delete queue;
    }
}

// A row's output folder stops answering while it converts (a share whose server went away):
// its file work waits there, in the list or taken out of it, while the next row converts and
// is put in place. Stop ends the session at once; the row keeps its state until the folder
// answers, or fails.
void TestRowFinishing::stalledOutputFolder_data()
{
    QTest::addColumn<bool>("removed");
    QTest::newRow("in the list") << false;
    QTest::newRow("removed from the list") << true;
}

void TestRowFinishing::stalledOutputFolder()
{
    QFETCH(bool, removed);
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString dir = testkit::scratchPath("stalls");
    QVERIFY(QDir().mkpath(dir + "/stalls") && QDir().mkpath(dir + "/answers"));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = 1;
    const int stalled = addRow(queue, longSource, dir + "/stalls");
    int other = addRow(queue, shortSource, dir + "/answers");
    QVERIFY(queuekit::waitInfoReady(queue));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        queue.data(queue.index(stalled, 0), StatusModel::ProgressRole).toInt() > 0, 60000);
    if (removed) {
        QVERIFY(queue.removeRows(stalled, 1));
        --other;
    }
    // Every look into the folder waits from now on; ffmpeg writes on through its descriptor.
    stalledshare::StalledShare share(dir + "/stalls");
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    stalledshare::GapMeter meter;

    QTRY_COMPARE_WITH_TIMEOUT(stateOf(queue, other), int(StatusModel::Complete), 60000);
    QCOMPARE(finished.size(), 0);
    const QString strFinishing = removed ? QString() : textOf(queue, stalled);
    if (!removed) {
        QCOMPARE(stateOf(queue, stalled), int(StatusModel::Running));
        QVERIFY2(strFinishing == "Writing tags" || strFinishing == "Finishing",
                 qPrintable(strFinishing));
    }
    queue.stopAll(false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().at(0).toInt(), 1);
    if (!removed) {
        QCOMPARE(stateOf(queue, stalled), int(StatusModel::Running));
        QCOMPARE(textOf(queue, stalled), strFinishing);
    }
    QVERIFY(!queue.isInProgress());
    // The queue's thread never waited on the folder (-1: the kernel does not tell).
    const qint64 nWait = meter.longestWait();
    QVERIFY2(nWait < blockedBound, qPrintable(QString::number(nWait)));
    const double seconds = probedSeconds(dir + "/answers/tone.mp3");
    QVERIFY2(qAbs(seconds - 3) < 0.2, qPrintable(QString::number(seconds)));

    // Cut, the folder fails the work that waits there: nothing of ours is left.
    share.cut();
    QTRY_COMPARE_WITH_TIMEOUT(ownFilesIn(dir + "/stalls"), QStringList(), 30000);
    if (!removed)
        QTRY_VERIFY_WITH_TIMEOUT(stateOf(queue, stalled) != int(StatusModel::Running), 30000);
    QCOMPARE(queuekit::recount(queue), QString());
}

// Another row's source lies on a share that stopped answering, and its row waits there as it
// starts. A row that would replace an output and delete its source converts beside it: it
// does not wait for that file, takes it for one of the batch's own as it cannot tell, and so
// writes over nothing and keeps its source, saying why; the queue's thread never waits.
void TestRowFinishing::anotherRowsFileStalls()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString dir = testkit::scratchPath("another");
    QVERIFY(QDir().mkpath(dir + "/out"));
    const QString source = dir + "/tone.wav";
    QVERIFY(QFile::copy(shortSource, source));
    const QString existing = dir + "/out/tone.mp3";
    QVERIFY(testkit::writeFile(existing, "an older output"));
    stalledshare::StalledShare share(testkit::scratchPath("share"));
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = 2;
    queue.ifFileExist = 1;
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, dir + "/out");
    QTRY_VERIFY_WITH_TIMEOUT(
        queue.data(queue.index(row, 0), QPreparedModel::InfoReadyRole).toBool(), 60000);
    const int stalled = addRow(queue, share.path() + "/music/song.wav", dir + "/out");
    stalledshare::GapMeter meter;
    queue.start();

    QTRY_COMPARE_WITH_TIMEOUT(stateOf(queue, row), int(StatusModel::Complete), 60000);
    QCOMPARE(stateOf(queue, stalled), int(StatusModel::Running));
    QCOMPARE(textOf(queue, stalled), QString("Starting..."));
    const qint64 nWait = meter.longestWait();
    QVERIFY2(nWait < blockedBound, qPrintable(QString::number(nWait)));
    QCOMPARE(textOf(queue, row), QString("Complete, the source was kept"));
    QCOMPARE(queuekit::messagesOf(queue, row).filter("The source file was kept"),
             QStringList{"The source file was kept: the file of another row of the list, which "
                         "may be this one, did not answer."});
    QVERIFY(QFile::exists(source));
    QCOMPARE(testkit::readFile(existing), QByteArray("an older output"));
    const QString output = queuekit::outputOf(queue, row);
    QCOMPARE(output, dir + "/out/tone-1.mp3");
    const double seconds = probedSeconds(output);
    QVERIFY2(qAbs(seconds - 3) < 0.2, qPrintable(QString::number(seconds)));

    // Cut, the row that waited fails.
    share.cut();
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(queue, stalled), int(StatusModel::Error), 30000);
}

// A row's converter reads a source whose share stopped answering in the middle of the file,
// as a hard NFS mount does: no signal but a kill ends its wait. The other row completes, and
// Stop ends the stalled one, and with it the session, leaving nothing of ours.
void TestRowFinishing::stalledSourceStops()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    testkit::MediaSpec spec;
    spec.duration = 12;
    const QByteArray bytes = testkit::readFile(testkit::makeMedia("twelve seconds.wav", spec));
    const qint64 nAnswered = 1 << 20;
    QVERIFY(bytes.size() > 2 * nAnswered);
    // Its end answers too: the tag reader looks there before the converter reads on.
    stalledshare::StallingShare share(testkit::scratchPath("share"), {{"song.wav", bytes}},
                                      nAnswered, stalledshare::StallingShare::Past::Unread,
                                      64 * 1024);
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const QString out = testkit::scratchPath("out");
    QVERIFY(QDir().mkpath(out));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = 2;
    const int stalled = addRow(queue, share.path() + "/song.wav", out);
    const int other = addRow(queue, shortSource, out);
    QVERIFY(queuekit::waitInfoReady(queue));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    stalledshare::GapMeter meter;
    queue.start();

    QTRY_COMPARE_WITH_TIMEOUT(share.waitingReads(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(queue, other), int(StatusModel::Complete), 60000);
    QCOMPARE(stateOf(queue, stalled), int(StatusModel::Running));
    queue.stopAll(false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(stateOf(queue, stalled), int(StatusModel::Aborted));
    // The session ends without waiting for the row's file work, which removes its file.
    QTRY_COMPARE_WITH_TIMEOUT(ownFilesIn(out), QStringList(), 30000);
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"tone.mp3"});
    const qint64 nWait = meter.longestWait();
    QVERIFY2(nWait < blockedBound, qPrintable(QString::number(nWait)));
}

// Two rows started at once into one folder under one name never get that name both, also
// when existing files may be replaced: neither sees the other's output, which is not made yet,
// and once the first is complete and out of the list, nothing but that name's reservation
// keeps the second from replacing it. The row above gets the name, though its start is the
// slower one.
void TestRowFinishing::namesOfRowsStartedAtOnce_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("numbered") << false;
    QTest::newRow("overwriting") << true;
}

void TestRowFinishing::namesOfRowsStartedAtOnce()
{
    QFETCH(bool, overwrite);

    const QString dir = testkit::scratchPath(QString("names-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir + "/slow") && QDir().mkpath(dir + "/b")
            && QDir().mkpath(dir + "/stalled"));
    QVERIFY(QFile::copy(shortSource, dir + "/slow/tone.wav")
            && QFile::copy(longSource, dir + "/b/tone.flac"));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = 2;
    queue.ifFileExist = overwrite ? 1 : 0;
    queue.removeCompleted = true;
    addRow(queue, dir + "/slow/tone.wav", dir + "/stalled");
    addRow(queue, dir + "/b/tone.flac", dir + "/stalled");
    QVERIFY(queuekit::waitInfoReady(queue));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    startGateOpen = false;
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(startHeldCount.load() == 2, 60000);
    startGateOpen = true;
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
    QCOMPARE(finished[0][0].toInt(), 2);

    // Both outputs are there, each whole: the short one was not replaced by the long one.
    QMap<QString, int> seconds;
    for (const QString& name : QDir(dir + "/stalled").entryList(QDir::Files | QDir::Hidden))
        seconds[name] = qRound(probedSeconds(dir + "/stalled/" + name));
    QCOMPARE(seconds, (QMap<QString, int>{{"tone.mp3", 3}, {"tone-1.mp3", 300}}));
}

// A row taken out of the list by a receiver of its being marked as starting holds no turn for
// an output name: the next row into its folder starts and completes.
void TestRowFinishing::removedAsItStarts()
{
    const QString dir = testkit::scratchPath("removed") + "/out";
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.limitProcesses = true;
    queue.maxProcesses = 1;
    const int removed = addRow(queue, shortSource, dir);
    addRow(queue, shortSource, dir);
    QVERIFY(queuekit::waitInfoReady(queue));
    bool bRemoved = false;
    connect(&queue, &QAbstractItemModel::dataChanged, &queue, [&] {
        if (!bRemoved && stateOf(queue, removed) == int(StatusModel::Running)) {
            bRemoved = true;
            queue.removeRows(removed, 1);
        }
    });
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(bRemoved);
    QCOMPARE(queue.rowCount(), 1);
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{"tone.mp3"});
    const double seconds = probedSeconds(dir + "/tone.mp3");
    QVERIFY2(qAbs(seconds - 3) < 0.2, qPrintable(QString::number(seconds)));
}

void TestRowFinishing::tagsLeaveTheAudioInPlace_data()
{
    QTest::addColumn<QString>("profile");
    QTest::newRow("MP3") << "mp3-2-44100-128";
    QTest::newRow("FLAC") << "flac-2-44100";
}

// A comment and a cover far larger than the header ffmpeg writes on its own: the converter
// leaves room for the row's tags ahead of the audio, and their write moves none of it.
void TestRowFinishing::tagsLeaveTheAudioInPlace()
{
    QFETCH(QString, profile);

    testkit::MediaSpec tone;
    tone.duration = 30;
    tone.tags = {{"title", "Thirty seconds"}};
    const QString source = testkit::makeMedia("thirty.wav", tone);
    QVERIFY(!source.isEmpty());
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    const QString folder = testkit::scratchPath("room-" + profile) + "/room";
    const int row = queuekit::addRow(queue, source, profile, folder);
    const QModelIndex indx = queue.index(row, 0);
    MediaFileInfo info;
    QVERIFY(queue.getMediaInfo(indx, info));
    auto tags = qvariant_cast<MediaFileTags>(queue.data(indx, QPreparedModel::TagsRole));
    MediaFileTags::PictureFrame cover;
    cover.data = testkit::makeImage(QSize(1000, 1000), "JPEG", 5, 100);
    cover.mimeType = "image/jpeg";
    cover.type = 3;
    cover.image.loadFromData(cover.data);
    QVERIFY(cover.data.size() > 64 * 1024);
    tags.pictures = {cover};
    const QString comment = QString("A long note. ").repeated(2000);
    tags.setComment(comment);
    QVERIFY(queue.setData(indx, QVariant::fromValue(tags), QPreparedModel::TagsRole));

    foundWritten.clear();
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
    const QString output = queue.data(indx, StatusModel::OutputFileRole).toString();
    const QByteArray written = testkit::readFile(output);
    QVERIFY(foundWritten.size() > 128 * 1024);
    // The second half of the audio lies where the converter put it.
    const qsizetype half = foundWritten.size() / 2;
    QVERIFY(written.mid(half, foundWritten.size() - half) == foundWritten.mid(half));
    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.comment(), comment);
}

// The converter of a WMA or Ogg row leaves room for the row's tags as fields of spaces. A row
// whose tags are no longer written once it converted (unticked meanwhile, or taken out of the
// list) leaves no such field either: the output's own tags take the room.
void TestRowFinishing::roomWithoutTheRowsTags_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("act");
    QTest::newRow("WMA, unticked") << "wma-2-44100-192" << "untick";
    QTest::newRow("Ogg, unticked") << "ogg-2-44100-128" << "untick";
    QTest::newRow("WMA, removed") << "wma-2-44100-192" << "remove";
    QTest::newRow("Ogg, removed") << "ogg-2-44100-128" << "remove";
}

void TestRowFinishing::roomWithoutTheRowsTags()
{
    QFETCH(QString, profile);
    QFETCH(QString, act);

    const QString folder = testkit::scratchPath(QString("bare-%1").arg(QTest::currentDataTag()));
    const QString source = act == "remove" ? longSource : shortSource;
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    const int row = queuekit::addRow(queue, source, profile, folder);
    QVERIFY(queuekit::waitInfoReady(queue));
    const QModelIndex indx = queue.index(row, 0);
    QVERIFY(queue.data(indx, QPreparedModel::WriteTagsRole).toBool());
    connect(&queue, &StatusModel::conversionFileStarted, this, [&](const QModelIndex& started) {
        if (act == "untick")
            queue.setData(started, false, QPreparedModel::WriteTagsRole);
        else
            QTimer::singleShot(0, &queue, [&queue] { queue.removeRows(0, 1); });
    });
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    const QString ext = profile.section('-', 0, 0) == "wma" ? "wma" : "ogg";
    const QString output = folder + "/" + QFileInfo(source).completeBaseName() + "." + ext;
    if (act == "untick") {
        QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
        QCOMPARE(textOf(queue, row), QString("Complete"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(output) && ownFilesIn(folder).isEmpty(), 60000);

    TagLib::FileRef ref(QFile::encodeName(output).constData(), false);
    QVERIFY(!ref.isNull());
    QVERIFY(!roomfield::takeOut(ref.file()));
    const QMap<QString, QString> probed = testkit::probedTags(output);
    const QStringList names = probed.keys();
    QVERIFY2(std::none_of(names.cbegin(), names.cend(), roomfield::isRoomField),
             qPrintable(names.join(", ")));
    QString messages;
    QVERIFY(testkit::runFfmpeg({"-i", output, "-f", "null", "-"}, nullptr, &messages));
    QVERIFY2(messages.trimmed().isEmpty(), qPrintable(messages));
}

SONQUILL_TEST_GUI_MAIN(TestRowFinishing)
#include "tst_rowfinishing.moc"
