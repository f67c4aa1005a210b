// The end of each row: the row's tags written into a successful output before it counts as
// complete, then the source deleted and the row taken out of the list when asked; a source
// kept when its output is not a full copy elsewhere; a failed or stopped row leaving nothing of
// its own behind and never touching a file that had the output's name.
#include "conversiontaskffmpeg.h"
#include "damagedfiles.h"
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>
#include <QXmlStreamAttributes>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using queuekit::addRow;
using queuekit::messagesOf;
using queuekit::outputOf;
using queuekit::probedSeconds;
using queuekit::stateOf;
using queuekit::textOf;

// A profile of the user's own into a container that TagLib has no class for.
const QString matroskaProfile = "mka-test";

QXmlStreamAttributes valueOf(const QString& value)
{
    QXmlStreamAttributes attributes;
    attributes.append("value", value);
    return attributes;
}

QByteArray durationLine(const char* duration)
{
    return QByteArray("  Duration: ") + duration + ", start: 0.000000, bitrate: 1411 kb/s\n";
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
    void endOfSource_data();
    void endOfSource();
    void endOfLongOutput();
    void madeFoldersOfFailedRow_data();
    void madeFoldersOfFailedRow();
    void sourceGoesAfterFlush_data();
    void sourceGoesAfterFlush();
    void failedFlush_data();
    void failedFlush();
    void partialOutput_data();
    void partialOutput();
    void existingOutputSurvives_data();
    void existingOutputSurvives();
    void removedWhileRenamed();
    void wholeOutputOnly_data();
    void wholeOutputOnly();
    void tagsOfTheOutput_data();
    void tagsOfTheOutput();
    void nothingToWrite_data();
    void nothingToWrite();
    void untaggedOutput_data();
    void untaggedOutput();
    void linkedNames_data();
    void linkedNames();
    void overwriteOneFileTwoNames();
    void outputFolderUnwritable();
    void removedWhileConverting_data();
    void removedWhileConverting();

private:
    static bool waitSessionEnd(QSignalSpy& finished, int count = 1);
    // Runs the current test function (and data row) again in a child of this test under the
    // wrapper command, with childVariable set to the value: a test that needs a process of
    // its own (a mount namespace, a trace). True when the child passed; otherwise the test
    // fails or skips as the child did (skips when the system refuses the wrapper its part,
    // fails when the wrapper is not there: build.sh installs it).
    static bool runInChild(const QStringList& wrapper, const QString& value,
                           QString* output = nullptr);
    static constexpr const char* childVariable = "SONQUILL_TEST_CHILD";

    // Runs the queue's session to its end, acting on the first row once it is under way
    // ("stop", "force", "kill" its converter, "remove folder" of its output, "take name" of it).
    // *outcome: the successful and error counts the session reported.
    static void runSession(TestQueue& queue, const QString& act, QList<int>* outcome = nullptr);

    QSharedPointer<ProfilesModel> profiles;
    QString longSource;   // five minutes of silence: long enough to act while it converts
    QString taggedSource; // an M4A with tags and a cover
    int caseNumber = 0;
};

void TestCompletion::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
    ProfilesModel::ItemData matroska;
    matroska.attributes = {
        {"device", "Matroska"}, {"name", "test"}, {"id", matroskaProfile}, {"ext", "mka"}};
    matroska.audio = {{"acodec", valueOf("libmp3lame")},
                      {"ab", valueOf("128K")},
                      {"ar", valueOf("44100")},
                      {"ac", valueOf("2")}};
    QVERIFY(profiles->insertRow(profiles->rowCount(), matroska));
    longSource = queuekit::makeLongSource("five minutes.flac", 300);
    QVERIFY(!longSource.isEmpty());
    testkit::MediaSpec m4a;
    m4a.codec = "aac";
    m4a.duration = 0.5;
    m4a.cover = "png";
    m4a.tags = {
        {"title", "Source Title"}, {"artist", "Source Artist"}, {"comment", "Source Comment"}};
    taggedSource = testkit::makeMedia("tagged.m4a", m4a);
    QVERIFY(!taggedSource.isEmpty());
}

void TestCompletion::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestCompletion::waitSessionEnd(QSignalSpy& finished, int count)
{
    return QTest::qWaitFor([&] { return finished.size() >= count; }, 60000);
}

bool TestCompletion::runInChild(const QStringList& wrapper, const QString& value, QString* output)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(childVariable, value);
    // LeakSanitizer cannot look at a process a tracer holds.
    if (wrapper.first() == "strace" && env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += ":" + QString::fromLatin1(QTest::currentDataTag());
    child.start(wrapper.first(),
                wrapper.mid(1) + QStringList{QCoreApplication::applicationFilePath(), function});
    if (!child.waitForStarted()) {
        QTest::qFail(qPrintable(wrapper.first() + " cannot be run: " + child.errorString()),
                     __FILE__, __LINE__);
        return false;
    }
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
        QTest::qFail("The child did not end", __FILE__, __LINE__);
        return false;
    }
    const QString out = QString::fromLocal8Bit(child.readAll());
    if (output)
        *output = out;
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        // A wrapper that could not do its part says so before the test starts.
        if (!out.contains("Start testing of")) {
            QTest::qSkip(qPrintable(out.trimmed()), __FILE__, __LINE__);
            return false;
        }
        QTest::qFail(qPrintable(out), __FILE__, __LINE__);
        return false;
    }
    const qsizetype skipped = out.indexOf("SKIP   : ");
    if (skipped >= 0) {
        QTest::qSkip(qPrintable(out.mid(skipped).section('\n', 0, 1)), __FILE__, __LINE__);
        return false;
    }
    return true;
}

