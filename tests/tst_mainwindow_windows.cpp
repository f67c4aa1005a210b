// The main window's secondary windows: their flags, modality and place, and that they go
// when closed; every window the program opens modally, each above the window it blocks; and
// the update window, opened by the automatic check as its interval says
// and by the menu, against an update server on the loopback address.
#include "httpserver.h"
#include "mainwindowfixture.h"
#include "testkit.h"

#include "adddropframe.h"
#include "audioformatframe.h"
#include "checkupdate.h"
#include "mainwindow.h"
#include "mainwindow_testing.h"
#include "platform.h"
#include "statusmodel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <optional>

using namespace windowfixture;

namespace {

const QString docPath = QStringLiteral("/files/Sonqa.xml");

// The top-level child windows of the main window of that class.
QList<QWidget*> windowsOf(const MainWindow& window, const QString& strClass)
{
    QList<QWidget*> lst;
    for (QWidget* widget : window.findChildren<QWidget*>())
        if (widget->isWindow() && widget->isVisible()
            && strClass == widget->metaObject()->className())
            lst << widget;
    return lst;
}

QList<QPointer<CheckUpdate>> updateWindows(const MainWindow& window)
{
    QList<QPointer<CheckUpdate>> lst;
    for (CheckUpdate* update : window.findChildren<CheckUpdate*>())
        if (update->isVisible())
            lst << update;
    return lst;
}

// The one update window shown, or null when none or several are.
QPointer<CheckUpdate> onlyUpdateWindow(const MainWindow& window)
{
    const QList<QPointer<CheckUpdate>> lst = updateWindows(window);
    return lst.size() == 1 ? lst.first() : QPointer<CheckUpdate>();
}

// What a modal window looked like while it was the active one.
struct SeenModal
{
    QString className;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::WindowType type = Qt::Widget;
    QPointer<QWindow> transientParent;
};

// While it lives, records the first modal window of the class that becomes the active modal
// widget and closes it (a dialog by its Cancel, the exit question by its Yes when bAnswerYes):
// windows run in a loop of their own, which the test body cannot reach until they end.
class ModalRecorder
{
public:
    ModalRecorder(const QString& strClass, bool bAnswerYes)
        : strClass(strClass)
        , bAnswerYes(bAnswerYes)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }
    ModalRecorder(const ModalRecorder&) = delete;
    ModalRecorder& operator=(const ModalRecorder&) = delete;

    // Looks now: a window shown without a loop of its own is the active one at once.
    void look()
    {
        QWidget* widget = QApplication::activeModalWidget();
        if (!widget)
            return;
        const QString strName = widget->metaObject()->className();
        if (bAnswerYes && strName == QLatin1String("ExitDialog") && strClass != strName) {
            if (!answered.contains(widget)) {
                answered << widget;
                widget->findChild<QDialogButtonBox*>("buttonBox")
                    ->button(QDialogButtonBox::Yes)
                    ->click();
            }
            return;
        }
        if (seen || strName != strClass)
            return;
        seen = SeenModal{strName, widget->windowModality(),
                         widget->windowHandle() ? widget->windowHandle()->type() : Qt::Widget,
                         widget->windowHandle() ? widget->windowHandle()->transientParent()
                                                : nullptr};
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            QTimer::singleShot(0, dialog, &QDialog::reject);
        else
            QTimer::singleShot(0, widget, &QWidget::close);
    }

    std::optional<SeenModal> seen;

private:
    QString strClass;
    bool bAnswerYes;
    QList<QPointer<QWidget>> answered;
    QTimer timer;
};

QPoint centredOver(const QWidget& main, const QSize& size)
{
    return QPoint(main.x() + (main.width() - size.width()) / 2,
                  main.y() + (main.height() - size.height()) / 2);
}

} // namespace

class TestMainWindowWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void windows_data();
    void windows();
    void modalWindows_data();
    void modalWindows();
    void updateRule_data();
    void updateRule();
    void updateOnceAndNoServer();
    void updateRequestWaits();
    void updateExitProgram();

