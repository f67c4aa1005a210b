// The folder scanner walks real trees: name order with case ignored, hidden entries and
// anything but regular files left out, links followed, loops walked once, and a stop that
// ends the walk with no further report.
#include "testkit.h"

#include "folderscanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

// Lays out a tree of real files, links and a pipe under the scratch path, has FolderScanner walk
// it on the global thread pool, and compares its reports as lines of text. run() turns the signals
// into those lines; the tests differ in the folders, patterns and stop flag they hand over. Qt
// Test calls initTestCase() before the data functions, so scan_data() can rely on locked being
// set. stopDuringWalk() builds its own tree beside top, which leaves the lines expected by scan()
// as they are.
class TestFolderScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void scan_data();
    void scan();
    void stopBeforeStart();
    void stopDuringWalk();

private:
    struct Reports
    {
        QStringList lines; // ">folder" when started, "folder: names" when finished
        int completes = 0;
    };
    // Runs the scanner on the pool to its end and collects what reached this thread.
    Reports run(FolderScanner* scanner);
    QString rel(const QString& path) const;

    QString root; // holds top/ and outside/
    QString top;
    bool locked = false;
};

void TestFolderScanner::initTestCase()
{
    root = testkit::scratchPath() + "/scan";
    top = root + "/top";
    // Byte order would put Zed.mp3 before b.mp3 and Beta before alpha, so these names tell it from
    // an order that ignores case.
    QVERIFY(testkit::makeTree(top, {"b.mp3", "A.MP3", "Zed.mp3", "c.flac", "notes.txt",
                                    ".hidden.mp3", ".hiddendir/h.mp3", "alpha/", "Beta/song.MP3",
                                    "sub/d.mp3", "sub/Deeper/e.MP3"}));
    QVERIFY(testkit::makeTree(root + "/outside", {"real.mp3", "linked/l.mp3"}));
    QVERIFY(QFile::link("../outside/real.mp3", top + "/filelink.mp3"));
    QVERIFY(QFile::link("../outside/linked", top + "/dirlink"));
    QVERIFY(QFile::link("nowhere.mp3", top + "/broken.mp3"));
    // Resolves to top itself, so a walk from top meets its own start again at top/sub/up; the
    // expected lines have no entry for that.
    QVERIFY(QFile::link("..", top + "/sub/up"));
    // The pipe's name fits *.mp3, so only its type can keep it out; pipelink.mp3 asks the same
    // through a link.
    QCOMPARE(::mkfifo(QFile::encodeName(top + "/pipe.mp3").constData(), 0600), 0);
    QVERIFY(QFile::link("pipe.mp3", top + "/pipelink.mp3"));
    // As root every folder is readable: the unreadable case cannot happen there.
    if (::geteuid() != 0) {
        QVERIFY(testkit::makeTree(top, {"locked/x.mp3"}));
        // The file has to be there first: nothing can be added once the permissions are gone.
        QVERIFY(QFile::setPermissions(top + "/locked", QFileDevice::Permissions()));
        locked = true;
    }
}

void TestFolderScanner::cleanupTestCase()
{
    if (locked)
        QFile::setPermissions(top + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner);
}

QString TestFolderScanner::rel(const QString& path) const
{
    // A path outside root stays whole and so shows up in the comparison. The slash keeps a sibling
    // such as scan2 from being cut.
    return path.startsWith(root + "/") ? path.mid(root.size() + 1) : path;
}

TestFolderScanner::Reports TestFolderScanner::run(FolderScanner* scanner)
{
    Reports reports;
    // Lives in the test's thread while the scanner emits from a pool thread, so the automatic
    // connections queue each report as an event here.
    QObject receiver;
    connect(scanner, &FolderScanner::folderStarted, &receiver,
            [&](const QString& strFolder) { reports.lines << ">" + rel(strFolder); });
    connect(scanner, &FolderScanner::folderFinished, &receiver,
            [&](const QString& strFolder, const QStringList& lstFiles) {
                QStringList names;
                // absolutePath() keeps links unresolved, so files below top/dirlink are expected
                // by that path. A file with another prefix gets a question mark and fails the
                // comparison.
                const QString prefix = QDir(strFolder).absolutePath() + "/";
                for (const QString& file : lstFiles)
                    names << (file.startsWith(prefix) ? file.mid(prefix.size()) : "?" + file);
                reports.lines << rel(strFolder) + ": " + names.join(' ');
            });
    connect(scanner, &FolderScanner::complete, &receiver, [&]() { ++reports.completes; });
    // The pool deletes the scanner after its run: it must come from new, and callers must not
    // touch it once run() returns.
    scanner->setAutoDelete(true);
    QThreadPool::globalInstance()->start(scanner);
    if (!QThreadPool::globalInstance()->waitForDone(60000))
        qWarning("the scan did not end");
    // The wait blocks this thread, so the queued reports are still pending; this delivers them in
    // the order they were posted.
    QCoreApplication::sendPostedEvents();
    return reports;
}

