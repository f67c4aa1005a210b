// Files a user may add that are not what they claim, damaged, or oddly named: probing
// and picture extraction give a result for each, never a crash, a hang or a leak.
#include "frameextractor.h"
#include "mediafileinfo.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

using testkit::scratchPath;

// The same AVI with the frame size in its headers replaced.
bool writeResizedAvi(const QString& source, const QString& target, qint32 width, qint32 height)
{
    QByteArray bytes = testkit::readFile(source);
    // The first match is taken, so the source must have its video stream first: the "strf" chunk
    // of an audio stream has another layout. A missing chunk gives -1, and then nothing is
    // written.
    const qsizetype format = bytes.indexOf("strf");
    const qsizetype header = bytes.indexOf("avih");
    if (format < 0 || header < 0)
        return false;
    // Overwrites four bytes in place, lowest byte first as AVI stores numbers: 100000 is
    // 0x000186a0 and becomes a0 86 01 00. The length of the file never changes, so its chunk sizes
    // and offsets stay right.
    auto put = [&bytes](qsizetype offset, qint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((quint32(value) >> (8 * i)) & 0xff);
    };
    // BITMAPINFOHEADER after the chunk size and biSize; the main header's dwWidth, dwHeight.
    put(format + 12, width);
    put(format + 16, height);
    // Skips the chunk's name and size, 8 bytes, then the eight 4-byte fields that precede the
    // width. Both headers get the same size, so they do not contradict each other.
    put(header + 8 + 32, width);
    put(header + 8 + 36, height);
    return testkit::writeFile(target, bytes);
}

} // namespace

class TestMediaBadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void files_data();
    void files();

private:
    // Length in seconds of the intact song as probed. Qt Test runs initTestCase() before
    // files_data(), so the rows can build their limits from it.
    double fullLength = 0;
};

void TestMediaBadInput::initTestCase()
{
    ffmpeg_init();

    testkit::MediaSpec mp3;
    mp3.codec = "libmp3lame";
    mp3.duration = 4.0;
    mp3.bitrate = "128k";
    const QString song = testkit::makeMedia("song.mp3", mp3);
    testkit::MediaSpec wav;
    wav.duration = 4.0;
    const QString sound = testkit::makeMedia("sound.wav", wav);
    testkit::MediaSpec raw;
    // No audio codec: the rows made from this clip expect no audio stream, and writeResizedAvi()
    // needs the video's "strf" to be the first.
    raw.codec = QString();
    raw.video = true;
    raw.videoSize = QSize(64, 48);
    raw.videoCodec = "rawvideo";
    raw.extraArgs = {"-pix_fmt", "yuv420p"};
    const QString rawVideo = testkit::makeMedia("raw.avi", raw);
    QVERIFY(!song.isEmpty() && !sound.isEmpty() && !rawVideo.isEmpty());

    MediaFileInfo info;
    QVERIFY(info.GetInfo(song.toUtf8().constData()));
    // Measured rather than taken as 4.0, since an mp3 holds whole frames and can run a little
    // longer than asked.
    fullLength = info.duration;

    const QByteArray songBytes = testkit::readFile(song);
    const QByteArray soundBytes = testkit::readFile(sound);
    QVERIFY(QDir().mkpath(scratchPath("folder.mp3")));
    QVERIFY(testkit::writeFile(scratchPath("empty.mp3"), QByteArray()));
    QVERIFY(testkit::writeFile(scratchPath("notes.mp3"),
                               "Track list\n1. Overture\n2. Finale\nRecorded live, 1998.\n"));
    QByteArray noise(65536, '\0');
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    QVERIFY(testkit::writeFile(scratchPath("noise.mp3"), noise));
    QVERIFY(testkit::writeFile(scratchPath("half.mp3"), songBytes.left(songBytes.size() / 2)));
    QVERIFY(testkit::writeFile(scratchPath("half.wav"), soundBytes.left(soundBytes.size() / 2)));
    QByteArray zeroed = songBytes;
    // Replaces 1024 bytes with as many zeros, so the later frames keep their offsets. At 128
    // kbit/s, or 16000 bytes a second, that is about 0.064 s of sound, within the 0.1 s the row
    // allows.
    zeroed.replace(0, 1024, QByteArray(1024, '\0'));
    QVERIFY(testkit::writeFile(scratchPath("zeroed.mp3"), zeroed));
    QVERIFY(writeResizedAvi(rawVideo, scratchPath("no-size.avi"), 0, 0));
    QVERIFY(writeResizedAvi(rawVideo, scratchPath("huge.avi"), 100000, 100000));
    // The largest qint32 on both sides. Here, as with 100000 squared (10^10), width times height
    // no longer fits in 32 bits.
    QVERIFY(writeResizedAvi(rawVideo, scratchPath("largest.avi"), 0x7fffffff, 0x7fffffff));

    const QString folder = "Ärger über Сплин";
    mp3.duration = 1.0;
    QVERIFY(!testkit::makeMedia(folder + "/my song — 東京 é.mp3", mp3).isEmpty());
    testkit::MediaSpec clip;
    clip.codec = "aac";
    clip.video = true;
    clip.videoSize = QSize(96, 64);
    QVERIFY(!testkit::makeMedia(folder + "/clip d'été.mkv", clip).isEmpty());
}

