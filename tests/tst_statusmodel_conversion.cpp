// The conversion queue with real converter processes: a session of twenty rows with fake
// converters of every outcome, stopped, paused and removed along the way, whose counters are
// recounted from the rows at every step; stopping all rows; the queue destroyed while
// converters run (no converter left, partial outputs removed); and one real conversion
// through a row.
#include "conversiontaskffmpeg.h"
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>

#include <csignal>
#include <memory>

namespace {

// Ten seconds make the arithmetic of the tests easy: each second a fake reports is ten percent, so
// a progress line at 00:00:03.00 has to show as 30 in the row.
const QByteArray duration10 = "  Duration: 00:00:10.00, start: 0.000000, bitrate: 1411 kb/s\n";

int stateOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StateRole).toInt();
}

// The names come back without the ".wav" that addQueuedRows appends, which is what lets rowOf
// compare them with the plain names of the lists.
QString nameOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), QPreparedModel::FileNameRole).toString();
}

// The row of the file with that name, or -1.
int rowOf(const StatusModel& queue, const QString& name)
{
    // Looked up again at each use instead of being remembered, since removing a row shifts the
    // number of those below it. With equal names the first row wins.
    for (int row = 0; row < queue.rowCount(); ++row)
        if (nameOf(queue, row) == name)
            return row;
    return -1;
}

int stateOf(const StatusModel& queue, const QString& name)
{
    return stateOf(queue, rowOf(queue, name));
}

// Null when the row has no task or one of another class, so the tests ask only for rows whose
// converter they have started and not yet seen end.
ConversionTaskFFmpeg* converterOf(const TestQueue& queue, int row)
{
    return qobject_cast<ConversionTaskFFmpeg*>(queue.taskOf(row));
}

} // namespace

// Each test builds its own queue; they share only the fake programs, the long source and the start
// counts. The queues are driven by hand: a row runs when the test calls startTask, which makes
// exact counts possible between two steps.
class TestStatusModelConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this after each test function, also after a failed one, so nothing left from
    // one queue reaches the next test.
    void cleanup();
    void sessionOfTwenty();
    void stopAll();
    void destroyedWhileRunning();
    void realConversion();

private:
    // Rows for the names, marked ready with a 10 s length so that no extraction runs, all in
    // the current session.
    static void addQueuedRows(TestQueue& queue, const QStringList& names);
    // Tasks whose converter is the fake of the kind the file name begins with.
    void useFakes(TestQueue& queue);

    // Filled once in initTestCase and only read afterwards. The key is the part of a file name
    // before the first dash.
    QMap<QString, QString> programs; // fake converters by kind
    // Not cleared between tests. Only the "flaky" kind reads it, so a second test using such a row
    // needs a file name of its own to see the first failure again.
    QMap<QString, int> runs;         // starts of each file so far
    QString longSource;
};

