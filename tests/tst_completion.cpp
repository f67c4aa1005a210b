// The end of each row: the row's tags written into a successful output before it counts as
// complete, then the source deleted and the row taken out of the list when asked; a source
// kept when its output is not a full copy elsewhere; the partial output of a failed or stopped
// row removed only when its converter wrote it.
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>

namespace {

QByteArray durationLine(const char* duration)
{
    return QByteArray("  Duration: ") + duration + ", start: 0.000000, bitrate: 1411 kb/s\n";
}

int stateOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StateRole).toInt();
}

QString textOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StatusTextRole).toString();
}

QString outputOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::OutputFileRole).toString();
}

QStringList messagesOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::MessagesRole).toStringList();
}

MediaFileTags tagsOfFile(const QString& path)
{
    MediaFileTags tags;
    tags.read(path);
    return tags;
}

} // namespace

class TestCompletion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void completeRow_data();
    void completeRow();
    void sourceKept_data();
    void sourceKept();
    void sourceKeptForTheBatch();
    void partialOutput_data();
    void partialOutput();

private:
    // A Waiting row of the current session writing into the folder.
    static int addRow(TestQueue& queue, const QString& source, const QString& profileId, const QString& folder);
    static bool waitSessionEnd(QSignalSpy& finished, int count = 1);

    QSharedPointer<ProfilesModel> profiles;
    int caseNumber = 0;
};

void TestCompletion::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
}

void TestCompletion::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int TestCompletion::addRow(TestQueue& queue, const QString& source, const QString& profileId, const QString& folder)
{
    const int row = queue.rowCount();
    queue.insertRow(row, source);
    const QModelIndex indx = queue.index(row, 0);
    queue.setData(indx, profileId, QPreparedModel::ProfileIdRole);
    queue.setData(indx, folder, QPreparedModel::OutputFolderRole);
    queue.sessionAddToCurrent(indx);
    return row;
}

bool TestCompletion::waitSessionEnd(QSignalSpy& finished, int count)
{
    return QTest::qWaitFor([&] { return finished.size() >= count; }, 60000);
}

void TestCompletion::completeRow_data()
{
    QTest::addColumn<bool>("writeTags");
    QTest::addColumn<bool>("deleteSource");
    QTest::addColumn<bool>("removeCompleted");

    QTest::newRow("tags") << true << false << false;
    QTest::newRow("no tags") << false << false << false;
    QTest::newRow("tags, source deleted, row removed") << true << true << true;
    QTest::newRow("no tags, source deleted") << false << true << false;
}

