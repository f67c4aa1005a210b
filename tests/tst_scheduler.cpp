// The scheduler: which waiting rows start and when, the end of a session, the rows that
// cannot be prepared, the argument list each converter gets from its row's profile and
// streams, the frame size, and the probe of a row whose information has not arrived.
#include "itunesxmlparser.h"
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

// The queue never runs more converters at once than the machine has cores.
#define NEED_CORES(n)                                                                              \
    if (QThread::idealThreadCount() < (n))                                                         \
    QSKIP("needs " #n " cores to run that many converters at once")

namespace {

// The first two ids belong to profiles that a fresh ProfilesModel has to bring itself, since
// initTestCase() inserts none under these names; the third is inserted there.
const QString mp3 = "mp3-2-44100-320";
const QString aac = "aac-2-44100-128";
const QString x264 = "x264-test";

// A null value gives attributes with no "value" entry at all, while an empty but non-null one
// still adds the entry.
QXmlStreamAttributes valueOf(const QString& value)
{
    QXmlStreamAttributes attributes;
    if (!value.isNull())
        attributes.append("value", value);
    return attributes;
}

// A video profile of our own: libx264 in a 640x480 box, AAC audio stored as "libfaac".
ProfilesModel::ItemData videoProfile(const QString& id, const QString& size)
{
    ProfilesModel::ItemData item;
    item.attributes = {{"device", "Video"}, {"name", id}, {"id", id}, {"ext", "mp4"}};
    // The "s" value is a box to fit the source into, not the final size: a 1920x1080 source in a
    // 640x480 box is expected to come out as 640x360.
    item.video = {{"vcodec", valueOf("libx264")}, {"vb", valueOf("1000k")}, {"s", valueOf(size)}};
    // The expected lists name the encoder "aac", so the stored "libfaac" also checks that the old
    // name is replaced on the way to ffmpeg.
    item.audio = {{"acodec", valueOf("libfaac")},
                  {"ab", valueOf("128K")},
                  {"ar", valueOf("44100")},
                  {"ac", valueOf("2")}};
    return item;
}

// Returned as int, so callers cast the enum value they compare with; both sides of QCOMPARE need
// the same type.
int stateOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StateRole).toInt();
}

QString textOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StatusTextRole).toString();
}

} // namespace

// Drives a TestQueue with fake tasks, so a test decides when and how each conversion ends. Qt Test
// runs initTestCase() once, then the test slots, with cleanup() after each test and each data row.
// The profiles and media files are shared by all tests and must not be changed by one; the lists
// of made tasks belong to the current test alone. The usual path is addRow(), start(),
// waitStarts(), then finishWith() on a made task, which lets the scheduler go on.
class TestScheduler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void argumentLists_data();
    void argumentLists();
    void frameSize_data();
    void frameSize();
    void limits();
    void processLimit();
    void threadedCodecRunsAlone();
    void sessionEnd();
    void preparationFailures();
    void outputFolders();
    void probeOnStart();

private:
    // A queue whose tasks are fakes that record what they were given.
    void useFakes(TestQueue& queue);
    // A Waiting row of the current session; a null folder: the scratch folder's "out".
    int addRow(TestQueue& queue, const QString& source, const QString& profileId,
               const QString& folder = QString());
    static void flush();

    // The task made for the row: tasks are made as their starts' threads end, in no set order.
    FakeTask* madeFor(int row) const;

    QSharedPointer<ProfilesModel> profiles;
    // Short name to file path, filled by initTestCase(); the data rows refer to sources by these
    // names.
    QMap<QString, QString> sources;
    // The pointers do not own the tasks: an entry turns null once its task is deleted, while its
    // place in the list stays, so the indexes remain valid.
    QList<QPointer<FakeTask>> made;
    QList<int> madeRows; // the row of each task made, as it was made
};

