// What killed runs left, on folders that are not a plain local disk: a share that stops
// answering freezes neither the window nor the exit, a batch looks only at the records of
// the folder it writes into, the locks hold where flock() does not (NFS) and are seen alike
// by earlier versions, a stick taken out or mounted read-only keeps its entries, and a run
// that cannot note its files says so as its first conversion starts.
#include "killedrunkit.h"
#include "ownfiles.h"
#include "ownfiles_testing.h"
#include "queuekit.h"
#include "stalledshare.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace killedrun;
using ownfiles::LockResult;
using stalledshare::GapMeter;
using stalledshare::mountAt;

Q_DECLARE_METATYPE(LockResult)

namespace {

// The looks of the sweeps at folders, counted by path; those at the stalled folder wait
// until it is let go, as on a share whose server went away.
std::mutex seamMutex;
std::condition_variable seamWake;
QByteArray stalledFolder;
bool bLetGo = true;
int nWaiting = 0;
QMap<QByteArray, int> looks;

int seamStat(const char* pPath, struct stat* pStat)
{
    std::unique_lock<std::mutex> lock(seamMutex);
    const QByteArray path(pPath);
    ++looks[path];
    if (!stalledFolder.isEmpty() && path.startsWith(stalledFolder)) {
        ++nWaiting;
        seamWake.notify_all();
        seamWake.wait(lock, [] { return bLetGo; });
        --nWaiting;
    }
    lock.unlock();
    return ::stat(pPath, pStat);
}

void stall(const QString& folder)
{
    std::lock_guard<std::mutex> lock(seamMutex);
    stalledFolder = QFile::encodeName(folder);
    bLetGo = false;
}

void letGo()
{
    std::lock_guard<std::mutex> lock(seamMutex);
    bLetGo = true;
    stalledFolder.clear();
    seamWake.notify_all();
}

int waiting()
{
    std::lock_guard<std::mutex> lock(seamMutex);
    return nWaiting;
}

QList<QByteArray> foldersLookedAt()
{
    std::lock_guard<std::mutex> lock(seamMutex);
    return looks.keys();
}

// A record as a run that was killed leaves it, in the format of earlier versions (no folder
// marks), after the header given; its name has the process id given.
QString writeRecord(int nPid, const QStringList& lstPaths, const QByteArray& header = QByteArray())
{
    QByteArray bytes = header;
    for (const QString& path : lstPaths)
        bytes += "+" + QFile::encodeName(path).toPercentEncoding("/") + "\n";
    const QString name = QString("%1/%2-%3.run")
                             .arg(ownfiles::recordsFolder())
                             .arg(nPid)
                             .arg(QString::number(nPid, 16).rightJustified(8, '0'));
    return QDir().mkpath(ownfiles::recordsFolder()) && testkit::writeFile(name, bytes) ? name
                                                                                       : QString();
}

QByteArray pidNamespace()
{
    char buffer[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", buffer, sizeof buffer - 1);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

QByteArray systemText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The fields a record names a run by: machine, boot, process id namespace, process id and
// its start time in clock ticks, as this process has them.
QList<QByteArray> ownRunFields()
{
    const QByteArray stat = systemText("/proc/self/stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return {systemText("/etc/machine-id"), systemText("/proc/sys/kernel/random/boot_id"),
            pidNamespace(),
            QByteArray::number(QCoreApplication::applicationPid()), fields.value(19)};
}

// A queue of rows that convert the source into the folder with the real ffmpeg.
void addRows(TestQueue& queue, const QString& source, const QString& folder, int nRows)
{
    for (int n = 0; n < nRows; ++n)
        queuekit::addRow(queue, source, "mp3-2-44100-320", folder);
}

// The longest time the GUI thread was blocked (neither running nor waiting for a core: a
// wait, not a loaded machine) while a batch of two long rows into the folder starts and
// converts, until each converter has written into its work file; -1 where the kernel does not
// tell, nothing when the batch did not get there. The rows are stopped then (their completion
// is no part of what is measured).
std::optional<qint64> gapWhileConverting(const QStringList& lstLong, const QString& folder,
                                         const std::function<void()>& onMeasuring)
{
    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    for (const QString& source : lstLong.mid(0, 2))
        addRows(queue, source, folder, 1);
    const bool bReady = QTest::qWaitFor(
        [&] {
            for (int row = 0; row < queue.rowCount(); ++row)
                if (!queue.data(queue.index(row, 0), QPreparedModel::InfoReadyRole).toBool())
                    return false;
            return true;
        },
        30000);
    if (!bReady)
        return std::nullopt;
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    std::optional<qint64> nGap;
    {
        GapMeter meter;
        onMeasuring();
        queue.start();
        const bool bWriting = QTest::qWaitFor(
            [&] {
                const Names made = hiddenFiles(folder);
                return made.size() == 2 && written(folder, made);
            },
            60000);
        if (bWriting)
            nGap = meter.longestWait();
    }
    queue.stopAll(true);
    if (!QTest::qWaitFor([&] { return finished.size() == 1; }, 60000))
        return std::nullopt;
    return nGap;
}

} // namespace

class TestDeadRunSweep : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void locksSeenByEveryVersion_data();
    void locksSeenByEveryVersion();
    void deadRunsGoWithLocksAsOnNfs();
    void halfMadeRecordsAreRead_data();
    void halfMadeRecordsAreRead();
    void batchLooksAtItsFolderOnly();
    void deadRunsToldWithoutLocks_data();
    void deadRunsToldWithoutLocks();
    void killedRunWithoutLocks();
    void stalledShareFreezesNothing();
    void stalledFuseShareFreezesNothing();
    void stalledShareHoldsNoOtherSweep_data();
    void stalledShareHoldsNoOtherSweep();
    void stickOutOrReadOnly();
    void unnotedToldAtStart();
    void unnamedRunToldWithoutLocks();

private:
    QString shortSource;
    QStringList longSources;
    Runs runs;
};

void TestDeadRunSweep::initTestCase()
{
    longSources = setUpLongSources();
    QVERIFY(!longSources.isEmpty());
    shortSource = makeShortSource(1);
    QVERIFY(!shortSource.isEmpty());
    ownfiles::setFolderStatSeam(seamStat);
}

void TestDeadRunSweep::cleanup()
{
    letGo();
    runs.killAll();
    ownfiles::setLockSeam(false, false);
    QVERIFY(ownfiles::waitForSweeps(60000));
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::lock_guard<std::mutex> lock(seamMutex);
    looks.clear();
}

void TestDeadRunSweep::locksSeenByEveryVersion_data()
{
    QTest::addColumn<QString>("holder"); // who holds the file already
    QTest::addColumn<bool>("asOnNfs");   // flock() refused on descriptors open for reading
    QTest::addColumn<bool>("readOnly");  // the tester opened the file for reading only
    QTest::addColumn<LockResult>("result");

    for (const bool bNfs : {false, true}) {
        for (const bool bReadOnly : {false, true}) {
            const QString where = QString(bNfs ? "NFS, " : "local, ")
                                  + (bReadOnly ? "read-only tester" : "read-write tester");
            QTest::addRow("nobody, %s", qPrintable(where))
                << "nobody" << bNfs << bReadOnly << LockResult::Taken;
            QTest::addRow("this version, %s", qPrintable(where))
                << "this version" << bNfs << bReadOnly << LockResult::Held;
            // On NFS an earlier version never held a lock a reader could see.
            if (!bNfs)
                QTest::addRow("earlier version, %s", qPrintable(where))
                    << "earlier version" << bNfs << bReadOnly << LockResult::Held;
        }
    }
}

// A lock of ours is told held by a later tester of this version and by an earlier version's
// flock() test; an earlier version's flock() is told held by this version.
void TestDeadRunSweep::locksSeenByEveryVersion()
{
    QFETCH(QString, holder);
    QFETCH(bool, asOnNfs);
    QFETCH(bool, readOnly);
    QFETCH(LockResult, result);
    const QByteArray path = QFile::encodeName(testkit::scratchPath("locked"));
    QVERIFY(testkit::writeFile(QFile::decodeName(path), "ours"));
    ownfiles::setLockSeam(asOnNfs, false);

    const int held = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto closeHeld = qScopeGuard([held] { ::close(held); });
    if (holder == "this version")
        QCOMPARE(ownfiles::lockFile(held), LockResult::Taken);
    else if (holder == "earlier version")
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    const int tester = ::open(path.constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    QVERIFY(tester >= 0);
    const auto closeTester = qScopeGuard([tester] { ::close(tester); });
    QCOMPARE(ownfiles::lockFile(tester), result);
    if (result == LockResult::Taken && !asOnNfs) {
        // An earlier version's test: flock() on a descriptor of its own.
        const int earlier = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(earlier >= 0);
        QCOMPARE(::flock(earlier, LOCK_EX | LOCK_NB), -1);
        QCOMPARE(errno, EWOULDBLOCK);
        ::close(earlier);
    }

    ownfiles::setLockSeam(asOnNfs, true);
    const int another = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(another >= 0);
    QCOMPARE(ownfiles::lockFile(another), LockResult::Failed);
    ::close(another);
}

// With flock() as NFS gives it, the sweep at start still removes what dead runs left: the
// files their records note, the records, and the records a kill left half made; what a live
// run of an earlier version holds with flock() stays.
void TestDeadRunSweep::deadRunsGoWithLocksAsOnNfs()
{
    const QString folder = testkit::scratchPath("nfs");
    QVERIFY(QDir().mkpath(folder));
    const QString work = folder + "/.sonquill-1234abcd.mp3";
    const QString copy = folder + "/.tags-1234abcd.mp3";
    const QString live = folder + "/.sonquill-5678abcd.mp3";
    for (const QString& path : {work, copy, live})
        QVERIFY(testkit::writeFile(path, "left"));
    const QString dead = writeRecord(4101, {work, copy});
    const QString earlier = writeRecord(4102, {live});
    QVERIFY(!dead.isEmpty() && !earlier.isEmpty());
    const QString records = ownfiles::recordsFolder();
    const QStringList halfMade = {records + "/.4103-0badcafe.new",
                                  records + "/.sweep-0badcafe.new"};
    for (const QString& path : halfMade)
        QVERIFY(testkit::writeFile(path, ""));
    const QString making = records + "/.4104-0badbeef.new";
    QVERIFY(testkit::writeFile(making, ""));

    // An earlier version, alive, holds its record and its file as it did: flock() on
    // descriptors open for writing, which NFS grants.
    const int earlierRecord = ::open(QFile::encodeName(earlier).constData(), O_WRONLY | O_CLOEXEC);
    const int earlierFile = ::open(QFile::encodeName(live).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(earlierRecord >= 0 && earlierFile >= 0);
    QCOMPARE(::flock(earlierRecord, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(::flock(earlierFile, LOCK_EX | LOCK_NB), 0);
    // A record of this version being made.
    const int makingFd = ::open(QFile::encodeName(making).constData(), O_WRONLY | O_CLOEXEC);
    QCOMPARE(ownfiles::lockFile(makingFd), LockResult::Taken);

    ownfiles::setLockSeam(true, false);
    QCOMPARE(ownfiles::sweepDeadRuns(), 2);
    ownfiles::setLockSeam(false, false);
    QVERIFY(!QFile::exists(work) && !QFile::exists(copy) && !QFile::exists(dead));
    for (const QString& path : halfMade)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QVERIFY(QFile::exists(live) && QFile::exists(earlier) && QFile::exists(making));

    for (const int fd : {earlierRecord, earlierFile, makingFd})
        ::close(fd);
    QCOMPARE(ownfiles::sweepDeadRuns(), 1);
    QVERIFY(!QFile::exists(live) && !QFile::exists(earlier) && !QFile::exists(making));
}

void TestDeadRunSweep::halfMadeRecordsAreRead_data()
{
    QTest::addColumn<QString>("name"); // of the record, in the records' folder
    QTest::addColumn<bool>("live");    // its run still holds it

    QTest::newRow("a run's record before its name") << ".4105-0badf00d.new" << false;
    QTest::newRow("a sweep's record before its name") << ".sweep-0badf00d.new" << false;
    QTest::newRow("a live run's record being made") << ".4106-0badf00d.new" << true;
}

// A power cut may lose the rename that gave a record its name and keep the notes written
// after it: the sweep at start reads a record under its first name as any other, and removes
// what it notes; one that its run still holds stays, and so do its files.
void TestDeadRunSweep::halfMadeRecordsAreRead()
{
    QFETCH(QString, name);
    QFETCH(bool, live);
    const QString folder = testkit::scratchPath("halfmade");
    QVERIFY(QDir().mkpath(folder));
    const QString work = folder + "/.sonquill-0badf00d.mp3";
    QVERIFY(testkit::writeFile(work, "left"));
    const QString named = writeRecord(4107, {work});
    QVERIFY(!named.isEmpty());
    const QString record = ownfiles::recordsFolder() + "/" + name;
    QVERIFY(QFile::rename(named, record));
    const int held = live ? ::open(QFile::encodeName(record).constData(), O_RDWR | O_CLOEXEC) : -1;
    if (live)
        QCOMPARE(ownfiles::lockFile(held), LockResult::Taken);

    QCOMPARE(ownfiles::sweepDeadRuns(), live ? 0 : 1);
    QCOMPARE(QFile::exists(work), live);
    QCOMPARE(QFile::exists(record), live);
    if (live) {
        ::close(held);
        QVERIFY(QFile::remove(record) && QFile::remove(work));
    }
}

void TestDeadRunSweep::deadRunsToldWithoutLocks_data()
{
    QTest::addColumn<int>("field");     // of the run's identity changed; -1: none
    QTest::addColumn<QByteArray>("to"); // its value then
    QTest::addColumn<bool>("named");    // the record names its run at all
    QTest::addColumn<bool>("locks");    // the file system gives locks
    QTest::addColumn<bool>("swept");

    for (const bool bLocks : {false, true}) {
        const char* where = bLocks ? "locks" : "no locks";
        QTest::addRow("this run, %s", where) << -1 << QByteArray() << true << bLocks << bLocks;
        QTest::addRow("an earlier boot, %s", where)
            << 1 << QByteArray("00000000-0000-0000-0000-000000000000") << true << bLocks << true;
        QTest::addRow("its process id taken again, %s", where)
            << 4 << QByteArray("1") << true << bLocks << true;
        QTest::addRow("no such process, %s", where)
            << 3 << QByteArray("2147483646") << true << bLocks << true;
        QTest::addRow("another machine, %s", where)
            << 0 << QByteArray("0123456789abcdef0123456789abcdef") << true << bLocks << bLocks;
        QTest::addRow("another process id namespace, %s", where)
            << 2 << QByteArray("pid:[1]") << true << bLocks << bLocks;
        QTest::addRow("an earlier version's record, %s", where)
            << -1 << QByteArray() << false << bLocks << bLocks;
    }
}

// Where the file system gives no locks, the run a record names tells whether its files are
// left: those of a run that is gone go, those of a live run or one that cannot be told (of
// another machine, an earlier version's record) stay. A name the program never makes stays
// whatever the record says.
void TestDeadRunSweep::deadRunsToldWithoutLocks()
{
    QFETCH(int, field);
    QFETCH(QByteArray, to);
    QFETCH(bool, named);
    QFETCH(bool, locks);
    QFETCH(bool, swept);
    const QString folder = testkit::scratchPath(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QStringList ours = {folder + "/.sonquill-0123abcd.mp3", folder + "/.tags-4567abcd.flac",
                              folder + "/.tags-89abcdef"};
    const QStringList others = {folder + "/.cache-44444444", folder + "/.sonquillx-44444444",
                                folder + "/.tags-4444444"};
    for (const QString& path : ours + others)
        QVERIFY(testkit::writeFile(path, "left"));
    QList<QByteArray> fields = ownRunFields();
    QVERIFY(!fields.contains(QByteArray()));
    if (field >= 0)
        fields[field] = to;
    const QString record = writeRecord(4200, ours + others,
                                       named ? "@" + fields.join(' ') + "\n" : QByteArray());
    QVERIFY(!record.isEmpty());

    ownfiles::setLockSeam(false, !locks);
    QCOMPARE(ownfiles::sweepDeadRuns(), swept ? 3 : 0);
    for (const QString& path : ours)
        QCOMPARE(QFile::exists(path), !swept);
    for (const QString& path : others)
        QVERIFY2(QFile::exists(path), qPrintable(path));
    QCOMPARE(QFile::exists(record), !swept);
}

// A run killed on a file system that gives no locks: its files stay while it lives, and go
// at the next run's sweeps once it was killed.
void TestDeadRunSweep::killedRunWithoutLocks()
{
    const QString folder = testkit::scratchPath("lockless");
    const QString other = testkit::scratchPath("lockless too");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(other));
    const Names before = records();
    qputenv("SONQUILL_TEST_NO_LOCKS", "1");
    const QStringList copies = runs.holdCopies({folder, other});
    qunsetenv("SONQUILL_TEST_NO_LOCKS");
    QCOMPARE(copies.size(), 2);
    ownfiles::setLockSeam(false, true);
    QCOMPARE(ownfiles::sweepFolder(folder), 0);
    QCOMPARE(ownfiles::sweepDeadRuns(), 0);
    QCOMPARE(hiddenFiles(folder), Names({copies.at(0)}));
    QCOMPARE(hiddenFiles(other), Names({copies.at(1)}));
    QCOMPARE((records() - before).size(), 1);

    runs.killAll();
    QCOMPARE(ownfiles::sweepFolder(folder), 1);
    QCOMPARE(hiddenFiles(folder), Names());
    QCOMPARE(hiddenFiles(other), Names({copies.at(1)}));
    QCOMPARE(ownfiles::sweepDeadRuns(), 1);
    QCOMPARE(hiddenFiles(other), Names());
    QCOMPARE(records(), before);
}

// A batch into one folder looks at that folder alone, whatever the records of dead runs
// name elsewhere, and leaves those records as they are.
void TestDeadRunSweep::batchLooksAtItsFolderOnly()
{
    const QString folder = testkit::scratchPath("batch");
    QVERIFY(QDir().mkpath(folder));
    const QString left = folder + "/.sonquill-0000feed.mp3";
    QVERIFY(testkit::writeFile(left, "left"));
    QVERIFY(!writeRecord(5000, {left}).isEmpty());
    QStringList others;
    for (int n = 1; n <= 300; ++n) {
        const QString absent =
            testkit::scratchPath(QString("absent %1").arg(n)) + "/.sonquill-0000beef.mp3";
        others << writeRecord(5000 + n, {absent});
        QVERIFY(!others.last().isEmpty());
    }

    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    addRows(queue, shortSource, folder, 3);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY(ownfiles::waitForSweeps(60000));
    QCOMPARE(finished.first().at(0).toInt(), 3);
    QVERIFY(!QFile::exists(left));
    QCOMPARE(foldersLookedAt(), QList<QByteArray>{QFile::encodeName(folder)});
    for (const QString& record : std::as_const(others))
        QVERIFY2(QFile::exists(record), qPrintable(record));
}

// A record names a folder on a share that stopped answering. The window's thread goes on
// serving its events while the sweep at start waits there and a batch runs elsewhere; a
// program that starts that sweep ends at once, and the record waits for a later start.
void TestDeadRunSweep::stalledShareFreezesNothing()
{
    const QString share = testkit::scratchPath("share");
    QVERIFY(QDir().mkpath(share));
    const QString left = share + "/.sonquill-5ad5ad00.mp3";
    QVERIFY(testkit::writeFile(left, "left"));
    const QString record = writeRecord(6000, {left});
    QVERIFY(!record.isEmpty());
    const QString folder = testkit::scratchPath("elsewhere");

    stall(share);
    const std::optional<qint64> nGap = gapWhileConverting(longSources, folder, [] {
        ownfiles::sweepDeadRunsLater();
        QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, 10000);
    });
    QVERIFY(nGap);
    QVERIFY2(*nGap < 500, qPrintable(QString::number(*nGap)));
    QCOMPARE(waiting(), 1);
    QVERIFY(QFile::exists(left) && QFile::exists(record));
    letGo();
    QVERIFY(ownfiles::waitForSweeps(60000));
    QVERIFY(!QFile::exists(left) && !QFile::exists(record));

    // The same in a program of its own, which ends as soon as its sweep waits.
    QVERIFY(testkit::writeFile(left, "left"));
    QVERIFY(!writeRecord(6001, {left}).isEmpty());
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationDirPath() + "/batchchild", {"stalled", share});
    QVERIFY(child.waitForFinished(30000));
    const qint64 nElapsed = clock.elapsed();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("stalled\n"));
    // Well within the wait above, also on a loaded machine: the share never answers.
    QVERIFY2(nElapsed < 10000, qPrintable(QString::number(nElapsed)));
    QVERIFY(QFile::exists(left));
    QCOMPARE(ownfiles::sweepDeadRuns(), 1);
    QVERIFY(!QFile::exists(left));
}

// The same with a FUSE folder whose daemon never answers, as a hard NFS mount whose server
// went away: the sweep's look at it waits in the kernel until the connection is cut.
void TestDeadRunSweep::stalledFuseShareFreezesNothing()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString share = testkit::scratchPath("fuse share");
    stalledshare::StalledShare stalled(share);
    if (!stalled.error().isEmpty())
        QSKIP(qPrintable(stalled.error()));
    const QString left = share + "/music/.sonquill-f5f5f5f5.mp3";
    const QString record = writeRecord(7000, {left});
    QVERIFY(!record.isEmpty());

    // A program that starts the sweep ends at once, while its sweep waits on the share. It
    // goes first: a look at the share's top folder waits, beyond any kill, for another one
    // under way there to end.
    QProcess child;
    stalledshare::prepareChild(child);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationDirPath() + "/batchchild",
                {"stalled", share, "share"});
    const bool bEnded = child.waitForFinished(20000);
    const qint64 nElapsed = clock.elapsed();
    if (!bEnded) {
        stalled.cut();
        child.kill();
        child.waitForFinished();
    }
    QVERIFY(bEnded);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.readAllStandardOutput(), QByteArray("stalled\n"));
    // Well within the wait above, also on a loaded machine: the share never answers.
    QVERIFY2(nElapsed < 10000, qPrintable(QString::number(nElapsed)));

    const QByteArray music = QFile::encodeName(share + "/music");
    const std::optional<qint64> nGap =
        gapWhileConverting(longSources, testkit::scratchPath("elsewhere"), [&] {
            ownfiles::sweepDeadRunsLater();
            QTRY_VERIFY_WITH_TIMEOUT(foldersLookedAt().contains(music), 10000);
        });
    QVERIFY(nGap);
    QVERIFY2(*nGap < 500, qPrintable(QString::number(*nGap)));
    QVERIFY(!ownfiles::waitForSweeps(0));

    // Cut: the folder cannot be reached, and the record waits for a later start.
    stalled.cut();
    QVERIFY(ownfiles::waitForSweeps(60000));
    QVERIFY(QFile::exists(record));
}

