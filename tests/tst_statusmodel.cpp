// The conversion queue's rows: roles, states and their texts, columns, bounds, sessions and
// the progress of the current one, stopping rows and the reports of tasks driven by hand.
#include "metatypes.h"
#include "queuekit.h"
#include "runnablewathcer.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>

namespace {

const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);

// Adds rows for the names, each with its information marked ready so that no extraction
// runs for it.
void addRows(StatusModel& queue, const QStringList& names)
{
    // A failed QVERIFY returns only from this helper, not from the calling test, which then goes
    // on with fewer rows than it expects. The first failure in the log is the one to read.
    for (const QString& name : names) {
        // The row number is taken before the insertion, so each name goes to the end and the rows
        // keep the order of the list.
        const int row = queue.rowCount();
        QVERIFY(queue.insertRow(row, testkit::scratchPath(name)));
        queue.setData(queue.index(row, 0), true, QPreparedModel::InfoReadyRole);
    }
}

// Reads one role through the model's public data(). A row outside the table does not fail here:
// data() answers a boolean false for it, as outsideTheTable() pins down, and a conversion such as
// toInt() turns that into 0.
QVariant value(const StatusModel& queue, int row, int role, int column = 0)
{
    return queue.data(queue.index(row, column), role);
}

// For a row that does not exist this yields 0, so check rowCount() first where a missing row could
// pass for a real state.
int stateOf(const StatusModel& queue, int row)
{
    return value(queue, row, StatusModel::StateRole).toInt();
}

// Returns the text as the model presents it for the row's state, which can differ from the text
// stored last; stateDisplay() lists the cases.
QString textOf(const StatusModel& queue, int row)
{
    return value(queue, row, StatusModel::StatusTextRole).toString();
}

// Takes a plain int so that stateChanges() can also pass a number that names no state. The call
// has to be accepted even when the row is in that state already, since setData() is expected to
// return true then too.
void setState(StatusModel& queue, int row, int state)
{
    QVERIFY(queue.setData(queue.index(row, 0), state, StatusModel::StateRole));
}

// A selection of the given rows, each over every column.
QItemSelection rowsSelection(const StatusModel& queue, const QList<int>& rows)
{
    // Ranges are added as given, without merging, so a row listed twice appears in two ranges.
    // stop() relies on that to check that a task is asked to stop only once.
    QItemSelection selection;
    for (int row : rows)
        selection.select(queue.index(row, 0), queue.index(row, queue.columnCount() - 1));
    return selection;
}

// A progress item whose end is decided by the test. Its progress values are constants; only the
// public flag behind isFinished() changes, and writing the flag sends no signal, so a watcher has
// to look at the item again to notice the end.
class Item : public ProgressItem
{
public:
    int progressMin() const override { return 0; }
    int progressMax() const override { return 1; }
    int progress() const override { return 0; }
    void cancel() override { }
    bool isFinished() const override { return done; }
    QString statusText() const override { return QString(); }
    bool done = false;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds those with a matching
// _data slot once per data row. The class has no data members: each test builds its own queue on
// the stack, so no rows, sessions or tasks pass from one test to the next.
class TestStatusModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void construction();
    void newRowsInStep();
    void settableRoles_data();
    void settableRoles();
    void stateDisplay_data();
    void stateDisplay();
    void stateChanges();
    void columns_data();
    void columns();
    void headersAndDisplay();
    void outsideTheTable();
    void appendCopies();
    void sessions();
    void progressOfTheSession();
    void stop_data();
    void stop();
    void taskReports();
    void startTaskRefusals();
    void removedWhileRunning();
    void pausedRows();
    void runnableWatcher();

private:
    // Kept out of the slots section, because Qt Test would otherwise run it as a test of its own.
    static void flush();
};

// Runs once before the first test. Signal spies keep the arguments of signals as QVariants, which
// takes types known to the meta-type system, so the registration has to come before any spy is
// made.
void TestStatusModel::initTestCase()
{
    sonquillRegisterMetaTypes();
}