void TestStatusModelConversion::initTestCase()
{
    sonquillRegisterMetaTypes();
    // Writes the program for one kind and remembers its path; an empty path means that it could
    // not be written.
    auto fake = [this](const QString& kind, const testkit::FakeConverterSpec& spec) {
        programs[kind] = testkit::writeFakeConverter(testkit::scratchPath(), spec);
        QVERIFY(!programs[kind].isEmpty());
    };
    testkit::FakeConverterSpec done;
    done.steps = {{duration10 + testkit::progressLine("00:00:04.00"), 150},
                  {testkit::progressLine("00:00:10.00"), 0}};
    fake("done", done);
    testkit::FakeConverterSpec slow;
    // The long first step must outlast what sessionOfTwenty does between starting slow-07 and
    // removing its row, because the test expects the converter to be still at work then.
    slow.steps = {{duration10 + testkit::progressLine("00:00:05.00"), 1500},
                  {testkit::progressLine("00:00:10.00"), 0}};
    fake("slow", slow);
    testkit::FakeConverterSpec fails;
    fails.steps = {{duration10
                        + "[error] Error while decoding stream #0:0: Invalid data found when "
                          "processing input\n",
                    100}};
    fails.exitCode = 1;
    fake("fails", fails);
    testkit::FakeConverterSpec drm;
    // The warning is the only sign of trouble here: the fake then stays alive for 20 s. The row
    // must have left Running within the 30 s wait and end with the DRM text.
    drm.steps = {{duration10 + "[warning] DRM protected stream detected\n", 0}};
    drm.finalSleepMs = 20000;
    fake("drm", drm);
    testkit::FakeConverterSpec crash;
    crash.steps = {{duration10 + testkit::progressLine("00:00:02.00"), 100}};
    // Ends by a signal instead of an exit code, which the row must report as "Crashed" and not as
    // a decoding error.
    crash.signal = SIGSEGV;
    fake("crash", crash);
    testkit::FakeConverterSpec nothing;
    // Names an output but never reports progress. The row must count as failed, with this last
    // line quoted in its status text.
    nothing.steps = {{duration10 + "Output #0, mp3, to 'out.mp3':\n", 100}};
    fake("nothing", nothing);
    testkit::FakeConverterSpec hang;
    hang.steps = {{duration10 + testkit::progressLine("00:00:03.00"), 0}};
    // A minute is longer than any of the waits for a stopped row, so a hanging row that ends in
    // time was ended by the stop and not by its own timeout.
    hang.finalSleepMs = 60000;
    fake("hang", hang);
    // Same script as "hang" except that it ignores the polite request to end; only a forced stop
    // finishes it in time. The spec is reused, so this has to come after "hang" has been written.
    hang.ignoreTerm = true;
    fake("stubborn", hang);

    testkit::MediaSpec spec;
    spec.codec = "flac";
    // In seconds. realConversion relies on this value twice: as "10:00" in the row and as 600 in
    // the probed output.
    spec.duration = 600;
    spec.silent = true;
    // ffmpeg reports every half second: ten minutes of silence show several steps.
    longSource = testkit::makeMedia("ten minutes of silence.flac", spec);
    QVERIFY(!longSource.isEmpty());
}

