// Runs killed with SIGKILL in the middle of a batch with the real ffmpeg: their converters die
// with them; the files of our own they left (the converter's files, a side copy of the tag
// writing) go when a later batch writes into that folder, but never one that a live run
// still writes or that some process holds locked, nor a file of our naming that we did not
// make.
#include "metatypes.h"
#include "ownfiles.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QThreadPool>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using Names = QSet<QString>;

// The state letter of a process from /proc and its parent; '\0' when there is none.
char processState(qint64 pid, qint64* parent = nullptr, QByteArray* command = nullptr)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '\0';
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return '\0';
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return '\0';
    if (parent)
        *parent = fields.at(1).toLongLong();
    if (command)
        *command = line.mid(open + 1, close - open - 1);
    return fields.at(0).at(0);
}

// Alive: neither gone nor a zombie left for someone to reap.
bool isAlive(qint64 pid)
{
    const char state = processState(pid);
    return state != '\0' && state != 'Z' && state != 'X';
}

// The living ffmpeg processes started by the process.
QList<qint64> convertersOf(qint64 pid)
{
    QList<qint64> lstPids;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        bool bNumber = false;
        const qint64 child = it.next().section('/', -1).toLongLong(&bNumber);
        qint64 parent = 0;
        QByteArray command;
        if (bNumber && isAlive(child) && processState(child, &parent, &command) != '\0'
            && parent == pid && command == "ffmpeg")
            lstPids << child;
    }
    return lstPids;
}

bool anyAlive(const QList<qint64>& lstPids)
{
    for (qint64 pid : lstPids)
        if (isAlive(pid))
            return true;
    return false;
}

// The files of our naming in the folder.
Names hiddenFiles(const QString& folder)
{
    const QStringList names =
        QDir(folder).entryList({".sonquill-*", ".tags-*"}, QDir::Files | QDir::Hidden);
    return Names(names.cbegin(), names.cend());
}

// Whether each file exists and has some of the converter's output in it.
bool written(const QString& folder, const Names& names)
{
    for (const QString& name : names)
        if (QFileInfo(folder + "/" + name).size() <= 0)
            return false;
    return !names.isEmpty();
}

Names records()
{
    const QStringList names = QDir(ownfiles::recordsFolder()).entryList({"*.run"}, QDir::Files);
    return Names(names.cbegin(), names.cend());
}

} // namespace

class TestKilledRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void killedRunsLeaveNothingForGood();

private:
    // A run of the engine in a process of its own (support/batchchild.cpp).
    QProcess* startChild(const QStringList& args);

    QStringList longSources;
    QString shortSource;
    QList<QProcess*> children;
    QList<qint64> converters; // every converter of a child seen, killed at the end if need be
};

void TestKilledRun::initTestCase()
{
    sonquillRegisterMetaTypes();
    // Half an hour each at 8 kHz: small files that take ffmpeg far longer to make into
    // 320 kbit/s MP3s than any wait below.
    testkit::MediaSpec spec;
    spec.codec = "pcm_u8";
    spec.channels = 1;
    spec.sampleRate = 8000;
    spec.duration = 1800;
    for (const char* name : {"long one.wav", "long two.wav", "long three.wav"}) {
        longSources << testkit::makeMedia(name, spec);
        QVERIFY(!longSources.last().isEmpty());
    }
    testkit::MediaSpec brief;
    brief.duration = 2;
    shortSource = testkit::makeMedia("short.wav", brief);
    QVERIFY(!shortSource.isEmpty());
}

