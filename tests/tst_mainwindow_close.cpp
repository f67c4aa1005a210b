// Closing the main window while its queue converts: the real ffmpeg on a long source,
// refused and then stopped; a converter that ignores the ordinary stop, forced or left
// behind with "Quit now!"; and the waiting dialog cancelled. Afterwards no converter runs
// and no partial output is left, and the settings are saved only when the close goes ahead.
#include "dialogkit.h"
#include "mainwindowfixture.h"
#include "testkit.h"

#include "conversiontaskffmpeg.h"
#include "exitdialog.h"
#include "mainwindow.h"
#include "statusmodel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace windowfixture;

namespace {

const char* const profileId = "mp3-2-44100-320";

qint64 converterPid(const StatusModel& queue, int row)
{
    auto* task = reinterpret_cast<ConversionTask*>(
        quintptr(rowData(queue, row, StatusModel::TaskRole).toULongLong()));
    auto* converter = qobject_cast<ConversionTaskFFmpeg*>(task);
    return converter ? converter->processId() : 0;
}

// Queues the sources into the window's current session, converted to the MP3 profile into
// the folder, and starts the batch.
void startBatch(StatusModel& queue, const QStringList& lstSources, const QString& strFolder)
{
    for (const QString& source : lstSources) {
        const int row = queue.rowCount();
        queue.insertRow(row, source);
        queue.queueRow(queue.index(row, 0), profileId, strFolder, false);
    }
    queue.start();
}

// The files the converters write into, beside the outputs, with what they hold so far.
QFileInfoList workFiles(const QString& strFolder)
{
    return QDir(strFolder).entryInfoList({".sonquill-*"}, QDir::Files | QDir::Hidden);
}

// Every row runs its converter, which has begun to write; the outputs' names stay free.
bool allConverting(const StatusModel& queue)
{
    QSet<QString> folders;
    for (int row = 0; row < queue.rowCount(); ++row) {
        const QString output = rowData(queue, row, StatusModel::OutputFileRole).toString();
        if (rowData(queue, row, StatusModel::StateRole).toInt() != StatusModel::Running
            || converterPid(queue, row) <= 0 || output.isEmpty() || QFileInfo::exists(output))
            return false;
        folders << QFileInfo(output).absolutePath();
    }
    int nWriting = 0;
    for (const QString& folder : std::as_const(folders))
        for (const QFileInfo& work : workFiles(folder))
            nWriting += work.size() > 0;
    return queue.rowCount() > 0 && nWriting == queue.rowCount();
}

// Closes the window as the user does, while the dialogs it opens are answered by watchers;
// false when the close was refused or did not return.
bool closeWindow(MainWindow& window)
{
    bool bClosed = false;
    bool bReturned = false;
    QTimer::singleShot(0, &window, [&] {
        bClosed = window.close();
        bReturned = true;
    });
    return QTest::qWaitFor([&] { return bReturned; }, 120000) && bClosed;
}

void answerExit(QWidget* dialog, QDialogButtonBox::StandardButton answer)
{
    dialog->findChild<QDialogButtonBox*>("buttonBox")->button(answer)->click();
}

// A converter that announces a long file, writes a partial output and runs until it is
// killed; with bStubborn it does not end on the ordinary stop either.
QString longConverter(bool bStubborn)
{
    testkit::FakeConverterSpec spec;
    spec.steps = {{"  Duration: 00:10:00.00, start: 0.000000, bitrate: 1411 kb/s\n", 0},
                  {"size=     128kB time=00:00:05.00 bitrate= 419.4kbits/s speed=  50x    \r", 0}};
    spec.outputBytes = 4096;
    spec.finalSleepMs = 120000;
    spec.ignoreTerm = bStubborn;
    return testkit::writeFakeConverter(testkit::scratchPath(), spec);
}

} // namespace

class TestMainWindowClose : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void realConversion();
    void stubbornConverter_data();
    void stubbornConverter();
    void cancelWaiting();

private:
    QStringList sources;
    QString strPrefs;
    QString strOutFolder;
};

void TestMainWindowClose::initTestCase()
{
    for (int i = 0; i < 2; ++i) {
        testkit::MediaSpec spec;
        spec.duration = 1.0;
        const QString source = testkit::makeMedia(QString("short-%1.wav").arg(i), spec);
        QVERIFY(!source.isEmpty());
        sources << source;
    }
}