void TestCompletion::runSession(TestQueue& queue, const QString& act, QList<int>* outcome)
{
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    if (!act.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(
            queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt() > 0, 60000);
        const QString output = outputOf(queue, 0);
        if (act == "stop" || act == "force") {
            queue.stopAll(act == "force");
        } else if (act == "kill") {
            auto* task = dynamic_cast<ConversionTaskFFmpeg*>(queue.taskOf(0));
            QVERIFY(task && task->processId() > 0);
            QCOMPARE(::kill(pid_t(task->processId()), SIGKILL), 0);
        } else if (act == "remove folder") {
            QVERIFY(QDir(QFileInfo(output).absolutePath()).removeRecursively());
        } else if (act == "take name") {
            QVERIFY(testkit::writeFile(output, "someone else's file"));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 120000);
    if (outcome)
        *outcome = {finished[0][0].toInt(), finished[0][1].toInt()};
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
    MediaFileTags tags =
        qvariant_cast<MediaFileTags>(queue.data(queue.index(row, 0), QPreparedModel::TagsRole));
    tags.setTag("title", "Edited");
    QVERIFY(
        queue.setData(queue.index(row, 0), QVariant::fromValue(tags), QPreparedModel::TagsRole));
    QVERIFY(queue.setData(queue.index(row, 0), writeTags, QPreparedModel::WriteTagsRole));

    // What each step finds: the texts the row shows, and the files when it is done.
    QStringList texts;
    QString titleWhenComplete;
    bool sourceWhenComplete = false;
    bool sourceWhenRemoved = true;
    QString titleWhenRemoved;
    QString output;
    connect(&queue, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& topLeft) {
        if (topLeft.row() != row || queue.rowCount() <= row)
            return;
        const QString text = textOf(queue, row);
        // The texts of its file work, shown while it still runs, then those once complete.
        if (stateOf(queue, row) != StatusModel::Complete && text != "Writing tags"
            && text != "Finishing")
            return;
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
    // A row taken out of the list still counts in its session's outcome.
    QCOMPARE(finished[0][0].toInt(), 1);
    QCOMPARE(finished[0][1].toInt(), 0);
    QCOMPARE(texts.contains("Writing tags"), writeTags);
    QCOMPARE(texts.last(), QString("Complete"));
    // Without the flag ffmpeg copies none of the source's tags either.
    QCOMPARE(titleWhenComplete, QString(writeTags ? "Edited" : ""));
    // The row says what its file work did once all of it is done, the source's deletion too.
    QCOMPARE(sourceWhenComplete, !deleteSource);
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

// Whatever the converter's console says of the length and of how far it got, the source goes
// only on what the probe and the written output tell; otherwise the row says why it was kept.
void TestCompletion::sourceKept_data()
{
    QTest::addColumn<double>("length");       // the source's length as probed
    QTest::addColumn<int>("kind");            // how the probe knows it
    QTest::addColumn<QByteArray>("duration"); // as the converter announces it; empty: N/A
    QTest::addColumn<QByteArray>("reached");  // the last progress time
    QTest::addColumn<int>("outputBytes");
    QTest::addColumn<QString>("why");

    const int exact = MediaFileInfo::LengthExact;
    const int estimated = MediaFileInfo::LengthEstimated;
    const int unknown = MediaFileInfo::LengthUnknown;
    // The converter claims the whole length, but what it wrote is no media file at all.
    QTest::newRow("exact length, output not readable")
        << 60.0 << exact << QByteArray("00:01:00.00") << QByteArray("00:01:00.00") << 1000
        << "the length of the output file could not be read";
    QTest::newRow("estimated length, converted to the end")
        << 60.0 << estimated << QByteArray("00:01:00.00") << QByteArray("00:01:00.00") << 1000
        << "its length is only an estimate";
    QTest::newRow("length unknown") << 0.0 << unknown << QByteArray() << QByteArray("00:00:30.00")
                                    << 1000 << "its length is not known";
    // The probe found none: the converter's word for it counts for nothing.
    QTest::newRow("length unknown, converter tells one")
        << 0.0 << unknown << QByteArray("00:00:30.00") << QByteArray("00:00:30.00") << 1000
        << "its length is not known";
    QTest::newRow("a length the probe does not vouch for")
        << 30.0 << unknown << QByteArray("00:00:30.00") << QByteArray("00:00:30.00") << 1000
        << "its length is not known";
    // An empty output is no conversion at all: the row fails, and its source stays.
    QTest::newRow("empty output") << 60.0 << exact << QByteArray("00:01:00.00")
                                  << QByteArray("00:01:00.00") << 0 << "Output file is empty";
}

void TestCompletion::sourceKept()
{
    QFETCH(double, length);
    QFETCH(int, kind);
    QFETCH(QByteArray, duration);
    QFETCH(QByteArray, reached);
    QFETCH(int, outputBytes);
    QFETCH(QString, why);

    const QString dir = testkit::scratchPath(QString("kept-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/source.wav";
    QVERIFY(testkit::writeFile(source, "the only copy"));
    testkit::FakeConverterSpec fake;
    fake.steps = {{duration.isEmpty() ? QByteArray("  Duration: N/A, bitrate: N/A\n")
                                      : durationLine(duration),
                   0},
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
    info.lengthKind = MediaFileInfo::LengthKind(kind);
    QVERIFY(queue.setData(queue.index(row, 0), true, QPreparedModel::InfoReadyRole));
    QVERIFY(queue.setData(queue.index(row, 0), QVariant::fromValue(info),
                          QPreparedModel::MediaInfoRole));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QVERIFY(waitSessionEnd(finished));

    QCOMPARE(QFile::exists(source), !why.isEmpty());
    const QStringList kept = messagesOf(queue, row).filter("The source file was kept");
    if (outputBytes == 0) {
        QCOMPARE(stateOf(queue, row), int(StatusModel::Error));
        QCOMPARE(textOf(queue, row), why);
        QVERIFY(kept.isEmpty());
        return;
    }
    QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
    QCOMPARE(kept, QStringList{QString("The source file was kept: %1.").arg(why)});
}

// Whether the source goes is judged from the output's own length, read back from the file,
// against the source's probed length: whole files of an exact length go, and so do those whose
// length the probe only estimates from the bit rate, counted from their packets; one whose
// length is not known stays with that reason, and so does one whose output came out shorter
// than its header says, by how much. A clip's sound is held against the sound's own length;
// the tags and zeros after an MP3's last frame are no damage, a corrupt frame is; a large
// ID3v2 tag in front makes no file read as MP3. Each converts through the real queue and the
// real ffmpeg into MP3.
void TestCompletion::endOfSource_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QStringList>("extraArgs"); // for the ffmpeg that makes it
    QTest::addColumn<QString>("damage");        // see damage(); empty: none
    QTest::addColumn<QString>("why");           // empty: the source is deleted
    QTest::addColumn<double>("shortBy");        // for "the output is N s shorter"

    const QString unknown = "its length is not known";
    const QString shorter = "the output is %1 s shorter than the source";
    const QString damaged = "ffmpeg warned that it is damaged";
    const QStringList none;
    QTest::newRow("WAV") << "a.wav"
                         << "pcm_s16le" << none << ""
                         << "" << 0.0;
    QTest::newRow("WAV with a chunk after its data") << "a.wav"
                                                     << "pcm_s16le" << none << "chunk after"
                                                     << "" << 0.0;
    QTest::newRow("RF64") << "a.wav"
                          << "pcm_s16le" << QStringList{"-rf64", "always"} << ""
                          << "" << 0.0;
    QTest::newRow("AIFF") << "a.aiff"
                          << "pcm_s16be" << none << ""
                          << "" << 0.0;
    QTest::newRow("FLAC") << "a.flac"
                          << "flac" << none << ""
                          << "" << 0.0;
    QTest::newRow("Ogg Vorbis") << "a.ogg"
                                << "libvorbis" << none << ""
                                << "" << 0.0;
    QTest::newRow("MP3 with its frame count") << "a.mp3"
                                              << "libmp3lame" << none << ""
                                              << "" << 0.0;
    QTest::newRow("M4A") << "a.m4a"
                         << "aac" << none << ""
                         << "" << 0.0;
    QTest::newRow("WMA") << "a.wma"
                         << "wmav2" << none << ""
                         << "" << 0.0;
    QTest::newRow("Matroska") << "a.mka"
                              << "flac" << none << ""
                              << "" << 0.0;
    // Its length counts from 0 and its sound from 100 s: nothing is missing.
    QTest::newRow("Matroska starting at 100 s")
        << "a.mka"
        << "flac" << QStringList{"-output_ts_offset", "100"} << ""
        << "" << 0.0;
    // FFmpeg only estimates their lengths from the bit rate: their packets are counted.
    QTest::newRow("MP3 without a frame count")
        << "a.mp3"
        << "libmp3lame" << QStringList{"-write_xing", "0"} << "" << "" << 0.0;
    QTest::newRow("ADTS AAC") << "a.aac"
                              << "aac" << none << ""
                              << "" << 0.0;
    QTest::newRow("AC-3") << "a.ac3"
                          << "ac3" << none << ""
                          << "" << 0.0;
    // Its header says 0.35 s more than it holds.
    QTest::newRow("AVI") << "a.avi"
                         << "pcm_s16le" << none << ""
                         << "" << 0.0;
    QTest::newRow("Wave64") << "a.w64"
                            << "pcm_s16le" << none << ""
                            << "" << 0.0;
    // What other programs append after the last frame fails to decode, and is no damage; a
    // damaged frame in the middle of the sound is.
    for (const char* trailer : {"apev1", "apev2", "lyrics3", "id3v1", "zeros"}) {
        QTest::newRow(qPrintable(QString("MP3 with %1 after its frames").arg(trailer)))
            << "a.mp3"
            << "libmp3lame" << none << trailer << "" << 0.0;
        QTest::newRow(qPrintable(QString("MP3 without a frame count, %1").arg(trailer)))
            << "a.mp3"
            << "libmp3lame" << QStringList{"-write_xing", "0"} << trailer << "" << 0.0;
    }
    QTest::newRow("MP3 with a corrupt frame")
        << "a.mp3"
        << "libmp3lame" << none << "corrupt frame" << damaged << 0.0;
    QTest::newRow("MP3 with a corrupt frame and APEv1")
        << "a.mp3"
        << "libmp3lame" << none << "corrupt frame, apev1" << damaged << 0.0;
    // Read as the probe read them, not as MP3 for the tag in front.
    QTest::newRow("ADTS AAC behind a large ID3v2")
        << "a.aac"
        << "aac" << none << "large id3v2"
        << "" << 0.0;
    QTest::newRow("FLAC behind a large ID3v2") << "a.flac"
                                               << "flac" << none << "large id3v2"
                                               << "" << 0.0;
    QTest::newRow("TTA behind a large ID3v2") << "a.tta"
                                              << "tta" << none << "large id3v2"
                                              << "" << 0.0;
    QTest::newRow("AC-3 behind a large ID3v2") << "a.ac3"
                                               << "ac3" << none << "large id3v2"
                                               << "" << 0.0;
    QTest::newRow("DTS behind a large ID3v2")
        << "a.dts"
        << "dca" << QStringList{"-strict", "-2"} << "large id3v2"
        << "" << 0.0;
    // Clips whose sound starts 0.6 s after the picture and ends 0.6 s before it: the sound is
    // all an MP3 output holds.
    const QStringList offset{"-af", "atrim=start=0.6:end=11.4"};
    QTest::newRow("MP4 clip, sound shorter") << "a.mp4"
                                             << "aac" << offset << ""
                                             << "" << 0.0;
    QTest::newRow("Matroska clip, sound shorter") << "a.mkv"
                                                  << "libvorbis" << offset << ""
                                                  << "" << 0.0;
    QTest::newRow("MPEG-TS clip, sound shorter") << "a.ts"
                                                 << "mp2" << offset << ""
                                                 << "" << 0.0;
    QTest::newRow("MP4 clip, sound to 6 s") << "a.mp4"
                                            << "aac" << QStringList{"-af", "atrim=end=6"} << ""
                                            << "" << 0.0;
    QTest::newRow("Matroska clip cut in half") << "a.mkv"
                                               << "libvorbis" << offset << "cut" << shorter
                                               << 6.0;
    // The header says a third of what the file holds: FFmpeg stops there.
    QTest::newRow("WAV whose data size says less")
        << "a.wav"
        << "pcm_s16le" << none << "data short" << unknown << 0.0;
    QTest::newRow("RF64 whose data size says less")
        << "a.wav"
        << "pcm_s16le" << QStringList{"-rf64", "always"} << "data short" << unknown << 0.0;
    QTest::newRow("AIFF whose sound chunk says less")
        << "a.aiff"
        << "pcm_s16be" << none << "data short" << unknown << 0.0;
    QTest::newRow("AIFF whose sound chunk and frame count say less")
        << "a.aiff"
        << "pcm_s16be" << none << "frames short" << unknown << 0.0;
    QTest::newRow("Matroska written as a stream")
        << "a.mka"
        << "flac" << QStringList{"-live", "1"} << "" << unknown << 0.0;
    // Whole files whose header overstates their length, and a cut one.
    QTest::newRow("Ogg whose last granule is 10 s late")
        << "a.ogg"
        << "libvorbis" << none << "granule long" << shorter << 10.0;
    QTest::newRow("MP3 whose frame count is twice its frames")
        << "a.mp3"
        << "libmp3lame" << none << "frames long" << shorter << 12.0;
    QTest::newRow("MP3 cut in half") << "a.mp3"
                                     << "libmp3lame" << none << "cut" << shorter << 6.0;
}

void TestCompletion::endOfSource()
{
    QFETCH(QString, name);
    QFETCH(QString, codec);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, damage);
    QFETCH(QString, why);
    QFETCH(double, shortBy);

    const QString dir = testkit::scratchPath(QString("end-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/" + name;
    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = 12;
    spec.bitrate = codec == "libmp3lame" ? "128k" : QString();
    spec.extraArgs = extraArgs;
    spec.video = QStringList{"mp4", "mkv", "ts"}.contains(QFileInfo(name).suffix());
    QString error;
    QVERIFY2(testkit::writeMedia(source, spec, &error), qPrintable(error));
    for (const QString& kind : damage.split(", ", Qt::SkipEmptyParts))
        QVERIFY(kind == "large id3v2" ? damagedfiles::prependLargeId3v2(source)
                                      : damagedfiles::damage(source, kind)
                                            || damagedfiles::addTrailer(source, kind));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, "mp3-2-44100-128", dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QVERIFY(waitSessionEnd(finished));

    const QStringList messages = messagesOf(queue, row);
    QVERIFY2(stateOf(queue, row) == int(StatusModel::Complete), qPrintable(messages.join('\n')));
    QVERIFY(QFileInfo(outputOf(queue, row)).size() > 0);
    const QStringList kept = messages.filter("The source file was kept");
    QCOMPARE(QFile::exists(source), !why.isEmpty());
    if (why.isEmpty()) {
        QCOMPARE(kept, QStringList());
        return;
    }
    QCOMPARE(kept.size(), 1);
    if (shortBy <= 0) {
        QCOMPARE(kept.first(), QString("The source file was kept: %1.").arg(why));
        return;
    }
    // The seconds missing (tenths below 10): what the header claims past what the output holds.
    const QRegularExpression text(
        "^The source file was kept: " + QString(why).arg("(\\d+(?:\\.\\d)?)") + "\\.$");
    const QRegularExpressionMatch match = text.match(kept.first());
    QVERIFY2(match.hasMatch(), qPrintable(kept.first()));
    QVERIFY2(qAbs(match.captured(1).toDouble() - shortBy) < 0.5, qPrintable(kept.first()));
}

// A long output into AC-3 at 44.1 kHz is as long as its source: its 90 kHz timestamps, each
// frame's rounded down, would make 30 min of it 0.4 s short.
void TestCompletion::endOfLongOutput()
{
    const QString dir = testkit::scratchPath("end-long");
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/long.flac";
    testkit::MediaSpec spec;
    spec.codec = "flac";
    spec.silent = true;
    spec.duration = 1800;
    QString error;
    QVERIFY2(testkit::writeMedia(source, spec, &error), qPrintable(error));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, "ac3-2-44100-128", dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QVERIFY(waitSessionEnd(finished));

    const QStringList messages = messagesOf(queue, row);
    QVERIFY2(stateOf(queue, row) == int(StatusModel::Complete), qPrintable(messages.join('\n')));
    QVERIFY2(!QFile::exists(source), qPrintable(messages.join('\n')));
    QCOMPARE(messages.filter("The source file was kept"), QStringList());
}

// The folders made for a row's output go when the row fails and leaves them empty, up to the
// first folder that was there before: a read error, a converter that fails, a row stopped
// midway. A folder made for it that holds something else now stays, and so does all above.
void TestCompletion::madeFoldersOfFailedRow_data()
{
    QTest::addColumn<QString>("act");      // "read error", "fails", "stop"
    QTest::addColumn<QString>("before");   // a folder there before the row, below the case's
    QTest::addColumn<QString>("other");    // a file put there while the row converts; empty: none
    QTest::addColumn<QStringList>("left"); // the folders left below the case's folder

    QTest::newRow("read error, all made") << "read error"
                                          << ""
                                          << "" << QStringList{"in"};
    QTest::newRow("read error, the artist's folder was there")
        << "read error"
        << "out/Band"
        << "" << QStringList{"in", "out", "out/Band"};
    QTest::newRow("converter fails") << "fails"
                                     << "out"
                                     << "" << QStringList{"in", "out"};
    QTest::newRow("stopped") << "stop"
                             << ""
                             << "" << QStringList{"in"};
    QTest::newRow("stopped, the artist's folder holds another file")
        << "stop"
        << ""
        << "out/Band/cover.jpg" << QStringList{"in", "out", "out/Band"};
}

void TestCompletion::madeFoldersOfFailedRow()
{
    QFETCH(QString, act);
    QFETCH(QString, before);
    QFETCH(QString, other);
    QFETCH(QStringList, left);

    const QString dir = testkit::scratchPath(QString("made-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir + "/in"));
    if (!before.isEmpty())
        QVERIFY(QDir().mkpath(dir + "/" + before));
    const QString source = dir + "/in/song.flac";
    testkit::MediaSpec tone;
    tone.codec = "flac";
    tone.duration = act == "stop" ? 120 : 5;
    tone.tags = {{"artist", "Band"}, {"album", "Record"}, {"title", "Song"}};
    QVERIFY(testkit::writeMedia(source, tone));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    queue.useFilenameTemplate = true;
    queue.filenameTemplate = "{ARTIST}/{ALBUM}/{TITLE}";
    if (act == "read error" || act == "fails") {
        // ffmpeg itself, with every read of the source from the 4th on failing; or ffmpeg
        // refusing an option it does not know.
        QString wrapper;
        if (act == "fails") {
            wrapper = dir + "/converter";
            const QString body = QString("#!/bin/sh\nexec '%1' -no-such-option \"$@\"\n")
                                     .arg(testkit::ffmpegPath());
            QVERIFY(testkit::writeFile(wrapper, body.toUtf8()));
            QVERIFY(QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFile::ExeOwner));
        } else {
            wrapper = testkit::writeFailingDisk(dir, 4);
            QVERIFY2(!wrapper.isEmpty(), "strace is not installed (build.sh installs it)");
        }
        queue.setConverterProgram(wrapper);
    }
    addRow(queue, source, "mp3-2-44100-128", dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    if (act == "stop") {
        QTRY_VERIFY_WITH_TIMEOUT(
            queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt() > 0, 60000);
        if (!other.isEmpty())
            QVERIFY(testkit::writeFile(dir + "/" + other, "the user's"));
        queue.stopAll(true);
    }
    QVERIFY(waitSessionEnd(finished));

    QVERIFY(stateOf(queue, 0) == int(StatusModel::Error)
            || stateOf(queue, 0) == int(StatusModel::Aborted));
    QVERIFY(QFile::exists(source));
    QStringList lstFolders;
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        lstFolders << QDir(dir).relativeFilePath(it.next());
    lstFolders.sort();
    QCOMPARE(lstFolders, left);
    if (!other.isEmpty())
        QCOMPARE(testkit::readFile(dir + "/" + other), QByteArray("the user's"));
}

// A source that is the output itself, or that another row still converts, stays. The rows run
// by hand with outputs the test names, as no naming gives out the source.
void TestCompletion::sourceKeptForTheBatch()
{
    const QString dir = testkit::scratchPath("kept-for-the-batch");
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/shared.wav";
    testkit::MediaSpec tone;
    tone.duration = 2;
    QVERIFY(testkit::writeMedia(source, tone));
    QVERIFY(testkit::convertMedia(source, dir + "/written.mp3", {"-acodec", "libmp3lame"}));

    TestQueue queue(profiles);
    queue.handDriven = true;
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    QList<QPointer<FakeTask>> made;
    queue.factory = [&made](const QModelIndex&) {
        made.append(new FakeTask);
        return made.last().data();
    };
    // The probe found the source's length, and the output holds all of it: only the batch
    // keeps it.
    MediaFileInfo info;
    QVERIFY(info.GetInfo(source.toUtf8().constData()));
    for (int i = 0; i < 3; ++i) {
        addRow(queue, source, "mp3-2-44100-128", dir);
        queue.setData(queue.index(i, 0), true, QPreparedModel::InfoReadyRole);
        queue.setData(queue.index(i, 0), QVariant::fromValue(info), QPreparedModel::MediaInfoRole);
    }
    queue.start();
    auto finish = [&](int row, const QString& output) {
        QVERIFY(queue.setData(queue.index(row, 0), output, StatusModel::OutputFileRole));
        QVERIFY(queue.startTask(queue.index(row, 0), {"-y"}));
        made.last()->report("Converting (100 %)", 100);
        made.last()->finishWith(StatusModel::Complete, "Conversion finished");
        QTRY_COMPARE(stateOf(queue, row), int(StatusModel::Complete));
    };
    // An output that turned out to be the source itself.
    finish(0, dir + "/../kept-for-the-batch/shared.wav");
    QVERIFY(QFile::exists(source));
    QCOMPARE(messagesOf(queue, 0).filter("The source file was kept"),
             QStringList{"The source file was kept: the output file is the source file."});
    // The third row waits for the same source.
    finish(1, dir + "/written.mp3");
    QVERIFY(QFile::exists(source));
    QCOMPARE(messagesOf(queue, 1).filter("The source file was kept"),
             QStringList{"The source file was kept: another row of the list still converts it."});
    // The last row that needs it lets it go.
    finish(2, dir + "/written.mp3");
    QVERIFY(!QFile::exists(source));
    QVERIFY(messagesOf(queue, 2).filter("The source file was kept").isEmpty());
}

// The source goes only once its output's data and name are on the disk, whatever wrote the
// output last: a trace of the conversion shows both flushed before the source is unlinked, also
// for a row that writes no tags, with the flag off or into an output that holds none. Every
// folder made for the output is flushed in its parent, up to the first that was there.
void TestCompletion::sourceGoesAfterFlush_data()
{
    QTest::addColumn<QString>("profileId");
    QTest::addColumn<bool>("writeTags");
    QTest::addColumn<QString>("filenameTemplate"); // empty: no template
    QTest::addColumn<QString>("output");           // below the case's folder
    QTest::addColumn<QStringList>("folders");      // flushed, below the case's folder

    const QStringList outFolders{"out", ""};
    QTest::newRow("MP3, write tags off")
        << "mp3-2-44100-128" << false << QString() << "out/song.mp3" << outFolders;
    QTest::newRow("MP3 with tags")
        << "mp3-2-44100-128" << true << QString() << "out/song.mp3" << outFolders;
    QTest::newRow("AC-3, which holds no tags")
        << "ac3-2-44100-128" << true << QString() << "out/song.ac3" << outFolders;
    QTest::newRow("template folders in a new output folder")
        << "mp3-2-44100-128" << true << "{ARTIST}/{TITLE}"
        << "new/out/Band/Song.mp3" << QStringList{"new/out/Band", "new/out", "new", ""};
}

void TestCompletion::sourceGoesAfterFlush()
{
    QFETCH(QString, profileId);
    QFETCH(bool, writeTags);
    QFETCH(QString, filenameTemplate);
    QFETCH(QString, output);
    QFETCH(QStringList, folders);

    if (!qEnvironmentVariableIsSet(childVariable)) {
        const QString dir = testkit::scratchPath(QString("flushed-%1").arg(++caseNumber));
        QVERIFY(QDir().mkpath(dir));
        const QString trace = dir + "/trace";
        if (!runInChild(
                {"strace", "-f", "-y", "-o", trace, "-e", "trace=fsync,fdatasync,unlink,unlinkat"},
                dir))
            return;
        const QStringList lines = QString::fromLocal8Bit(testkit::readFile(trace)).split('\n');
        auto firstLine = [&](const QString& call, const QString& path) {
            for (int line = 0; line < lines.size(); ++line)
                if (lines.at(line).contains(call) && lines.at(line).contains(path))
                    return line;
            return int(lines.size());
        };
        const int unlinked = firstLine("unlink", "\"" + dir + "/song.wav\"");
        QVERIFY2(unlinked < lines.size(), "the source was not deleted");
        QVERIFY(firstLine("fsync(", "<" + dir + "/" + output + ">") < unlinked);
        for (const QString& folder : folders) {
            const QString path = folder.isEmpty() ? dir : dir + "/" + folder;
            QVERIFY2(firstLine("fsync(", "<" + path + ">") < unlinked, qPrintable(path));
        }
        return;
    }

    const QString dir = qEnvironmentVariable(childVariable);
    testkit::MediaSpec tone;
    tone.duration = 1.0;
    tone.tags = {{"artist", "Band"}, {"title", "Song"}};
    QVERIFY(testkit::writeMedia(dir + "/song.wav", tone));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    queue.useFilenameTemplate = !filenameTemplate.isEmpty();
    queue.filenameTemplate = filenameTemplate;
    addRow(queue, dir + "/song.wav", profileId,
           filenameTemplate.isEmpty() ? dir + "/out" : dir + "/new/out");
    QVERIFY(queue.setData(queue.index(0, 0), writeTags, QPreparedModel::WriteTagsRole));
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(outputOf(queue, 0), dir + "/" + output);
    QVERIFY(!QFile::exists(dir + "/song.wav"));
    const double seconds = probedSeconds(outputOf(queue, 0));
    QVERIFY2(qAbs(seconds - 1.0) < 0.2, qPrintable(QString::number(seconds)));
}

// A disk that fails the output's flush (its cache took the bytes, the disk did not) fails the
// row before the output takes its name, when a source is to go or a file is to be replaced:
// the source and the replaced file stay as they were, and nothing of the row's is left. A row
// that replaces nothing and keeps its source waits for no flush. A row taken out of the list
// while it converts puts its output in place all the same, and replaces a file only as safely.
void TestCompletion::failedFlush_data()
{
    QTest::addColumn<bool>("deleteSource");
    QTest::addColumn<bool>("replaces"); // a file has the output's name, overwriting is on
    QTest::addColumn<bool>("removed");  // the row is taken out of the list while it converts
    QTest::addColumn<int>("state");

    QTest::newRow("the source is to go") << true << false << false << int(StatusModel::Error);
    QTest::newRow("a file is to be replaced") << false << true << false << int(StatusModel::Error);
    QTest::newRow("neither") << false << false << false << int(StatusModel::Complete);
    QTest::newRow("a removed row's file is to be replaced")
        << false << true << true << int(StatusModel::Error);
}

void TestCompletion::failedFlush()
{
    QFETCH(bool, deleteSource);
    QFETCH(bool, replaces);
    QFETCH(bool, removed);
    QFETCH(int, state);

    if (!qEnvironmentVariableIsSet(childVariable)) {
        const QString dir = testkit::scratchPath(QString("unflushed-%1").arg(++caseNumber));
        QVERIFY(QDir().mkpath(dir + "/out"));
        runInChild({"strace", "-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                    "inject=fsync:error=EIO"},
                   dir);
        return;
    }
    const QString dir = qEnvironmentVariable(childVariable);
    testkit::MediaSpec tone;
    tone.duration = 1.0;
    QVERIFY(testkit::writeMedia(dir + "/song.wav", tone));
    const QString existing = dir + "/out/song.mp3";
    if (replaces)
        QVERIFY(testkit::writeFile(existing, "the user's earlier file"));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.ifFileExist = replaces ? 1 : 0;
    queue.deleteSourceFile = deleteSource;
    if (removed) {
        // Long enough to be taken out while it converts.
        QVERIFY(QFile::copy(longSource, dir + "/long.flac"));
        addRow(queue, dir + "/long.flac", "mp3-2-44100-128", dir + "/out");
        QVERIFY(QFile::rename(existing, dir + "/out/long.mp3"));
        QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
        queue.start();
        QTRY_VERIFY_WITH_TIMEOUT(
            queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt() > 0, 60000);
        QVERIFY(queue.removeRows(0, 1));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 120000);
        QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden),
                 QStringList{"long.mp3"});
        QCOMPARE(testkit::readFile(dir + "/out/long.mp3"), QByteArray("the user's earlier file"));
        return;
    }
    addRow(queue, dir + "/song.wav", "mp3-2-44100-128", dir + "/out");
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stateOf(queue, 0), state);
    QVERIFY(QFile::exists(dir + "/song.wav"));
    const QStringList found = QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden);
    if (state == StatusModel::Complete) {
        QCOMPARE(found, QStringList{"song.mp3"});
        return;
    }
    QCOMPARE(textOf(queue, 0), QString("Cannot write the output file to the disk: "
                                       "Input/output error"));
    QCOMPARE(outputOf(queue, 0), QString());
    QCOMPARE(found, replaces ? QStringList{"song.mp3"} : QStringList());
    if (replaces)
        QCOMPARE(testkit::readFile(existing), QByteArray("the user's earlier file"));
}

void TestCompletion::partialOutput_data()
{
    QTest::addColumn<QString>("converter"); // "fails", "hangs", "silent", "missing", "ffmpeg"
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>(
        "outputExisted"); // a file was at the output path before (overwrite mode)
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("outputKept");

    QTest::newRow("new output, converter fails")
        << "fails" << true << false << false << int(StatusModel::Error) << false;
    QTest::newRow("existing output, converter fails")
        << "fails" << true << true << false << int(StatusModel::Error) << true;
    QTest::newRow("stopped mid-way")
        << "hangs" << true << false << true << int(StatusModel::Aborted) << false;
    QTest::newRow("existing output, stopped mid-way")
        << "hangs" << true << true << true << int(StatusModel::Aborted) << true;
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
    // The length as a probe of the real file would find it: the percent is measured on it.
    MediaFileInfo info;
    info.valid = true;
    info.duration = 10;
    queue.setData(queue.index(row, 0), true, QPreparedModel::InfoReadyRole);
    queue.setData(queue.index(row, 0), QVariant::fromValue(info), QPreparedModel::MediaInfoRole);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(outputOf(queue, row), output);
    if (stop) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                return queue.data(queue.index(row, 0), StatusModel::ProgressRole).toInt() == 20;
            },
            20000));
        queue.stopAll(false);
    }
    QVERIFY(waitSessionEnd(finished));

    QCOMPARE(stateOf(queue, row), state);
    QCOMPARE(outputOf(queue, row), QString());
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden),
             outputKept ? QStringList{"song.mp3"} : QStringList());
    if (outputKept)
        QCOMPARE(testkit::readFile(output), before);
    QCOMPARE(QFile::exists(source), sourceExists);
}