void TestDeadRunSweep::stalledShareHoldsNoOtherSweep_data()
{
    QTest::addColumn<bool>("oneRecord"); // one dead run left files in both folders

    QTest::newRow("one record") << true;
    QTest::newRow("a record each") << false;
}

// A sweep that waits on a share that stopped answering holds no sweep of another folder,
// nor the record of the run that left files in both.
void TestDeadRunSweep::stalledShareHoldsNoOtherSweep()
{
    QFETCH(bool, oneRecord);
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString share = testkit::scratchPath("fuse share");
    const QString local = testkit::scratchPath("local");
    stalledshare::StalledShare stalled(share);
    if (!stalled.error().isEmpty())
        QSKIP(qPrintable(stalled.error()));
    const QString onShare = share + "/music/.sonquill-f5f5f5f5.mp3";
    const QString left = local + "/.sonquill-0a0a0a0a.mp3";
    QVERIFY(QDir().mkpath(local) && testkit::writeFile(left, "left by a killed run"));
    QStringList lstRecords;
    if (oneRecord) {
        lstRecords << writeRecord(7001, {onShare, left});
    } else {
        lstRecords << writeRecord(7001, {onShare});
        lstRecords << writeRecord(7002, {left});
    }
    QVERIFY(!lstRecords.contains(QString()));

    ownfiles::sweepFolderLater(share + "/music");
    QTRY_VERIFY_WITH_TIMEOUT(foldersLookedAt().contains(QFile::encodeName(share + "/music")),
                             10000);
    ownfiles::sweepFolderLater(local);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(left), 10000);
    QVERIFY(!ownfiles::waitForSweeps(0));

    // Cut: the share's entry waits for a later sweep.
    stalled.cut();
    QVERIFY(ownfiles::waitForSweeps(60000));
    QVERIFY(QFile::exists(lstRecords.first()));
    QCOMPARE(ownfiles::sweepFolder(local), 0);
    if (!oneRecord)
        QVERIFY(!QFile::exists(lstRecords.last()));
}