void TestFolderScanner::scan_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected"); // "folder: names" per folder, in order

    const QString t = testkit::scratchPath() + "/scan/top";
    const QStringList lockedRow = locked ? QStringList{"top/locked: "} : QStringList();
    // Depth first: sub/Deeper follows sub directly.
    const QStringList below = QStringList{"top/alpha: ", "top/Beta: song.MP3", "top/dirlink: l.mp3"}
                              + lockedRow + QStringList{"top/sub: d.mp3", "top/sub/Deeper: e.MP3"};

    QTest::newRow("mp3, subfolders")
        << QStringList{t} << "*.mp3" << true
        << QStringList{"top: A.MP3 b.mp3 filelink.mp3 Zed.mp3"} + below;
    QTest::newRow("mp3, no subfolders") << QStringList{t} << "*.mp3" << false
                                        << QStringList{"top: A.MP3 b.mp3 filelink.mp3 Zed.mp3"};
    QTest::newRow("patterns in upper case, two of them")
        << QStringList{t} << "*.FLAC *.MP3" << true
        << QStringList{"top: A.MP3 b.mp3 c.flac filelink.mp3 Zed.mp3"} + below;
    QTest::newRow("no pattern matches")
        << QStringList{t} << "*.ogg" << false << QStringList{"top: "};
    // The link back up leads into the top, walked there for the first time; below it the
    // folder the walk began in is skipped.
    QTest::newRow("a link back to the top")
        << QStringList{t + "/sub"} << "*.mp3" << true
        << QStringList{"top/sub: d.mp3",
                       "top/sub/Deeper: e.MP3",
                       "top/sub/up: A.MP3 b.mp3 filelink.mp3 Zed.mp3",
                       "top/sub/up/alpha: ",
                       "top/sub/up/Beta: song.MP3",
                       "top/sub/up/dirlink: l.mp3"}
               + (locked ? QStringList{"top/sub/up/locked: "} : QStringList());
    // A folder that does not exist is still started and finished, with no names, and the walk goes
    // on.
    QTest::newRow("a missing folder, then the top")
        << QStringList{t + "/missing", t} << "*.mp3" << false
        << QStringList{"top/missing: ", "top: A.MP3 b.mp3 filelink.mp3 Zed.mp3"};
    QTest::newRow("one folder given twice is walked once")
        << QStringList{t, t} << "*.mp3" << false
        << QStringList{"top: A.MP3 b.mp3 filelink.mp3 Zed.mp3"};
}

void TestFolderScanner::scan()
{
    QFETCH(QStringList, folders);
    QFETCH(QString, filters);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);

    const Reports reports = run(new FolderScanner(folders, filters.split(' '), recursive));
    QStringList lines;
    // Each entry stands for two reports: "top/alpha: " becomes ">top/alpha" and then itself. A
    // folder must therefore finish before the next one starts, even its own subfolder.
    for (const QString& line : expected)
        lines << ">" + line.section(':', 0, 0) << line;
    QCOMPARE(reports.lines, lines);
    QCOMPARE(reports.completes, 1);
}

void TestFolderScanner::stopBeforeStart()
{
    FolderScanner::StopFlag stop = FolderScanner::StopFlag::create(true);
    auto* scanner = new FolderScanner({top}, {"*.mp3"}, true, stop);
    QCOMPARE(scanner->stopFlag(), stop);
    const Reports reports = run(scanner);
    QCOMPARE(reports.lines, QStringList());
    QCOMPARE(reports.completes, 0);
}

void TestFolderScanner::stopDuringWalk()
{
    const QString big = root + "/big";
    QStringList entries;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 10; ++j)
            entries << QString("f%1/t%2.mp3").arg(i, 2, 10, QChar('0')).arg(j);
    QVERIFY(testkit::makeTree(big, entries));

    // Stopped on the walking thread right after the third folder's report: nothing
    // follows it, not even complete().
    auto* scanner = new FolderScanner({big}, {"*.mp3"}, true);
    FolderScanner::StopFlag stop = scanner->stopFlag();
    int nFinished = 0;
    // The direct connection runs the lambda inside the emission, so the flag is set before the
    // walk goes on; a queued one would run only after the wait in run().
    connect(
        scanner, &FolderScanner::folderFinished, scanner,
        [&nFinished, stop]() {
            if (++nFinished == 3)
                stop->store(true);
        },
        Qt::DirectConnection);
    const Reports reports = run(scanner);
    QCOMPARE(nFinished, 3);
    // Three folders with two reports each: big itself, which holds no files, then f00 and f01.
    QCOMPARE(reports.lines.size(), 6);
    QCOMPARE(reports.lines.last(),
             QString("big/f01: t0.mp3 t1.mp3 t2.mp3 t3.mp3 t4.mp3 t5.mp3 t6.mp3 "
                     "t7.mp3 t8.mp3 t9.mp3"));
    QCOMPARE(reports.completes, 0);
}

SONQUILL_TEST_CORE_MAIN(TestFolderScanner)
#include "tst_folderscanner.moc"