// The order matters. Worker threads finish first, then the events they posted to this thread are
// handled, and last the objects released with deleteLater() are destroyed. The last step is
// explicit because processEvents() leaves deferred deletions pending.
void TestStatusModel::flush()
{
    // The limit is in milliseconds, so one minute. The result is not examined: after a timeout the
    // flush simply goes on.
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Qt Test calls this after each test function and each data row, when the local queues are already
// gone. It keeps late worker events and pending deletions from reaching into the next test.
void TestStatusModel::cleanup()
{
    flush();
}

void TestStatusModel::construction()
{
    // The braces are needed: with parentheses this line would declare a function instead of a
    // queue. The shared pointer is null, so the queue has to work without any profiles; the other
    // tests build theirs the same way.
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    QCOMPARE(queue.columnCount(), 2);
    QCOMPARE(queue.headerData(0, Qt::Horizontal).toString(), QString("Filename"));
    QCOMPARE(queue.headerData(1, Qt::Horizontal).toString(), QString("Status"));
    QCOMPARE(queue.rowCount(), 0);
    const StatusModel::SessionData session = queue.sessionGetCurrent();
    // Sessions are numbered from 1, and the first one exists from construction, before any row or
    // start. Its null start time is what tells it from a session in progress.
    QCOMPARE(session.sessionId, 1u);
    QCOMPARE(session.runningCount + session.waitingCount + session.successfulCount
                 + session.errorCount,
             0);
    QVERIFY(session.startTime.isNull() && session.endTime.isNull());
    QVERIFY(!queue.isInProgress());
    QVERIFY(!queue.isVisible());
    QCOMPARE(queue.progressMin(), 0);
    QCOMPARE(queue.progressMax(), 0);
    QCOMPARE(queue.progress(), 0);
    QCOMPARE(queue.getTotalSuccessfulCount(), 0);
    QCOMPARE(queue.getTotalErrorCount(), 0);
    // The batch options are the queue's own public fields.
    const StatusModel& model = queue;
    // Reading through a const StatusModel reference makes the compiler confirm that the options
    // belong to the model itself and not to the test's subclass.
    QVERIFY(!model.deleteSourceFile && !model.removeCompleted && !model.useFilenameTemplate
            && !model.limitProcesses);
    QCOMPARE(model.ifFileExist, 0);
    QVERIFY(model.filenameTemplate.isEmpty() && model.forbiddenCharReplacement.isEmpty());
    // The process limit starts at the number of threads the machine handles well, even though
    // limiting is switched off at first.
    QCOMPARE(model.maxProcesses, QThread::idealThreadCount());
    // An empty queue does not call itself finished, and neither does one whose rows are all done,
    // as progressOfTheSession() shows. The queue is a lasting progress item, not a job that ends.
    QVERIFY(!queue.isFinished());

    QSignalSpy counted(&queue, &StatusModel::conversionsCountChanged);
    // Stopping a queue without rows, gently or by force, has to stay silent, as there is no count
    // that could have changed.
    queue.stopAll(false);
    queue.stopAll(true);
    QCOMPARE(counted.size(), 0);
}

// Checks that the queue's own records and those of the batch model below it grow and shrink
// together, whichever call adds or removes the rows.
void TestStatusModel::newRowsInStep()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queuekit::CountWatch watch(&queue);
    QSignalSpy counted(&queue, &StatusModel::conversionsCountChanged);
    QSignalSpy extracted(&queue, &QPreparedModel::extractInfoUpdated);
    QSignalSpy inserted(&queue, &QAbstractItemModel::rowsInserted);

    QVERIFY(queue.insertRow(0, testkit::scratchPath("a.wav")));
    QVERIFY(queue.insertRow(1, testkit::scratchPath("b.wav")));
    // Inserting at 1 moves b down, so the order is now a, c, b.
    QVERIFY(queue.insertRow(1, testkit::scratchPath("c.wav")));
    QCOMPARE(counted.size(), 3);
    QCOMPARE(extracted.size(), 3);
    QCOMPARE(inserted.size(), 3);
    // With three rows the valid positions are 0 to 3, where 3 appends. Both -1 and 4 have to be
    // refused before any signal goes out, which the unchanged spy sizes confirm.
    QVERIFY(!queue.insertRow(-1, testkit::scratchPath("x.wav")));
    QVERIFY(!queue.insertRow(4, testkit::scratchPath("x.wav")));
    QCOMPARE(inserted.size(), 3);
    QCOMPARE(counted.size(), 3);

    for (int row = 0; row < 3; ++row) {
        QCOMPARE(stateOf(queue, row), int(StatusModel::Waiting));
        QCOMPARE(textOf(queue, row), QString("Waiting"));
        QCOMPARE(value(queue, row, StatusModel::ProgressRole).toInt(), 0);
        // 4294967295 is the largest unsigned 32-bit value and marks a row that belongs to no
        // session. Real session numbers start at 1.
        QCOMPARE(value(queue, row, StatusModel::SessionIdRole).toUInt(), 4294967295u);
        // The role gives the address of the row's task as an integer, so 0 means that the row has
        // no task.
        QCOMPARE(value(queue, row, StatusModel::TaskRole).toULongLong(), 0ull);
        QVERIFY(value(queue, row, StatusModel::StartTimeRole).toDateTime().isNull());
    }
    // A new row counts in no session and no total.
    const StatusModel::SessionData session = queue.sessionGetCurrent();
    // A row counts in a session only once sessionAddToCurrent() has put it there, so three Waiting
    // rows still leave the session empty.
    QCOMPARE(session.waitingCount, 0);
    QCOMPARE(queue.progressMax(), 0);

    // The batch model's own row insertion makes queue records too.
    QVERIFY(queue.insertRows(1, 2));
    // An insertion of no rows is refused, while a removal of no rows succeeds in
    // outsideTheTable(). With five rows, position 6 is one beyond the last valid place.
    QVERIFY(!queue.insertRows(0, 0));
    QVERIFY(!queue.insertRows(-1, 1));
    QVERIFY(!queue.insertRows(6, 1));
    QCOMPARE(queue.rowCount(), 5);
    QCOMPARE(queue.items.size(), 5);
    // Two rows went in with one call, so the count signal came once for the call and not once per
    // row: three single insertions plus this one make 4.
    QCOMPARE(counted.size(), 4);
    for (int row : {1, 2}) {
        // The type is the evidence here. A row without a queue record would answer with a boolean,
        // while a real record gives its state as an int.
        QCOMPARE(value(queue, row, StatusModel::StateRole).typeId(), int(QMetaType::Int));
        QCOMPARE(value(queue, row, QPreparedModel::FormatRole).toString(), QString());
        QVERIFY(queue.setData(queue.index(row, 0),
                              testkit::scratchPath(QString("new%1.flac").arg(row)),
                              QPreparedModel::FilePathRole));
    }

    // Each row's queue record and batch record stay together through insertions and removals.
    for (int row = 0; row < queue.rowCount(); ++row)
        queue.setData(queue.index(row, 0), value(queue, row, QPreparedModel::FileNameRole),
                      StatusModel::OutputFileRole);
    // Each row now carries its own file name as its output file, so a record that slips against
    // its neighbour shows as a mismatch. The order is a, new1, new2, c, b, and d goes in at 2 to
    // give a, new1, d, new2, c, b.
    QVERIFY(queue.insertRow(2, testkit::scratchPath("d.wav")));
    queue.setData(queue.index(2, 0), "d", StatusModel::OutputFileRole);
    // Removing the first two rows leaves d, new2, c, b, and removing row 1 then leaves d, c, b.
    // Both removals cut across rows that came from different insertion calls.
    QVERIFY(queue.removeRows(0, 2));
    QVERIFY(queue.removeRows(1, 1));
    QCOMPARE(queue.rowCount(), 3);
    QStringList names;
    for (int row = 0; row < queue.rowCount(); ++row) {
        names << value(queue, row, QPreparedModel::FileNameRole).toString();
        QCOMPARE(value(queue, row, StatusModel::OutputFileRole).toString(), names.last());
    }
    QCOMPARE(names, QStringList({"d", "c", "b"}));
    QCOMPARE(watch.check(), QString());
}

// Each case gives a role, the value written, whether setData() returns true, whether dataChanged
// follows, and the value read afterwards. Accepted does not mean stored: a progress out of range
// is accepted and then dropped.
void TestStatusModel::settableRoles_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QVariant>("readBack");

    const QDateTime when(QDate(2024, 5, 17), QTime(10, 20, 30), Qt::UTC);
    QTest::newRow("status text") << int(StatusModel::StatusTextRole) << QVariant("Converting (5 %)")
                                 << true << true << QVariant("Converting (5 %)");
    QTest::newRow("output file") << int(StatusModel::OutputFileRole) << QVariant("/out/song.mp3")
                                 << true << true << QVariant("/out/song.mp3");
    // Progress and the two times are stored without a dataChanged signal. A view learns of new
    // progress from another change of the row, such as the status text that a task reports along
    // with it.
    QTest::newRow("progress 42") << int(StatusModel::ProgressRole) << QVariant(42) << true << false
                                 << QVariant(42);
    QTest::newRow("progress 100") << int(StatusModel::ProgressRole) << QVariant(100) << true
                                  << false << QVariant(100);
    // Progress is valid from 0 to 100. For 101 and for -1 the call still returns true, but the 7
    // that settableRoles() stored beforehand has to remain.
    QTest::newRow("progress 101 ignored")
        << int(StatusModel::ProgressRole) << QVariant(101) << true << false << QVariant(7);
    QTest::newRow("progress -1 ignored")
        << int(StatusModel::ProgressRole) << QVariant(-1) << true << false << QVariant(7);
    QTest::newRow("start time") << int(StatusModel::StartTimeRole) << QVariant(when) << true
                                << false << QVariant(when);
    QTest::newRow("end time") << int(StatusModel::EndTimeRole) << QVariant(when) << true << false
                              << QVariant(when);
    QTest::newRow("status icon") << int(StatusModel::StatusIconRole) << QVariant(QPixmap(4, 4))
                                 << false << false << QVariant();
    // The task, the messages and the session number can be read through data() but not written
    // through setData(); they change through the queue's own methods, such as startTask() and
    // sessionAddToCurrent().
    QTest::newRow("task") << int(StatusModel::TaskRole) << QVariant(5) << false << false
                          << QVariant(0ull);
    QTest::newRow("messages") << int(StatusModel::MessagesRole) << QVariant(QStringList{"x"})
                              << false << false << QVariant(QStringList());
    QTest::newRow("session id") << int(StatusModel::SessionIdRole) << QVariant(1u) << false << false
                                << QVariant(4294967295u);
    QTest::newRow("a batch role") << int(QPreparedModel::OutputFolderRole) << QVariant("/music")
                                  << true << true << QVariant("/music");
    // The expected format comes from the file name b.wav, so the refused mp3 must leave wav in
    // place.
    QTest::newRow("a batch role that cannot be set")
        << int(QPreparedModel::FormatRole) << QVariant("mp3") << false << false << QVariant("wav");
}