void TestMainWindowClose::init()
{
    strPrefs = testkit::usePreferences();
    static int counter = 0;
    strOutFolder = QString("%1/out-%2").arg(testkit::scratchPath()).arg(++counter);
}

void TestMainWindowClose::cleanup()
{
    exitDialogTimes() = ExitDialogTimes();
}

void TestMainWindowClose::realConversion()
{
    const QString source = makeLongSource();
    QVERIFY(!source.isEmpty());

    auto window = std::make_unique<MainWindow>();
    window->show();
    StatusModel& queue = *window->queue();
    startBatch(queue, {source}, strOutFolder);
    QTRY_VERIFY_WITH_TIMEOUT(
        allConverting(queue) && rowData(queue, 0, StatusModel::ProgressRole).toInt() > 0, 30000);
    const qint64 pid = converterPid(queue, 0);
    const QString output = rowData(queue, 0, StatusModel::OutputFileRole).toString();

    // No: the conversion goes on and nothing is saved.
    {
        testkit::ModalWatcher exitQuestion(
            "ExitDialog", [](QWidget* dialog) { answerExit(dialog, QDialogButtonBox::No); });
        QVERIFY(!closeWindow(*window));
        QCOMPARE(exitQuestion.count, 1);
    }
    QVERIFY(window->isVisible());
    QCOMPARE(rowData(queue, 0, StatusModel::StateRole).toInt(), int(StatusModel::Running));
    QVERIFY(testkit::processRunning(pid));
    QVERIFY(!QFileInfo::exists(strPrefs));

    // Yes: ffmpeg is stopped and the waiting dialog ends by itself once it has gone.
    {
        testkit::ModalWatcher exitQuestion(
            "ExitDialog", [](QWidget* dialog) { answerExit(dialog, QDialogButtonBox::Yes); });
        testkit::ModalWatcher waiting("WaitingStopDialog", [](QWidget*) {});
        QVERIFY(closeWindow(*window));
        QCOMPARE(exitQuestion.count, 1);
    }
    QVERIFY(!window->isVisible());
    QCOMPARE(rowData(queue, 0, StatusModel::StateRole).toInt(), int(StatusModel::Aborted));
    QVERIFY(testkit::processGone(pid));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(testkit::readSettingsFile(strPrefs).contains("mainWindow/geometryRect"));
    window.reset();
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(workFiles(strOutFolder), QFileInfoList());
}

void TestMainWindowClose::stubbornConverter_data()
{
    QTest::addColumn<QString>("answer");
    // Once forced, the converters take as long to go as the machine lets them: the buttons
    // that come later are kept out of that case's way.
    QTest::addColumn<int>("laterMs");
    QTest::newRow("Quit now!") << "btnQuitNow" << 600;
    QTest::newRow("Force stop") << "btnForceStop" << 60000;
}