// A run killed while writing to a stick. Taken out, its mount point left standing, and put
// back mounted read-only, the stick keeps the run's file and the record its entry; put back
// writable, the next start removes both.
void TestDeadRunSweep::stickOutOrReadOnly()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString medium = testkit::scratchPath("medium");
    const QString stick = testkit::scratchPath("stick");
    QVERIFY(QDir().mkpath(medium) && QDir().mkpath(stick));
    if (!mountAt("sonquill-stick", medium, "tmpfs", 0, "size=1m"))
        QSKIP(qPrintable("Cannot mount a tmpfs: " + qt_error_string(errno)));
    QVERIFY(mountAt(medium, stick, nullptr, MS_BIND));
    const auto unmount = qScopeGuard([&] {
        ::umount2(QFile::encodeName(stick).constData(), MNT_DETACH);
        ::umount2(QFile::encodeName(medium).constData(), MNT_DETACH);
    });

    const QStringList copies = runs.holdCopies({stick});
    QCOMPARE(copies.size(), 1);
    const qint64 pid = runs.at(0)->processId();
    runs.killAll();
    const auto recordOfRun = [pid] {
        for (const QString& name : records())
            if (name.startsWith(QString::number(pid) + "-"))
                return true;
        return false;
    };
    QVERIFY(recordOfRun());

    // Taken out: the mount point is an empty folder of another device.
    QCOMPARE(::umount2(QFile::encodeName(stick).constData(), 0), 0);
    QCOMPARE(ownfiles::sweepDeadRuns(), 0);
    QVERIFY(recordOfRun());
    QCOMPARE(hiddenFiles(medium), Names({copies.first()}));

    // Back, read-only.
    QVERIFY(mountAt(medium, stick, nullptr, MS_BIND));
    QVERIFY(mountAt(QString(), stick, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY));
    QCOMPARE(ownfiles::sweepDeadRuns(), 0);
    QVERIFY(recordOfRun());
    QCOMPARE(hiddenFiles(stick), Names({copies.first()}));

    // Back, writable.
    QVERIFY(mountAt(QString(), stick, nullptr, MS_REMOUNT | MS_BIND));
    QCOMPARE(ownfiles::sweepDeadRuns(), 1);
    QVERIFY(!recordOfRun());
    QCOMPARE(hiddenFiles(medium), Names());
}