// Runs one case from the table against row 1 of two, so that a write that lands in the wrong row
// shows up in row 0.
void TestStatusModel::settableRoles()
{
    QFETCH(int, role);
    QFETCH(QVariant, given);
    QFETCH(bool, accepted);
    QFETCH(bool, announced);
    QFETCH(QVariant, readBack);

    TestQueue queue{QSharedPointer<ProfilesModel>()};

    queue.handDriven = true;
    addRows(queue, {"a.wav", "b.wav"});
    // Stored progress can be read back only while a row is Running or Paused; a Waiting row would
    // show 0 whatever it holds. The starting value of 7 also tells an ignored write from one that
    // resets the progress to 0.
    setState(queue, 1, StatusModel::Running);
    queue.setData(queue.index(1, 0), 7, StatusModel::ProgressRole);
    // The spies are made after the preparation, so they record only the write under test.
    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    QSignalSpy counted(&queue, &StatusModel::conversionsCountChanged);

    QCOMPARE(queue.setData(queue.index(1, 1), given, role), accepted);
    QCOMPARE(changed.size(), announced ? 1 : 0);
    if (announced) {
        // The write goes through column 1, yet the signal has to span the row from its first to
        // its last column, because one role can affect what several columns show.
        QCOMPARE(changed[0][0].toModelIndex(), queue.index(1, 0));
        QCOMPARE(changed[0][1].toModelIndex(), queue.index(1, 1));
    }
    QCOMPARE(counted.size(), 0);
    // The status icon is handled apart because a Running row has no picture, so an invalid value
    // is the right answer there rather than something to compare.
    const QVariant read = value(queue, 1, role);
    if (role == StatusModel::StatusIconRole)
        QVERIFY(!read.isValid());
    else
        QCOMPARE(read, readBack);
    // The other row is untouched.
    QCOMPARE(value(queue, 0, StatusModel::OutputFileRole).toString(), QString());
    QCOMPARE(value(queue, 0, QPreparedModel::OutputFolderRole).toString(), QString());
}

// A row has a progress it shows and one it keeps, and the two differ by state. Complete shows 100
// but keeps 42, while Aborted and Error show 100 and reset the kept value to 0. An invalid colour
// leaves the choice to the view.
void TestStatusModel::stateDisplay_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("shownProgress");
    QTest::addColumn<int>("keptProgress");
    QTest::addColumn<QVariant>("colour");
    QTest::addColumn<bool>("picture");

    const QVariant none;
    QTest::newRow("waiting") << int(StatusModel::Waiting) << "Waiting" << 0 << 42 << none << false;
    QTest::newRow("running") << int(StatusModel::Running) << "stored text" << 42 << 42 << none
                             << false;
    QTest::newRow("paused") << int(StatusModel::Paused) << "stored text" << 42 << 42 << none
                            << false;
    // Aborted has a fixed text of its own, whereas Error presents the stored text, which is where
    // a task's failure reason ends up.
    QTest::newRow("aborted") << int(StatusModel::Aborted) << "Aborted by user" << 100 << 0
                             << QVariant(QColor(Qt::red)) << true;
    QTest::newRow("complete") << int(StatusModel::Complete) << "" << 100 << 42
                              << QVariant(QColor(Qt::blue)) << true;
    QTest::newRow("error") << int(StatusModel::Error) << "stored text" << 100 << 0
                           << QVariant(QColor(Qt::red)) << true;
}

void TestStatusModel::stateDisplay()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(int, shownProgress);
    QFETCH(int, keptProgress);
    QFETCH(QVariant, colour);
    QFETCH(bool, picture);

    TestQueue queue{QSharedPointer<ProfilesModel>()};

    queue.handDriven = true;
    addRows(queue, {"a.wav"});
    // Text and progress are stored while the row runs, and only then does it move to the state
    // under test. That way the case shows what the change does to values already present.
    setState(queue, 0, StatusModel::Running);
    queue.setData(queue.index(0, 0), "stored text", StatusModel::StatusTextRole);
    queue.setData(queue.index(0, 0), 42, StatusModel::ProgressRole);
    setState(queue, 0, state);

    QCOMPARE(textOf(queue, 0), text);
    QCOMPARE(value(queue, 0, Qt::DisplayRole, 1).toString(), text);
    QCOMPARE(value(queue, 0, Qt::EditRole, 1).toString(), text);
    QCOMPARE(value(queue, 0, StatusModel::ProgressRole).toInt(), shownProgress);
    // Colour and state picture belong to the status column alone. The file name column gives no
    // colour and keeps the file's icon.
    QCOMPARE(value(queue, 0, Qt::ForegroundRole, 1), colour);
    QVERIFY(!value(queue, 0, Qt::ForegroundRole, 0).isValid());
    const QVariant decoration = value(queue, 0, Qt::DecorationRole, 1);
    QCOMPARE(decoration.isValid(), picture);
    if (picture) {
        QCOMPARE(decoration.typeId(), int(QMetaType::QPixmap));
        QCOMPARE(value(queue, 0, StatusModel::StatusIconRole).typeId(), int(QMetaType::QPixmap));
    }
    // The file's icon stays in the first column.
    QCOMPARE(value(queue, 0, Qt::DecorationRole, 0).typeId(), int(QMetaType::QIcon));

    // What the row keeps shows once it runs again.
    setState(queue, 0, StatusModel::Running);
    // Going back to Running uncovers the stored progress that the previous state had replaced in
    // the display, so a finished row reads 42 here after showing 100 above.
    QCOMPARE(value(queue, 0, StatusModel::ProgressRole).toInt(), keptProgress);
}

