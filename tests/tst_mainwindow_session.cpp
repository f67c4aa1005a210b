// The main window's control of a batch over the real queue and the real ffmpeg: the status
// bar and the launcher badge through a session, what Start queues again and what it
// refuses, the end of a session, the enabled controls, the list actions with the context
// menu, and revealing files through a file manager on a private session bus.
#include "dialogkit.h"
#include "mainwindowfixture.h"
#include "sessionbus.h"
#include "testkit.h"

#include "mainwindow.h"
#include "platform.h"
#include "platform_testing.h"
#include "statusmodel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QStackedWidget>
#include <QThread>
#include <QTreeView>

#include <memory>

using namespace windowfixture;

namespace {

const char* const mp3Profile = "mp3-2-44100-320";
const char* const flacProfile = "flac-2-44100";

QString labelText(const MainWindow& window, const char* name)
{
    return window.findChild<QLabel*>(name)->text();
}

QTreeView* view(const MainWindow& window)
{
    return window.findChild<QTreeView*>("files");
}

int stateOf(const StatusModel& queue, int row)
{
    return rowData(queue, row, StatusModel::StateRole).toInt();
}

void selectRows(const MainWindow& window, const QList<int>& lstRows)
{
    QItemSelectionModel* selection = view(window)->selectionModel();
    selection->clearSelection();
    for (int row : lstRows)
        selection->select(window.queue()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The output options of a batch that converts to MP3 into the folder.
void setOutput(const QString& strFolder, const char* profile = mp3Profile)
{
    qApp->setProperty("output/profileId", QString::fromLatin1(profile));
    qApp->setProperty("output/folder", strFolder);
    qApp->setProperty("output/toSourceFolder", false);
}

bool waitSessionEnd(const StatusModel& queue, int timeoutMs = 60000)
{
    return QTest::qWaitFor([&] { return !queue.isInProgress(); }, timeoutMs);
}

// The pop-up menu the window shows over the list, or null.
QMenu* shownContextMenu(const MainWindow& window)
{
    const QList<QAction*> lstExpected{
        action(window, "actLocateSource"), action(window, "actLocateOutput"),
        action(window, "actTrackProperties"), action(window, "actDelete")};
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->isVisible() && menu->actions() == lstExpected)
            return menu;
    return nullptr;
}

// Asks for the context menu at a point of the list's viewport, as a right click does.
void requestContextMenu(const MainWindow& window, const QPoint& pos)
{
    QWidget* viewport = view(window)->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &event);
}

} // namespace

class TestMainWindowSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void statusThroughSession();
    void startQueuesAgain();
    void startRefused_data();
    void startRefused();
    void removeCompletedAtEnd();
    void completeAction_data();
    void completeAction();
    void enabledStates_data();
    void enabledStates();
    void deleteAndSelect();
    void contextMenu();
    void reveal();

private:
    std::unique_ptr<testkit::SessionBus> bus;
    QStringList openedFolders;
    QString strGood1;
    QString strGood2;
    QString strBad;  // text named like an MP3
    QString strLong; // thirty minutes of silence
    int nOut = 0;
    QString nextOutFolder() { return testkit::scratchPath() + QString("/out-%1").arg(++nOut); }
};

void TestMainWindowSession::initTestCase()
{
    // The bus before anything of the program touches it: the badge and the reveal use it.
    bus = std::make_unique<testkit::SessionBus>();
    QVERIFY2(bus->ok(), qPrintable(bus->error()));
    bus->makeSessionBus();
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    platform::setFolderOpener([this](const QString& strFolder) {
        openedFolders << strFolder;
        return true;
    });

    testkit::MediaSpec spec;
    spec.duration = 0.5;
    strGood1 = testkit::makeMedia("good1.wav", spec);
    strGood2 = testkit::makeMedia("good2.wav", spec);
    QVERIFY(!strGood1.isEmpty() && !strGood2.isEmpty());
    strBad = testkit::scratchPath() + "/bad.mp3";
    QVERIFY(testkit::writeFile(strBad, "this is no audio at all\n"));
    strLong = makeLongSource();
    QVERIFY(!strLong.isEmpty());
}

void TestMainWindowSession::init()
{
    testkit::usePreferences();
    platform::clearRevealRecords();
    openedFolders.clear();
}

void TestMainWindowSession::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget))
            menu->close();
}