// A file at the output's name is never the converter's to write: ffmpeg writes a file of the
// queue's own, which only a complete row puts in its place, in one step.
void TestCompletion::existingOutputSurvives_data()
{
    QTest::addColumn<QString>("source"); // "empty": a WAV whose data chunk is empty
    QTest::addColumn<QString>("act");    // see runSession()
    QTest::addColumn<int>("ifFileExist");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("output");    // the row's output at the end; empty: none
    QTest::addColumn<QStringList>("files"); // what the output folder holds at the end

    const QStringList onlyTheUsers{"song.mp3"};
    QTest::newRow("data chunk empty, overwriting")
        << "empty"
        << "" << 1 << int(StatusModel::Error) << "" << onlyTheUsers;
    QTest::newRow("stopped mid-way, overwriting")
        << "long"
        << "stop" << 1 << int(StatusModel::Aborted) << "" << onlyTheUsers;
    QTest::newRow("forced stop mid-way, overwriting")
        << "long"
        << "force" << 1 << int(StatusModel::Aborted) << "" << onlyTheUsers;
    QTest::newRow("converter killed mid-way, overwriting")
        << "long"
        << "kill" << 1 << int(StatusModel::Error) << "" << onlyTheUsers;
    QTest::newRow("data chunk empty, new names")
        << "empty"
        << "" << 0 << int(StatusModel::Error) << "" << onlyTheUsers;
    QTest::newRow("converted, overwriting")
        << "tone"
        << "" << 1 << int(StatusModel::Complete) << "song.mp3" << onlyTheUsers;
    // Someone else's file appeared at the chosen name while the row converted.
    QTest::newRow("name taken meanwhile, new names")
        << "long"
        << "take name" << 0 << int(StatusModel::Complete) << "song-2.mp3"
        << QStringList{"song-1.mp3", "song-2.mp3", "song.mp3"};
}