// Follows two rows through their states, one in the current session and one outside it, and
// compares the totals of the whole queue with the counts of the session at each step.
void TestStatusModel::stateChanges()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queuekit::CountWatch watch(&queue);
    addRows(queue, {"a.wav", "b.wav"});
    queue.sessionAddToCurrent(queue.index(0, 0));
    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    QSignalSpy counted(&queue, &StatusModel::conversionsCountChanged);

    setState(queue, 0, StatusModel::Running);
    // One change of state gives one dataChanged over the full row and one count signal, even
    // though a session count and a queue total both move.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), queue.index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), queue.index(0, 1));
    QCOMPARE(counted.size(), 1);
    QCOMPARE(queue.totalRunningCount, 1);
    QCOMPARE(queue.sessionGetCurrent().runningCount, 1);

    // The same state again changes nothing and says nothing.
    setState(queue, 0, StatusModel::Running);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(counted.size(), 1);

    setState(queue, 0, StatusModel::Error);
    QCOMPARE(queue.totalRunningCount, 0);
    QCOMPARE(queue.getTotalErrorCount(), 1);
    QCOMPARE(queue.sessionGetCurrent().errorCount, 1);

    // Queued again: the failure leaves the counts and the start time reads as the epoch.
    setState(queue, 0, StatusModel::Waiting);
    // Within the current session a row moves between the counts: leaving Error takes 1 from
    // errorCount and adds 1 to waitingCount, so the sum stays equal to the number of rows in the
    // session.
    QCOMPARE(queue.getTotalErrorCount(), 0);
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 1);
    QCOMPARE(value(queue, 0, StatusModel::StartTimeRole).toDateTime(), epoch);
    // The same moment is also checked in milliseconds, so the result does not rest on comparing
    // two date objects alone.
    QCOMPARE(value(queue, 0, StatusModel::StartTimeRole).toDateTime().toMSecsSinceEpoch(), 0);

    setState(queue, 0, StatusModel::Complete);
    setState(queue, 1, StatusModel::Aborted);
    QCOMPARE(queue.getTotalSuccessfulCount(), 1);
    // An aborted row counts as an error. The 1 here is row 1, since row 0 gave up its own error
    // when it was queued again.
    QCOMPARE(queue.getTotalErrorCount(), 1);
    // The second row is in no session.
    QCOMPARE(queue.sessionGetCurrent().errorCount, 0);
    QCOMPARE(queue.sessionGetCurrent().successfulCount, 1);
    // The five signals are row 0 to Running, Error, Waiting and Complete, and row 1 to Aborted.
    // The repeated Running added none.
    QCOMPARE(counted.size(), 5);

    // Values that name no state count nowhere.
    setState(queue, 1, 9);
    // State 9 is accepted and replaces Aborted, so the error total drops from 1 to 0 without any
    // other total gaining the row.
    QCOMPARE(queue.getTotalErrorCount(), 0);
    QCOMPARE(watch.check(), QString());
    // Guards against an empty success: a watch that never compared anything would also report no
    // difference.
    QVERIFY(watch.checks > 0);
}

// A column can be inserted if its role is not shown yet, is one the models know, and goes to a
// position from 0 to the column count. The first six cases each break one of these rules; the last
// three keep them.
void TestStatusModel::columns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("inserted");

    QTest::newRow("a role shown already") << 0 << int(QPreparedModel::FileNameRole) << false;
    QTest::newRow("the status shown already") << 0 << int(StatusModel::StatusTextRole) << false;
    QTest::newRow("above the queue roles") << 0 << int(Qt::UserRole + 28) << false;
    QTest::newRow("below the batch roles") << 0 << int(Qt::UserRole - 1) << false;
    // The queue starts with two columns, so 2 is the last valid position and appends, while 3 is
    // already refused.
    QTest::newRow("past the end") << 3 << int(QPreparedModel::FileSizeRole) << false;
    QTest::newRow("before the first") << -1 << int(QPreparedModel::FileSizeRole) << false;
    QTest::newRow("at the end") << 2 << int(QPreparedModel::FileSizeRole) << true;
    QTest::newRow("the last queue role first") << 0 << int(StatusModel::SessionIdRole) << true;
    QTest::newRow("a batch role the batch model shows")
        << 1 << int(QPreparedModel::FormatRole) << true;
}

void TestStatusModel::columns()
{
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(bool, inserted);

    TestQueue queue{QSharedPointer<ProfilesModel>()};

    queue.handDriven = true;
    QSignalSpy added(&queue, &QAbstractItemModel::columnsInserted);
    QCOMPARE(queue.insertColumn(column, role), inserted);
    QCOMPARE(added.size(), inserted ? 1 : 0);
    QCOMPARE(queue.columnCount(), inserted ? 3 : 2);
    // The signal and the count do not tell where the column went, so the role at the requested
    // position is looked up as well.
    if (inserted)
        QCOMPARE(queue.columnRoles.roleAt(column), role);
}

// Builds a layout of nine columns from nothing and checks that headers and cells follow the role
// at each position rather than fixed column numbers.
void TestStatusModel::headersAndDisplay()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    addRows(queue, {"song.flac"});
    // As the main window lays out its own columns.
    QVERIFY(queue.removeColumns(0, queue.columnCount()));
    QCOMPARE(queue.columnCount(), 0);
    const QList<int> roles{
        StatusModel::StateRole,      StatusModel::ProgressRole,  StatusModel::StartTimeRole,
        StatusModel::EndTimeRole,    QPreparedModel::FormatRole, StatusModel::StatusTextRole,
        StatusModel::OutputFileRole, StatusModel::SessionIdRole, QPreparedModel::FilePathRole};
    // Taking away the default columns first is what allows the status role to be inserted again,
    // since a role that is already shown would be refused.
    for (int role : roles)
        QVERIFY(queue.insertColumn(queue.columnCount(), role));
    const QStringList headers{"State",  "Progress", "Start time", "End time", "Format",
                              "Status", "",         "",           "Path"};
    for (int section = 0; section < headers.size(); ++section) {
        const QVariant header = queue.headerData(section, Qt::Horizontal, Qt::DisplayRole);
        // An empty string in the list stands for an invalid header and not for a blank one, so
        // validity is compared before the text.
        QCOMPARE(header.isValid(), !headers[section].isEmpty());
        QCOMPARE(header.toString(), headers[section]);
    }
    QVERIFY(!queue.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    QVERIFY(!queue.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(!queue.headerData(roles.size(), Qt::Horizontal, Qt::DisplayRole).isValid());
    // The overload with a single argument looks a header up by role instead of by column. It knows
    // the batch model's file size although no column shows it, but it has no answer for the
    // queue's status text.
    QCOMPARE(queue.headerData(StatusModel::StatusTextRole), QVariant());
    QCOMPARE(queue.headerData(QPreparedModel::FileSizeRole).toString(), QString("File size"));

    setState(queue, 0, StatusModel::Running);
    // The row has to be Running first, because in the Waiting state the cell would show 0 and not
    // the stored 30.
    queue.setData(queue.index(0, 0), 30, StatusModel::ProgressRole);
    QCOMPARE(value(queue, 0, Qt::DisplayRole, 0), QVariant(int(StatusModel::Running)));
    QCOMPARE(value(queue, 0, Qt::DisplayRole, 1), QVariant(30));
    QCOMPARE(value(queue, 0, Qt::DisplayRole, 4).toString(), QString("flac"));
    QCOMPARE(value(queue, 0, Qt::DisplayRole, 8).toString(), testkit::scratchPath("song.flac"));
    // The file's icon belongs to the first column, which now shows the state.
    QVERIFY(!value(queue, 0, Qt::DecorationRole, 4).isValid());

    // Nine columns end at index 8, so two columns from 8 would run past the end, and the call has
    // to refuse as a whole instead of removing one. A valid parent is refused because the table is
    // flat.
    QVERIFY(!queue.removeColumns(8, 2));
    QVERIFY(!queue.removeColumns(-1, 1));
    QVERIFY(!queue.removeColumns(0, 1, queue.index(0, 0)));
    // Removes Progress, Start time and End time, which brings Format from column 4 to column 1.
    QVERIFY(queue.removeColumns(1, 3));
    QCOMPARE(queue.headerData(1, Qt::Horizontal).toString(), QString("Format"));
}

// Each call that takes an index has to check it against the queue itself. The two queues have rows
// at the same positions, so checking the row number alone would not be enough.
void TestStatusModel::outsideTheTable()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    TestQueue other{QSharedPointer<ProfilesModel>()};
    other.handDriven = true;
    addRows(queue, {"a.wav", "b.wav"});
    addRows(other, {"x.wav", "y.wav"});
    setState(other, 1, StatusModel::Running);
    // A plain QModelIndex is not adjusted when rows go, so after the removal it still says row 1
    // and still names this model, although that row no longer exists.
    const QModelIndex stale = queue.index(1, 0);
    QVERIFY(queue.removeRows(1, 1));
    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    QSignalSpy counted(&queue, &StatusModel::conversionsCountChanged);

    // Rows that are not there answer false.
    for (const QModelIndex& indx : {queue.index(1, 0), stale, QModelIndex(), other.index(1, 0)}) {
        const QVariant answer = queue.data(indx, StatusModel::StateRole);
        // The answer is a boolean false and not an invalid value, so callers cannot detect a
        // missing row with isValid().
        QCOMPARE(answer.typeId(), int(QMetaType::Bool));
        QCOMPARE(answer.toBool(), false);
        QCOMPARE(queue.data(indx, Qt::DisplayRole).typeId(), int(QMetaType::Bool));
        QVERIFY(!queue.setData(indx, StatusModel::Error, StatusModel::StateRole));
        QVERIFY(!queue.setData(indx, "x", StatusModel::StatusTextRole));
        QVERIFY(!queue.setData(indx, "/out", QPreparedModel::OutputFolderRole));
        // This call returns nothing, so its refusal is seen only in the spies and in the waiting
        // count checked after the loop.
        queue.sessionAddToCurrent(indx);
    }
    // Another queue's running row is not this one's row 1.
    queue.stop(QItemSelection(other.index(0, 0), other.index(1, 1)), false);
    QCOMPARE(stateOf(other, 1), int(StatusModel::Running));
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Waiting));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(counted.size(), 0);
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 0);

    // One row is left, so a removal of two has to fail as a whole and keep that row.
    QVERIFY(!queue.removeRows(0, 2));
    QVERIFY(!queue.removeRows(-1, 1));
    QVERIFY(!queue.removeRows(0, -1));
    QVERIFY(!queue.removeRows(0, 1, queue.index(0, 0)));
    // Removing nothing just behind the last row is valid and returns true, but it must not
    // announce a change of the counts.
    QVERIFY(queue.removeRows(1, 0));
    QCOMPARE(counted.size(), 0);
    QCOMPARE(queue.rowCount(), 1);
}

