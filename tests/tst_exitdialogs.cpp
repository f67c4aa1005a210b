// The two exit dialogs over a real queue whose session holds running and queued rows: the
// exit question's count and its own yes when the session runs dry, the waiting dialog's
// buttons in time, its forced stop and its own end, and both with the queue gone.
#include "queuekit.h"
#include "testkit.h"

#include "exitdialog.h"
#include "statusmodel.h"
#include "waitingstopdialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

namespace {

// A queue whose current session is in progress with nRunning rows, each with a task, and
// nWaiting queued rows.
QSharedPointer<TestQueue> makeSession(int nRunning, int nWaiting)
{
    auto queue = QSharedPointer<TestQueue>::create(QSharedPointer<ProfilesModel>());
    queue->setStartAuto(false);
    queue->factory = [](const QModelIndex&) { return new FakeTask; };
    for (int row = 0; row < nRunning + nWaiting; ++row) {
        queue->insertRow(row, testkit::scratchPath() + QString("/song-%1.wav").arg(row));
        queue->sessionAddToCurrent(queue->index(row, 0));
    }
    for (int row = 0; row < nRunning; ++row)
        queue->startTask(queue->index(row, 0), {"out.mp3"});
    // Opened without the scheduler, which would try the queued rows at once.
    queue->sessionStart();
    return queue;
}

QString countText(const QDialog& dialog)
{
    return dialog.findChild<QLabel*>("lblCount")->text();
}

QPushButton* button(const QDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(name);
}

// Ends every task of the queue with the state.
void finishAll(TestQueue& queue, int state)
{
    for (int row = 0; row < queue.rowCount(); ++row)
        if (auto* task = qobject_cast<FakeTask*>(queue.taskOf(row)))
            task->finishWith(state);
}

// Short intervals, so that the waiting dialog's buttons come within a test.
void shortTimes()
{
    ExitDialogTimes& times = exitDialogTimes();
    times.exitRefreshMs = 50;
    times.waitRefreshMs = 50;
    times.forceStopMs = 200;
    times.forceStopAgainMs = 400;
    times.quitNowMs = 600;
}

// Follows the timer events an object is handed: the dialogs refresh on their own timers, so
// a test waits for a refresh rather than for a guessed time. onTick runs before each is handled.
class TimerTicks : public QObject
{
public:
    explicit TimerTicks(QObject* watched, std::function<void()> onTick = {})
        : onTick(std::move(onTick))
    {
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            ++count;
            if (onTick)
                onTick();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onTick;
};

} // namespace

class TestExitDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void exitCount_data();
    void exitCount();
    void exitAcceptsWhenSessionRunsDry();
    void exitAnswers_data();
    void exitAnswers();
    void exitWithQueueGone();
    void waitingButtonsInTime();
    void waitingForceStop();
    void waitingAcceptsWhenNoneRuns();
    void waitingWithQueueGone();
};

void TestExitDialogs::cleanup()
{
    exitDialogTimes() = ExitDialogTimes();
}

void TestExitDialogs::exitCount_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("text");
    QTest::newRow("2 running, 3 queued")
        << 2 << 3 << "At this moment 2 files are in progress and 3 files are queued";
    QTest::newRow("1 running, none queued") << 1 << 0 << "At this moment 1 files are in progress.";
    QTest::newRow("none running, 2 queued")
        << 0 << 2 << "At this moment 0 files are in progress and 2 files are queued";
}

void TestExitDialogs::exitCount()
{
    QFETCH(int, running);
    QFETCH(int, waiting);
    QFETCH(QString, text);
    const QSharedPointer<TestQueue> queue = makeSession(running, waiting);
    QCOMPARE(queue->sessionGetCurrent().runningCount, running);
    QCOMPARE(queue->sessionGetCurrent().waitingCount, waiting);

    ExitDialog dialog(queue.toWeakRef(), nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Exit program"));
    QCOMPARE(countText(dialog), text);
    QCOMPARE(dialog.result(), 0);
    // The count follows the session on the dialog's own timer.
    const int row = queue->rowCount();
    queue->insertRow(row, testkit::scratchPath() + "/late.wav");
    queue->sessionAddToCurrent(queue->index(row, 0));
    QTRY_COMPARE(countText(dialog),
                 QString("At this moment %1 files are in progress and %2 files are queued")
                     .arg(running)
                     .arg(waiting + 1));
}

void TestExitDialogs::exitAcceptsWhenSessionRunsDry()
{
    const QSharedPointer<TestQueue> queue = makeSession(1, 1);
    ExitDialog dialog(queue.toWeakRef(), nullptr);
    int nResult = -1;
    // The last queued row is stopped and the running one ends while the question is open.
    QTimer::singleShot(100, queue.data(), [&] {
        queue->stop(QItemSelection(queue->index(1, 0), queue->index(1, 0)), false);
        finishAll(*queue, StatusModel::Complete);
    });
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(42); });
    nResult = dialog.exec();
    QCOMPARE(nResult, int(QDialog::Accepted));
    QCOMPARE(countText(dialog), QString("At this moment 0 files are in progress."));
}

void TestExitDialogs::exitAnswers_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << int(QDialog::Accepted);
    QTest::newRow("No") << int(QDialogButtonBox::No) << int(QDialog::Rejected);
}