// If a check in here fails, Qt Test runs none of the test functions, so they can rely on the
// profiles and sources being there.
void TestScheduler::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
    QVERIFY(profiles->insertRow(profiles->rowCount(), videoProfile(x264, "640x480")));
    // "hd720" is a size ffmpeg knows by name. It has no width and height to compute with, so it is
    // expected to reach the command line unchanged.
    QVERIFY(profiles->insertRow(profiles->rowCount(), videoProfile("named-size", "hd720")));
    // Differs from the first video profile in its id alone: videoProfile() gives it the same
    // lower-case "libx264" and the same box.
    QVERIFY(profiles->insertRow(profiles->rowCount(), videoProfile("libx264-upper", "640x480")));

    // QVERIFY2 returns from the lambda and not from initTestCase(), so after a failure the
    // remaining files are still made; the failure is recorded all the same.
    auto make = [this](const QString& key, const QString& fileName,
                       const testkit::MediaSpec& spec) {
        sources[key] = testkit::makeMedia(fileName, spec);
        QVERIFY2(!sources[key].isEmpty(), qPrintable(key));
    };
    testkit::MediaSpec tone;
    tone.duration = 0.3;
    make("tone", "tone.wav", tone);

    // Stream 0 is the video, 1 and 2 are the audio streams; the track lists {1, 2} and {2, 1} in
    // the data rows rely on this order.
    testkit::MediaSpec hd;
    hd.duration = 0.2;
    hd.video = true;
    hd.videoSize = QSize(1920, 1080);
    hd.codec = "flac";
    hd.audioStreams = 2;
    make("hd", "hd.mkv", hd);

    // Scaled to the 640 wide box the height is 16 * 640 / 1920 = 5.3, less than one step of 8, so
    // no usable frame size is left for this source.
    testkit::MediaSpec thin = hd;
    thin.videoSize = QSize(1920, 16);
    thin.audioStreams = 1;
    make("thin", "thin.mkv", thin);

    // A copy of hd, so audioStreams is still 2 here; clearing the codec is what sets this file
    // apart as the one without sound.
    testkit::MediaSpec silent = hd;
    silent.codec.clear();
    silent.videoSize = QSize(320, 240);
    make("silent", "silent.mkv", silent);

    // A timecode track between the video and the two audio streams: the audio streams'
    // container indexes are 2 and 3, their places in the stream list 1 and 2.
    testkit::MediaSpec mov = hd;
    mov.videoSize = QSize(64, 48);
    mov.codec = "aac";
    mov.extraArgs = QStringList{"-timecode", "01:00:00:00"};
    const QString plain = testkit::makeMedia("plain.mov", mov);
    QVERIFY(!plain.isEmpty());
    sources["timecode"] = testkit::scratchPath("timecode.mov");
    QString error;
    // The order of the -map options sets the order of the streams in the new file, which puts the
    // data track ahead of the audio. Copying the streams avoids a second encoding.
    QVERIFY2(testkit::runFfmpeg({"-y", "-i", plain, "-map", "0:v", "-map", "0:d", "-map", "0:a",
                                 "-c", "copy", sources["timecode"]},
                                nullptr, &error),
             qPrintable(error));
    const QJsonObject probed = testkit::probe(sources["timecode"]);
    // Checks the premise of the "container indexes" rows: were the audio at index 1, index and
    // list place would agree and those rows would prove nothing. With no audio stream found,
    // value(0) gives an empty object and the comparison fails with 0.
    QCOMPARE(testkit::probeStreams(probed, "audio").value(0).value("index").toInt(), 2);

    // 4000 letters under a .wav name: the file exists, but there is no header in it for a probe to
    // read.
    sources["broken"] = testkit::scratchPath("broken.wav");
    QVERIFY(testkit::writeFile(sources["broken"], QByteArray(4000, 'x')));
}