// The data folder is full: no record can hold the work files. The batch says so as its first
// conversion starts, in the row's messages and once by the signal the window shows, though
// the rows are taken out once complete; a run killed during that row has said it already.
void TestDeadRunSweep::unnotedToldAtStart()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString records = ownfiles::recordsFolder();
    QVERIFY(QDir().mkpath(records));
    if (!mountAt("sonquill-full", records, "tmpfs", 0, "size=64k"))
        QSKIP(qPrintable("Cannot mount a tmpfs: " + qt_error_string(errno)));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(records).constData(), MNT_DETACH); });
    {
        // Filled to the last block.
        QFile filler(records + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    const QString folder = testkit::scratchPath("unnoted");
    const QString text = QString("The work files could not be noted in the data folder (%1): "
                                 "files of a conversion that is killed may then be left in the "
                                 "output folder.")
                             .arg(records);

    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    queue.removeCompleted = true;
    addRows(queue, shortSource, folder, 2);
    QSignalSpy told(&queue, &StatusModel::workFilesUnnoted);
    QStringList lstAtStart;
    connect(&queue, &StatusModel::conversionFileStarted, this, [&](const QModelIndex& indx) {
        lstAtStart << queue.data(indx, StatusModel::MessagesRole).toStringList();
    });
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().at(0).toInt(), 2);
    QCOMPARE(queue.rowCount(), 0);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().at(0).toString(), text);
    QCOMPARE(lstAtStart, QStringList{text});
    QCOMPARE(QDir(folder).entryList({"*.mp3"}, QDir::Files).size(), 2);

    // A run of its own, killed during its first row, had told it before.
    const QStringList sources = makeLongSources();
    QVERIFY(!sources.isEmpty());
    QProcess* run = runs.start({"batch", folder, sources.first()});
    QVERIFY(QTest::qWaitFor([&] { return run->canReadLine(); }, 30000));
    QCOMPARE(QString::fromLocal8Bit(run->readLine()), "unnoted: " + text + "\n");
    runs.killAll();
}