// Where probed is false, files() does not look at the stream counts and durations, so their zeros
// are only fillers.
void TestMediaBadInput::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("probed");
    QTest::addColumn<int>("audioStreams");
    QTest::addColumn<int>("videoStreams");
    QTest::addColumn<double>("minDuration");
    QTest::addColumn<double>("maxDuration");
    QTest::addColumn<bool>("picture");

    const double full = fullLength;
    QTest::newRow("missing") << scratchPath("missing.mp3") << false << 0 << 0 << 0.0 << 0.0
                             << false;
    QTest::newRow("directory") << scratchPath("folder.mp3") << false << 0 << 0 << 0.0 << 0.0
                               << false;
    QTest::newRow("empty") << scratchPath("empty.mp3") << false << 0 << 0 << 0.0 << 0.0 << false;
    QTest::newRow("text named .mp3")
        << scratchPath("notes.mp3") << false << 0 << 0 << 0.0 << 0.0 << false;
    QTest::newRow("random bytes") << scratchPath("noise.mp3") << false << 0 << 0 << 0.0 << 0.0
                                  << false;
    // The Xing header still counts every frame of the whole song.
    QTest::newRow("mp3 cut in half")
        << scratchPath("half.mp3") << true << 1 << 0 << full - 0.01 << full + 0.01 << false;
    // Uncompressed sound: half the bytes are half of the 4 seconds, whatever length the header
    // still states.
    QTest::newRow("wav cut in half")
        << scratchPath("half.wav") << true << 1 << 0 << 1.99 << 2.01 << false;
    // Without its first frame the length comes from the bit rate.
    QTest::newRow("mp3 with its first bytes zeroed")
        << scratchPath("zeroed.mp3") << true << 1 << 0 << full - 0.1 << full + 0.1 << false;
    QTest::newRow("video of 0x0") << scratchPath("no-size.avi") << true << 0 << 1 << 0.99 << 1.01
                                  << false;
    QTest::newRow("video of 100000x100000")
        << scratchPath("huge.avi") << true << 0 << 1 << 0.99 << 1.01 << false;
    QTest::newRow("video of 2^31-1 squared")
        << scratchPath("largest.avi") << true << 0 << 1 << 0.99 << 1.01 << false;
    QTest::newRow("non-ASCII mp3") << scratchPath("Ärger über Сплин/my song — 東京 é.mp3") << true
                                   << 1 << 0 << 1.0 << 1.1 << false;
    // The only row that yields a picture. Its path repeats the folder and file names of
    // initTestCase() and must change with them.
    QTest::newRow("non-ASCII video")
        << scratchPath("Ärger über Сплин/clip d'été.mkv") << true << 1 << 1 << 0.99 << 1.1 << true;
}

void TestMediaBadInput::files()
{
    QFETCH(QString, path);
    QFETCH(bool, probed);
    QFETCH(int, audioStreams);
    QFETCH(int, videoStreams);
    QFETCH(double, minDuration);
    QFETCH(double, maxDuration);
    QFETCH(bool, picture);

    MediaFileInfo info;
    QCOMPARE(info.GetInfo(path.toUtf8().constData()), probed);
    QCOMPARE(info.valid, probed);
    // Checked for failed probes too: QFileInfo gives 0 for the missing file, and the real size for
    // one that exists but is no media.
    QCOMPARE(info.fileSize, QFileInfo(path).size());
    if (probed) {
        // The path went in as UTF-8 and must come back unchanged, which the non-ASCII rows put to
        // the test.
        QCOMPARE(info.filePath, path);
        QVERIFY2(info.duration >= minDuration && info.duration <= maxDuration,
                 qPrintable(QString::number(info.duration, 'f', 6)));
        int audio = 0;
        int video = 0;
        for (const StreamInfo* stream : info.streams) {
            // A comparison adds 0 or 1; a stream of any other type counts in neither sum.
            audio += stream->type == StreamAudio;
            video += stream->type == StreamVideo;
        }
        QCOMPARE(audio, audioStreams);
        QCOMPARE(video, videoStreams);
    } else {
        // A failed probe must leave no path and no half-filled stream list behind.
        QVERIFY(info.filePath.isEmpty());
        QVERIFY(info.streams.isEmpty());
    }

    FrameExtractor extractor;
    // Runs for every row, even after a failed probe, so the extractor has to refuse bad input by
    // itself.
    QCOMPARE(extractor.extract(QFile::encodeName(path).constData()), picture);
    if (picture)
        QVERIFY(!extractor.picture.isNull());
}

SONQUILL_TEST_CORE_MAIN(TestMediaBadInput)
#include "tst_mediabadinput.moc"
