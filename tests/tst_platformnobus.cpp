// The platform layer where no session bus answers, as on a machine without a desktop: the
// badge is kept but sent nowhere, and a reveal opens the file's folder.
#include "platform.h"
#include "platform_testing.h"
#include "testkit.h"

#include <QApplication>
#include <QDBusConnection>
#include <QRegularExpression>

using platform::RevealRecord;

class TestPlatformNoBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void badge();
    void reveal();
};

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

SONQUILL_TEST_MAIN(TestPlatformNoBus)
#include "tst_platformnobus.moc"
