// The platform layer where no session bus answers, as on a machine without a desktop: the
// badge is kept but sent nowhere, a reveal opens the file's folder, and where nothing can
// open a folder the caller hears why.
#include "detachedwork.h"
#include "platform.h"
#include "platform_testing.h"
#include "testkit.h"

#include <QApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>

using platform::RevealRecord;

class TestPlatformNoBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void badge();
    void reveal();
    void revealWithNothingToOpenFolders();
};

namespace {

// Whether xdg-open here finds nothing to open a folder with: no desktop, no handler of
// folders, no browser of the ones it falls back to.
bool nothingOpensFolders()
{
    if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")
        || !qEnvironmentVariableIsEmpty("BROWSER")
        || QStandardPaths::findExecutable("xdg-open").isEmpty())
        return false;
    for (const char* browser : {"www-browser", "links2", "elinks", "links", "lynx", "w3m"})
        if (!QStandardPaths::findExecutable(browser).isEmpty())
            return false;
    QProcess query;
    query.start("xdg-mime", {"query", "default", "inode/directory"});
    return query.waitForFinished(10000) && query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

void TestPlatformNoBus::initTestCase()
{
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
}

void TestPlatformNoBus::badge()
{
    QTest::failOnWarning(QRegularExpression(".*"));
    for (const QString text : {"3", "3", "", "7"}) {
        platform::setBadgeLabel(text);
        QCOMPARE(platform::badgeLabel(), text);
    }
}

void TestPlatformNoBus::reveal()
{
    QStringList openedFolders;
    platform::setFolderOpener([&openedFolders](const QString& strFolder) {
        openedFolders.append(strFolder);
        return true;
    });
    const QString folder = testkit::scratchPath() + "/reveal";
    QVERIFY(testkit::makeTree(folder, {"song.mp3"}));

    platform::showInFolder(folder + "/song.mp3");
    QTRY_COMPARE(openedFolders, QStringList{folder});
    const QList<RevealRecord> expected{{RevealRecord::Asked, folder + "/song.mp3"},
                                       {RevealRecord::OpenFolder, folder}};
    QVERIFY(platform::revealRecords() == expected);

    platform::clearRevealRecords();
    platform::showInFolder(QString());
    QCOMPARE(openedFolders.size(), 1);
    platform::setFolderOpener({});
}

// xdg-open says "no method available" only as it ends: the window hears it, and a receiver
// that went meanwhile hears nothing.
void TestPlatformNoBus::revealWithNothingToOpenFolders()
{
    if (!nothingOpensFolders())
        QSKIP("this machine has a program that opens folders");
    const QString folder = testkit::scratchPath() + "/unopened";
    QVERIFY(testkit::makeTree(folder, {"song.mp3"}));
    QStringList lstWhy;
    auto gone = std::make_unique<QObject>();
    QStringList lstGone;
    platform::showInFolder(folder + "/song.mp3", gone.get(),
                           [&lstGone](const QString& strWhy) { lstGone << strWhy; });
    gone.reset();
    QObject receiver;
    platform::showInFolder(folder + "/song.mp3", &receiver,
                           [&lstWhy](const QString& strWhy) { lstWhy << strWhy; });
    QTRY_COMPARE_WITH_TIMEOUT(lstWhy.size(), 1, 30000);
    QCOMPARE(lstWhy.first(),
             QString("no program to show folders was found (xdg-open: no method available)."));
    // Both looks and both openers have ended and been answered.
    for (int nStage = 0; nStage < 2; ++nStage) {
        QVERIFY(detachedwork::waitForDone(30000));
        QCoreApplication::processEvents();
    }
    QVERIFY(lstGone.isEmpty());

    // An opener that could not be started is told too.
    platform::setFolderOpener([](const QString&) { return false; });
    platform::showInFolder(folder, &receiver,
                           [&lstWhy](const QString& strWhy) { lstWhy << strWhy; });
    QTRY_COMPARE(lstWhy.size(), 2);
    QCOMPARE(lstWhy.last(), QString("xdg-open, which opens folders, could not be started."));
    platform::setFolderOpener({});
}

SONQUILL_TEST_MAIN(TestPlatformNoBus)
#include "tst_platformnobus.moc"