void TestStatusModelConversion::cleanup()
{
    // The order matters: background work ends first, then the events it posted are delivered, and
    // then the objects these handlers marked with deleteLater are destroyed. The last step is
    // explicit because processEvents alone may leave deferred deletes pending outside an event
    // loop.
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestStatusModelConversion::addQueuedRows(TestQueue& queue, const QStringList& names)
{
    // The length the fakes announce, as a probe would have found it.
    MediaFileInfo info;
    info.valid = true;
    info.duration = 10;
    for (const QString& name : names) {
        // Appends, so the rows stand in the order of the names. stopAll depends on that when it
        // addresses its rows as 0 to 3.
        const int row = queue.rowCount();
        QVERIFY(queue.insertRow(row, testkit::scratchPath(name + ".wav")));
        queue.setData(queue.index(row, 0), true, QPreparedModel::InfoReadyRole);
        queue.setData(queue.index(row, 0), QVariant::fromValue(info),
                      QPreparedModel::MediaInfoRole);
        queue.sessionAddToCurrent(queue.index(row, 0));
    }
}

void TestStatusModelConversion::useFakes(TestQueue& queue)
{
    // Called for the row about to start. "done-04" gives the kind "done"; "flaky-11" gives "fails"
    // on its first start and "done" on its second. The "wait" and "outside" rows have no program,
    // as no test starts them.
    queue.factory = [this](const QModelIndex& indx) -> ConversionTask* {
        const QString name = indx.data(QPreparedModel::FileNameRole).toString();
        QString kind = name.section('-', 0, 0);
        // A file that fails once and converts when queued again.
        if (kind == "flaky")
            kind = runs[name] == 0 ? "fails" : "done";
        if (kind == "late")
            kind = "done";
        // Counted after the choice above, so that the first start still sees zero.
        ++runs[name];
        return new ConversionTaskFFmpeg(programs.value(kind));
    };
}

void TestStatusModelConversion::sessionOfTwenty()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    // Both settings come before the first row is added: if the queue started rows by itself, the
    // 20 waiting and 14 running rows expected below would not hold.
    queue.handDriven = true;
    queue.setStartAuto(false);
    // Attached while the queue is still empty, so it follows the counters from zero. check() gives
    // an empty string as long as they agree with the rows.
    queuekit::CountWatch watch(&queue);
    useFakes(queue);
    const QStringList names{"done-00",     "fails-01", "hang-02", "drm-03",     "done-04",
                            "stubborn-05", "crash-06", "slow-07", "nothing-08", "done-09",
                            "hang-10",     "flaky-11", "hang-12", "done-13",    "wait-14",
                            "wait-15",     "wait-16",  "late-17", "wait-18",    "wait-19"};
    addQueuedRows(queue, names);
    // One row more that was never queued: it counts in no session.
    QVERIFY(queue.insertRow(queue.rowCount(), testkit::scratchPath("outside-20.wav")));
    queue.start();
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 20);
    QCOMPARE(watch.check(), QString());

    // Looks the row up by name and gives it an output of its own, so that no two converters share
    // a file.
    auto startRow = [&](const QString& name) {
        const int row = rowOf(queue, name);
        return queue.startTask(queue.index(row, 0),
                               {"-y", testkit::scratchPath("out-" + name + ".mp3")});
    };
    // Starts done-00 to done-13. The six rows from wait-14 on stay waiting: 20 - 14 = 6.
    for (int i = 0; i < 14; ++i)
        QVERIFY2(startRow(names[i]), qPrintable(names[i]));
    QCOMPARE(queue.tasks.size(), 14);
    QCOMPARE(queue.sessionGetCurrent().runningCount, 14);
    QCOMPARE(watch.check(), QString());

    // An ordinary stop of a running row and two waiting ones.
    QItemSelection stopped(queue.index(rowOf(queue, "hang-02"), 0),
                           queue.index(rowOf(queue, "hang-02"), 1));
    // One range for two rows, which works because wait-14 and wait-15 are neighbours in the list.
    stopped.select(queue.index(rowOf(queue, "wait-14"), 0),
                   queue.index(rowOf(queue, "wait-15"), 1));
    // The waiting rows have no converter and are aborted before the call returns. hang-02 changes
    // only when its process has ended, so it is awaited further down.
    queue.stop(stopped, false);
    QCOMPARE(stateOf(queue, "wait-14"), int(StatusModel::Aborted));
    QCOMPARE(stateOf(queue, "wait-15"), int(StatusModel::Aborted));
    QCOMPARE(watch.check(), QString());

    // A paused converter keeps its place in the session.
    QVERIFY(QTest::qWaitFor(
        [&] { return converterOf(queue, rowOf(queue, "hang-12"))->processId() > 0; }, 10000));
    // Waits for the 3 s line of the fake, 30 of 100, so that its output has already been handled
    // and no late progress line falls into the pause.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return queue.data(queue.index(rowOf(queue, "hang-12"), 0), StatusModel::ProgressRole)
                       .toInt()
                   == 30;
        },
        10000));
    // Paused through the task and not through the queue: the row has to follow the state its task
    // reports.
    converterOf(queue, rowOf(queue, "hang-12"))->pause();
    QCOMPARE(stateOf(queue, "hang-12"), int(StatusModel::Paused));
    QCOMPARE(watch.check(), QString());

    // A running row and a waiting one leave the list; the running row's converter goes on.
    ConversionTask* slowTask = queue.taskOf(rowOf(queue, "slow-07"));
    QVERIFY(queue.removeRows(rowOf(queue, "slow-07"), 1));
    QVERIFY(queue.removeRows(rowOf(queue, "wait-16"), 1));
    QVERIFY(queue.tasks.contains(slowTask));
    QCOMPARE(watch.check(), QString());

    // The started rows that end by themselves. slow-07 is missing because its row is gone; its end
    // shows in the task list instead.
    const QStringList quick{"done-00",    "fails-01", "drm-03",   "done-04", "crash-06",
                            "nothing-08", "done-09",  "flaky-11", "done-13"};
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QString& name : quick)
                if (stateOf(queue, name) == StatusModel::Running)
                    return false;
            return stateOf(queue, "hang-02") == StatusModel::Aborted
                   && !queue.tasks.contains(slowTask);
        },
        30000));
    // Of 14 started tasks, the nine quick ones, hang-02 and slow-07 have ended: 14 - 11 = 3
    // remain, namely stubborn-05, hang-10 and the paused hang-12.
    QCOMPARE(queue.tasks.size(), 3);
    QCOMPARE(watch.check(), QString());

    // A failed row leaves the list; the flaky one is queued again and converts, and a late one starts.
    QCOMPARE(stateOf(queue, "fails-01"), int(StatusModel::Error));
    QVERIFY(queue.removeRows(rowOf(queue, "fails-01"), 1));
    QCOMPARE(stateOf(queue, "flaky-11"), int(StatusModel::Error));
    // The row goes back to Waiting and then joins the session again. It must move from the failed
    // to the waiting count and not be counted twice, which the check right after this verifies.
    QVERIFY(queue.setData(queue.index(rowOf(queue, "flaky-11"), 0), StatusModel::Waiting,
                          StatusModel::StateRole));
    queue.sessionAddToCurrent(queue.index(rowOf(queue, "flaky-11"), 0));
    QCOMPARE(watch.check(), QString());
    QVERIFY(startRow("flaky-11"));
    QVERIFY(startRow("late-17"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return stateOf(queue, "flaky-11") == StatusModel::Complete
                   && stateOf(queue, "late-17") == StatusModel::Complete;
        },
        30000));
    QCOMPARE(watch.check(), QString());

    // The ordinary stop of everything: the paused and the hanging converters end, the
    // stubborn one does not listen; the waiting rows end at once.
    const qint64 stubbornPid = converterOf(queue, rowOf(queue, "stubborn-05"))->processId();
    queue.stopAll(false);
    // outside-20 belongs to no session, yet stopping everything aborts it too.
    for (const char* name : {"wait-18", "wait-19", "outside-20"})
        QCOMPARE(stateOf(queue, name), int(StatusModel::Aborted));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return stateOf(queue, "hang-10") == StatusModel::Aborted
                   && stateOf(queue, "hang-12") == StatusModel::Aborted;
        },
        10000));
    // Gives a wrongly ending stubborn converter time to show itself; without the pause the next
    // check could pass too early.
    QTest::qWait(300);
    QCOMPARE(stateOf(queue, "stubborn-05"), int(StatusModel::Running));
    QCOMPARE(queue.sessionGetCurrent().runningCount, 1);
    QCOMPARE(watch.check(), QString());
    queue.stopAll(true);
    QVERIFY(QTest::qWaitFor([&] { return queue.tasks.isEmpty(); }, 10000));
    QVERIFY(testkit::processGone(stubbornPid));
    QCOMPARE(watch.check(), QString());

    // Eighteen rows: the 20 queued and outside-20, less the removed slow-07, wait-16 and fails-01.
    const QMap<QString, int> finalStates{
        {"done-00", StatusModel::Complete},    {"hang-02", StatusModel::Aborted},
        {"drm-03", StatusModel::Error},        {"done-04", StatusModel::Complete},
        {"stubborn-05", StatusModel::Aborted}, {"crash-06", StatusModel::Error},
        {"nothing-08", StatusModel::Error},    {"done-09", StatusModel::Complete},
        {"hang-10", StatusModel::Aborted},     {"flaky-11", StatusModel::Complete},
        {"hang-12", StatusModel::Aborted},     {"done-13", StatusModel::Complete},
        {"wait-14", StatusModel::Aborted},     {"wait-15", StatusModel::Aborted},
        {"late-17", StatusModel::Complete},    {"wait-18", StatusModel::Aborted},
        {"wait-19", StatusModel::Aborted},     {"outside-20", StatusModel::Aborted}};
    QCOMPARE(queue.rowCount(), finalStates.size());
    for (auto it = finalStates.cbegin(); it != finalStates.cend(); ++it) {
        const int row = rowOf(queue, it.key());
        QVERIFY2(row >= 0, qPrintable(it.key()));
        QVERIFY2(stateOf(queue, row) == it.value(), qPrintable(it.key()));
        QCOMPARE(queue.data(queue.index(row, 0), StatusModel::TaskRole).toULongLong(), 0ull);
        // Progress is 100 for every outcome, also for rows that never ran. A finished session
        // could not reach its maximum otherwise.
        QCOMPARE(queue.data(queue.index(row, 0), StatusModel::ProgressRole).toInt(), 100);
        if (it.value() == StatusModel::Aborted)
            QCOMPARE(queue.data(queue.index(row, 0), StatusModel::StatusTextRole).toString(),
                     QString("Aborted by user"));
    }
    auto textOf = [&](const QString& name) {
        return queue.data(queue.index(rowOf(queue, name), 0), StatusModel::StatusTextRole)
            .toString();
    };
    QCOMPARE(textOf("drm-03"), QString("File is DRM-protected!"));
    QCOMPARE(textOf("crash-06"), QString("Crashed"));
    QCOMPARE(textOf("nothing-08"), QString("Failed to decode. Output #0, mp3, to 'out.mp3':"));
    QCOMPARE(textOf("done-00"), QString("Complete"));
    // The messages are kept as lines without their line end, hence the last character is cut from
    // the constant.
    QVERIFY(queue.data(queue.index(rowOf(queue, "done-00"), 0), StatusModel::MessagesRole)
                .toStringList()
                .contains(QString::fromLatin1(duration10).chopped(1)));
    QVERIFY(queue.data(queue.index(rowOf(queue, "done-00"), 0), StatusModel::EndTimeRole)
                .toDateTime()
                .isValid());

    const StatusModel::SessionData session = queue.sessionGetCurrent();
    QCOMPARE(session.runningCount, 0);
    QCOMPARE(session.waitingCount, 0);
    // Four "done" rows, flaky-11 and late-17 make six. The other 11 of the 17 session rows failed
    // or were aborted, and both count as errors; the total has one more for outside-20.
    QCOMPARE(session.successfulCount, 6);
    QCOMPARE(session.errorCount, 11);
    QCOMPARE(queue.getTotalSuccessfulCount(), 6);
    QCOMPARE(queue.getTotalErrorCount(), 12);
    QCOMPARE(queue.progress(), queue.progressMax());

    // The session ends as the scheduler ends it; its record keeps the outcome.
    queue.sessionEnd();
    // The new session has no rows yet, so its maximum is 0, while session 1 stays available under
    // its id.
    queue.sessionAddNew();
    QCOMPARE(queue.sessionGetCurrent().sessionId, 2u);
    QVERIFY(!queue.isInProgress());
    QCOMPARE(queue.progressMax(), 0);
    QCOMPARE(queue.sessions.value(1).successfulCount, 6);
    QCOMPARE(watch.check(), QString());

    // Deleting the complete rows, from the end as the list is cut.
    for (int row = queue.rowCount() - 1; row >= 0; --row)
        if (stateOf(queue, row) == StatusModel::Complete)
            QVERIFY(queue.removeRows(row, 1));
    QCOMPARE(queue.getTotalSuccessfulCount(), 0);
    // Removing a row takes it out of the record of the session it ran in, even one that has ended.
    // The 11 errors stay because their rows do.
    QCOMPARE(queue.sessions.value(1).successfulCount, 0);
    QCOMPARE(queue.sessions.value(1).errorCount, 11);
    QCOMPARE(watch.check(), QString());
    // The test itself asks only a dozen times, so a number this high shows that the watch also
    // checked while the queue was changing.
    QVERIFY(watch.checks > 100);
}