// Brings leftover background work to an end. The order matters: the threads finish first, then the
// events they posted are delivered, then the objects given to deleteLater() go. The last step is
// needed because processEvents() does not handle deferred deletion by itself. The wait gives up
// after a minute and the rest runs anyway.
void TestScheduler::flush()
{
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestScheduler::cleanup()
{
    // The test's queue was a local variable and is gone by now, but its threads may still run;
    // they have to end before the lists are emptied and the next test starts counting.
    flush();
    made.clear();
    madeRows.clear();
}

void TestScheduler::useFakes(TestQueue& queue)
{
    // Both lists grow together, so the same index gives a task and its row; madeFor() depends on
    // that. The lambda keeps a pointer to the test object, which outlives the queues.
    queue.factory = [this](const QModelIndex& indx) {
        made.append(new FakeTask);
        madeRows.append(indx.row());
        return made.last().data();
    };
}

// Gives the first task made for the row, or null when the row has none or its task has been
// deleted. Use it where several starts are under way at once, as then made[n] need not belong to
// the nth row.
FakeTask* TestScheduler::madeFor(int row) const
{
    const qsizetype nMade = madeRows.indexOf(row);
    return nMade < 0 ? nullptr : made.at(nMade).data();
}

int TestScheduler::addRow(TestQueue& queue, const QString& source, const QString& profileId,
                          const QString& folder)
{
    // The test is isNull() and not isEmpty(): a caller passing "" hands on an empty folder, which
    // is how preparationFailures() gets rows without one.
    return queuekit::addRow(queue, source, profileId,
                            folder.isNull() ? testkit::scratchPath("out") : folder);
}

void TestScheduler::argumentLists_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("profileId");
    QTest::addColumn<QList<int>>("tracks");    // empty: as the probe lists them
    QTest::addColumn<bool>("writeTags");       // the row's write-tags flag
    QTest::addColumn<QStringList>("expected"); // OUT: the converter's file; CPU: the process limit

    // Within each block the options stand in alphabetical order, not in the order videoProfile()
    // lists them. The lists are compared whole, so a change of order fails the test.
    const QStringList mp3Audio{"-ab", "320K", "-ac", "2", "-acodec", "libmp3lame", "-ar", "44100"};
    const QStringList aacAudio{"-ab", "128K", "-ac", "2", "-acodec", "aac", "-ar", "44100"};
    const QStringList x264Video{"-vb", "1000k", "-vcodec", "libx264"};

    QTest::newRow("built-in MP3") << "tone" << mp3 << QList<int>() << true
                                  << QStringList{"-vn",     "-ab",        "320K", "-ac",   "2",
                                                 "-acodec", "libmp3lame", "-ar",  "44100", "-map",
                                                 "0:0",     "-y",         "OUT"};
    // The width limits the frame: 1080 * 640 / 1920 = 360. With no tracks chosen one audio stream
    // is mapped, though hd has two, and libx264 brings the -threads pair.
    QTest::newRow("threaded video codec")
        << "hd" << x264 << QList<int>() << true
        << QStringList{"-vb",  "1000k", "-vcodec",  "libx264", "-s",  "640x360", "-ab",  "128K",
                       "-ac",  "2",     "-acodec",  "aac",     "-ar", "44100",   "-map", "0:0",
                       "-map", "0:1",   "-threads", "CPU",     "-y",  "OUT"};
    QTest::newRow("two audio streams, video")
        << "hd" << x264 << QList<int>{1, 2} << true
        << x264Video + QStringList{"-s", "640x360"} + aacAudio
               + QStringList{"-map", "0:0",      "-map", "0:1", "-map",
                             "0:2",  "-threads", "CPU",  "-y",  "OUT"};
    // The M4A output takes both audio streams; -vn stands in for the video, whose stream 0 is not
    // mapped.
    QTest::newRow("two audio streams into M4A")
        << "hd" << aac << QList<int>{1, 2} << true
        << QStringList{"-vn"} + aacAudio + QStringList{"-map", "0:1", "-map", "0:2", "-y", "OUT"};
    // An MP3 holds one audio stream. The tracks are given as {2, 1} so that "first" is shown to
    // mean first in the row's list, not the lowest index.
    QTest::newRow("two audio streams into MP3: the first")
        << "hd" << mp3 << QList<int>{2, 1} << true
        << QStringList{"-vn"} + mp3Audio + QStringList{"-map", "0:2", "-y", "OUT"};
    // The audio stream has place 1 in the stream list but index 2 in the container, and -map has
    // to use the latter; 0:1 would name the timecode track.
    QTest::newRow("container indexes, one stream")
        << "timecode" << mp3 << QList<int>() << true
        << QStringList{"-vn"} + mp3Audio + QStringList{"-map", "0:2", "-y", "OUT"};
    // The tracks {1, 2} are places in the stream list; they turn into the container indexes 2 and
    // 3.
    QTest::newRow("container indexes, two streams")
        << "timecode" << aac << QList<int>{1, 2} << true
        << QStringList{"-vn"} + aacAudio + QStringList{"-map", "0:2", "-map", "0:3", "-y", "OUT"};
    QTest::newRow("no audio stream")
        << "silent" << mp3 << QList<int>() << true << QStringList{"-vn", "-an", "-y", "OUT"};
    // Without stream information there is no index to map, so no -map is given and ffmpeg picks
    // the streams itself.
    QTest::newRow("probe failed") << "broken" << mp3 << QList<int>() << true
                                  << QStringList{"-vn"} + mp3Audio + QStringList{"-y", "OUT"};
    // The source has no frame to fit into the box, so the box itself is passed as the size.
    QTest::newRow("video profile, audio source")
        << "tone" << x264 << QList<int>() << true
        << x264Video + QStringList{"-s", "640x480"} + aacAudio
               + QStringList{"-map", "0:0", "-threads", "CPU", "-y", "OUT"};
    QTest::newRow("frame size by name")
        << "hd"
        << "named-size" << QList<int>() << true
        << x264Video + QStringList{"-s", "hd720"} + aacAudio
               + QStringList{"-map", "0:0", "-map", "0:1", "-threads", "CPU", "-y", "OUT"};
    // The -s option is left out altogether, as the fitted height would be 0; ffmpeg then keeps the
    // size of the source.
    QTest::newRow("frame size of no height")
        << "thin" << x264 << QList<int>() << true
        << x264Video + aacAudio
               + QStringList{"-map", "0:0", "-map", "0:1", "-threads", "CPU", "-y", "OUT"};
    // An unknown profile id is no error here: the row still starts, and ffmpeg chooses the codecs
    // from the extension and its defaults.
    QTest::newRow("no profile") << "tone"
                                << "no-such-profile" << QList<int>() << true
                                << QStringList{"-y", "OUT"};
    // "-map_metadata -1" stops ffmpeg from copying the source's tags, which it would do by
    // default.
    QTest::newRow("write tags off: no tags of the source either")
        << "tone" << mp3 << QList<int>() << false
        << QStringList{"-vn"} + mp3Audio
               + QStringList{"-map", "0:0", "-map_metadata", "-1", "-y", "OUT"};
    QTest::newRow("no profile, no audio stream")
        << "silent"
        << "no-such-profile" << QList<int>() << true << QStringList{"-an", "-y", "OUT"};
}