// Copying takes over what the batch model knows of a file and leaves behind what the queue knows:
// state, status text and session belong to the original row only.
void TestStatusModel::appendCopies()
{
    TestQueue source{QSharedPointer<ProfilesModel>()};
    source.handDriven = true;
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    addRows(source, {"a.wav", "b.wav", "c.wav"});
    source.setData(source.index(1, 0), "/music/out", QPreparedModel::OutputFolderRole);
    source.setData(source.index(1, 0), "stored", StatusModel::StatusTextRole);
    setState(source, 1, StatusModel::Error);
    setState(source, 2, StatusModel::Complete);
    addRows(queue, {"z.wav"});
    QSignalSpy counted(&queue, &StatusModel::conversionsCountChanged);
    QSignalSpy inserted(&queue, &QAbstractItemModel::rowsInserted);

    // Rows 2 and 1 with all their columns, row 2 twice over: each row is copied once, in list order.
    QItemSelection selection(source.index(2, 0), source.index(2, 1));
    // Row 2 now lies in two ranges and gets a third below, and the ranges are not in row order.
    // The copies still have to come out as b and then c, once each.
    selection.select(source.index(1, 0), source.index(2, 1));
    selection.select(source.index(2, 1), source.index(2, 1));
    const QItemSelection added = queue.append(selection);
    QCOMPARE(queue.rowCount(), 3);
    // Both copies arrive in one insertion with one count signal, so views and counts never see
    // half of the group.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(counted.size(), 1);
    // The returned selection covers the new rows over all columns, which lets the caller act on
    // exactly the rows that were added.
    QCOMPARE(added, QItemSelection(queue.index(1, 0), queue.index(2, 1)));
    QCOMPARE(value(queue, 1, QPreparedModel::FileNameRole).toString(), QString("b"));
    QCOMPARE(value(queue, 1, QPreparedModel::OutputFolderRole).toString(), QString("/music/out"));
    QCOMPARE(value(queue, 2, QPreparedModel::FileNameRole).toString(), QString("c"));
    // The copies are new Waiting rows in no session.
    for (int row : {1, 2}) {
        QCOMPARE(stateOf(queue, row), int(StatusModel::Waiting));
        QCOMPARE(value(queue, row, StatusModel::SessionIdRole).toUInt(), 4294967295u);
        QVERIFY(value(queue, row, QPreparedModel::InfoReadyRole).toBool());
    }
    QCOMPARE(queue.getTotalErrorCount(), 0);

    // A queue copies from itself.
    QCOMPARE(queue.append(QItemSelection(queue.index(0, 0), queue.index(2, 0))).size(), 1);
    // Three rows copied onto the end make six. The selection has to be evaluated against the rows
    // as they were before the copy, or the queue would go on copying its own additions.
    QCOMPARE(queue.rowCount(), 6);
    QCOMPARE(value(queue, 5, QPreparedModel::FileNameRole).toString(), QString("c"));

    QVERIFY(queue.append(QItemSelection()).isEmpty());
    QCOMPARE(queue.rowCount(), 6);

    // A copy of a row still without its information gets it like any new row.
    QPreparedModel batch{QSharedPointer<ProfilesModel>()};
    // The source here is a plain batch model, so append() must not expect its rows to have queue
    // records. This row is not marked ready, unlike those made by addRows().
    QVERIFY(batch.insertRow(0, testkit::scratchPath("missing.wav")));
    QVERIFY(!batch.data(batch.index(0, 0), QPreparedModel::InfoReadyRole).toBool());
    QCOMPARE(queue.append(QItemSelection(batch.index(0, 0), batch.index(0, 0))).size(), 1);
    QCOMPARE(queue.rowCount(), 7);
    QCOMPARE(value(queue, 6, QPreparedModel::FileNameRole).toString(), QString("missing"));
    QCOMPARE(stateOf(queue, 6), int(StatusModel::Waiting));
    // The information arrives from other threads, so the wait has to run the event loop. The row
    // becomes ready even though the test creates no file at that path; ready means that the
    // attempt is over, not that it succeeded.
    QVERIFY(QTest::qWaitFor([&] { return value(queue, 6, QPreparedModel::InfoReadyRole).toBool(); },
                            30000));
    QCOMPARE(watch.check(), QString());
}