void TestStatusModelConversion::stopAll()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    useFakes(queue);
    addQueuedRows(queue, {"hang-a", "stubborn-b", "wait-c", "done-d"});
    queue.start();
    // Row 3 completes before anything is stopped, to show that stopping leaves a finished row
    // alone.
    QVERIFY(queue.startTask(queue.index(3, 0), {"-y", testkit::scratchPath("out-d.mp3")}));
    QVERIFY(QTest::qWaitFor([&] { return stateOf(queue, 3) == StatusModel::Complete; }, 10000));
    QVERIFY(queue.startTask(queue.index(0, 0), {"-y", testkit::scratchPath("out-a.mp3")}));
    QVERIFY(queue.startTask(queue.index(1, 0), {"-y", testkit::scratchPath("out-b.mp3")}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt() == 30
                   && queue.data(queue.index(1, 0), StatusModel::ProgressRole).toInt() == 30;
        },
        10000));
    const qint64 hangPid = converterOf(queue, 0)->processId();
    const qint64 stubbornPid = converterOf(queue, 1)->processId();

    // Asked to end, the converters report their end themselves; the waiting row ends at once.
    queue.stopAll(false);
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Aborted));
    // Still running right after the call: the end of the process is reported through the event
    // loop, which has not run since.
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Running));
    QVERIFY(QTest::qWaitFor([&] { return stateOf(queue, 0) == StatusModel::Aborted; }, 10000));
    QVERIFY(testkit::processGone(hangPid));
    QTest::qWait(300);
    QCOMPARE(stateOf(queue, 1), int(StatusModel::Running));
    QVERIFY(testkit::processRunning(stubbornPid));
    QVERIFY(queue.isInProgress());

    // The forced stop kills what does not listen.
    queue.stopAll(true);
    QVERIFY(QTest::qWaitFor([&] { return stateOf(queue, 1) == StatusModel::Aborted; }, 10000));
    QVERIFY(testkit::processGone(stubbornPid));
    QVERIFY(queue.tasks.isEmpty());
    QCOMPARE(stateOf(queue, 3), int(StatusModel::Complete));
    QCOMPARE(queue.sessionGetCurrent().runningCount + queue.sessionGetCurrent().waitingCount, 0);
    // The aborted rows 0, 1 and 2 count as errors; row 3 is the successful one.
    QCOMPARE(queue.sessionGetCurrent().errorCount, 3);
    QCOMPARE(watch.check(), QString());
}