void TestKilledRun::cleanup()
{
    for (QProcess* child : std::as_const(children)) {
        child->kill();
        child->waitForFinished(10000);
        delete child;
    }
    children.clear();
    // Converters that outlived their program would convert on for minutes.
    for (qint64 pid : std::as_const(converters))
        if (isAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
    converters.clear();
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QProcess* TestKilledRun::startChild(const QStringList& args)
{
    auto* child = new QProcess;
    children << child;
    // Its diagnostics would fill a pipe nobody reads.
    child->setStandardErrorFile(QProcess::nullDevice());
    child->start(QCoreApplication::applicationDirPath() + "/batchchild", args);
    if (!child->waitForStarted(10000))
        qWarning() << "batchchild did not start:" << child->errorString();
    return child;
}

void TestKilledRun::killedRunsLeaveNothingForGood()
{
    const QString folder = testkit::scratchPath("converted");
    QVERIFY(QDir().mkpath(folder));
    // Files of our naming that the user made: no run noted them.
    QVERIFY(testkit::writeFile(folder + "/.sonquill-0badf00d.mp3", "the user's own"));
    QVERIFY(testkit::writeFile(folder + "/.tags-0badf00d.mp3", "the user's own too"));
    const Names user = hiddenFiles(folder);
    QCOMPARE(user.size(), 2);

    // Run A converts two long files; run B, another live Sonquill, one more.
    QProcess* runA = startChild({"batch", folder, longSources.at(0), longSources.at(1)});
    QTRY_VERIFY_WITH_TIMEOUT(convertersOf(runA->processId()).size() == 2
                                 && written(folder, hiddenFiles(folder) - user)
                                 && (hiddenFiles(folder) - user).size() == 2,
                             60000);
    const QList<qint64> convertersA = convertersOf(runA->processId());
    converters << convertersA;
    const Names filesA = hiddenFiles(folder) - user;
    QProcess* runB = startChild({"batch", folder, longSources.at(2)});
    QTRY_VERIFY_WITH_TIMEOUT(convertersOf(runB->processId()).size() == 1
                                 && written(folder, hiddenFiles(folder) - user - filesA),
                             60000);
    const QList<qint64> convertersB = convertersOf(runB->processId());
    converters << convertersB;
    const Names filesB = hiddenFiles(folder) - user - filesA;
    QCOMPARE(filesB.size(), 1);

    // Runs C and D were writing tags, each into its side copy; C also into another folder.
    const QString elsewhere = testkit::scratchPath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    auto holdCopies = [&](const QStringList& folders) -> QStringList {
        QProcess* run = startChild(QStringList{"hold"} + folders);
        QStringList lstNames;
        while (lstNames.size() < folders.size()
               && (run->canReadLine() || run->waitForReadyRead(10000)))
            lstNames << QFileInfo(QString::fromLocal8Bit(run->readLine().trimmed())).fileName();
        return lstNames;
    };
    const QStringList copiesC = holdCopies({folder, elsewhere});
    const QStringList copiesD = holdCopies({folder});
    QCOMPARE(copiesC.size(), 2);
    QCOMPARE(copiesD.size(), 1);
    const QString copyC = copiesC.at(0);
    const QString copyD = copiesD.at(0);
    QVERIFY(copyC.startsWith(".tags-") && copyD.startsWith(".tags-"));
    QCOMPARE(hiddenFiles(elsewhere), Names({copiesC.at(1)}));

    for (QProcess* run : {runA, children.at(2), children.at(3)}) {
        run->kill();
        QVERIFY(run->waitForFinished(10000));
    }
    // No converter outlives its program.
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(convertersA), 10000);
    QVERIFY(anyAlive(convertersB));
    // Killed, they left their files.
    QCOMPARE(hiddenFiles(folder), user + filesA + filesB + Names({copyC, copyD}));

    // Some process still holds D's copy locked.
    const int held =
        ::open(QFile::encodeName(folder + "/" + copyD).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    // A later batch into the folder.
    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    QVERIFY(queue.insertRow(0, shortSource));
    const QModelIndex indx = queue.index(0, 0);
    queue.sessionAddToCurrent(indx);
    QVERIFY(queue.setData(indx, "mp3-2-44100-320", QPreparedModel::ProfileIdRole));
    QVERIFY(queue.setData(indx, folder, QPreparedModel::OutputFolderRole));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(queue.data(indx, StatusModel::StateRole).toInt(), int(StatusModel::Complete));
    QVERIFY(QFileInfo(folder + "/short.mp3").size() > 0);
    // What the dead runs left is gone; what a live run writes, what is held and what is
    // not ours stays.
    QCOMPARE(hiddenFiles(folder), user + filesB + Names({copyD}));
    QVERIFY(anyAlive(convertersB));

    // Once B is killed and D's copy let go, a sweep takes the rest and the records with them.
    ::close(held);
    runB->kill();
    QVERIFY(runB->waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!anyAlive(convertersB), 10000);
    QCOMPARE(hiddenFiles(folder), user + filesB + Names({copyD}));
    QCOMPARE(ownfiles::sweepFolder(folder), 2);
    QCOMPARE(hiddenFiles(folder), user);
    // The other folder's copy waited for a batch there.
    QCOMPARE(hiddenFiles(elsewhere), Names({copiesC.at(1)}));
    QCOMPARE(records().size(), 1);
    QCOMPARE(ownfiles::sweepFolder(elsewhere), 1);
    QCOMPARE(hiddenFiles(elsewhere), Names());
    QCOMPARE(records(), Names());
    QCOMPARE(testkit::readFile(folder + "/.sonquill-0badf00d.mp3"), QByteArray("the user's own"));
}

SONQUILL_TEST_GUI_MAIN(TestKilledRun)

#include "tst_killedrun.moc"