private:
    // Preferences naming the loopback server, with the given update options.
    void usePreferences(const QVariantMap& values = QVariantMap());

    std::unique_ptr<testkit::HttpServer> server;
    QString strSong;
};

void TestMainWindowWindows::initTestCase()
{
    server = std::make_unique<testkit::HttpServer>();
    QVERIFY(server->isListening());
    // The running version: a check finds nothing newer.
    server->setReply(docPath, testkit::HttpReply::ok(
                                  "<VersionInfo><current>2.4</current>"
                                  "<url><linux>http://127.0.0.1:1/files/new.tar.gz</linux></url>"
                                  "</VersionInfo>"));
    testkit::MediaSpec spec;
    spec.duration = 0.5;
    strSong = testkit::makeMedia("song.wav", spec);
    QVERIFY(!strSong.isEmpty());
}

void TestMainWindowWindows::init()
{
    mainwindow::resetFirstShow();
}

void TestMainWindowWindows::usePreferences(const QVariantMap& values)
{
    QVariantMap all = values;
    all.insert("settings/updateServer", server->url());
    all.insert("settings/updatePublicKey", "a-release-key");
    testkit::usePreferences(all);
}

void TestMainWindowWindows::windows_data()
{
    QTest::addColumn<QString>("actionName"); // empty: the quick settings' custom entry
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("flags"); // as asked for; a window-modal one gets the system's own
    QTest::addColumn<int>("modality");

    const int titled = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    QTest::newRow("settings") << "actSettings"
                              << "SettingsFrame" << titled << int(Qt::WindowModal);
    QTest::newRow("media information")
        << "actTrackProperties"
        << "MediaInfoFrame" << int(titled | Qt::WindowCloseButtonHint) << int(Qt::WindowModal);
    QTest::newRow("about") << "actAbout"
                           << "AboutFrame" << int(titled | Qt::WindowCloseButtonHint)
                           << int(Qt::ApplicationModal);
    QTest::newRow("add folder") << "actAddFolder"
                                << "AddFolderFrame" << titled << int(Qt::WindowModal);
    QTest::newRow("update") << "actCheckUpdate"
                            << "CheckUpdate" << int(Qt::Window | Qt::CustomizeWindowHint)
                            << int(Qt::WindowModal);
    QTest::newRow("custom-format editor")
        << ""
        << "AudioProfileCustomFrame" << titled << int(Qt::WindowModal);
}