void TestCompletion::completeRow()
{
    QFETCH(bool, writeTags);
    QFETCH(bool, deleteSource);
    QFETCH(bool, removeCompleted);

    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.duration = 0.5;
    spec.cover = "png";
    spec.extraArgs = QStringList{"-id3v2_version", "3"};
    spec.tags = {{"title", "Original"}, {"artist", "Someone"}};
    const QString source = testkit::makeMedia(QString("complete-%1.mp3").arg(++caseNumber), spec);
    QVERIFY(!source.isEmpty());
    const QString folder = testkit::scratchPath(QString("complete-%1").arg(caseNumber));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = deleteSource;
    queue.removeCompleted = removeCompleted;
    const int row = addRow(queue, source, "mp3-2-44100-128", folder);
    MediaFileInfo info;
    QVERIFY(queue.getMediaInfo(queue.index(row, 0), info));
    MediaFileTags tags = qvariant_cast<MediaFileTags>(queue.data(queue.index(row, 0), QPreparedModel::TagsRole));
    tags.setTag("title", "Edited");
    QVERIFY(queue.setData(queue.index(row, 0), QVariant::fromValue(tags), QPreparedModel::TagsRole));
    QVERIFY(queue.setData(queue.index(row, 0), writeTags, QPreparedModel::WriteTagsRole));

    // What each step finds: the texts the row shows, and the files when it is done.
    QStringList texts;
    QString titleWhenComplete;
    bool sourceWhenComplete = false;
    bool sourceWhenRemoved = true;
    QString titleWhenRemoved;
    QString output;
    connect(&queue, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& topLeft) {
        if (topLeft.row() != row || queue.rowCount() <= row || stateOf(queue, row) != StatusModel::Complete)
            return;
        const QString text = textOf(queue, row);
        if (!texts.isEmpty() && texts.last() == text)
            return;
        texts << text;
        if (text == "Complete") {
            output = outputOf(queue, row);
            titleWhenComplete = tagsOfFile(output).title();
            sourceWhenComplete = QFile::exists(source);
        }
    });
    connect(&queue, &QAbstractItemModel::rowsAboutToBeRemoved, this, [&] {
        sourceWhenRemoved = QFile::exists(source);
        titleWhenRemoved = tagsOfFile(output).title();
    });
    QSignalSpy history(&queue, &StatusModel::appendToHistory);
    QSignalSpy fileFinished(&queue, &StatusModel::conversionFileFinished);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);

    queue.start();
    QVERIFY(waitSessionEnd(finished));
    // A row taken out of the list leaves its session's counts.
    QCOMPARE(finished[0][0].toInt(), removeCompleted ? 0 : 1);
    QCOMPARE(texts.contains("Writing tags"), writeTags);
    QCOMPARE(texts.last(), QString("Complete"));
    QCOMPARE(titleWhenComplete, QString(writeTags ? "Edited" : "Original"));
    QVERIFY(sourceWhenComplete);
    if (writeTags)
        QCOMPARE(tagsOfFile(output).pictures.size(), 1);
    QCOMPARE(QFile::exists(source), !deleteSource);
    QCOMPARE(queue.rowCount(), removeCompleted ? 0 : 1);
    if (removeCompleted) {
        QVERIFY(!sourceWhenRemoved);
        QCOMPARE(titleWhenRemoved, QString("Edited"));
    }
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0][0].toString(), QDir::toNativeSeparators(source));
    QCOMPARE(history[0][1].toString(), output);
    QCOMPARE(history[0][2].toString(), QString("MP3"));
    QCOMPARE(history[0][3].toString(), QString("stereo, 44100Hz, 128kbps"));
    QCOMPARE(fileFinished.size(), 1);
    QCOMPARE(fileFinished[0][0].toModelIndex().isValid(), !removeCompleted);
    QVERIFY(QFileInfo(output).size() > 0);
}

// The source goes only when the converter reached its end (within 1 s or 2 % of its length)
// and wrote something; otherwise the row says why it was kept.
void TestCompletion::sourceKept_data()
{
    QTest::addColumn<double>("length");         // the source's length as probed
    QTest::addColumn<QByteArray>("duration");   // as the converter announces it; empty: N/A
    QTest::addColumn<QByteArray>("reached");    // the last progress time
    QTest::addColumn<int>("outputBytes");
    QTest::addColumn<QString>("why");           // empty: the source is deleted

    const QString shortOfEnd = "the conversion did not reach the end of the source";
    QTest::newRow("to the end") << 60.0 << QByteArray("00:01:00.00") << QByteArray("00:01:00.00") << 1000 << "";
    QTest::newRow("past the end") << 60.0 << QByteArray("00:01:00.00") << QByteArray("00:01:00.05") << 1000 << "";
    QTest::newRow("2 % short") << 60.0 << QByteArray("00:01:00.00") << QByteArray("00:00:58.80") << 1000 << "";
    QTest::newRow("3 % short") << 60.0 << QByteArray("00:01:00.00") << QByteArray("00:00:58.20") << 1000 << shortOfEnd;
    QTest::newRow("half") << 60.0 << QByteArray("00:01:00.00") << QByteArray("00:00:30.00") << 1000 << shortOfEnd;
    QTest::newRow("1 s short") << 10.0 << QByteArray("00:00:10.00") << QByteArray("00:00:09.00") << 1000 << "";
    QTest::newRow("1.1 s short") << 10.0 << QByteArray("00:00:10.00") << QByteArray("00:00:08.90") << 1000 << shortOfEnd;
    QTest::newRow("length unknown") << 0.0 << QByteArray() << QByteArray("00:00:30.00") << 1000 << shortOfEnd;
    QTest::newRow("empty output") << 60.0 << QByteArray("00:01:00.00") << QByteArray("00:01:00.00") << 0
                                  << "the output file is missing or empty";
}