// Starts one row and compares the whole argument list. What differs between machines or runs is
// settled first: the CPU count, the random work file name and the tag arguments.
void TestScheduler::argumentLists()
{
    QFETCH(QString, source);
    QFETCH(QString, profileId);
    QFETCH(QList<int>, tracks);
    QFETCH(bool, writeTags);
    QFETCH(QStringList, expected);

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    useFakes(queue);
    const int row = addRow(queue, sources.value(source), profileId);
    QVERIFY(queue.setData(queue.index(row, 0), writeTags, QPreparedModel::WriteTagsRole));
    // The information is fetched before the tracks are set, because a probe fills in the row's
    // tracks itself, as probeOnStart() shows; the choice made here has to come after that.
    if (!tracks.isEmpty()) {
        MediaFileInfo info;
        QVERIFY(queue.getMediaInfo(queue.index(row, 0), info));
        QVERIFY(queue.setData(queue.index(row, 0), QVariant::fromValue(tracks),
                              QPreparedModel::AudioTracksRole));
    }
    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 1);

    const QString output = queue.data(queue.index(row, 0), StatusModel::OutputFileRole).toString();
    QCOMPARE(QFileInfo(output).absolutePath(), testkit::scratchPath("out"));
    const int nCpu = queue.getCpuCount();
    const int threads = int(expected.indexOf("CPU"));
    // With a process limit of 1 no -threads option is expected, so the option goes together with
    // its value. The test for > 0 also covers lists without "CPU", where indexOf() gives -1.
    if (threads > 0 && nCpu == 1)
        expected.remove(threads - 1, 2);
    expected.replaceInStrings("CPU", QString::number(nCpu));
    // ffmpeg writes a file of the queue's own beside the output, under a short name that keeps
    // the extension; the output's name stays free until the row is complete.
    const QString work = made[0]->startedArgs.value(made[0]->startedArgs.size() - 1);
    QCOMPARE(QFileInfo(work).absolutePath(), QFileInfo(output).absolutePath());
    QVERIFY2(QRegularExpression(
                 QString("^\\.sonquill-[0-9a-f]{8}\\.%1$").arg(QFileInfo(output).suffix()))
                 .match(QFileInfo(work).fileName())
                 .hasMatch(),
             qPrintable(work));
    // The work file is there as soon as the task has its arguments, while the final name is still
    // unused.
    QVERIFY(QFileInfo(work).isFile());
    QVERIFY(!QFileInfo::exists(output));
    // The work name is random, so it can be put into the expected list only now. Each data row has
    // an "OUT", so indexOf() finds a valid place.
    expected.replace(expected.indexOf("OUT"), work);
    // Which keys of the source's tags ffmpeg leaves out, and the room it leaves for the row's,
    // is the argument builder's own table; these lists are about streams and profiles, and
    // such arguments come only with the tags.
    QStringList args = made[0]->startedArgs;
    bool bKeysLeftOut = false;
    // The index moves on only when nothing was removed, since a removal brings the next argument
    // to the same place. Stopping one short of the end keeps at(i + 1) valid.
    for (int i = 0; i + 1 < args.size();) {
        if (args.at(i) == "-metadata_header_padding") {
            args.remove(i, 2);
        } else if (args.at(i).startsWith("-metadata") && args.at(i + 1).endsWith('=')) {
            // An empty value, as in "key=", makes ffmpeg drop that key. "-map_metadata" does not
            // begin with "-metadata", so it stays in the list and is compared.
            args.remove(i, 2);
            bKeysLeftOut = true;
        } else {
            ++i;
        }
    }
    // Ties the removed arguments to the flag: with write tags on there must have been some, with
    // it off none.
    QCOMPARE(bKeysLeftOut, writeTags);
    QCOMPARE(args, expected);
    QCOMPARE(made[0]->startedSource,
             QDir::toNativeSeparators(QFileInfo(sources.value(source)).absoluteFilePath()));
    QCOMPARE(stateOf(queue, row), int(StatusModel::Running));
}