// Each window opens centred over the main window with its flags and modality, stays above
// it while open, and is deleted when it closes.
void TestMainWindowWindows::windows()
{
    QFETCH(QString, actionName);
    QFETCH(QString, className);
    QFETCH(int, flags);
    QFETCH(int, modality);

    usePreferences({{"settings/checkUpdate", 3}});
    MainWindow window;
    window.setGeometry(120, 80, 900, 640);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.appendList({strSong});
    window.findChild<QTreeView*>("files")->selectionModel()->select(
        window.queue()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    if (actionName.isEmpty()) {
        auto* format = window.findChild<QWidget*>("settings")->findChild<AudioFormatFrame*>();
        auto* profiles = format->findChild<QComboBox*>("cbFormatSettings");
        profiles->setCurrentIndex(profiles->findData("custom"));
    } else {
        action(window, qPrintable(actionName))->trigger();
    }
    const QList<QWidget*> lstShown = windowsOf(window, className);
    QCOMPARE(lstShown.size(), 1);
    QPointer<QWidget> shown = lstShown.first();
    QCOMPARE(shown->parentWidget()->window(), &window);
    const int wanted = int(platform::modalWindowFlags(Qt::WindowFlags(flags)));
    // Qt adds the system menu to a window that has a close button.
    QCOMPARE(int(shown->windowFlags() & ~Qt::WindowSystemMenuHint), wanted);
    QCOMPARE(bool(shown->windowFlags() & Qt::WindowSystemMenuHint),
             bool(flags & Qt::WindowCloseButtonHint));
    QCOMPARE(int(shown->windowModality()), modality);
    QVERIFY(shown->testAttribute(Qt::WA_DeleteOnClose));
    // What keeps it above the main window on X11: the main window is its transient parent,
    // and it is a dialog, the type whose transient parent Qt hands on.
    QVERIFY(shown->windowHandle());
    QCOMPARE(shown->windowHandle()->transientParent(), window.windowHandle());
    QCOMPARE(shown->windowHandle()->type(), Qt::Dialog);
    if (auto* update = qobject_cast<CheckUpdate*>(shown.data())) {
        // The update window sizes itself to each state it shows: it was placed at the size
        // it had before, as a window not yet shown has it.
        CheckUpdate unshown(nullptr, server->url(docPath), false);
        unshown.layout()->activate();
        QCOMPARE(shown->pos(), centredOver(window, unshown.size()));
        QCOMPARE(update->intervalKey, QString("settings/checkUpdate"));
        QCOMPARE(update->dateKey, QString("settings/lastCheckUpdate"));
        QCOMPARE(update->ignoreKey, QString("settings/versionToIgnore"));
        QCOMPARE(update->publicKey, QString("a-release-key"));
        // A check asked for from the menu shows its answer.
        QVERIFY(QTest::qWaitFor([&] { return update->state() == CheckUpdate::UpToDate; }, 10000));
    } else if (!actionName.isEmpty()) {
        QCOMPARE(shown->pos(), centredOver(window, shown->size()));
    }
    if (modality == Qt::ApplicationModal)
        QCOMPARE(QApplication::activeModalWidget(), shown.data());

    shown->close();
    QTRY_VERIFY(shown.isNull());
}

void TestMainWindowWindows::modalWindows_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("modality");
    QTest::addColumn<QString>("over"); // the class of the window it stays above

    const int window = Qt::WindowModal;
    const int application = Qt::ApplicationModal;
    QTest::newRow("settings") << "actSettings" << "SettingsFrame" << window << "MainWindow";
    QTest::newRow("media information")
        << "actTrackProperties" << "MediaInfoFrame" << window << "MainWindow";
    QTest::newRow("about") << "actAbout" << "AboutFrame" << application << "MainWindow";
    QTest::newRow("add folder") << "actAddFolder" << "AddFolderFrame" << window << "MainWindow";
    QTest::newRow("folder dialog of add folder")
        << "browse" << "QFileDialog" << application << "AddFolderFrame";
    QTest::newRow("update") << "actCheckUpdate" << "CheckUpdate" << window << "MainWindow";
    QTest::newRow("custom-format editor")
        << "custom" << "AudioProfileCustomFrame" << window << "MainWindow";
    QTest::newRow("add files dialog") << "actAddFile" << "QFileDialog" << window << "MainWindow";
    QTest::newRow("drop window") << "drop" << "AddDropFrame" << window << "MainWindow";
    QTest::newRow("files not added")
        << "unsupported" << "QMessageBox" << window << "MainWindow";
    QTest::newRow("no output folder")
        << "no folder" << "QMessageBox" << application << "MainWindow";
    QTest::newRow("no output format")
        << "no format" << "QMessageBox" << application << "MainWindow";
    QTest::newRow("exit question") << "close" << "ExitDialog" << application << "MainWindow";
    QTest::newRow("waiting for the stop")
        << "close" << "WaitingStopDialog" << window << "MainWindow";
}