void TestMainWindowSession::cleanupTestCase()
{
    platform::setFolderOpener({});
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
    bus.reset();
}

// Every refresh of a real session shows the line of the status table that fits it, the
// badge counts the files left, and the progress bar keeps the range it first showed with.
void TestMainWindowSession::statusThroughSession()
{
    testkit::BadgeListener listener(bus->address());
    QVERIFY(listener.ok());
    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    setOutput(nextOutFolder());
    auto* stack = window.findChild<QStackedWidget*>("statusStack");
    auto* bar = window.findChild<QProgressBar*>("progressBar");
    QVERIFY(stack && bar);

    struct Seen
    {
        bool bInProgress;
        int nLeft;
        QString strStatus;
        QString strFilesLeft;
        int nPage;
        QString strBadge;
        int nMaximum;
        int nValue;
    };
    QList<Seen> lstSeen;
    auto look = [&] {
        lstSeen << Seen{queue->isInProgress(),
                        queue->rowCount() - queue->getTotalSuccessfulCount(),
                        labelText(window, "lblStatus"),
                        labelText(window, "lblFilesLeft"),
                        stack->currentIndex(),
                        platform::badgeLabel(),
                        bar->maximum(),
                        bar->value()};
    };
    // After the window's own handling of each change.
    connect(queue, &StatusModel::dataChanged, &window, look);
    connect(queue, &StatusModel::rowsInserted, &window, look);

    look();
    window.appendList({strGood1, strGood2});
    action(window, "actStart")->trigger();
    QVERIFY(waitSessionEnd(*queue));
    look();
    QCOMPARE(stateOf(*queue, 0), int(StatusModel::Complete));
    QCOMPARE(stateOf(*queue, 1), int(StatusModel::Complete));

    QSet<QString> cases;
    int nMaximum = -1;
    for (const Seen& seen : lstSeen) {
        const QString strCase = QString("%1, %2").arg(seen.bInProgress ? "session" : "idle",
                                                      seen.nLeft > 0 ? "files left" : "none left");
        cases << strCase;
        QCOMPARE(seen.nPage, seen.bInProgress ? 0 : 1);
        QCOMPARE(seen.strStatus, QString(seen.bInProgress ? "Conversion is in progress"
                                         : seen.nLeft > 0 ? "Ready to convert"
                                                          : "Add files to convert"));
        QCOMPARE(seen.strFilesLeft, seen.nLeft > 0 ? QString("%1 files to convert").arg(seen.nLeft)
                                                   : QString("No files to convert"));
        QCOMPARE(seen.strBadge, seen.nLeft > 0 ? QString::number(seen.nLeft) : QString());
        if (seen.bInProgress) {
            if (nMaximum < 0)
                nMaximum = seen.nMaximum;
            QVERIFY2(seen.nMaximum == nMaximum, qPrintable(strCase));
        }
    }
    QCOMPARE(cases, (QSet<QString>{"idle, none left", "idle, files left", "session, files left",
                                   "session, none left"}));
    QVERIFY(nMaximum > 0);
    QVERIFY(!action(window, "actStart")->isEnabled());

    // The launcher saw the count rise with each row, fall with each conversion, then go.
    QTRY_VERIFY(listener.updates.size() >= 4);
    QList<QPair<qint64, bool>> lstBadges;
    for (const auto& update : listener.updates)
        lstBadges << qMakePair(update.properties.value("count").toLongLong(),
                               update.properties.value("count-visible").toBool());
    if (!lstBadges.isEmpty() && !lstBadges.first().second)
        lstBadges.removeFirst(); // the empty list of the window's start, after an earlier test
    QCOMPARE(lstBadges, (QList<QPair<qint64, bool>>{{1, true}, {2, true}, {1, true}, {0, false}}));
}