// The source is scaled to fit the box with its proportions kept, never enlarged, and each side is
// then rounded down to the multiple.
void TestScheduler::frameSize_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("boxW");
    QTest::addColumn<int>("boxH");
    QTest::addColumn<int>("multiple");
    QTest::addColumn<QString>("expected");

    QTest::newRow("width limits") << 1920 << 1080 << 640 << 480 << 8 << "640x360";
    // Fitting the width would give a height of 576 * 640 / 720 = 512, over 480, so the height
    // decides: 720 * 480 / 576 = 600.
    QTest::newRow("height limits") << 720 << 576 << 640 << 480 << 8 << "600x480";
    // 800 * 640 / 1920 = 266.7, and the next multiple of 8 below it is 33 * 8 = 264.
    QTest::newRow("rounded down") << 1920 << 800 << 640 << 480 << 8 << "640x264";
    // No scaling is needed, yet the sides still go down to multiples of 8.
    QTest::newRow("fits the box") << 321 << 241 << 640 << 480 << 8 << "320x240";
    QTest::newRow("never enlarged") << 100 << 50 << 1920 << 1080 << 8 << "96x48";
    QTest::newRow("tall and narrow") << 100 << 1000 << 640 << 480 << 8 << "48x480";
    // The source is narrower than the box but too high for it: 1000 * 480 / 2000 = 240.
    QTest::newRow("box wider than the source") << 1000 << 2000 << 1600 << 480 << 8 << "240x480";
    QTest::newRow("height comes out 0") << 1920 << 10 << 640 << 480 << 8 << "";
    // 10 * 480 / 1920 = 2.5, which rounds down to no step of 8 at all.
    QTest::newRow("width comes out 0") << 10 << 1920 << 640 << 480 << 8 << "";
    QTest::newRow("source below the multiple") << 6 << 6 << 640 << 480 << 8 << "";
    QTest::newRow("no source width") << 0 << 1080 << 640 << 480 << 8 << "";
    QTest::newRow("negative box") << 1920 << 1080 << -640 << 480 << 8 << "";
    QTest::newRow("multiple below 2") << 1920 << 1080 << 640 << 480 << 1 << "";
    // Odd sides all round: the height is 1081 * 641 / 1921 = 360.7 and goes down to 360, the width
    // goes from 641 to 640.
    QTest::newRow("multiple of 2") << 1921 << 1081 << 641 << 481 << 2 << "640x360";
}

void TestScheduler::frameSize()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, boxW);
    QFETCH(int, boxH);
    QFETCH(int, multiple);
    QFETCH(QString, expected);
    QCOMPARE(StatusModel::generateFrameSize(w, h, boxW, boxH, multiple), expected);
}

void TestScheduler::limits()
{
    TestQueue queue(profiles);
    const int nCores = QThread::idealThreadCount();
    QCOMPARE(queue.getCpuCount(), nCores);
    // The number alone has no effect until limitProcesses is set; after that the result is held
    // between 1 and the number of cores.
    queue.maxProcesses = 1;
    QCOMPARE(queue.getCpuCount(), nCores);
    queue.limitProcesses = true;
    QCOMPARE(queue.getCpuCount(), 1);
    queue.maxProcesses = nCores + 5;
    QCOMPARE(queue.getCpuCount(), nCores);
    queue.maxProcesses = 0;
    QCOMPARE(queue.getCpuCount(), 1);

    QVERIFY(queue.isThreadedCodec("libx264"));
    // Case does not matter, but the whole name has to match: a trailing space or another last
    // digit is enough to fail.
    QVERIFY(queue.isThreadedCodec("LibX264"));
    QVERIFY(!queue.isThreadedCodec("libx265"));
    QVERIFY(!queue.isThreadedCodec(""));
    QVERIFY(!queue.isThreadedCodec("libx264 "));
}