// Every window the program opens modally is a dialog-type window whose transient parent is
// the window it blocks: what an X11 window manager keeps above that window. A window of
// another type is raised over by the one it blocks, and every click is dead.
void TestMainWindowWindows::modalWindows()
{
    QFETCH(QString, opener);
    QFETCH(QString, className);
    QFETCH(int, modality);
    QFETCH(QString, over);

    usePreferences({{"settings/checkUpdate", 3}});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.appendList({strSong});
    window.findChild<QTreeView*>("files")->selectionModel()->select(
        window.queue()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    ModalRecorder recorder(className, true);
    QPointer<QWidget> owner = &window;
    if (opener == "custom") {
        auto* format = window.findChild<QWidget*>("settings")->findChild<AudioFormatFrame*>();
        auto* profiles = format->findChild<QComboBox*>("cbFormatSettings");
        profiles->setCurrentIndex(profiles->findData("custom"));
    } else if (opener == "browse") {
        action(window, "actAddFolder")->trigger();
        const QList<QWidget*> lstFrames = windowsOf(window, "AddFolderFrame");
        QCOMPARE(lstFrames.size(), 1);
        owner = lstFrames.first();
        // Its folder list's last entry, "Choose...", asks for a folder.
        auto* folders = lstFrames.first()->findChild<QComboBox*>("cbFolder");
        QVERIFY(folders);
        QTimer::singleShot(0, folders,
                           [folders] { folders->setCurrentIndex(folders->count() - 1); });
    } else if (opener == "drop") {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(strSong)});
        // A drop reaches only the widget that accepted the drag.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
    } else if (opener == "unsupported") {
        QVERIFY(QMetaObject::invokeMethod(&window, "reportUnsupported",
                                          Q_ARG(QStringList, {"/music/clip.webm"})));
    } else if (opener == "no folder" || opener == "no format") {
        qApp->setProperty("output/toSourceFolder", false);
        qApp->setProperty("output/folder", opener == "no folder" ? "" : testkit::scratchPath());
        if (opener == "no format")
            qApp->setProperty("output/profileId", "no-such-profile");
        QTimer::singleShot(0, action(window, "actStart"), &QAction::trigger);
    } else if (opener == "close") {
        // A converter that outlasts the ordinary stop keeps the waiting dialog up.
        testkit::FakeConverterSpec spec;
        spec.steps = {{"  Duration: 00:10:00.00, start: 0.000000, bitrate: 1411 kb/s\n", 0}};
        spec.finalSleepMs = 60000;
        spec.ignoreTerm = true;
        window.queue()->setConverterProgram(
            testkit::writeFakeConverter(testkit::scratchPath(), spec));
        qApp->setProperty("output/toSourceFolder", false);
        qApp->setProperty("output/profileId", "mp3-2-44100-320");
        qApp->setProperty("output/folder", testkit::scratchPath() + "/out-modal");
        action(window, "actStart")->trigger();
        QVERIFY(window.queue()->isInProgress());
        // Its converter runs: a row still being started has none to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(window.queue()->startingCount(), 0, 20000);
        QTimer::singleShot(0, &window, [&window] { window.close(); });
    } else {
        QTimer::singleShot(0, action(window, qPrintable(opener)), &QAction::trigger);
        QCoreApplication::processEvents();
    }
    recorder.look();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.seen.has_value(), 20000);

    const SeenModal& seen = *recorder.seen;
    QCOMPARE(int(seen.modality), modality);
    QCOMPARE(seen.type, Qt::Dialog);
    QVERIFY(seen.transientParent);
    QVERIFY(owner);
    QCOMPARE(QString(owner->metaObject()->className()), over);
    QCOMPARE(seen.transientParent.data(), owner->windowHandle());

    // What is still open goes before the window does.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget != &window && widget->isVisible() && widget->isModal())
            widget->close();
    if (window.queue()->isInProgress()) {
        window.queue()->stopAll(true);
        QTRY_VERIFY_WITH_TIMEOUT(!window.queue()->isInProgress(), 30000);
    }
}

void TestMainWindowWindows::updateRule_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("daysAgo"); // -1: no check has completed yet
    QTest::addColumn<bool>("checks");

    // For each interval, whether it checks: with no earlier check, then 0, 1, 6, 7 days on.
    const QList<QPair<int, QList<bool>>> table{
        {0, {true, true, true, true, true}},     {1, {true, false, true, true, true}},
        {2, {true, false, false, false, true}},  {3, {false, false, false, false, false}},
        {5, {true, false, false, false, false}}, // unknown: only until a first check
    };
    const QList<int> lstDays{-1, 0, 1, 6, 7};
    for (const auto& row : table)
        for (int i = 0; i < lstDays.size(); ++i)
            QTest::addRow("interval %d, %s", row.first,
                          lstDays[i] < 0 ? "never checked"
                                         : qPrintable(QString("%1 days ago").arg(lstDays[i])))
                << row.first << lstDays[i] << row.second[i];
}