// Start leaves converted rows alone and queues failed and stopped rows again, with the
// profile, folder and options of that moment.
void TestMainWindowSession::startQueuesAgain()
{
    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    const QString strFirst = nextOutFolder();
    setOutput(strFirst);
    qApp->setProperty("general/procNumberUsage", qMin(3, QThread::idealThreadCount()));
    qApp->setProperty("output/ifFileExist", 1);
    window.appendList({strGood1, strBad, strLong});
    action(window, "actStart")->trigger();
    QVERIFY(queue->isInProgress());
    QCOMPARE(queue->ifFileExist, 1);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return stateOf(*queue, 0) == StatusModel::Complete
                   && stateOf(*queue, 1) == StatusModel::Error
                   && stateOf(*queue, 2) == StatusModel::Running;
        },
        60000));
    action(window, "actStop")->trigger();
    QVERIFY(waitSessionEnd(*queue));
    QCOMPARE(stateOf(*queue, 2), int(StatusModel::Aborted));
    const QString strConverted = rowData(*queue, 0, StatusModel::OutputFileRole).toString();
    QVERIFY(QFileInfo::exists(strConverted));

    // Another format and folder, and options the queue must not take.
    const QString strSecond = nextOutFolder();
    setOutput(strSecond, flacProfile);
    qApp->setProperty("output/toSourceFolder", true);
    qApp->setProperty("output/ifFileExist", 7);
    qApp->setProperty("general/procNumberUsage", 0);
    const int nProcesses = queue->maxProcesses;
    action(window, "actStart")->trigger();
    QVERIFY(queue->isInProgress());
    const unsigned nSession = queue->sessionGetCurrent().sessionId;

    QCOMPARE(stateOf(*queue, 0), int(StatusModel::Complete));
    QCOMPARE(rowData(*queue, 0, QPreparedModel::ProfileIdRole).toString(), QString(mp3Profile));
    QCOMPARE(rowData(*queue, 0, QPreparedModel::OutputFolderRole).toString(), strFirst);
    QCOMPARE(rowData(*queue, 0, StatusModel::OutputFileRole).toString(), strConverted);
    QVERIFY(rowData(*queue, 0, StatusModel::SessionIdRole).toUInt() != nSession);
    for (int row : {1, 2}) {
        QVERIFY(stateOf(*queue, row) == StatusModel::Waiting
                || stateOf(*queue, row) == StatusModel::Running);
        QCOMPARE(rowData(*queue, row, QPreparedModel::ProfileIdRole).toString(),
                 QString(flacProfile));
        QCOMPARE(rowData(*queue, row, QPreparedModel::OutputFolderRole).toString(), strSecond);
        QCOMPARE(rowData(*queue, row, QPreparedModel::ToSourceFolderRole).toBool(), true);
        QCOMPARE(rowData(*queue, row, StatusModel::SessionIdRole).toUInt(), nSession);
    }
    QCOMPARE(queue->ifFileExist, 1);
    QCOMPARE(queue->maxProcesses, nProcesses);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return stateOf(*queue, 1) == StatusModel::Error
                   && stateOf(*queue, 2) == StatusModel::Running;
        },
        30000));
    action(window, "actStop")->trigger();
    QVERIFY(waitSessionEnd(*queue));
    QCOMPARE(stateOf(*queue, 2), int(StatusModel::Aborted));
}

void TestMainWindowSession::startRefused_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("noFolder");
    QTest::addColumn<QString>("title"); // empty: no message at all
    QTest::addColumn<QString>("text");

    QTest::newRow("no output folder") << mp3Profile << true << "Output folder"
                                      << "Output folder is not specified.\nPlease, specify it.";
    QTest::newRow("no output format") << "" << false << "Output format"
                                      << "Output format is not specified.\nPlease, specify it.";
    QTest::newRow("unknown output format")
        << "no-such-profile" << false << "Output format"
        << "Output format is not specified.\nPlease, specify it.";
    // Only converted rows: nothing to queue, and no session ends to close the program.
    QTest::newRow("nothing to convert") << mp3Profile << false << ""
                                        << "";
}