void TestScheduler::processLimit()
{
    // On a single core getCpuCount() would be 1 whatever maxProcesses says, and the two rows below
    // could not run side by side. The skip leaves the test before a queue exists.
    NEED_CORES(2);
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    useFakes(queue);
    queue.limitProcesses = true;
    queue.maxProcesses = 2;
    QStringList names{"a", "b", "c", "d"};
    for (const QString& name : names)
        addRow(queue, testkit::scratchPath(name + ".wav"), mp3);
    // A row of an earlier session waits for ever.
    const int stale = queue.rowCount();
    queue.insertRow(stale, testkit::scratchPath("stale.wav"));
    queue.setData(queue.index(stale, 0), mp3, QPreparedModel::ProfileIdRole);
    queue.setData(queue.index(stale, 0), testkit::scratchPath("out"),
                  QPreparedModel::OutputFolderRole);
    // No .wav file is written for these rows. Marking their information as ready keeps the start
    // from probing files that do not exist.
    for (int row = 0; row <= stale; ++row)
        queue.setData(queue.index(row, 0), true, QPreparedModel::InfoReadyRole);
    // The order makes the sessions: the stale row joins the current one, a new one is opened, and
    // then the four rows are put into that.
    queue.sessionAddToCurrent(queue.index(stale, 0));
    queue.sessionAddNew();
    for (int row = 0; row < 4; ++row)
        queue.sessionAddToCurrent(queue.index(row, 0));
    QSignalSpy started(&queue, &StatusModel::conversionFileStarted);

    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 2);
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Running));
    QCOMPARE(stateOf(queue, 1), int(StatusModel::Running));
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Waiting));
    QCOMPARE(started.size(), 2);
    QVERIFY(queue.data(queue.index(0, 0), StatusModel::StartTimeRole).toDateTime().isValid());
    // Starting again while the session runs does nothing.
    queue.start();
    queue.tryToStart();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 2);

    // A failed row frees its place just as a completed one does: row 2 starts next, and after the
    // following end row 3.
    made[1]->finishWith(StatusModel::Error, "failed");
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 3);
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Running));
    made[0]->finishWith(StatusModel::Complete);
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 4);
    QCOMPARE(stateOf(queue, 3), int(StatusModel::Running));
    made[2]->finishWith(StatusModel::Complete);
    QVERIFY(queuekit::waitStarts(queue));
    // One place is free now, as a single task still runs, but the row left waiting belongs to
    // another session and is not taken.
    QCOMPARE(made.size(), 4);
    QCOMPARE(stateOf(queue, stale), int(StatusModel::Waiting));
    QCOMPARE(watch.check(), QString());
}

void TestScheduler::threadedCodecRunsAlone()
{
    NEED_CORES(3);
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    useFakes(queue);
    // With two places, row 2 could run beside row 0; that it waits shows the rows are not started
    // past the video row.
    queue.limitProcesses = true;
    queue.maxProcesses = 2;
    addRow(queue, sources["tone"], mp3);
    addRow(queue, sources["hd"], "libx264-upper");
    addRow(queue, sources["tone"], mp3);
    addRow(queue, sources["tone"], mp3);
    // Each row's task is made as its start begins, in the rows' order.
    QVERIFY(queuekit::waitInfoReady(queue));

    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    // The video row waits behind the running one, and the rows after it wait with it.
    QCOMPARE(made.size(), 1);
    QCOMPARE(stateOf(queue, 1), int(StatusModel::Waiting));
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Waiting));
    // With row 0 done nothing is running any more, which is what the video row was waiting for.
    made[0]->finishWith(StatusModel::Complete);
    QVERIFY(queuekit::waitStarts(queue));
    // Alone, it starts, and the next row beside it within the limit.
    QCOMPARE(made.size(), 3);
    QCOMPARE(stateOf(queue, 1), int(StatusModel::Running));
    QCOMPARE(stateOf(queue, 2), int(StatusModel::Running));
    QCOMPARE(stateOf(queue, 3), int(StatusModel::Waiting));
    // Rows 1 and 2 start together and their tasks may be made in either order, so they are looked
    // up by row. The check also keeps the next two lines from using a null pointer.
    QVERIFY(madeFor(1) && madeFor(2));
    QVERIFY(madeFor(1)->startedArgs.contains("-threads"));
    QVERIFY(!madeFor(2)->startedArgs.contains("-threads"));
}