void TestCompletion::existingOutputSurvives()
{
    QFETCH(QString, source);
    QFETCH(QString, act);
    QFETCH(int, ifFileExist);
    QFETCH(int, state);
    QFETCH(QString, output);
    QFETCH(QStringList, files);

    const QString dir = testkit::scratchPath(QString("survives-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir + "/out"));
    const QString sourcePath = dir + "/song." + (source == "long" ? "flac" : "wav");
    if (source == "empty") {
        // 44 bytes: a stereo 16-bit header and a data chunk of no samples.
        QVERIFY(testkit::writeFile(sourcePath, QByteArray::fromHex("52494646240000005741564566"
                                                                   "6d7420100000000100020044ac"
                                                                   "000010b102000400100064617461"
                                                                   "00000000")));
    } else if (source == "long") {
        QVERIFY(QFile::copy(longSource, sourcePath));
    } else {
        testkit::MediaSpec tone;
        tone.duration = 1.0;
        QVERIFY(testkit::writeMedia(sourcePath, tone));
    }
    // The user's earlier file of that name, a real MP3.
    const QString existing = dir + "/out/song.mp3";
    testkit::MediaSpec earlier;
    earlier.codec = "libmp3lame";
    earlier.duration = 3.0;
    QVERIFY(testkit::writeMedia(existing, earlier));
    const QByteArray before = testkit::readFile(existing);

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.ifFileExist = ifFileExist;
    queue.deleteSourceFile = true;
    addRow(queue, sourcePath, "mp3-2-44100-128", dir + "/out");
    runSession(queue, act);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(stateOf(queue, 0), state);
    QCOMPARE(outputOf(queue, 0), output.isEmpty() ? QString() : dir + "/out/" + output);
    QStringList found = QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(found, files);
    if (state == StatusModel::Complete && ifFileExist == 1) {
        // Replaced by the whole conversion.
        const double seconds = probedSeconds(existing);
        QVERIFY2(qAbs(seconds - 1.0) < 0.2, qPrintable(QString::number(seconds)));
    } else {
        QCOMPARE(testkit::readFile(existing), before);
    }
    if (act == "take name")
        QCOMPARE(testkit::readFile(dir + "/out/song-1.mp3"), QByteArray("someone else's file"));
    QCOMPARE(QFile::exists(sourcePath), state != StatusModel::Complete);
}

// The name was taken while the row converted, and whoever follows the row takes it out of the
// list as soon as it shows the next free name: the row shows it once its file work is done, so
// the output is whole at that name, nothing else of its own is left and the other file is as
// it was.
void TestCompletion::removedWhileRenamed()
{
    const QString dir = testkit::scratchPath("removed-while-renamed");
    QVERIFY(QDir().mkpath(dir + "/out"));
    QVERIFY(QFile::copy(longSource, dir + "/song.flac"));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    addRow(queue, dir + "/song.flac", "mp3-2-44100-128", dir + "/out");
    bool bRemoved = false;
    connect(&queue, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& topLeft) {
        if (!bRemoved && topLeft.row() == 0 && stateOf(queue, 0) == StatusModel::Complete
            && outputOf(queue, 0) == dir + "/out/song-1.mp3") {
            bRemoved = true;
            queue.removeRows(0, 1);
        }
    });
    runSession(queue, "take name");
    if (QTest::currentTestFailed())
        return;

    QVERIFY(bRemoved);
    QCOMPARE(queue.rowCount(), 0);
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"song-1.mp3", "song.mp3"}));
    QCOMPARE(testkit::readFile(dir + "/out/song.mp3"), QByteArray("someone else's file"));
    const double seconds = probedSeconds(dir + "/out/song-1.mp3");
    QVERIFY2(seconds > 1, qPrintable(QString::number(seconds)));
    QVERIFY(QFile::exists(dir + "/song.flac"));
}

