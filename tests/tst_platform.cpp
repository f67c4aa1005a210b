// The platform layer against a private session bus: the launcher badge as a listener sees
// it, and the reveal of files through a file manager the test serves, with its fallbacks.
#include "platform.h"
#include "platform_testing.h"
#include "sessionbus.h"
#include "testkit.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QMainWindow>
#include <QUrl>

#include <memory>

using platform::RevealRecord;

namespace {

// The records as text, so a mismatch shows what happened.
QStringList describe(const QList<RevealRecord>& records)
{
    // Indexed by the record's kind, so the order must follow the values of Asked, ShowItems and
    // OpenFolder; a new kind needs its text here, or the lookup runs past the end.
    static const char* const kinds[] = {"asked", "show items", "open folder"};
    QStringList lst;
    for (const RevealRecord& r : records)
        lst << QString("%1 %2").arg(kinds[r.kind], r.strPath);
    return lst;
}

} // namespace

// One private bus serves the whole run, while the listener and the file manager live only as long
// as the test or row that makes them. Folder openings are caught in a list instead of starting a
// program, and the platform layer's own records tell in which order things were tried. Both are
// emptied before each row.
class TestPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void badge();
    void showItems_data();
    void showItems();
    void fallback_data();
    void fallback();
    void unifiedTitleAndToolBar();
    void modalWindowFlags_data();
    void modalWindowFlags();

private:
    // Until every reply of the bus has been handled: the reveal's watchers are gone then.
    void waitForReplies();

    std::unique_ptr<testkit::SessionBus> bus;
    QStringList openedFolders;
    QString root;
};

void TestPlatform::initTestCase()
{
    bus = std::make_unique<testkit::SessionBus>();
    QVERIFY2(bus->ok(), qPrintable(bus->error()));
    // This has to come before the first sessionBus() call, because Qt opens that connection once
    // and keeps it for the process.
    bus->makeSessionBus();
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // The callback captures this object, so cleanupTestCase replaces it with an empty one.
    // Returning true reports the folder as opened.
    platform::setFolderOpener([this](const QString& strFolder) {
        openedFolders.append(strFolder);
        return true;
    });
    root = testkit::scratchPath();
}

// Qt Test calls this before every data row, not just every test function, so the counts and lists
// compared below start from zero in each row.
void TestPlatform::init()
{
    platform::clearRevealRecords();
    openedFolders.clear();
}

void TestPlatform::cleanupTestCase()
{
    platform::setFolderOpener({});
    // The connection is closed while the bus is still running; only then is the bus itself
    // destroyed.
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
    bus.reset();
}

void TestPlatform::waitForReplies()
{
    // This sees only watchers parented somewhere below the application object; the macro keeps the
    // event loop turning so that replies can arrive.
    QTRY_VERIFY(qApp->findChildren<QDBusPendingCallWatcher*>().isEmpty());
}

// Each change is one signal; a text given twice in a row sends nothing the second time.
void TestPlatform::badge()
{
    // The listener must be up before the first label is set, or that signal would be missed.
    testkit::BadgeListener listener(bus->address());
    QVERIFY(listener.ok());
    // Seven texts give five signals: the second "3" and the second "" change nothing. An empty
    // text is sent as count 0 and not visible.
    const QStringList texts{"3", "3", "", "", "12", "1", ""};
    for (const QString& text : texts) {
        platform::setBadgeLabel(text);
        // The label reads back at once, also for a repeated text that sends no signal.
        QCOMPARE(platform::badgeLabel(), text);
    }
    const QList<QPair<qint64, bool>> expected{
        {3, true}, {0, false}, {12, true}, {1, true}, {0, false}};
    // Signals arrive through the event loop, hence the wait; the equal sizes also keep the
    // indexing below in range.
    QTRY_COMPARE(listener.updates.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const auto& update = listener.updates.at(i);
        QCOMPARE(update.strAppUri, QString("application://sonquill.desktop"));
        // The type is checked apart from the value, since toLongLong() would also accept a 32-bit
        // integer or a numeric string.
        QCOMPARE(update.properties.value("count").metaType().id(), int(QMetaType::LongLong));
        QCOMPARE(update.properties.value("count").toLongLong(), expected.at(i).first);
        QCOMPARE(update.properties.value("count-visible").metaType().id(), int(QMetaType::Bool));
        QCOMPARE(update.properties.value("count-visible").toBool(), expected.at(i).second);
    }
}

void TestPlatform::showItems_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("encodedName");

    QTest::newRow("plain") << "song.mp3"
                           << "song.mp3";
    QTest::newRow("space and accents") << "été song.flac"
                                       << "%C3%A9t%C3%A9%20song.flac";
    // A bare # would start the URL's fragment, and a bare % would read as an escape, so "50% #1"
    // has to become "50%25%20%231".
    QTest::newRow("percent and hash") << "50% #1.ogg"
                                      << "50%25%20%231.ogg";
    // The slash stays a separator and is not encoded; each Cyrillic letter becomes two escaped
    // UTF-8 bytes.
    QTest::newRow("cyrillic folder") << "Песни/track 01.wav"
                                     << "%D0%9F%D0%B5%D1%81%D0%BD%D0%B8/track%2001.wav";
}