// Takes one session from filling through start and end to the session after it, and checks that a
// session which is over keeps its figures.
void TestStatusModel::sessions()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    addRows(queue, {"a.wav", "b.wav", "c.wav", "d.wav"});
    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    for (int row = 0; row < 3; ++row)
        queue.sessionAddToCurrent(queue.index(row, 1));
    QCOMPARE(changed.size(), 3);
    // Joining a session announces the very index that was passed, here column 1, and not the whole
    // row as a change through setData() does.
    QCOMPARE(changed[0][0].toModelIndex(), queue.index(0, 1));
    QCOMPARE(value(queue, 0, StatusModel::SessionIdRole).toUInt(), 1u);
    // A row in the current session already stays as it is, silently.
    queue.sessionAddToCurrent(queue.index(0, 0));
    QCOMPARE(changed.size(), 3);
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 3);
    QVERIFY(!queue.isInProgress());

    const QDateTime before = QDateTime::currentDateTimeUtc();
    queue.start();
    const StatusModel::SessionData started = queue.sessionGetCurrent();
    QVERIFY(queue.isInProgress());
    QCOMPARE(started.startTime.timeSpec(), Qt::UTC);
    // One second of tolerance on the early side allows for rounding between the two clock
    // readings.
    QVERIFY(started.startTime >= before.addMSecs(-1000)
            && started.startTime <= QDateTime::currentDateTimeUtc());
    QVERIFY(started.endTime.isNull());
    // Starting again while in progress keeps the session's start.
    QTest::qWait(20);
    // The short wait before this makes a wrongly renewed start time differ from the first by some
    // milliseconds; without it both could be equal by chance.
    queue.start();
    queue.sessionStart();
    QCOMPARE(queue.sessionGetCurrent().startTime, started.startTime);

    setState(queue, 0, StatusModel::Complete);
    setState(queue, 1, StatusModel::Error);
    setState(queue, 2, StatusModel::Aborted);
    QCOMPARE(queue.sessionGetCurrent().successfulCount, 1);
    // The error and the aborted row are counted together, which makes 2.
    QCOMPARE(queue.sessionGetCurrent().errorCount, 2);

    // The end of a session, as the scheduler makes it: the next one is current and empty.
    queue.sessionEnd();
    const QDateTime ended = queue.sessions.value(1).endTime;
    QVERIFY(ended.isValid());
    QVERIFY(!queue.isInProgress());
    // A second end must keep the first end time. Ending a session and opening the next are
    // separate steps, so session 1 stays current until sessionAddNew() is called.
    queue.sessionEnd();
    QCOMPARE(queue.sessions.value(1).endTime, ended);
    queue.sessionAddNew();
    const StatusModel::SessionData next = queue.sessionGetCurrent();
    QCOMPARE(next.sessionId, 2u);
    QCOMPARE(next.runningCount + next.waitingCount + next.successfulCount + next.errorCount, 0);
    QVERIFY(next.startTime.isNull() && next.endTime.isNull());
    QVERIFY(!queue.isInProgress());

    // A failed row queued into the next session leaves the old one's counts.
    setState(queue, 1, StatusModel::Waiting);
    queue.sessionAddToCurrent(queue.index(1, 0));
    // While its session is current, a failed row that is queued again leaves errorCount, as
    // stateChanges() shows. Here session 1 is no longer current, so its counts are history and
    // stay at 1 error and 1 success.
    QCOMPARE(queue.sessions.value(1).errorCount, 1);
    QCOMPARE(queue.sessions.value(1).successfulCount, 1);
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 1);
    queue.sessionAddToCurrent(queue.index(3, 0));
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 2);
    QVERIFY(queue.removeRows(1, 1));
    // The waiting count went to 1 with row 1 and to 2 with row 3, and removing row 1 takes it back
    // to 1. A removed row that was still waiting leaves the session, unlike a finished one.
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 1);
    QCOMPARE(watch.check(), QString());
}

// Each row of the session is worth 100 points: a finished row gives all of them, a running row its
// own progress, and a waiting row nothing. Four rows therefore make a maximum of 400.
void TestStatusModel::progressOfTheSession()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    addRows(queue, {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"});
    for (int row = 0; row < 4; ++row)
        queue.sessionAddToCurrent(queue.index(row, 0));
    queue.start();
    QVERIFY(queue.isVisible());
    QCOMPARE(queue.statusText(), QString("4 files left"));
    QCOMPARE(queue.progressMax(), 400);

    setState(queue, 0, StatusModel::Running);
    queue.setData(queue.index(0, 0), 40, StatusModel::ProgressRole);
    setState(queue, 1, StatusModel::Running);
    queue.setData(queue.index(1, 0), 15, StatusModel::ProgressRole);
    setState(queue, 2, StatusModel::Complete);
    // A row outside the session moves nothing.
    setState(queue, 4, StatusModel::Running);
    queue.setData(queue.index(4, 0), 90, StatusModel::ProgressRole);
    QCOMPARE(queue.statusText(), QString("3 files left"));
    QCOMPARE(queue.progressMin(), 0);
    QCOMPARE(queue.progressMax(), 400);
    // The complete row gives 100 and the two running rows 40 and 15, so 155 of 400. The files left
    // are the two running rows and the waiting one; row 4 and its 90 stay out.
    QCOMPARE(queue.progress(), 100 + 40 + 15);

    setState(queue, 1, StatusModel::Error);
    // A failed row is done as far as the bar is concerned, so its 15 becomes 100: two finished
    // rows and 40 make 240.
    QCOMPARE(queue.progress(), 200 + 40);
    QCOMPARE(queue.statusText(), QString("2 files left"));

    // Cancelling is an ordinary stop of every row.
    queue.cancel();
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Aborted));
    QCOMPARE(stateOf(queue, 3), int(StatusModel::Aborted));
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Complete));
    QCOMPARE(queue.progress(), queue.progressMax());
    QCOMPARE(queue.statusText(), QString("0 files left"));
    QVERIFY(!queue.isFinished());

    // Rows that leave the list done still count as done: the bar never goes back.
    QVERIFY(queue.removeRows(1, 2));
    // The failed and the complete row are gone from the table, but the session still counts them,
    // so both the maximum and the progress stay at 400.
    QCOMPARE(queue.progressMax(), 400);
    QCOMPARE(queue.progress(), 400);
}

void TestStatusModel::stop_data()
{
    QTest::addColumn<bool>("force");
    QTest::newRow("ordinary") << false;
    QTest::newRow("forced") << true;
}