// A row is complete only with a whole output: a regular file with data once its tags are
// written. Otherwise it fails, and its source is never deleted for it.
void TestCompletion::wholeOutputOnly_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<bool>("fake"); // a converter that says it converted and wrote nothing
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("startAuto"); // the queue's own start on every change of its counts

    QTest::newRow("output folder removed mid-way")
        << "remove folder" << false << "Output file is missing" << false;
    QTest::newRow("converter writes nothing") << "" << true << "Output file is empty" << false;
    // The session ends only once the row's completion has found it failed.
    QTest::newRow("output folder removed mid-way, own start")
        << "remove folder" << false << "Output file is missing" << true;
    QTest::newRow("converter writes nothing, own start")
        << "" << true << "Output file is empty" << true;
}

void TestCompletion::wholeOutputOnly()
{
    QFETCH(QString, act);
    QFETCH(bool, fake);
    QFETCH(QString, status);
    QFETCH(bool, startAuto);

    const QString dir = testkit::scratchPath(QString("whole-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/song.flac";
    QVERIFY(QFile::copy(longSource, source));
    TestQueue queue(profiles);
    queue.setStartAuto(startAuto);
    queue.deleteSourceFile = true;
    queue.removeCompleted = true;
    if (fake) {
        testkit::FakeConverterSpec spec;
        spec.steps = {{durationLine("00:05:00.00") + testkit::progressLine("00:05:00.00"), 0}};
        queue.setConverterProgram(testkit::writeFakeConverter(dir, spec));
    }
    addRow(queue, source, "mp3-2-44100-128", dir + "/out");
    QSignalSpy history(&queue, &StatusModel::appendToHistory);
    QList<int> outcome;
    runSession(queue, act, &outcome);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(outcome, (QList<int>{0, 1}));

    QCOMPARE(queue.rowCount(), 1);
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Error));
    QCOMPARE(textOf(queue, 0), status);
    QCOMPARE(outputOf(queue, 0), QString());
    QCOMPARE(history.size(), 0);
    QVERIFY(QFile::exists(source));
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Tags go into the output whatever its name; an output that holds none has nothing to be written.
void TestCompletion::tagsOfTheOutput_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("profileId");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("tagged"); // the output carries the row's edited tags

    // 245 characters and the extension: as long as a file's name may be.
    const QString longTitle = QString("A very long title ").repeated(14).left(245);
    QTest::newRow("a 245-character title as the name") << longTitle << "mp3-2-44100-128"
                                                       << "Complete" << true;
    QTest::newRow("an output that holds no tags") << "Short"
                                                  << "ac3-2-44100-128"
                                                  << "Complete" << false;
}

