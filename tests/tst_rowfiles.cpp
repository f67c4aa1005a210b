// The file work of a row's start and finish without a queue: a start's folders, name, work file
// and source, undone leaving nothing of ours; the names of two starts at once; a finished output
// put at its name or the next free one; a source deleted only when it is the file that was
// converted.
#include "mediafileinfo.h"
#include "ownfiles.h"
#include "ownnames.h"
#include "rowfiles.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A short real source, made once.
QString wavSource()
{
    static const QString path = testkit::makeMedia("source.wav", [] {
        testkit::MediaSpec spec;
        spec.duration = 0.5;
        return spec;
    }());
    return path;
}

// A start of the source into the folder as an MP3, its job values as the queue gives them.
void fillStart(rowfiles::StartJob& job, const QString& strSource, const QString& strFolder)
{
    job.source = strSource;
    job.folder = strFolder;
    job.naming.source = strSource;
    job.naming.sourceName = QFileInfo(strSource).completeBaseName();
    job.naming.folder = strFolder;
    job.naming.extension = "mp3";
    job.info.GetInfo(strSource.toUtf8().constData());
    job.args.info = &job.info;
    job.args.profile.audioEnabled = true;
    job.args.profile.audioArgs = QStringList{"-c:a", "libmp3lame"};
    job.args.profile.extension = "mp3";
    job.args.audioTracks = {0};
    job.names = std::make_shared<rowfiles::NameReservations>();
    job.ticket = job.names->enter(strFolder);
}

// Every entry below the folder, hidden ones included.
QStringList entriesBelow(const QString& strFolder)
{
    QStringList lstEntries;
    const QDir::Filters filters =
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(strFolder).entryInfoList(filters)) {
        lstEntries << entry.fileName();
        if (entry.isDir() && !entry.isSymLink())
            for (const QString& below : entriesBelow(entry.filePath()))
                lstEntries << entry.fileName() + "/" + below;
    }
    return lstEntries;
}

// The source as its probe found it, for the length check.
endcheck::Source probedSource(const QString& strSource)
{
    MediaFileInfo info;
    info.GetInfo(strSource.toUtf8().constData());
    endcheck::Source source;
    source.path = strSource;
    source.kind = info.lengthKind;
    source.length = info.duration;
    source.leadIn = info.leadIn;
    source.sampleRate = 44100;
    return source;
}

// A complete row's finish: its work file, a real MP3 converted from the source, to take the
// output's name in the folder.
bool fillFinish(rowfiles::FinishJob& job, const QString& strSource, const QString& strFolder)
{
    job.source = strSource;
    job.complete = true;
    job.work.complete = true;
    job.work.output = strFolder + "/" + QFileInfo(strSource).completeBaseName() + ".mp3";
    job.work.path = outputfiles::makeWorkFile(job.work.output, nullptr, &job.work.held);
    job.work.sourceRead = identityOf(strSource);
    job.written = job.work.path;
    job.probed = probedSource(strSource);
    job.rename.source = strSource;
    job.rename.sourceName = QFileInfo(strSource).completeBaseName();
    job.rename.folder = strFolder;
    job.rename.extension = "mp3";
    return !job.work.path.isEmpty()
           && testkit::convertMedia(strSource, job.work.path, {"-c:a", "libmp3lame"});
}

} // namespace

class TestRowFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startPrepared();
    void startUndone_data();
    void startUndone();
    void namesOfTwoStarts();
    void outputPlaced_data();
    void outputPlaced();
    void sourceDeleted_data();
    void sourceDeleted();
};

void TestRowFiles::initTestCase()
{
    QVERIFY(!wavSource().isEmpty());
}

