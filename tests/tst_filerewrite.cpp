// A file rewritten by a save that works in place, through each way the library offers: what the
// save is given, what the file holds after a save that is done, one that fails and one that
// changed the file before it failed, and that nothing of ours is left beside it.

#include "filerewrite.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

enum class Outcome { Saved, FailedUntouched, FailedChanged };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestFileRewrite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rewrites_data();
    void rewrites();
};

void TestFileRewrite::rewrites_data()
{
    QTest::addColumn<bool>("bOwnFile");
    QTest::addColumn<Outcome>("outcome");

    for (const bool bOwnFile : {false, true}) {
        const char* way = bOwnFile ? "own file" : "through a copy";
        QTest::addRow("%s, saved", way) << bOwnFile << Outcome::Saved;
        QTest::addRow("%s, failed untouched", way) << bOwnFile << Outcome::FailedUntouched;
        QTest::addRow("%s, failed after a change", way) << bOwnFile << Outcome::FailedChanged;
    }
}

void TestFileRewrite::rewrites()
{
    QFETCH(bool, bOwnFile);
    QFETCH(Outcome, outcome);

    const QString folder = testkit::scratchPath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/a.mp3";
    const QByteArray before(64 * 1024, 'a');
    const QByteArray written = QByteArray("tags") + before;
    QVERIFY(testkit::writeFile(path, before));

    QByteArrayList lstGiven;
    const filerewrite::Save save = [&](const QString& strFile, bool* bChanged) {
        lstGiven << testkit::readFile(strFile);
        if (outcome == Outcome::FailedUntouched)
            return false;
        // In place, as a tag library rewrites: the same file, not a new one at its name.
        QFile file(strFile);
        if (!file.open(QIODevice::ReadWrite) || file.write(written) != written.size())
            return false;
        if (bChanged)
            *bChanged = true;
        return outcome == Outcome::Saved;
    };
    bool bDamaged = false;
    const bool bDone = bOwnFile ? filerewrite::ownFile(path, 1024, save, &bDamaged)
                                : filerewrite::throughCopy(path, save);

    // The save sees the file whole, wherever it works.
    QCOMPARE(lstGiven, QByteArrayList{before});
    QCOMPARE(bDone, outcome == Outcome::Saved);
    const QByteArray after = testkit::readFile(path);
    if (outcome == Outcome::Saved)
        QCOMPARE(after, written);
    else if (!bDamaged)
        QCOMPARE(after, before);
    // A file said damaged is one the save changed; only a file of our own may be left so.
    QVERIFY(!bDamaged || (bOwnFile && outcome == Outcome::FailedChanged && after == written));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"a.mp3"});
}

SONQUILL_TEST_CORE_MAIN(TestFileRewrite)
#include "tst_filerewrite.moc"