void TestMainWindowClose::stubbornConverter()
{
    QFETCH(QString, answer);
    QFETCH(int, laterMs);
    ExitDialogTimes& times = exitDialogTimes();
    times.exitRefreshMs = 50;
    times.waitRefreshMs = 50;
    times.forceStopMs = 300;
    times.forceStopAgainMs = laterMs;
    times.quitNowMs = 300 + laterMs;

    auto window = std::make_unique<MainWindow>();
    window->show();
    StatusModel& queue = *window->queue();
    queue.setConverterProgram(longConverter(true));
    // Both converters at once where the machine has the cores for them.
    startBatch(queue, sources.mid(0, QThread::idealThreadCount()), strOutFolder);
    QTRY_VERIFY_WITH_TIMEOUT(allConverting(queue), 20000);
    QList<qint64> pids;
    QStringList outputs;
    for (int row = 0; row < queue.rowCount(); ++row) {
        pids << converterPid(queue, row);
        outputs << rowData(queue, row, StatusModel::OutputFileRole).toString();
    }

    // The buttons of the waiting dialog as they appear, until the answer is given.
    QStringList seen;
    QTimer look;
    QPointer<QWidget> waitingDialog;
    connect(&look, &QTimer::timeout, this, [&] {
        // Its buttons count only while it is on screen: not before it shows, nor once it ended.
        if (!waitingDialog || !waitingDialog->isVisible())
            return;
        QStringList visible;
        for (const char* name : {"btnForceStop", "btnQuitNow", "btnCancel"})
            if (waitingDialog->findChild<QPushButton*>(name)->isVisible())
                visible << name;
        if (seen.isEmpty() || seen.last() != visible.join(' '))
            seen << visible.join(' ');
        auto* button = waitingDialog->findChild<QPushButton*>(answer);
        // Quitting waits for its button; the forced stop is given as soon as it is offered.
        if (button->isVisible() && (answer == "btnForceStop" || visible.contains("btnQuitNow")))
            button->click();
    });
    look.start(10);
    testkit::ModalWatcher exitQuestion(
        "ExitDialog", [](QWidget* dialog) { answerExit(dialog, QDialogButtonBox::Yes); });
    testkit::ModalWatcher waiting("WaitingStopDialog",
                                  [&](QWidget* dialog) { waitingDialog = dialog; });
    QVERIFY(closeWindow(*window));
    look.stop();
    QCOMPARE(waiting.count, 1);
    QVERIFY(testkit::readSettingsFile(strPrefs).contains("mainWindow/geometryRect"));

    if (answer == "btnQuitNow") {
        // The ordinary stop did nothing to these converters: "Force stop" came, then "Quit now!".
        QVERIFY2(seen
                     == (QStringList{"btnCancel", "btnForceStop btnCancel",
                                     "btnForceStop btnQuitNow btnCancel"}),
                 qPrintable(seen.join(" | ")));
        for (qint64 pid : std::as_const(pids))
            QVERIFY(testkit::processRunning(pid));
    } else {
        // Killed: the button went, and the dialog ended by itself once they were gone.
        QVERIFY2(seen == (QStringList{"btnCancel", "btnForceStop btnCancel", "btnCancel"}),
                 qPrintable(seen.join(" | ")));
        for (int row = 0; row < queue.rowCount(); ++row)
            QCOMPARE(rowData(queue, row, StatusModel::StateRole).toInt(),
                     int(StatusModel::Aborted));
        for (qint64 pid : std::as_const(pids))
            QVERIFY(testkit::processGone(pid));
    }

    // The program ends: the window and its queue go, and with them every converter and what
    // it was writing.
    window.reset();
    for (qint64 pid : std::as_const(pids))
        QVERIFY(testkit::processGone(pid));
    for (const QString& output : std::as_const(outputs))
        QVERIFY2(!QFileInfo::exists(output), qPrintable(output));
    QCOMPARE(workFiles(strOutFolder), QFileInfoList());
}

void TestMainWindowClose::cancelWaiting()
{
    ExitDialogTimes& times = exitDialogTimes();
    times.waitRefreshMs = 50;
    times.forceStopMs = 200;
    times.quitNowMs = 400;

    auto window = std::make_unique<MainWindow>();
    window->show();
    StatusModel& queue = *window->queue();
    queue.setConverterProgram(longConverter(true));
    startBatch(queue, sources.mid(0, 1), strOutFolder);
    QTRY_VERIFY_WITH_TIMEOUT(allConverting(queue), 20000);
    const qint64 pid = converterPid(queue, 0);

    testkit::ModalWatcher exitQuestion(
        "ExitDialog", [](QWidget* dialog) { answerExit(dialog, QDialogButtonBox::Yes); });
    testkit::ModalWatcher waiting("WaitingStopDialog", [](QWidget* dialog) {
        // Once every button is offered, the user thinks better of it.
        auto* timer = new QTimer(dialog);
        QObject::connect(timer, &QTimer::timeout, dialog, [dialog] {
            if (dialog->findChild<QPushButton*>("btnQuitNow")->isVisible())
                dialog->findChild<QPushButton*>("btnCancel")->click();
        });
        timer->start(10);
    });
    QVERIFY(!closeWindow(*window));
    QCOMPARE(waiting.count, 1);
    QVERIFY(window->isVisible());
    QVERIFY(!QFileInfo::exists(strPrefs));
    // The converter was asked to stop and goes on; the session is still in progress.
    QVERIFY(queue.isInProgress());
    QVERIFY(testkit::processRunning(pid));
    window.reset();
    QVERIFY(testkit::processGone(pid));
    QCOMPARE(workFiles(strOutFolder), QFileInfoList());
}

SONQUILL_TEST_MAIN(TestMainWindowClose)
#include "tst_mainwindow_close.moc"