// A start into folders that do not exist yet makes them, takes the name, makes a work file of
// our own beside it that the converter's last argument names, and opens the source.
void TestRowFiles::startPrepared()
{
    QTemporaryDir dir(testkit::scratchPath("startXXXXXX"));
    const QString folder = dir.filePath("new/below");
    rowfiles::StartJob job;
    fillStart(job, wavSource(), folder);
    rowfiles::prepareFiles(job);

    QVERIFY2(job.failure.isEmpty(), qPrintable(job.failure));
    QCOMPARE(job.output, folder + "/source.mp3");
    QVERIFY(!QFileInfo::exists(job.output));
    QCOMPARE(QFileInfo(job.work.path).absolutePath(), folder);
    QVERIFY(QFileInfo(job.work.path).isFile());
    QVERIFY(ownfiles::isOurName(QFile::encodeName(job.work.path)));
    QCOMPARE(job.lstArgs.last(), job.work.path);
    QCOMPARE(job.work.output, job.output);
    QVERIFY(job.made.contains(dir.filePath("new")));
    QVERIFY(job.made.contains(folder));
    QVERIFY(job.descriptor >= 0);
    QVERIFY(job.read.known);
    QVERIFY(job.read == identityOf(wavSource()));
    QVERIFY(job.phase.load() == rowfiles::StartPhase::Done);
}

// However a start ends before its converter, nothing of ours is left: no work file, no folder
// made for it, no descriptor; a folder that was there stays.
void TestRowFiles::startUndone_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("failure");
    QTest::newRow("stopped once its work was done") << "after"
                                                    << "";
    QTest::newRow("asked to be undone while at work") << "during"
                                                      << "";
    QTest::newRow("a pipe as its source") << "pipe"
                                          << "Not a regular file";
}

void TestRowFiles::startUndone()
{
    QFETCH(QString, how);
    QFETCH(QString, failure);
    QTemporaryDir dir(testkit::scratchPath("undoXXXXXX"));
    QVERIFY(QDir().mkpath(dir.filePath("there")));
    QString source = wavSource();
    if (how == "pipe") {
        source = dir.filePath("there/pipe.wav");
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    }
    const QStringList before = entriesBelow(dir.path());
    rowfiles::StartJob job;
    fillStart(job, source, dir.filePath("there/new/below"));
    if (how == "during")
        job.phase = rowfiles::StartPhase::Undone;
    rowfiles::prepareFiles(job);
    if (how == "after") {
        QVERIFY(QFileInfo(job.work.path).isFile());
        rowfiles::undoStart(job);
    }

    QCOMPARE(job.failure, failure);
    QCOMPARE(entriesBelow(dir.path()), before);
    QCOMPARE(job.descriptor, -1);
    QVERIFY(job.work.path.isEmpty());
    QVERIFY(!job.work.held);
}

// Two starts into one folder at once, whose outputs are not on the disk yet, never take one
// name; a name given back is the next start's again.
void TestRowFiles::namesOfTwoStarts()
{
    QTemporaryDir dir(testkit::scratchPath("namesXXXXXX"));
    rowfiles::StartJob first;
    fillStart(first, wavSource(), dir.path());
    rowfiles::StartJob second;
    fillStart(second, wavSource(), dir.path());
    second.names = first.names;
    second.ticket = first.names->enter(dir.path());
    rowfiles::prepareFiles(first);
    rowfiles::prepareFiles(second);
    QCOMPARE(first.output, dir.filePath("source.mp3"));
    QVERIFY(!second.output.isEmpty());
    QVERIFY(second.output != first.output);
    QCOMPARE(QFileInfo(second.output).absolutePath(), dir.path());

    first.names->release(first.output);
    QCOMPARE(rowfiles::reserveName(first.naming, {}, *first.names), first.output);
}

// A finished output goes to its name; a name another program took meanwhile, or a file of the
// batch, is theirs, and the output takes the next free one.
void TestRowFiles::outputPlaced_data()
{
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("ofTheBatch");
    QTest::addColumn<bool>("atItsName");
    QTest::newRow("a free name") << false << false << false << true;
    QTest::newRow("taken meanwhile") << true << false << false << false;
    QTest::newRow("taken meanwhile, to be replaced") << true << true << false << true;
    QTest::newRow("a file of the batch, to be replaced") << true << true << true << false;
}