void TestExitDialogs::exitAnswers()
{
    QFETCH(int, button);
    QFETCH(int, result);
    const QSharedPointer<TestQueue> queue = makeSession(1, 2);
    ExitDialog dialog(queue.toWeakRef(), nullptr);
    auto* box = dialog.findChild<QDialogButtonBox*>("buttonBox");
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    QTimer::singleShot(50, &dialog,
                       [&] { box->button(QDialogButtonBox::StandardButton(button))->click(); });
    QCOMPARE(dialog.exec(), result);
    // The dialog only watches: the conversion goes on.
    QCOMPARE(queue->sessionGetCurrent().runningCount, 1);
    QCOMPARE(queue->sessionGetCurrent().waitingCount, 2);
}

void TestExitDialogs::exitWithQueueGone()
{
    shortTimes();
    QSharedPointer<TestQueue> queue = makeSession(2, 0);
    ExitDialog dialog(queue.toWeakRef(), nullptr);
    const QString strBefore = countText(dialog);
    TimerTicks refreshes(&dialog);
    queue.reset();
    // Nothing left to count: the text stays through the refreshes, and the dialog does not
    // end by itself.
    QTRY_VERIFY(refreshes.count >= 2);
    QCOMPARE(countText(dialog), strBefore);
    QCOMPARE(dialog.result(), 0);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Yes)->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

void TestExitDialogs::waitingButtonsInTime()
{
    shortTimes();
    const QSharedPointer<TestQueue> queue = makeSession(2, 0);
    WaitingStopDialog dialog(queue.toWeakRef(), nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Waiting to exit"));
    QCOMPARE(countText(dialog), QString("2 files are still in progress"));
    QList<QStringList> seen; // the visible buttons, at each change
    QTimer watch;
    auto look = [&] {
        QStringList visible;
        for (const char* name : {"btnForceStop", "btnQuitNow", "btnCancel"})
            if (button(dialog, name)->isVisible())
                visible << name;
        if (seen.isEmpty() || seen.last() != visible)
            seen << visible;
        if (visible.contains("btnQuitNow"))
            button(dialog, "btnCancel")->click();
    };
    connect(&watch, &QTimer::timeout, &dialog, look);
    watch.start(10);
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(42); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(seen, (QList<QStringList>{{"btnCancel"},
                                       {"btnForceStop", "btnCancel"},
                                       {"btnForceStop", "btnQuitNow", "btnCancel"}}));
    // Waiting stops nothing by itself.
    QCOMPARE(qobject_cast<FakeTask*>(queue->taskOf(0))->stops, QList<bool>());
}

void TestExitDialogs::waitingForceStop()
{
    shortTimes();
    exitDialogTimes().quitNowMs = 60000;
    const QSharedPointer<TestQueue> queue = makeSession(2, 0);
    auto* first = qobject_cast<FakeTask*>(queue->taskOf(0));
    auto* second = qobject_cast<FakeTask*>(queue->taskOf(1));
    WaitingStopDialog dialog(queue.toWeakRef(), nullptr);
    dialog.show();
    QPushButton* force = button(dialog, "btnForceStop");
    QTRY_VERIFY(force->isVisible());
    // Whether the button shows as each timer event reaches the dialog: entry 1 is how the
    // first refresh after the click left it (the refresh has the shorter interval).
    QList<bool> shownAtTick;
    TimerTicks ticks(&dialog, [&] { shownAtTick << force->isVisible(); });
    force->click();
    QVERIFY(!force->isVisible());
    QCOMPARE(first->stops, QList<bool>{true});
    QCOMPARE(second->stops, QList<bool>{true});
    // The tasks have not ended yet: the button stays hidden through the refresh and comes
    // back after its interval.
    QTRY_VERIFY(force->isVisible());
    QVERIFY(shownAtTick.size() >= 2);
    QVERIFY(!shownAtTick.at(1));
    // Once the stopped converters are gone the dialog ends by itself.
    first->finishWith(StatusModel::Aborted);
    QTRY_COMPARE(countText(dialog), QString("1 files are still in progress"));
    QVERIFY(dialog.isVisible());
    second->finishWith(StatusModel::Aborted);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestExitDialogs::waitingAcceptsWhenNoneRuns()
{
    shortTimes();
    // Queued rows do not hold the dialog: only running ones do.
    const QSharedPointer<TestQueue> queue = makeSession(0, 3);
    WaitingStopDialog dialog(queue.toWeakRef(), nullptr);
    QCOMPARE(countText(dialog), QString("0 files are still in progress"));
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(42); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

void TestExitDialogs::waitingWithQueueGone()
{
    shortTimes();
    QSharedPointer<TestQueue> queue = makeSession(1, 0);
    WaitingStopDialog dialog(queue.toWeakRef(), nullptr);
    dialog.show();
    queue.reset();
    QPushButton* force = button(dialog, "btnForceStop");
    QTRY_VERIFY(force->isVisible());
    // The forced stop has nothing to stop; the button still hides and the dialog stays.
    force->click();
    QVERIFY(!force->isVisible());
    QTRY_VERIFY(button(dialog, "btnQuitNow")->isVisible());
    QVERIFY(dialog.isVisible());
    QCOMPARE(countText(dialog), QString("1 files are still in progress"));
    button(dialog, "btnQuitNow")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

SONQUILL_TEST_MAIN(TestExitDialogs)
#include "tst_exitdialogs.moc"