void TestScheduler::sessionEnd()
{
    NEED_CORES(3);
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    useFakes(queue);
    for (int i = 0; i < 3; ++i)
        addRow(queue, sources["tone"], mp3);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);

    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 3);
    QVERIFY(queue.isInProgress());
    made[0]->finishWith(StatusModel::Complete);
    made[1]->finishWith(StatusModel::Error, "failed");
    // Two of three rows have ended, one of them with an error; the session has to stay open for
    // the third.
    QCOMPARE(finished.size(), 0);
    QVERIFY(queue.isInProgress());
    made[2]->finishWith(StatusModel::Aborted);
    // The session ends once the last row's files are finished.
    QTRY_COMPARE(finished.size(), 1);
    // The signal carries the number of successful rows and then that of the others: the failed and
    // the aborted row together make 2.
    QCOMPARE(finished[0][0].toInt(), 1);
    QCOMPARE(finished[0][1].toInt(), 2);
    QVERIFY(!queue.isInProgress());
    QVERIFY(queue.sessions.value(1).endTime.isValid());
    const StatusModel::SessionData next = queue.sessionGetCurrent();
    // Ending a session opens the next one at once, with the next id but no start time; the ended
    // one stays in the sessions map under its own id.
    QCOMPARE(next.sessionId, 2u);
    QVERIFY(next.startTime.isNull());
    QCOMPARE(next.runningCount + next.waitingCount + next.successfulCount + next.errorCount, 0);
    // Nothing queued: the scheduler leaves the new session alone.
    queue.tryToStart();
    QCOMPARE(finished.size(), 1);
    QVERIFY(queue.sessionGetCurrent().startTime.isNull());

    // A start with nothing queued ends its session at once.
    queue.start();
    // Compared without waiting: with no files to finish, the end is signalled before start()
    // returns.
    QCOMPARE(finished.size(), 2);
    QCOMPARE(finished[1][0].toInt(), 0);
    QCOMPARE(finished[1][1].toInt(), 0);
    QCOMPARE(queue.sessionGetCurrent().sessionId, 3u);
    QCOMPARE(watch.check(), QString());
}

void TestScheduler::preparationFailures()
{
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queuekit::CountWatch watch(&queue);
    useFakes(queue);
    // A plain file of this name makes it impossible to create a folder below it, which is what the
    // blocked row needs in order to fail.
    QVERIFY(testkit::writeFile(testkit::scratchPath("in the way"), "a file"));
    const int noFolder = addRow(queue, sources["tone"], mp3, "");
    const int blocked = addRow(queue, sources["tone"], mp3, testkit::scratchPath("in the way/out"));
    const int good = addRow(queue, sources["tone"], mp3);
    // Many rows that fail one after another come back to the scheduler without nesting.
    for (int i = 0; i < 60; ++i)
        addRow(queue, sources["tone"], mp3, "");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    QSignalSpy fileFinished(&queue, &StatusModel::conversionFileFinished);

    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(stateOf(queue, noFolder), int(StatusModel::Error));
    QCOMPARE(textOf(queue, noFolder), QString("Output folder is not specified"));
    QCOMPARE(stateOf(queue, blocked), int(StatusModel::Error));
    QCOMPARE(textOf(queue, blocked), QString("Failed to create output folder"));
    // Neither row got as far as a task, yet both must carry a start and an end time. The seconds
    // are checked as well, since a date of zero seconds would still count as valid.
    for (int row : {noFolder, blocked}) {
        const QDateTime startTime =
            queue.data(queue.index(row, 0), StatusModel::StartTimeRole).toDateTime();
        const QDateTime endTime =
            queue.data(queue.index(row, 0), StatusModel::EndTimeRole).toDateTime();
        QVERIFY(startTime.isValid() && startTime.toSecsSinceEpoch() > 0);
        QVERIFY(endTime.isValid() && endTime >= startTime);
    }
    QCOMPARE(stateOf(queue, good), int(StatusModel::Running));
    QCOMPARE(made.size(), 1);
    // 62 rows fail in this session. A scheduler that called itself for each failure would reach a
    // depth of that order; the limit of 2 does not grow with the number of rows.
    QVERIFY2(queue.maxSchedulerDepth <= 2, qPrintable(QString::number(queue.maxSchedulerDepth)));
    // Rows that fail in preparation do not send the per-file signal, and the session stays open
    // while the good row runs.
    QCOMPARE(fileFinished.size(), 0);
    QCOMPARE(finished.size(), 0);

    made[0]->finishWith(StatusModel::Complete);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), 1);
    // The row without a folder, the blocked one and the 60 from the loop: 1 + 1 + 60 = 62.
    QCOMPARE(finished[0][1].toInt(), 62);
    QCOMPARE(watch.check(), QString());
}