// An existing file goes to the file manager as its URI, percent-encoded; nothing else opens.
void TestPlatform::showItems()
{
    QFETCH(QString, fileName);
    QFETCH(QString, encodedName);

    testkit::FakeFileManager fileManager(bus->address());
    QVERIFY(fileManager.ok());
    const QString path = root + "/reveal/" + fileName;
    QVERIFY(testkit::makeTree(root + "/reveal", {fileName}));

    platform::showInFolder(path);
    QTRY_COMPARE(fileManager.shownItems.size(), 1);
    // The scratch path is encoded as well, with its slashes kept, so the comparison holds wherever
    // that folder lies.
    const QString expectedUri =
        "file://" + QString::fromLatin1(QUrl::toPercentEncoding(root + "/reveal", "/")) + "/"
        + encodedName;
    QCOMPARE(fileManager.shownItems.first(), QStringList{expectedUri});
    // Checks the table itself: the expected URI must decode back to the path that was asked for.
    QCOMPARE(QUrl(expectedUri).toLocalFile(), path);
    QCOMPARE(fileManager.startupIds, QStringList{QString()});

    // A fallback could still follow the reply, so the absence of opened folders means something
    // only once all replies are handled.
    waitForReplies();
    const QList<RevealRecord> expected{{RevealRecord::Asked, path},
                                       {RevealRecord::ShowItems, path}};
    QCOMPARE(describe(platform::revealRecords()), describe(expected));
    QVERIFY(openedFolders.isEmpty());
}

void TestPlatform::fallback_data()
{
    QTest::addColumn<QString>("fileName"); // under the scratch folder
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("fileManager"); // "none", "answers", "fails"
    QTest::addColumn<QString>("folder");      // the folder opened, under the scratch folder

    // The file manager works in this row, yet must receive no call, because the file is gone.
    QTest::newRow("vanished file") << "fallback/gone.mp3" << false << "answers"
                                   << "fallback";
    // Neither gone/deeper nor gone exists, so the search climbs past both to reach the fallback
    // folder.
    QTest::newRow("vanished folders") << "fallback/gone/deeper/x.mp3" << false << "answers"
                                      << "fallback";
    QTest::newRow("no file manager") << "fallback/here.mp3" << true << "none"
                                     << "fallback";
    QTest::newRow("file manager fails") << "fallback/here 2.mp3" << true << "fails"
                                        << "fallback";
}

// A file the file manager cannot show: its folder, or the nearest one still there, opens.
void TestPlatform::fallback()
{
    QFETCH(QString, fileName);
    QFETCH(bool, exists);
    QFETCH(QString, fileManager);
    QFETCH(QString, folder);

    // The rows for vanished files create nothing themselves, so the folder they expect to see
    // opened is made here.
    QVERIFY(QDir().mkpath(root + "/fallback"));
    const QString path = root + "/" + fileName;
    if (exists)
        QVERIFY(testkit::makeTree(root, {fileName}));
    // Stays null for "none". Otherwise it must outlive the wait for replies, so it is declared
    // outside the block that creates it.
    std::unique_ptr<testkit::FakeFileManager> service;
    if (fileManager != "none") {
        service =
            std::make_unique<testkit::FakeFileManager>(bus->address(), fileManager == "fails");
        QVERIFY(service->ok());
    }

    platform::showInFolder(path);
    const QString expectedFolder = root + "/" + folder;
    QTRY_COMPARE(openedFolders, QStringList{expectedFolder});
    waitForReplies();
    QList<RevealRecord> expected{{RevealRecord::Asked, path}};
    // The file manager is tried only for a file that exists; the folder opening is recorded last
    // in every row.
    if (exists)
        expected.append({RevealRecord::ShowItems, path});
    expected.append({RevealRecord::OpenFolder, expectedFolder});
    QCOMPARE(describe(platform::revealRecords()), describe(expected));
    // A failing file manager still notes the call it got, so the count depends on the file's
    // existence, not on the answer.
    if (service)
        QCOMPARE(service->shownItems.size(), exists ? 1 : 0);
    // The wait above ends at the first match; this catches a second opening caused by a later
    // reply.
    QCOMPARE(openedFolders.size(), 1);
}

void TestPlatform::unifiedTitleAndToolBar()
{
    QMainWindow window;
    QVERIFY(!platform::unifiedTitleAndToolBar(&window));
    platform::setUnifiedTitleAndToolBar(&window, true);
    QVERIFY(platform::unifiedTitleAndToolBar(&window));
    platform::setUnifiedTitleAndToolBar(&window, false);
    QVERIFY(!platform::unifiedTitleAndToolBar(&window));
    // A null window is accepted: setting does nothing and reading gives false.
    platform::setUnifiedTitleAndToolBar(nullptr, true);
    QVERIFY(!platform::unifiedTitleAndToolBar(nullptr));
}

void TestPlatform::modalWindowFlags_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("given");
    // Hints are separate bits from the window type, so changing the type must leave them as they
    // were.
    const int hints = Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    QTest::newRow("a window becomes a dialog, hints kept")
        << int(Qt::Window | hints) << int(Qt::Dialog | hints);
    QTest::newRow("frameless") << int(Qt::Window | Qt::FramelessWindowHint)
                               << int(Qt::Dialog | Qt::FramelessWindowHint);
    QTest::newRow("a dialog stays") << int(Qt::Dialog | hints) << int(Qt::Dialog | hints);
    // The types share bits: Window is 1, Dialog 3 and Popup 9. Testing the Window bit alone would
    // also match a pop-up, so the whole type has to be compared.
    QTest::newRow("a pop-up stays") << int(Qt::Popup) << int(Qt::Popup);
}

// On X11 only a dialog-type window gets the transient-parent hint that keeps it above.
void TestPlatform::modalWindowFlags()
{
    QFETCH(int, asked);
    QFETCH(int, given);
    QCOMPARE(int(platform::modalWindowFlags(Qt::WindowFlags(asked))), given);
}

SONQUILL_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