// Stops rows in every situation at once: one with a task, one waiting, one running without a task,
// two already over and one left out of the selection. The force flag only changes what the task is
// told, so both cases expect the same states.
void TestStatusModel::stop()
{
    QFETCH(bool, force);

    TestQueue queue{QSharedPointer<ProfilesModel>()};

    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    // The guarded pointer becomes null when the queue deletes the task, which is how the end of
    // the test can see that the deletion took place.
    QPointer<FakeTask> task = new FakeTask;
    task->messages = QStringList{"  Duration: 00:00:10.00, bitrate: 1411 kb/s"};
    queue.factory = [&task](const QModelIndex&) { return task.data(); };
    addRows(queue, {"running.wav", "waiting.wav", "complete.wav", "no task.wav", "error.wav",
                    "unselected.wav"});
    for (int row = 0; row < queue.rowCount(); ++row)
        queue.sessionAddToCurrent(queue.index(row, 0));
    queue.start();
    QVERIFY(queue.startTask(queue.index(0, 0), {"-y", "/out/running.mp3"}));
    setState(queue, 2, StatusModel::Complete);
    // Set to Running by hand, this row has no task that could ever report an end. The stop
    // therefore has to mark it Aborted itself instead of waiting.
    setState(queue, 3, StatusModel::Running);
    setState(queue, 4, StatusModel::Error);
    QSignalSpy finished(&queue, &StatusModel::conversionFileFinished);

    // Row 0 is listed twice and out of order, so a stop that works range by range would ask its
    // task twice.
    queue.stop(rowsSelection(queue, {4, 0, 1, 2, 3, 0}), force);
    // The task is asked once; its row runs until the task reports.
    QCOMPARE(task->stops, QList<bool>{force});
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Running));
    QCOMPARE(stateOf(queue, 1), int(StatusModel::Aborted));
    QCOMPARE(textOf(queue, 1), QString("Aborted by user"));
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Complete));
    QCOMPARE(stateOf(queue, 3), int(StatusModel::Aborted));
    QCOMPARE(stateOf(queue, 4), int(StatusModel::Error));
    QCOMPARE(stateOf(queue, 5), int(StatusModel::Waiting));
    // Asking a task to stop does not change the count. Row 0 counts as running until its task
    // reports the end below.
    QCOMPARE(queue.sessionGetCurrent().runningCount, 1);

    task->finishWith(StatusModel::Aborted);
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Aborted));
    QCOMPARE(value(queue, 0, StatusModel::TaskRole).toULongLong(), 0ull);
    // The task's messages are copied into the row when it ends, so they can still be read after
    // the task is deleted.
    QCOMPARE(value(queue, 0, StatusModel::MessagesRole).toStringList(), task->messages);
    QVERIFY(value(queue, 0, StatusModel::EndTimeRole).toDateTime().isValid());
    QVERIFY(queue.tasks.isEmpty());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toModelIndex(), queue.index(0, 0));
    QCOMPARE(queue.sessionGetCurrent().runningCount, 0);
    // The four errors are the aborted rows 0, 1 and 3 and the failed row 4.
    QCOMPARE(queue.sessionGetCurrent().errorCount, 4);

    // A stop of a row whose task has gone touches nothing.
    queue.stop(rowsSelection(queue, {0}), force);
    QCOMPARE(task->stops.size(), 1);
    // The released task goes once control is back in the event loop.
    QVERIFY(task);
    flush();
    QVERIFY(!task);

    // Reaches row 5, which the selection left out, while the complete row keeps its state.
    queue.stopAll(force);
    QCOMPARE(stateOf(queue, 5), int(StatusModel::Aborted));
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Complete));
    QCOMPARE(watch.check(), QString());
}

// The queue finds the row for a report by asking which object sent the signal and looking it up
// among its tasks. This test covers reports from a known task, from an unknown one, from nobody
// and from a task already released.
void TestStatusModel::taskReports()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    QList<QPointer<FakeTask>> made;
    queue.factory = [&made](const QModelIndex&) {
        made.append(new FakeTask);
        return made.last().data();
    };
    addRows(queue, {"a.wav", "b.wav"});
    queue.sessionAddToCurrent(queue.index(0, 0));
    queue.sessionAddToCurrent(queue.index(1, 0));
    queue.start();
    QSignalSpy started(&queue, &StatusModel::conversionFileStarted);

    // Started through column 1, yet the started signal and the task entry refer to column 0, so
    // receivers get one form of index whichever cell was used.
    QVERIFY(queue.startTask(queue.index(0, 1), {"-vn", "-y", "/out/a.mp3"}));
    QCOMPARE(made.size(), 1);
    FakeTask* task = made[0];
    QCOMPARE(task->startedSource, value(queue, 0, QPreparedModel::FilePathRole).toString());
    QCOMPARE(task->startedArgs, QStringList({"-vn", "-y", "/out/a.mp3"}));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started[0][0].toModelIndex(), queue.index(0, 0));
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Running));
    QCOMPARE(textOf(queue, 0), QString("Starting..."));
    QCOMPARE(value(queue, 0, StatusModel::TaskRole).toULongLong(), quint64(quintptr(task)));
    // The entry holds a persistent index, which follows its row when others are inserted or
    // removed above it.
    QCOMPARE(queue.tasks.value(task), QPersistentModelIndex(queue.index(0, 0)));

    QSignalSpy changed(&queue, &QAbstractItemModel::dataChanged);
    task->report("Converting (42 %)", 42);
    // A report carries text and progress but gives a single dataChanged, because only the text is
    // announced.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(textOf(queue, 0), QString("Converting (42 %)"));
    QCOMPARE(value(queue, 0, StatusModel::ProgressRole).toInt(), 42);
    task->report("Still converting", -1);
    task->report("Far along", 150);
    QCOMPARE(textOf(queue, 0), QString("Far along"));
    // The texts that came with -1 and 150 were stored, but both numbers lie outside 0 to 100, so
    // the progress stays at 42.
    QCOMPARE(value(queue, 0, StatusModel::ProgressRole).toInt(), 42);
    QCOMPARE(queue.progress(), 42);

    // Reports of a task the queue did not start reach no row.
    FakeTask stray;
    // Wires the stray task to the queue's slots by hand, so the signals do arrive and only the
    // failed lookup of the sender can turn them away. It lives on the stack, so the queue must not
    // take ownership of it.
    connect(&stray, &ConversionTask::setState, &queue, &StatusModel::setState);
    connect(&stray, qOverload<QString, int>(&ConversionTask::setStatus), &queue,
            &StatusModel::setStatus);
    connect(&stray, &ConversionTask::conversionFinished, &queue, &StatusModel::conversionFinished);
    stray.finishWith(StatusModel::Error, "not mine");
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Running));
    QCOMPARE(stateOf(queue, 1), int(StatusModel::Waiting));
    QCOMPARE(queue.tasks.size(), 1);
    // Called directly, the slots have no sender and do nothing.
    queue.setState(StatusModel::Error);
    queue.setStatus("nobody", 10);
    QCOMPARE(textOf(queue, 0), QString("Far along"));

    task->finishWith(StatusModel::Complete, "Conversion finished");
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(value(queue, 0, StatusModel::ProgressRole).toInt(), 100);
    QVERIFY(queue.tasks.isEmpty());
    QCOMPARE(queue.getTotalSuccessfulCount(), 1);
    // A second end of a released task changes nothing.
    QSignalSpy finished(&queue, &StatusModel::conversionFileFinished);
    // The task still exists at this point because its release only schedules the deletion, so a
    // late report is possible and must not turn a complete row into a failed one.
    task->finishWith(StatusModel::Error, "late");
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(finished.size(), 0);
    QCOMPARE(watch.check(), QString());
    flush();
    QVERIFY(!made[0]);
}