void TestCompletion::tagsOfTheOutput()
{
    QFETCH(QString, title);
    QFETCH(QString, profileId);
    QFETCH(QString, status);
    QFETCH(bool, tagged);

    const QString dir = testkit::scratchPath(QString("tagged-%1").arg(++caseNumber));
    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.duration = 0.5;
    spec.extraArgs = QStringList{"-id3v2_version", "3"};
    spec.tags = {{"title", title}, {"artist", "Someone"}};
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/source.mp3";
    QVERIFY(testkit::writeMedia(source, spec));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.useFilenameTemplate = true;
    queue.filenameTemplate = "{TITLE}";
    addRow(queue, source, profileId, dir + "/out");
    MediaFileInfo info;
    QVERIFY(queue.getMediaInfo(queue.index(0, 0), info));
    MediaFileTags tags =
        qvariant_cast<MediaFileTags>(queue.data(queue.index(0, 0), QPreparedModel::TagsRole));
    QCOMPARE(tags.title(), title);
    tags.setTag("artist", "Edited Artist");
    QVERIFY(queue.setData(queue.index(0, 0), QVariant::fromValue(tags), QPreparedModel::TagsRole));
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(textOf(queue, 0), status);
    const QString output = outputOf(queue, 0);
    QCOMPARE(QFileInfo(output).completeBaseName(), title);
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(output).fileName()});
    if (tagged) {
        const MediaFileTags written = tagsOfFile(output);
        QCOMPARE(written.title(), title);
        QCOMPARE(written.artist(), QString("Edited Artist"));
    }
}