void TestRowFiles::outputPlaced()
{
    QFETCH(bool, taken);
    QFETCH(bool, replace);
    QFETCH(bool, ofTheBatch);
    QFETCH(bool, atItsName);
    QTemporaryDir dir(testkit::scratchPath("placeXXXXXX"));
    rowfiles::FinishJob job;
    QVERIFY(fillFinish(job, wavSource(), dir.path()));
    job.work.replace = replace;
    const QString output = job.work.output;
    const QByteArray converted = testkit::readFile(job.work.path);
    const QByteArray theirs = "another program's file";
    if (taken)
        QVERIFY(testkit::writeFile(output, theirs));
    if (ofTheBatch)
        job.pathsInUse << output;

    rowfiles::FinishOutcome outcome = rowfiles::finishFiles(job);
    QCOMPARE(outcome.end, rowfiles::FinishOutcome::End::Complete);
    QCOMPARE(outcome.statusText, QString("Complete"));
    QVERIFY(outcome.outputKnown);
    QCOMPARE(outcome.outputFile == output, atItsName);
    QCOMPARE(QFileInfo(outcome.outputFile).absolutePath(), dir.path());
    QCOMPARE(testkit::readFile(outcome.outputFile), converted);
    if (taken && !atItsName)
        QCOMPARE(testkit::readFile(output), theirs);
    QVERIFY(!QFileInfo::exists(job.work.path));
    QVERIFY(QFileInfo::exists(wavSource()));
}

// The source goes only when it is the file that was converted and nothing else needs it.
void TestRowFiles::sourceDeleted_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("kept"); // the reason it was kept, or empty: deleted
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("another file put at its name")
        << "replaced"
        << "the file at its name is not the one that was converted";
    QTest::newRow("another row still converts it") << "converting"
                                                   << "another row of the list still converts it";
    QTest::newRow("the source cut short") << "cut"
                                          << "the output is";
}

void TestRowFiles::sourceDeleted()
{
    QFETCH(QString, meanwhile);
    QFETCH(QString, kept);
    QTemporaryDir dir(testkit::scratchPath("deleteXXXXXX"));
    const QString source = dir.filePath("song.wav");
    QVERIFY(QFile::copy(wavSource(), source));
    rowfiles::FinishJob job;
    QVERIFY(fillFinish(job, source, dir.path()));
    job.deleteSource = true;
    // The source's probe found it twice as long: the output falls short of it.
    if (meanwhile == "cut")
        job.probed.length *= 2;
    if (meanwhile == "converting")
        job.stillConverting << source;
    const QByteArray theirs = testkit::readFile(wavSource()) + "x";
    if (meanwhile == "replaced") {
        const QString other = dir.filePath("other.wav");
        QVERIFY(testkit::writeFile(other, theirs));
        QVERIFY(
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(source).constData())
            == 0);
    }

    const rowfiles::FinishOutcome outcome = rowfiles::finishFiles(job);
    QCOMPARE(outcome.end, rowfiles::FinishOutcome::End::Complete);
    QCOMPARE(outcome.outputFile, dir.filePath("song.mp3"));
    QVERIFY(QFileInfo(outcome.outputFile).size() > 0);
    if (kept.isEmpty()) {
        QCOMPARE(outcome.statusText, QString("Complete"));
        QVERIFY(!QFileInfo::exists(source));
        return;
    }
    QCOMPARE(outcome.statusText, QString("Complete, the source was kept"));
    QVERIFY2(outcome.messages.join('\n').contains("The source file was kept: " + kept),
             qPrintable(outcome.messages.join('\n')));
    QVERIFY(QFileInfo::exists(source));
    if (meanwhile == "replaced")
        QCOMPARE(testkit::readFile(source), theirs);
}

SONQUILL_TEST_CORE_MAIN(TestRowFiles)
#include "tst_rowfiles.moc"