// A refused Start warns (or says nothing when nothing is left) and queues nothing.
void TestMainWindowSession::startRefused()
{
    QFETCH(QString, profile);
    QFETCH(bool, noFolder);
    QFETCH(QString, title);
    QFETCH(QString, text);

    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    setOutput(noFolder ? QString() : nextOutFolder());
    qApp->setProperty("output/profileId", profile);
    qApp->setProperty("output/completeAction", 1);
    window.appendList({strGood1, strGood2});
    if (title.isEmpty()) {
        queue->setData(queue->index(0, 0), int(StatusModel::Complete), StatusModel::StateRole);
        queue->setData(queue->index(1, 0), int(StatusModel::Complete), StatusModel::StateRole);
    } else {
        queue->setData(queue->index(1, 0), int(StatusModel::Error), StatusModel::StateRole);
    }
    const unsigned nSession = queue->sessionGetCurrent().sessionId;
    QList<QVariant> lstBefore;
    for (int row = 0; row < 2; ++row)
        lstBefore << rowData(*queue, row, StatusModel::StateRole)
                  << rowData(*queue, row, QPreparedModel::ProfileIdRole)
                  << rowData(*queue, row, StatusModel::SessionIdRole);

    testkit::MessageBoxAnswerer answerer;
    QMetaObject::invokeMethod(&window, "startConversion");
    // Start decides within the call, warning included; one turn of the loop runs what it queued.
    QCoreApplication::processEvents();
    if (title.isEmpty()) {
        QVERIFY(answerer.seen.isEmpty());
    } else {
        QCOMPARE(answerer.seen.size(), 1);
        QCOMPARE(answerer.seen.first().title, title);
        QCOMPARE(answerer.seen.first().text, text);
        QCOMPARE(answerer.seen.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QVERIFY(!queue->isInProgress());
    QCOMPARE(queue->sessionGetCurrent().sessionId, nSession);
    QList<QVariant> lstAfter;
    for (int row = 0; row < 2; ++row)
        lstAfter << rowData(*queue, row, StatusModel::StateRole)
                 << rowData(*queue, row, QPreparedModel::ProfileIdRole)
                 << rowData(*queue, row, StatusModel::SessionIdRole);
    QCOMPARE(lstAfter, lstBefore);
    QVERIFY(window.isVisible());
}

// "Remove completed" takes out every converted row at the end, those of earlier sessions too.
void TestMainWindowSession::removeCompletedAtEnd()
{
    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    setOutput(nextOutFolder());
    window.appendList({strGood1});
    action(window, "actStart")->trigger();
    QVERIFY(waitSessionEnd(*queue));
    QCOMPARE(stateOf(*queue, 0), int(StatusModel::Complete));
    const QString strFirstOutput = rowData(*queue, 0, StatusModel::OutputFileRole).toString();

    qApp->setProperty("output/removeCompleted", true);
    window.appendList({strGood2, strBad});
    action(window, "actStart")->trigger();
    QVERIFY(waitSessionEnd(*queue));
    QCOMPARE(rowPaths(*queue), QStringList{strBad});
    QVERIFY(QFileInfo::exists(strFirstOutput));
    QVERIFY(action(window, "actDeleteAll")->isEnabled());
    QVERIFY(!action(window, "actDeleteComplete")->isEnabled());
}

void TestMainWindowSession::completeAction_data()
{
    QTest::addColumn<bool>("withBadFile");
    QTest::addColumn<bool>("closes");
    QTest::newRow("every file converted") << false << true;
    QTest::newRow("a file failed") << true << false;
}

// "Close the program" after a batch: only when no file of the list failed.
void TestMainWindowSession::completeAction()
{
    QFETCH(bool, withBadFile);
    QFETCH(bool, closes);

    const QString strPreferences = testkit::usePreferences();
    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    setOutput(nextOutFolder());
    qApp->setProperty("output/completeAction", 1);
    window.appendList(withBadFile ? QStringList{strGood1, strBad}
                                  : QStringList{strGood1, strGood2});
    action(window, "actStart")->trigger();
    QVERIFY(waitSessionEnd(*queue));
    if (closes) {
        QTRY_VERIFY(!window.isVisible());
        // It closed the ordinary way, saving what the run changed.
        QCOMPARE(
            testkit::readSettingsFile(strPreferences).value("output/completeAction").toString(),
            QString("1"));
    } else {
        // The session's end decided within its own call whether to close; one turn of the loop
        // runs what it queued.
        QCoreApplication::processEvents();
        QVERIFY(window.isVisible());
        QVERIFY(!QFileInfo::exists(strPreferences));
    }
}

void TestMainWindowSession::enabledStates_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<int>("selected");  // rows selected: none, the last, the first and the last
    QTest::addColumn<bool>("complete"); // the last row is converted
    for (bool session : {false, true})
        for (int selected : {0, 1, 2})
            for (bool complete : {false, true})
                QTest::addRow("%s, %d selected%s", session ? "session" : "idle", selected,
                              complete ? ", a complete row" : "")
                    << session << selected << complete;
}

// The controls follow the queue and the selection as the table of states says.
void TestMainWindowSession::enabledStates()
{
    QFETCH(bool, session);
    QFETCH(int, selected);
    QFETCH(bool, complete);

    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    queue->setConverterProgram(hangingConverter());
    setOutput(nextOutFolder());
    window.appendList({strGood1, strGood2, strGood1});
    if (complete) {
        queue->setData(queue->index(2, 0), int(StatusModel::Complete), StatusModel::StateRole);
        queue->setData(queue->index(2, 0), strGood1, StatusModel::OutputFileRole);
    }
    if (session) {
        action(window, "actStart")->trigger();
        QVERIFY(queue->isInProgress());
    }
    selectRows(window, selected == 0   ? QList<int>{}
                       : selected == 1 ? QList<int>{2}
                                       : QList<int>{0, 2});

    const bool bIdle = !session;
    const QList<QPair<const char*, bool>> expected{
        {"actStart", bIdle},
        {"actStop", session},
        {"actAddFile", bIdle},
        {"actAddFolder", bIdle},
        {"actSettings", bIdle},
        {"actDelete", bIdle && selected > 0},
        {"actTrackProperties", bIdle && selected > 0},
        {"actDeleteAll", bIdle},
        {"actSelectAll", bIdle},
        {"actDeleteComplete", bIdle && complete},
        {"actLocateSource", bIdle && selected == 1},
        {"actLocateOutput", bIdle && selected == 1 && complete},
        // never touched by the batch
        {"actExit", true},
        {"actAbout", true},
        {"actCheckUpdate", true},
    };
    for (const auto& item : expected)
        QVERIFY2(action(window, item.first)->isEnabled() == item.second, item.first);
    QCOMPARE(window.findChild<QWidget*>("tags")->isEnabled(), bIdle);
    QCOMPARE(window.findChild<QWidget*>("settings")->isEnabled(), bIdle);

    if (session) {
        // The third row converts or waits for a free process (the limit follows the cores).
        const int nState = stateOf(*queue, 2);
        if (complete)
            QCOMPARE(nState, int(StatusModel::Complete));
        else
            QVERIFY2(nState == StatusModel::Running || nState == StatusModel::Waiting,
                     qPrintable(QString::number(nState)));
        action(window, "actStop")->trigger();
        QVERIFY(waitSessionEnd(*queue, 20000));
    }
}

// Deleting scattered rows, the converted rows and all rows; selecting every cell.
void TestMainWindowSession::deleteAndSelect()
{
    const QString strRoot = testkit::scratchPath() + "/rows";
    QStringList lstFiles;
    for (int i = 0; i < 6; ++i)
        lstFiles << QString("f%1.wav").arg(i);
    QVERIFY(testkit::makeTree(strRoot, lstFiles));
    for (QString& strFile : lstFiles)
        strFile.prepend(strRoot + "/");

    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    window.appendList(lstFiles);

    // A selection made in no particular order.
    selectRows(window, {4, 1, 3});
    action(window, "actDelete")->trigger();
    QCOMPARE(rowPaths(*queue), (QStringList{lstFiles[0], lstFiles[2], lstFiles[5]}));

    action(window, "actDeleteComplete")->trigger();
    QCOMPARE(queue->rowCount(), 3);
    queue->setData(queue->index(0, 0), int(StatusModel::Complete), StatusModel::StateRole);
    queue->setData(queue->index(2, 0), int(StatusModel::Complete), StatusModel::StateRole);
    QVERIFY(action(window, "actDeleteComplete")->isEnabled());
    action(window, "actDeleteComplete")->trigger();
    QCOMPARE(rowPaths(*queue), QStringList{lstFiles[2]});
    QCOMPARE(queue->getTotalSuccessfulCount(), 0);

    window.appendList({lstFiles[0], lstFiles[1]});
    selectRows(window, {1});
    action(window, "actSelectAll")->trigger();
    const QItemSelectionModel* selection = view(window)->selectionModel();
    QCOMPARE(selection->selectedIndexes().size(), queue->rowCount() * queue->columnCount());
    QCOMPARE(selection->selectedRows(0).size(), 3);

    action(window, "actDeleteAll")->trigger();
    QCOMPARE(queue->rowCount(), 0);
    QVERIFY(!action(window, "actDeleteAll")->isEnabled());
    QCOMPARE(labelText(window, "lblFilesLeft"), QString("No files to convert"));
}

// The menu opens over a row while something is selected, and acts on the selection.
void TestMainWindowSession::contextMenu()
{
    MainWindow window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    StatusModel* queue = window.queue();
    window.appendList({strGood1, strGood2, strGood1});
    QTreeView* files = view(window);
    const QPoint overRow0 = files->visualRect(queue->index(0, 0)).center();
    const QPoint overNothing(overRow0.x(), files->viewport()->height() - 2);
    QVERIFY(!files->indexAt(overNothing).isValid());

    requestContextMenu(window, overRow0);
    QVERIFY(!shownContextMenu(window));

    selectRows(window, {1, 2});
    requestContextMenu(window, overNothing);
    QVERIFY(!shownContextMenu(window));

    // Over a row that is not among the selected ones.
    requestContextMenu(window, overRow0);
    QMenu* menu = shownContextMenu(window);
    QVERIFY(menu);
    QVERIFY(!action(window, "actLocateSource")->isEnabled()); // two rows selected
    QVERIFY(action(window, "actDelete")->isEnabled());
    action(window, "actDelete")->trigger();
    menu->close();
    QCOMPARE(rowPaths(*queue), QStringList{strGood1});
}

// The locate actions reveal the source, the converted file, or the folder of a file gone.
void TestMainWindowSession::reveal()
{
    testkit::FakeFileManager fileManager(bus->address());
    QVERIFY(fileManager.ok());
    const QString strGone = testkit::scratchPath() + "/gone/vanished.wav";
    QVERIFY(QDir().mkpath(testkit::scratchPath() + "/gone"));

    MainWindow window;
    window.show();
    StatusModel* queue = window.queue();
    setOutput(nextOutFolder());
    window.appendList({strGood1, strGone});
    selectRows(window, {0});
    action(window, "actStart")->trigger();
    QVERIFY(waitSessionEnd(*queue));
    QCOMPARE(stateOf(*queue, 0), int(StatusModel::Complete));
    const QString strOutput = rowData(*queue, 0, StatusModel::OutputFileRole).toString();
    QVERIFY(QFileInfo::exists(strOutput));

    selectRows(window, {0});
    QVERIFY(action(window, "actLocateSource")->isEnabled());
    QVERIFY(action(window, "actLocateOutput")->isEnabled());
    action(window, "actLocateSource")->trigger();
    action(window, "actLocateOutput")->trigger();
    selectRows(window, {1});
    QVERIFY(!action(window, "actLocateOutput")->isEnabled());
    action(window, "actLocateSource")->trigger();

    // Each file is looked at on a thread of its own: the two arrive in either order.
    QTRY_COMPARE(fileManager.shownItems.size(), 2);
    QVERIFY(fileManager.shownItems.contains(QStringList{QUrl::fromLocalFile(strGood1).toString()}));
    QVERIFY(
        fileManager.shownItems.contains(QStringList{QUrl::fromLocalFile(strOutput).toString()}));
    QTRY_COMPARE(openedFolders, QStringList{testkit::scratchPath() + "/gone"});
    QTRY_VERIFY(qApp->findChildren<QDBusPendingCallWatcher*>().isEmpty());
    // The three are asked in this order, and each is then shown or its folder opened.
    const QList<platform::RevealRecord> records = platform::revealRecords();
    QCOMPARE(records.size(), 6);
    const QList<platform::RevealRecord> asked{
        {platform::RevealRecord::Asked, strGood1},
        {platform::RevealRecord::Asked, strOutput},
        {platform::RevealRecord::Asked, strGone},
    };
    QVERIFY(records.mid(0, 3) == asked);
    const QList<platform::RevealRecord> done = records.mid(3);
    for (const platform::RevealRecord& expected :
         {platform::RevealRecord{platform::RevealRecord::ShowItems, strGood1},
          platform::RevealRecord{platform::RevealRecord::ShowItems, strOutput},
          platform::RevealRecord{platform::RevealRecord::OpenFolder,
                                 testkit::scratchPath() + "/gone"}})
        QVERIFY(done.contains(expected));

    // Where not even the folder opens, the window says so.
    platform::setFolderOpener([](const QString&) { return false; });
    action(window, "actLocateSource")->trigger();
    QMessageBox* box = nullptr;
    QTRY_VERIFY((box = window.findChild<QMessageBox*>("locateMessage")));
    QCOMPARE(box->text(), strGone + " could not be shown: xdg-open, which opens folders, could "
                                    "not be started.");
    platform::setFolderOpener([this](const QString& strFolder) {
        openedFolders << strFolder;
        return true;
    });
}

SONQUILL_TEST_MAIN(TestMainWindowSession)
#include "tst_mainwindow_session.moc"