void TestStatusModelConversion::destroyedWhileRunning()
{
    // Held by pointer so that the test can destroy the queue at a chosen moment and look at what
    // is left.
    auto queue = std::make_unique<TestQueue>(QSharedPointer<ProfilesModel>());
    queue->handDriven = true;
    queue->setStartAuto(false);
    addQueuedRows(*queue, {"stubborn-a", "real-b"});
    queue->start();
    // The stubborn fake and the real converter, on the long source.
    queue->factory = [this](const QModelIndex& indx) -> ConversionTask* {
        // Chosen by row and not by name, since the second row gets the path of the long source
        // below and no longer carries its first name.
        if (indx.row() == 0)
            return new ConversionTaskFFmpeg(programs.value("stubborn"));
        return new ConversionTaskFFmpeg;
    };
    QVERIFY(queue->setData(queue->index(1, 0), longSource, QPreparedModel::FilePathRole));
    // The fake never writes its output, a file that was there before; the real converter
    // writes a new one, into a file of the queue's own beside it.
    const QDir folder(testkit::scratchPath("destroyed"));
    QVERIFY(folder.mkpath("."));
    const QString kept = folder.filePath("kept-a.mp3");
    const QString partial = folder.filePath("destroyed.mp3");
    QVERIFY(testkit::writeFile(kept, "the user's own file"));
    // A file left from an earlier run would make the checks for its absence fail.
    QFile::remove(partial);
    // The names begin with a dot, so the listing needs the Hidden flag to show them on Unix.
    // Evaluated anew at each call.
    auto workFiles = [&] { return folder.entryList({".sonquill-*"}, QDir::Files | QDir::Hidden); };
    QVERIFY(queue->setData(queue->index(0, 0), kept, StatusModel::OutputFileRole));
    QVERIFY(queue->setData(queue->index(1, 0), partial, StatusModel::OutputFileRole));
    QVERIFY(queue->startTask(queue->index(0, 0), {"-y", kept}));
    QVERIFY(queue->startTask(queue->index(1, 0), {"-acodec", "libmp3lame", "-y", partial}));
    // Both converters must have reported progress, so that the queue is destroyed in the middle of
    // real work and not while they start.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return queue->data(queue->index(0, 0), StatusModel::ProgressRole).toInt() > 0
                   && queue->data(queue->index(1, 0), StatusModel::ProgressRole).toInt() > 0;
        },
        20000));
    QCOMPARE(stateOf(*queue, 1), int(StatusModel::Running));
    const qint64 stubbornPid = converterOf(*queue, 0)->processId();
    const qint64 realPid = converterOf(*queue, 1)->processId();
    QVERIFY(stubbornPid > 0 && realPid > 0);

    // One work file for each running row, while the requested output name does not exist yet.
    QCOMPARE(workFiles().size(), 2);
    QVERIFY(!QFile::exists(partial));

    // No stop comes first: the destructor alone has to end both processes, including the one that
    // ignores a polite request, and to remove the work files. The process ids had to be read
    // before this.
    queue.reset();
    QVERIFY(testkit::processGone(stubbornPid));
    QVERIFY(testkit::processGone(realPid));
    QVERIFY(!QFile::exists(partial));
    QCOMPARE(workFiles(), QStringList());
    QCOMPARE(testkit::readFile(kept), QByteArray("the user's own file"));
}