// A source whose tags TagLib cannot read holds what ffmpeg reads of them, which the write puts
// into the output; one without any has nothing to write: either way the row is complete and its
// source may go. An output TagLib cannot write while the row has tags makes the write fail: the
// row says so, keeps its source, and the output keeps what ffmpeg copied.
void TestCompletion::nothingToWrite_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("profileId");
    QTest::addColumn<bool>("written");     // else the tags could not be written
    QTest::addColumn<bool>("titleCopied"); // the output carries the source's title

    const QString mp3 = "mp3-2-44100-128";
    QTest::newRow("Matroska") << "song.mka"
                              << "pcm_s16le" << mp3 << true << true;
    QTest::newRow("WebM") << "song.webm"
                          << "libvorbis" << mp3 << true << true;
    // MP3 in it: FFmpeg only estimates the length of PCM in AVI, whose source then stays.
    QTest::newRow("AVI") << "song.avi"
                         << "libmp3lame" << mp3 << true << true;
    QTest::newRow("MPEG-TS") << "song.ts"
                             << "mp2" << mp3 << true << false;
    QTest::newRow("MP3 into Matroska, which TagLib cannot write")
        << "song.mp3"
        << "libmp3lame" << matroskaProfile << false << true;
}

void TestCompletion::nothingToWrite()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(QString, profileId);
    QFETCH(bool, written);
    QFETCH(bool, titleCopied);

    const QString dir = testkit::scratchPath(QString("nothing-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/" + fileName;
    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.tags = {{"title", "Source Title"}, {"artist", "Source Artist"}};
    QVERIFY(testkit::writeMedia(source, spec));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    addRow(queue, source, profileId, dir + "/out");
    MediaFileInfo info;
    QVERIFY(queue.getMediaInfo(queue.index(0, 0), info));
    const MediaFileTags tags =
        qvariant_cast<MediaFileTags>(queue.data(queue.index(0, 0), QPreparedModel::TagsRole));
    QCOMPARE(tags.tagsType() == MediaFileTags::TagsNone, written);
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(textOf(queue, 0),
             QString(written ? "Complete" : "Complete, but the tags could not be written"));
    QCOMPARE(QFile::exists(source), !written);
    QCOMPARE(messagesOf(queue, 0).filter("The source file was kept"),
             written ? QStringList()
                     : QStringList{"The source file was kept: the tags could not be written "
                                   "into the output file."});
    const QString output = outputOf(queue, 0);
    const QJsonObject probed = testkit::probe(output).value("format").toObject();
    const double seconds = probed.value("duration").toString().toDouble();
    QVERIFY2(qAbs(seconds - 1.0) < 0.2, qPrintable(QString::number(seconds)));
    if (titleCopied)
        QCOMPARE(probed.value("tags").toObject().value("title").toString(),
                 QString("Source Title"));
}

// With the row's write-tags flag off the output carries no tag of the source, not even those
// ffmpeg would copy on its own (an MP4's brands and handler names among them).
void TestCompletion::untaggedOutput_data()
{
    QTest::addColumn<QString>("profileId");

    QTest::newRow("FLAC") << "flac-2-44100";
    QTest::newRow("Ogg") << "ogg-2-44100-128";
    QTest::newRow("WMA") << "wma-2-44100-128";
    QTest::newRow("MP3") << "mp3-2-44100-128";
}

void TestCompletion::untaggedOutput()
{
    QFETCH(QString, profileId);

    const QString dir = testkit::scratchPath(QString("untagged-%1").arg(++caseNumber));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    addRow(queue, taggedSource, profileId, dir);
    QVERIFY(queue.setData(queue.index(0, 0), false, QPreparedModel::WriteTagsRole));
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));

    const QString output = outputOf(queue, 0);
    const QJsonObject probed = testkit::probe(output);
    QList<QJsonObject> tagSets{probed.value("format").toObject().value("tags").toObject()};
    for (const QJsonObject& stream : testkit::probeStreams(probed, "audio"))
        tagSets << stream.value("tags").toObject();
    for (const QJsonObject& tagSet : std::as_const(tagSets))
        for (auto it = tagSet.begin(); it != tagSet.end(); ++it)
            QVERIFY2(it.key().compare("encoder", Qt::CaseInsensitive) == 0,
                     qPrintable(QString("%1 = %2").arg(it.key(), it.value().toString())));
    const MediaFileTags written = tagsOfFile(output);
    QCOMPARE(written.title(), QString());
    QCOMPARE(written.artist(), QString());
    QCOMPARE(written.pictures.size(), 0);
}

// An output's name that is a link, to a file of the batch or anywhere, dangling or not: the
// conversion writes no file outside the output folder and changes no file of the batch.
void TestCompletion::linkedNames_data()
{
    QTest::addColumn<QString>("link");   // "symlink" or "hard link" at out/other.mp3
    QTest::addColumn<QString>("target"); // "source": src/a.mp3, a row's source; "outside": a
                                         // file outside the batch; "nowhere": no file
    QTest::addColumn<int>("ifFileExist");
    QTest::addColumn<QString>("output"); // the first row's output, in the output folder

    QTest::newRow("symlink to a source, overwriting") << "symlink"
                                                      << "source" << 1 << "other-1.mp3";
    QTest::newRow("symlink to a source, new names") << "symlink"
                                                    << "source" << 0 << "other-1.mp3";
    QTest::newRow("hard link to a source, overwriting") << "hard link"
                                                        << "source" << 1 << "other-1.mp3";
    QTest::newRow("symlink elsewhere, overwriting") << "symlink"
                                                    << "outside" << 1 << "other.mp3";
    QTest::newRow("symlink elsewhere, new names") << "symlink"
                                                  << "outside" << 0 << "other-1.mp3";
    QTest::newRow("dangling symlink, overwriting") << "symlink"
                                                   << "nowhere" << 1 << "other.mp3";
    QTest::newRow("dangling symlink, new names") << "symlink"
                                                 << "nowhere" << 0 << "other-1.mp3";
}