void TestScheduler::outputFolders()
{
    NEED_CORES(2);
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    useFakes(queue);
    const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    // Cleared first, so that the folder check further down proves this run made them and no
    // earlier Song.m4a is in the way of the name.
    QDir(home + "/Converted").removeRecursively();
    queue.useFilenameTemplate = true;
    // The slash makes a subfolder: the tags Band and Song give "Band/Song" below the row's output
    // folder.
    queue.filenameTemplate = "{ARTIST}/{TITLE}";
    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.duration = 0.3;
    spec.tags = {{"artist", "Band"}, {"title", "Song"}};
    const QString tagged = testkit::makeMedia("tagged.mp3", spec);
    QVERIFY(!tagged.isEmpty());

    // "~/" is the home folder, for the folder made and for the name alike; the template's
    // folders are made as well.
    const int inHome = addRow(queue, tagged, aac, "~/Converted/deeper");
    // Next to the source, no output folder is needed.
    const int nextTo = addRow(queue, sources["tone"], aac, "");
    // Has to be set before the start; with an empty folder and no such flag the row would end in
    // an error, as in preparationFailures().
    queue.setData(queue.index(nextTo, 0), true, QPreparedModel::ToSourceFolderRole);
    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 2);
    QCOMPARE(queue.data(queue.index(inHome, 0), StatusModel::OutputFileRole).toString(),
             home + "/Converted/deeper/Band/Song.m4a");
    QVERIFY(QFileInfo(home + "/Converted/deeper/Band").isDir());
    // Taken literally, "~/" would be a relative path and leave a folder named "~" in the current
    // directory.
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/~"));
    // The tone was made without tags, so the template has nothing to fill in and the name comes
    // from the source file.
    QCOMPARE(queue.data(queue.index(nextTo, 0), StatusModel::OutputFileRole).toString(),
             QFileInfo(sources["tone"]).absolutePath() + "/tone.m4a");
}

// A row started before its information arrived is probed on the spot, tags and rating
// included, so its name comes from its tags and its output gets them.
void TestScheduler::probeOnStart()
{
    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.duration = 0.3;
    spec.cover = "png";
    spec.extraArgs = QStringList{"-id3v2_version", "3"};
    spec.tags = {{"artist", "Probed"}, {"title", "At Once"}, {"album", "Fast"}};
    const QString source = testkit::makeMedia("probed.mp3", spec);
    QVERIFY(!source.isEmpty());
    // The iTunes library rates it four stars.
    const QString library = iTunesXMLParser::libraryPath();
    // The library's folder may not exist yet, and writing the file would fail without it.
    QDir().mkpath(QFileInfo(library).absolutePath());
    // The library stores locations as percent-encoded file URLs; the slashes are exempt from the
    // encoding so that the path keeps its parts.
    const QString location =
        "file://localhost" + QString::fromLatin1(QUrl::toPercentEncoding(source, "/"));
    // Ratings are stored as 20 per star, so 80 has to arrive in the tags as "4". The file is
    // written before the queue is made, so it is in place whenever the queue looks for it.
    QVERIFY(testkit::writeFile(
        library,
        QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                "\t<key>Tracks</key>\n\t<dict>\n\t\t<key>1</key>\n\t\t<dict>\n"
                "\t\t\t<key>Track ID</key><integer>1</integer>\n"
                "\t\t\t<key>Rating</key><integer>80</integer>\n"
                "\t\t\t<key>Location</key><string>%1</string>\n\t\t</dict>\n\t</dict>\n</dict>\n</"
                "plist>\n")
            .arg(location)
            .toUtf8()));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    useFakes(queue);
    queue.useFilenameTemplate = true;
    queue.filenameTemplate = "{ARTIST} - {TITLE}";
    const int row = addRow(queue, source, mp3);
    // Guards the premise: had the background extraction delivered already, the checks below would
    // pass without any probe at the start.
    QVERIFY(!queue.data(queue.index(row, 0), QPreparedModel::InfoReadyRole).toBool());
    queue.start();
    QVERIFY(queuekit::waitStarts(queue));
    QCOMPARE(made.size(), 1);

    const QModelIndex indx = queue.index(row, 0);
    QVERIFY(queue.data(indx, QPreparedModel::InfoReadyRole).toBool());
    const MediaFileInfo info =
        qvariant_cast<MediaFileInfo>(queue.data(indx, QPreparedModel::MediaInfoRole));
    QVERIFY(info.valid);
    // The audio stream is the one at place 0; the cover picture must not be listed among the
    // tracks.
    QCOMPARE(queue.data(indx, QPreparedModel::AudioTracksRole).value<QList<int>>(), QList<int>{0});
    QVERIFY(!queue.data(indx, QPreparedModel::PictureRole).value<QImage>().isNull());
    const MediaFileTags tags =
        qvariant_cast<MediaFileTags>(queue.data(indx, QPreparedModel::TagsRole));
    QCOMPARE(tags.title(), QString("At Once"));
    QCOMPARE(tags.rating(), QString("4"));
    QCOMPARE(tags.pictures.size(), 1);
    QCOMPARE(queue.data(indx, StatusModel::OutputFileRole).toString(),
             testkit::scratchPath("out/Probed - At Once.mp3"));
    // The background extraction, when it comes, changes nothing of it.
    flush();
    QCOMPARE(qvariant_cast<MediaFileTags>(queue.data(indx, QPreparedModel::TagsRole)).rating(),
             QString("4"));
}

SONQUILL_TEST_GUI_MAIN(TestScheduler)
#include "tst_scheduler.moc"