// The first show checks for an update when the interval since the last check says so.
void TestMainWindowWindows::updateRule()
{
    QFETCH(int, interval);
    QFETCH(int, daysAgo);
    QFETCH(bool, checks);

    QVariantMap values{{"settings/checkUpdate", interval}};
    if (daysAgo >= 0)
        values.insert("settings/lastCheckUpdate", QDate::currentDate().addDays(-daysAgo));
    usePreferences(values);
    const int nRequests = server->requestCount(docPath);

    MainWindow window;
    window.show();
    const QList<QPointer<CheckUpdate>> lstShown = updateWindows(window);
    QCOMPARE(lstShown.size(), checks ? 1 : 0);
    if (checks) {
        QPointer<CheckUpdate> update = lstShown.first();
        // Nothing newer: the automatic check closes its window by itself.
        QTRY_VERIFY_WITH_TIMEOUT(update.isNull(), 10000);
        QCOMPARE(server->requestCount(docPath), nRequests + 1);
        QCOMPARE(qApp->property("settings/lastCheckUpdate").toDate(), QDate::currentDate());
    } else {
        QTest::qWait(50);
        QCOMPARE(server->requestCount(docPath), nRequests);
    }
}

// Only the first show of a run checks; without an update server nothing is asked at all.
void TestMainWindowWindows::updateOnceAndNoServer()
{
    usePreferences({{"settings/checkUpdate", 0}});
    {
        MainWindow window;
        window.show();
        QCOMPARE(updateWindows(window).size(), 1);
        window.hide();
        window.show();
        QCOMPARE(updateWindows(window).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(updateWindows(window).isEmpty(), 10000);
        window.hide();
        window.show();
        QTest::qWait(50);
        QVERIFY(updateWindows(window).isEmpty());
    }

    mainwindow::resetFirstShow();
    testkit::usePreferences({{"settings/checkUpdate", 0}});
    const int nRequests = server->requestCount(docPath);
    MainWindow window;
    window.show();
    QTest::qWait(50);
    QVERIFY(updateWindows(window).isEmpty());
    QCOMPARE(server->requestCount(docPath), nRequests);
}

// A check asked for while the update window is open opens its window once that one has
// gone; once the main window closes, no update window opens any more.
void TestMainWindowWindows::updateRequestWaits()
{
    usePreferences({{"settings/checkUpdate", 3}});
    MainWindow window;
    window.show();
    action(window, "actCheckUpdate")->trigger();
    QPointer<CheckUpdate> first = onlyUpdateWindow(window);
    QVERIFY(first);
    QVERIFY(QTest::qWaitFor([&] { return first->state() == CheckUpdate::UpToDate; }, 10000));

    action(window, "actCheckUpdate")->trigger();
    QCOMPARE(updateWindows(window).size(), 1);
    first->close();
    QTRY_VERIFY(first.isNull());
    QPointer<CheckUpdate> second = onlyUpdateWindow(window);
    QVERIFY(second);
    QVERIFY(QTest::qWaitFor([&] { return second->state() == CheckUpdate::UpToDate; }, 10000));

    // A request waiting when the program closes is never served.
    action(window, "actCheckUpdate")->trigger();
    QVERIFY(window.close());
    QTRY_VERIFY(second.isNull());
    QTest::qWait(100);
    QVERIFY(window.findChildren<CheckUpdate*>().isEmpty());
    action(window, "actCheckUpdate")->trigger();
    QVERIFY(window.findChildren<CheckUpdate*>().isEmpty());
}

// An installed update ends the program through the ordinary close.
void TestMainWindowWindows::updateExitProgram()
{
    usePreferences({{"settings/checkUpdate", 3}});
    MainWindow window;
    window.show();
    action(window, "actCheckUpdate")->trigger();
    QPointer<CheckUpdate> update = onlyUpdateWindow(window);
    QVERIFY(update);
    QVERIFY(QMetaObject::invokeMethod(update.data(), "exitProgram"));
    QTRY_VERIFY(!window.isVisible());
    QTRY_VERIFY(update.isNull());
}

SONQUILL_TEST_MAIN(TestMainWindowWindows)
#include "tst_mainwindow_windows.moc"