void TestCompletion::linkedNames()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(int, ifFileExist);
    QFETCH(QString, output);

    const QString dir = testkit::scratchPath(QString("linked-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir + "/src") && QDir().mkpath(dir + "/out")
            && QDir().mkpath(dir + "/elsewhere"));
    testkit::MediaSpec tone;
    tone.duration = 0.5;
    QVERIFY(testkit::writeMedia(dir + "/src/other.wav", tone));
    tone.codec = "libmp3lame";
    QVERIFY(testkit::writeMedia(dir + "/src/a.mp3", tone));
    QVERIFY(testkit::writeFile(dir + "/elsewhere/target.mp3", "a file outside the batch"));
    const QString pointed = target == "source"    ? dir + "/src/a.mp3"
                            : target == "outside" ? dir + "/elsewhere/target.mp3"
                                                  : dir + "/elsewhere/nothing.mp3";
    const QString name = dir + "/out/other.mp3";
    if (link == "symlink")
        QVERIFY(QFile::link(pointed, name));
    else
        QCOMPARE(
            ::link(QFile::encodeName(pointed).constData(), QFile::encodeName(name).constData()), 0);
    const QByteArray sourceBytes = testkit::readFile(dir + "/src/a.mp3");

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.ifFileExist = ifFileExist;
    queue.limitProcesses = true;
    queue.maxProcesses = 1;
    addRow(queue, dir + "/src/other.wav", "mp3-2-44100-128", dir + "/out");
    addRow(queue, dir + "/src/a.mp3", "mp3-2-44100-128", dir + "/out");
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;

    for (int row = 0; row < 2; ++row)
        QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
    QCOMPARE(outputOf(queue, 0), dir + "/out/" + output);
    QCOMPARE(outputOf(queue, 1), dir + "/out/a.mp3");
    // The batch's files and the file outside are as they were; nothing was made outside.
    QCOMPARE(testkit::readFile(dir + "/src/a.mp3"), sourceBytes);
    QCOMPARE(QDir(dir + "/src").entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"a.mp3", "other.wav"}));
    QCOMPARE(testkit::readFile(dir + "/elsewhere/target.mp3"),
             QByteArray("a file outside the batch"));
    QCOMPARE(QDir(dir + "/elsewhere").entryList(QDir::Files | QDir::Hidden),
             QStringList{"target.mp3"});
    const QFileInfo named(name);
    if (output == "other.mp3") {
        // Overwriting replaced the link itself by the output.
        QVERIFY(!named.isSymLink());
        QVERIFY(named.isFile() && named.size() > 0);
        QCOMPARE(testkit::probe(name).value("format").toObject().value("format_name").toString(),
                 QString("mp3"));
    } else if (link == "symlink") {
        QCOMPARE(named.symLinkTarget(), pointed);
    } else {
        QCOMPARE(testkit::readFile(name), sourceBytes);
    }
}

// Overwriting, two rows whose outputs are two names of one file (here one folder seen through a
// bind mount too; a FAT stick does it with letter case): both convert at once, and the second
// to finish takes a new name instead of replacing the first one's output. The mount is made in
// a mount namespace of the test's own child, so that nothing of it outlives the test.
void TestCompletion::overwriteOneFileTwoNames()
{
    if (!qEnvironmentVariableIsSet(childVariable)) {
        if (::geteuid() != 0)
            QSKIP("A bind mount needs root");
        runInChild({"unshare", "--mount", "--propagation", "private"}, "1");
        return;
    }

    const QString dir = testkit::scratchPath("one-file-two-names");
    QVERIFY(QDir().mkpath(dir + "/music") && QDir().mkpath(dir + "/stick")
            && QDir().mkpath(dir + "/first") && QDir().mkpath(dir + "/second"));
    if (::mount(QFile::encodeName(dir + "/music").constData(),
                QFile::encodeName(dir + "/stick").constData(), nullptr, MS_BIND, nullptr)
        != 0)
        QSKIP(qPrintable(QString("Cannot bind-mount: %1").arg(qt_error_string(errno))));
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(dir + "/stick").constData(), MNT_DETACH); });
    testkit::MediaSpec tone;
    tone.duration = 1.0;
    QVERIFY(testkit::writeMedia(dir + "/first/song.wav", tone));
    tone.duration = 2.0;
    QVERIFY(testkit::writeMedia(dir + "/second/song.wav", tone));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.ifFileExist = 1;
    queue.limitProcesses = true;
    queue.maxProcesses = 2;
    addRow(queue, dir + "/first/song.wav", "mp3-2-44100-128", dir + "/music");
    addRow(queue, dir + "/second/song.wav", "mp3-2-44100-128", dir + "/stick");
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;

    for (int row = 0; row < 2; ++row)
        QCOMPARE(stateOf(queue, row), int(StatusModel::Complete));
    QCOMPARE(QDir(dir + "/music").entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"song-1.mp3", "song.mp3"}));
    // Each row's output is its own conversion, under the name the row shows.
    for (int row = 0; row < 2; ++row) {
        const double seconds = probedSeconds(outputOf(queue, row));
        QVERIFY2(qAbs(seconds - (row + 1)) < 0.2, qPrintable(QString::number(seconds)));
    }
    struct stat first;
    struct stat second;
    QCOMPARE(::stat(QFile::encodeName(outputOf(queue, 0)).constData(), &first), 0);
    QCOMPARE(::stat(QFile::encodeName(outputOf(queue, 1)).constData(), &second), 0);
    QVERIFY(first.st_ino != second.st_ino);
}

// The converter's file cannot be made where the output goes: the row fails before ffmpeg runs.
void TestCompletion::outputFolderUnwritable()
{
    const QString dir = testkit::scratchPath("unwritable");
    QVERIFY(QDir().mkpath(dir + "/out"));
    // A file where the template wants a folder.
    QVERIFY(testkit::writeFile(dir + "/out/Someone", "not a folder"));
    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.duration = 0.5;
    spec.tags = {{"title", "Song"}, {"artist", "Someone"}};
    QVERIFY(testkit::writeMedia(dir + "/song.mp3", spec));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.useFilenameTemplate = true;
    queue.filenameTemplate = "{ARTIST}/{TITLE}";
    addRow(queue, dir + "/song.mp3", "mp3-2-44100-128", dir + "/out");
    QSignalSpy started(&queue, &StatusModel::conversionFileStarted);
    runSession(queue, QString());
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(started.size(), 0);
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Error));
    QCOMPARE(textOf(queue, 0), QString("Cannot write into the output folder: Not a directory"));
    QCOMPARE(testkit::readFile(dir + "/out/Someone"), QByteArray("not a folder"));
}

// A row taken out of the list while it converts: its converter goes on, and a whole output
// still takes the name, untagged; a failed one leaves nothing.
void TestCompletion::removedWhileConverting_data()
{
    QTest::addColumn<bool>("kill");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("converts to the end") << false << QStringList{"song.mp3"};
    QTest::newRow("converter killed") << true << QStringList();
}

void TestCompletion::removedWhileConverting()
{
    QFETCH(bool, kill);
    QFETCH(QStringList, files);

    const QString dir = testkit::scratchPath(QString("removed-%1").arg(++caseNumber));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(QFile::copy(longSource, dir + "/song.flac"));
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    addRow(queue, dir + "/song.flac", "mp3-2-44100-128", dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(queue.data(queue.index(0, 0), StatusModel::ProgressRole).toInt() > 0,
                             60000);
    QPointer<ConversionTaskFFmpeg> task = dynamic_cast<ConversionTaskFFmpeg*>(queue.taskOf(0));
    QVERIFY(task && task->processId() > 0);
    QVERIFY(queue.removeRows(0, 1));
    if (kill)
        QCOMPARE(::kill(pid_t(task->processId()), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 120000);

    QCOMPARE(finished[0][0].toInt(), 0);
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden), files);
    if (!kill) {
        const double seconds = probedSeconds(dir + "/out/song.mp3");
        QVERIFY2(qAbs(seconds - 300) < 1, qPrintable(QString::number(seconds)));
    }
}

SONQUILL_TEST_GUI_MAIN(TestCompletion)
#include "tst_completion.moc"