// Separates the refusals that come before a task is made from the failures after it. The first
// leave the row as it was; the second end with the row in Error.
void TestStatusModel::startTaskRefusals()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    bool giveNone = false;
    queue.factory = [&giveNone](const QModelIndex&) -> ConversionTask* {
        // The flag is captured by reference, so changing it later in the test switches what the
        // factory gives.
        return giveNone ? nullptr : new FakeTask;
    };
    addRows(queue, {"a.wav", "b.wav", "c.wav"});
    for (int row = 0; row < 3; ++row)
        queue.sessionAddToCurrent(queue.index(row, 0));
    queue.start();
    setState(queue, 1, StatusModel::Aborted);

    QVERIFY(!queue.startTask(queue.index(1, 0), {}));
    QVERIFY(!queue.startTask(QModelIndex(), {}));
    QVERIFY(!queue.startTask(queue.index(3, 0), {}));
    // No task was created for the aborted row or the two missing ones, so the checks run before
    // the factory is asked and there is nothing to clean up.
    QCOMPARE(queue.createdTasks, 0);
    QVERIFY(queue.startTask(queue.index(0, 0), {}));
    // A row with a task is not given another, whatever its state says.
    setState(queue, 0, StatusModel::Waiting);
    // The row was put back to Waiting while its task lives on, so its state alone would allow a
    // start. The existing task has to prevent it, or two converters would work on one row.
    QVERIFY(!queue.startTask(queue.index(0, 0), {}));
    QCOMPARE(queue.createdTasks, 1);

    // No task to be had: the row fails with a reason.
    giveNone = true;
    QVERIFY(!queue.startTask(queue.index(2, 0), {}));
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Error));
    QCOMPARE(textOf(queue, 2), QString("Failed to start conversion task"));
    // The one entry left is the task of row 0; the failed attempt must not leave an entry of its
    // own.
    QCOMPARE(queue.tasks.size(), 1);

    // A task that cannot start its process has reported its end itself.
    giveNone = false;
    QPointer<FakeTask> failing = new FakeTask;
    failing->startResult = false;
    queue.factory = [&failing](const QModelIndex&) { return failing.data(); };
    setState(queue, 2, StatusModel::Waiting);
    QVERIFY(!queue.startTask(queue.index(2, 0), {}));
    QCOMPARE(failing->startCount, 1);
    // Although startTask() returned false, the row is still tied to the task, so the reason
    // reported here reaches it and the entry is then dropped, leaving row 0's task alone.
    failing->finishWith(StatusModel::Error, "The process failed to start.");
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Error));
    QCOMPARE(queue.tasks.size(), 1);
    QCOMPARE(watch.check(), QString());
}

// Removing a row does not stop its task. The queue keeps the task's entry until the task reports
// its end, but the entry no longer leads to a row.
void TestStatusModel::removedWhileRunning()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    QList<FakeTask*> made;
    queue.factory = [&made](const QModelIndex&) {
        made.append(new FakeTask);
        return made.last();
    };
    addRows(queue, {"a.wav", "b.wav", "c.wav"});
    for (int row = 0; row < 3; ++row)
        queue.sessionAddToCurrent(queue.index(row, 0));
    queue.start();
    QVERIFY(queue.startTask(queue.index(0, 0), {}));
    QVERIFY(queue.startTask(queue.index(1, 0), {}));
    QCOMPARE(queue.totalRunningCount, 2);
    QSignalSpy finished(&queue, &StatusModel::conversionFileFinished);

    QVERIFY(queue.removeRows(0, 1));
    QCOMPARE(queue.totalRunningCount, 1);
    QCOMPARE(queue.sessionGetCurrent().runningCount, 1);
    // The task runs on, unasked, and its reports find no row.
    QCOMPARE(made[0]->stops.size(), 0);
    QCOMPARE(queue.tasks.size(), 2);
    made[0]->report("Converting (80 %)", 80);
    made[0]->reportState(StatusModel::Error);
    // After the removal b is row 0, where a used to be. A queue that remembered row numbers would
    // write the reports of the first task into b; the persistent index became invalid instead.
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Running));
    QCOMPARE(textOf(queue, 0), QString("Starting..."));
    QCOMPARE(stateOf(queue, 1), int(StatusModel::Waiting));
    made[0]->reportEnd();
    QCOMPARE(queue.tasks.size(), 1);
    QCOMPARE(finished.size(), 1);
    // The finished signal is sent even without a row, so receivers have to be ready for an invalid
    // index.
    QVERIFY(!finished[0][0].toModelIndex().isValid());

    // The other task still reports into its row, now the first.
    made[1]->finishWith(StatusModel::Error, "Invalid data found when processing input");
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Error));
    QCOMPARE(textOf(queue, 0), QString("Invalid data found when processing input"));
    QCOMPARE(finished.size(), 2);
    // The persistent index of the second task moved from row 1 to row 0 with its row, so the
    // report still finds b.
    QCOMPARE(finished[1][0].toModelIndex(), queue.index(0, 0));
    QCOMPARE(watch.check(), QString());
}

// In the session, a paused row counts as running as long as it has a task and as waiting when it
// has none. The count therefore has to be updated when the task changes, not only when the state
// does.
void TestStatusModel::pausedRows()
{
    TestQueue queue{QSharedPointer<ProfilesModel>()};
    queue.handDriven = true;
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    FakeTask* task = nullptr;
    // The assignment is also the return value, so the test keeps a pointer to the task it hands to
    // the queue.
    queue.factory = [&task](const QModelIndex&) { return task = new FakeTask; };
    addRows(queue, {"a.wav", "b.wav"});
    queue.sessionAddToCurrent(queue.index(0, 0));
    queue.start();
    QVERIFY(queue.startTask(queue.index(0, 0), {}));

    // A paused converter keeps its place in the session but counts in no total.
    task->pause();
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Paused));
    QCOMPARE(queue.totalRunningCount, 0);
    QCOMPARE(queue.sessionGetCurrent().runningCount, 1);
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 0);
    task->resume();
    QCOMPARE(queue.sessionGetCurrent().runningCount, 1);
    task->pause();

    // A paused row that loses its task waits.
    task->reportEnd();
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Paused));
    QCOMPARE(queue.sessionGetCurrent().runningCount, 0);
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 1);
    // The single row of the session is still worth 100, since moving between counts does not
    // change how many rows there are.
    QCOMPARE(queue.progressMax(), 100);
    QCOMPARE(watch.check(), QString());

    // Giving and taking a task by hand keeps the count as well.
    FakeTask other;
    // This task lives on the stack and is destroyed before the queue, so the row has to give it up
    // again before the test returns.
    queue.setRowTask(0, &other);
    QCOMPARE(queue.sessionGetCurrent().runningCount, 1);
    queue.setRowTask(0, nullptr);
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 1);
    QVERIFY(queue.removeRows(0, 1));
    QCOMPARE(queue.sessionGetCurrent().waitingCount, 0);
    QCOMPARE(watch.check(), QString());
}

// Covers both ways a watcher can live: one that deletes itself once its item is finished, and one
// that stays until its owner destroys it.
void TestStatusModel::runnableWatcher()
{
    Item item;
    QVERIFY(item.isVisible());
    QPointer<RunnableWathcer> watcher = item.show("ignored");
    QVERIFY(watcher);
    QSignalSpy finished(watcher.data(), &RunnableWathcer::finished);
    // The item is not finished during this time, so the watcher must stay silent and alive.
    QTest::qWait(700);
    QCOMPARE(finished.size(), 0);
    item.done = true;
    // The watcher's own disappearance is the condition, not its signal. The spy keeps its records
    // after the watched object is gone, so they can still be read below.
    QVERIFY(QTest::qWaitFor([&] { return !watcher; }, 3000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].value<ProgressItem*>(), &item);

    // Kept when asked to: it says so once and goes on without the item.
    Item other;
    other.done = true;
    // With false as the second argument the watcher must not delete itself, which would be fatal
    // here as it lives on the stack.
    RunnableWathcer kept(&other, false);
    QSignalSpy keptFinished(&kept, &RunnableWathcer::finished);
    // Gives the watcher time after its first notice, so that a signal repeated for the same
    // finished item would show in the count.
    QTest::qWait(1300);
    QCOMPARE(keptFinished.size(), 1);
}

// The tests create pixmaps, which need a running QGuiApplication. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
SONQUILL_TEST_GUI_MAIN(TestStatusModel)
#include "tst_statusmodel.moc"