void TestStatusModelConversion::realConversion()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    QVERIFY(queue.insertRow(0, longSource));
    // The row's information arrives from the background extraction.
    QVERIFY(QTest::qWaitFor(
        [&] { return queue.data(queue.index(0, 0), QPreparedModel::InfoReadyRole).toBool(); },
        30000));
    QCOMPARE(queue.data(queue.index(0, 0), QPreparedModel::DurationRole).toString(),
             QString("10:00"));
    queue.sessionAddToCurrent(queue.index(0, 0));
    queue.start();

    QList<int> percents;
    QStringList texts;
    // Records only what row 0 shows while it runs, so the final 100 of the completed row is left
    // out. Repeated values are dropped, as the signal also comes for other changes: 0, 0, 12, 25
    // is kept as 0, 12, 25.
    connect(&queue, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& topLeft) {
        if (topLeft.row() != 0 || stateOf(queue, 0) != StatusModel::Running)
            return;
        const int nProgress = queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt();
        if (percents.isEmpty() || percents.last() != nProgress)
            percents << nProgress;
        texts << queue.data(queue.index(0, 0), StatusModel::StatusTextRole).toString();
    });
    // Set up before the start so that the signal cannot be missed.
    QSignalSpy finished(&queue, &StatusModel::conversionFileFinished);
    const QString output = testkit::scratchPath("real.mp3");
    QVERIFY(queue.startTask(queue.index(0, 0),
                            {"-vn", "-acodec", "libmp3lame", "-ab", "128k", "-y", output}));
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 120000));

    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt(), 100);
    QCOMPARE(queue.data(queue.index(0, 0), StatusModel::TaskRole).toULongLong(), 0ull);
    QCOMPARE(finished[0][0].toModelIndex(), queue.index(0, 0));
    QVERIFY(queue.tasks.isEmpty());
    QCOMPARE(queue.getTotalSuccessfulCount(), 1);
    QCOMPARE(queue.sessionGetCurrent().successfulCount, 1);
    QCOMPARE(queue.progress(), 100);
    QCOMPARE(queue.progressMax(), 100);
    // The row went up in steps while it ran, never back.
    QVERIFY2(percents.size() >= 3, qPrintable(QString::number(percents.size())));
    // Equal neighbours were dropped while recording, so a strict comparison fails only if the
    // progress went back.
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents[i] > percents[i - 1]);
    QVERIFY(texts.contains("Starting..."));
    QVERIFY(texts.contains(QString("Converting (%1 %)").arg(percents.last())));
    const QStringList messages =
        queue.data(queue.index(0, 0), StatusModel::MessagesRole).toStringList();
    // ffmpeg prints only its warnings and errors, never its description of the files.
    QVERIFY2(messages.filter("Duration:").isEmpty() && messages.filter("Stream #").isEmpty(),
             qPrintable(messages.join('\n')));

    const QJsonObject probed = testkit::probe(output);
    QCOMPARE(probed.value("format").toObject().value("format_name").toString(), QString("mp3"));
    // The probe gives the duration as text inside the JSON, hence the detour through a string. Up
    // to a second of difference is allowed, because MP3 encoding pads the length slightly.
    QVERIFY(qAbs(probed.value("format").toObject().value("duration").toString().toDouble() - 600)
            < 1);
    QCOMPARE(watch.check(), QString());
}

// The moc file is included after this because the Q_OBJECT class is declared in a source file and
// not in a header.
SONQUILL_TEST_GUI_MAIN(TestStatusModelConversion)
#include "tst_statusmodel_conversion.moc"