// No lock can be had, and the system does not say which machine this is: no record could
// tell this run from a dead one, so none is kept, and the batch says so once.
void TestDeadRunSweep::unnamedRunToldWithoutLocks()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QString blank = testkit::scratchPath("machine-id");
    QVERIFY(testkit::writeFile(blank, ""));
    if (!mountAt(blank, "/etc/machine-id", nullptr, MS_BIND))
        QSKIP(qPrintable("Cannot hide the machine's id: " + qt_error_string(errno)));
    const auto unmount = qScopeGuard([] { ::umount2("/etc/machine-id", MNT_DETACH); });
    ownfiles::setLockSeam(false, true);
    const Names before = records();

    const QString folder = testkit::scratchPath("unnamed");
    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    addRows(queue, shortSource, folder, 2);
    QSignalSpy told(&queue, &StatusModel::workFilesUnnoted);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().at(0).toInt(), 2);
    QCOMPARE(told.size(), 1);
    QVERIFY(told.first().at(0).toString().startsWith("The work files could not be noted"));
    QCOMPARE(records(), before);
    QCOMPARE(QDir(folder).entryList({"*.mp3"}, QDir::Files).size(), 2);
}

SONQUILL_TEST_GUI_MAIN(TestDeadRunSweep)

#include "tst_deadrunsweep.moc"