void TestCompletion::sourceKept()
{
    QFETCH(double, length);
    QFETCH(QByteArray, duration);
    QFETCH(QByteArray, reached);
    QFETCH(int, outputBytes);
    QFETCH(QString, why);

    const QString dir = testkit::scratchPath(QString("kept-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/source.wav";
    QVERIFY(testkit::writeFile(source, "the only copy"));
    testkit::FakeConverterSpec fake;
    fake.steps = {{duration.isEmpty() ? QByteArray("  Duration: N/A, bitrate: N/A\n") : durationLine(duration), 0},
                  {testkit::progressLine("00:00:01.00"), 0},
                  {testkit::progressLine(reached), 0}};
    fake.outputBytes = outputBytes;

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.setConverterProgram(testkit::writeFakeConverter(dir, fake));
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, "mp3-2-44100-128", dir + "/out");
    MediaFileInfo info;
    info.valid = true;
    info.duration = length;
    QVERIFY(queue.setData(queue.index(row, 0), true, QPreparedModel::InfoReadyRole));
    QVERIFY(queue.setData(queue.index(row, 0), QVariant::fromValue(info), QPreparedModel::MediaInfoRole));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QVERIFY(waitSessionEnd(finished));

    QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
    QCOMPARE(QFile::exists(source), !why.isEmpty());
    const QStringList kept = messagesOf(queue, row).filter("The source file was kept");
    if (why.isEmpty())
        QVERIFY(kept.isEmpty());
    else
        QCOMPARE(kept, QStringList{QString("The source file was kept: %1.").arg(why)});
}

// A source that is the output itself, or that another row still converts, stays.
void TestCompletion::sourceKeptForTheBatch()
{
    const QString dir = testkit::scratchPath("kept-for-the-batch");
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/shared.wav";
    QVERIFY(testkit::writeFile(source, "the only copy"));
    QVERIFY(testkit::writeFile(dir + "/written.mp3", "converted"));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    queue.limitProcesses = true;
    queue.maxProcesses = 1;
    QList<QPointer<FakeTask>> made;
    queue.factory = [&made](const QModelIndex&) {
        made.append(new FakeTask);
        return made.last().data();
    };
    for (int i = 0; i < 3; ++i) {
        addRow(queue, source, "mp3-2-44100-128", dir);
        queue.setData(queue.index(i, 0), true, QPreparedModel::InfoReadyRole);
    }
    auto finish = [&](int row, const QString& output) {
        QVERIFY(queue.setData(queue.index(row, 0), output, StatusModel::OutputFileRole));
        made.last()->report("Converting (100 %)", 100);
        made.last()->finishWith(StatusModel::Complete, "Conversion finished");
        QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
    };
    queue.start();
    QCOMPARE(made.size(), 1);
    // An output that turned out to be the source itself.
    finish(0, dir + "/../kept-for-the-batch/shared.wav");
    QVERIFY(QFile::exists(source));
    QCOMPARE(messagesOf(queue, 0).filter("The source file was kept"),
             QStringList{"The source file was kept: the output file is the source file."});
    // The third row waits for the same source.
    QCOMPARE(made.size(), 2);
    finish(1, dir + "/written.mp3");
    QVERIFY(QFile::exists(source));
    QCOMPARE(messagesOf(queue, 1).filter("The source file was kept"),
             QStringList{"The source file was kept: another row of the list still converts it."});
    // The last row that needs it lets it go.
    QCOMPARE(made.size(), 3);
    finish(2, dir + "/written.mp3");
    QVERIFY(!QFile::exists(source));
    QVERIFY(messagesOf(queue, 2).filter("The source file was kept").isEmpty());
}

void TestCompletion::partialOutput_data()
{
    QTest::addColumn<QString>("converter");     // "fails", "hangs", "silent", "missing", "ffmpeg"
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("outputExisted");    // a file was at the output path before (overwrite mode)
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("outputKept");

    QTest::newRow("new output, converter fails") << "fails" << true << false << false << int(StatusModel::Error) << false;
    QTest::newRow("existing output rewritten, converter fails")
        << "fails" << true << true << false << int(StatusModel::Error) << false;
    QTest::newRow("stopped mid-way") << "hangs" << true << false << true << int(StatusModel::Aborted) << false;
    QTest::newRow("existing output rewritten, stopped")
        << "hangs" << true << true << true << int(StatusModel::Aborted) << false;
    QTest::newRow("existing output, stopped before writing")
        << "silent" << true << true << true << int(StatusModel::Aborted) << true;
    QTest::newRow("existing output, converter missing")
        << "missing" << true << true << false << int(StatusModel::Error) << true;
    QTest::newRow("existing output, source cannot be opened")
        << "ffmpeg" << false << true << false << int(StatusModel::Error) << true;
    QTest::newRow("new output, source cannot be opened")
        << "ffmpeg" << false << false << false << int(StatusModel::Error) << false;
}

void TestCompletion::partialOutput()
{
    QFETCH(QString, converter);
    QFETCH(bool, sourceExists);
    QFETCH(bool, outputExisted);
    QFETCH(bool, stop);
    QFETCH(int, state);
    QFETCH(bool, outputKept);

    const QString dir = testkit::scratchPath(QString("partial-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir + "/out"));
    const QString source = dir + "/song.wav";
    if (sourceExists)
        QVERIFY(testkit::writeFile(source, "source"));
    const QString output = dir + "/out/song.mp3";
    const QByteArray before = "the user's own song.mp3";
    if (outputExisted)
        QVERIFY(testkit::writeFile(output, before));

    testkit::FakeConverterSpec fake;
    fake.steps = {{durationLine("00:00:10.00") + testkit::progressLine("00:00:02.00"), 0}};
    if (converter == "fails") {
        fake.outputBytes = 500;
        fake.exitCode = 1;
    } else if (converter == "hangs" || converter == "silent") {
        fake.outputBytes = converter == "hangs" ? 500 : -1;
        fake.finalSleepMs = 30000;
    }

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.ifFileExist = 1;
    if (converter == "missing")
        queue.setConverterProgram(dir + "/no-such-converter");
    else if (converter != "ffmpeg")
        queue.setConverterProgram(testkit::writeFakeConverter(dir, fake));
    const int row = addRow(queue, source, "mp3-2-44100-128", dir + "/out");
    queue.setData(queue.index(row, 0), true, QPreparedModel::InfoReadyRole);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QCOMPARE(outputOf(queue, row), output);
    if (stop) {
        QVERIFY(QTest::qWaitFor(
            [&] { return queue.data(queue.index(row, 0), StatusModel::ProgressRole).toInt() == 20; }, 20000));
        queue.stopAll(false);
    }
    QVERIFY(waitSessionEnd(finished));

    QCOMPARE(stateOf(queue, row), state);
    QCOMPARE(outputOf(queue, row), QString());
    QCOMPARE(QFile::exists(output), outputKept);
    if (outputKept)
        QCOMPARE(testkit::readFile(output), before);
    QCOMPARE(QFile::exists(source), sourceExists);
}

SONQUILL_TEST_GUI_MAIN(TestCompletion)
#include "tst_completion.moc"
