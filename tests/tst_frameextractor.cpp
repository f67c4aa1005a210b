// Picture extraction from real videos: which frame is taken, its size and colours for
// the common pixel formats (checked against the frames the ffmpeg program decodes), and
// the files that give no picture.
#include "frameextractor.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// Makes media files, has FrameExtractor look for a picture in them, and finds out which frame it
// took by decoding the same file with the ffmpeg program. matchingFrame() drives this:
// referenceFrames() fetches a few frames around the expected one, difference() scores each against
// the picture, and the index of the closest is what the tests check. The picture's size has to be
// checked first, because the raw output is cut into frames by it. Files that give no picture need
// only the result of extract().
QByteArray local8(const QString& path)
{
    return QFile::encodeName(path);
}

// Frames first..last of the video as the ffmpeg program decodes them, RGB24, rows packed.
QList<QByteArray> referenceFrames(const QString& path, int first, int last, const QSize& size)
{
    QByteArray out;
    QString error;
    // Frames are numbered from 0 and both ends are included: 498 to 504 gives seven. The commas
    // are escaped because a bare one would separate two filters.
    const QString select = QString("select='between(n\\,%1\\,%2)'").arg(first).arg(last);
    // With passthrough no frame is repeated or dropped to keep a steady rate, so entry i of the
    // list is frame first + i.
    if (!testkit::runFfmpeg({"-i", path, "-map", "0:v:0", "-vf", select, "-fps_mode", "passthrough",
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                            &out, &error)) {
        qWarning("ffmpeg: %s", qPrintable(error));
        return {};
    }
    // A frame of 160x120 takes 57600 bytes. The size must not be empty, or the loop below would
    // never advance.
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
    QList<QByteArray> frames;
    for (qsizetype offset = 0; offset + frameBytes <= out.size(); offset += frameBytes)
        frames << out.mid(offset, frameBytes);
    return frames;
}

// Mean absolute difference per byte between a picture and packed RGB24 rows.
double difference(const QImage& picture, const QByteArray& frame)
{
    // The picture is read as three bytes a pixel, which holds for RGB888. QImage pads each row to
    // a multiple of four bytes, so a width of 97 has 291 bytes of pixels in a row of 292, while
    // the rows of the frame follow each other directly.
    const int rowBytes = picture.width() * 3;
    // Not below the starting value in matchingFrame(), so a frame of another size is never picked.
    if (frame.size() != qsizetype(rowBytes) * picture.height())
        return 1e9;
    double total = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        const uchar* other =
            reinterpret_cast<const uchar*>(frame.constData()) + qsizetype(y) * rowBytes;
        for (int x = 0; x < rowBytes; ++x)
            total += qAbs(int(row[x]) - int(other[x]));
    }
    return total / (double(rowBytes) * picture.height());
}

// The index, among first..last, of the decoded frame closest to the picture; -1 when
// none is close.
int matchingFrame(const QImage& picture, const QString& path, int first, int last)
{
    // A test that expects frame 1 asks from -2; the list begins at frame 0, and first + i must
    // stay the true index.
    first = qMax(first, 0);
    const QList<QByteArray> frames = referenceFrames(path, first, last, picture.size());
    int best = -1;
    double bestDifference = 1e9;
    for (int i = 0; i < frames.size(); ++i) {
        const double d = difference(picture, frames[i]);
        // Of equally close frames the earliest wins.
        if (d < bestDifference) {
            bestDifference = d;
            best = first + i;
        }
    }
    // An average of two levels out of 255 leaves room for rounding in the colour conversion. An
    // empty list, as after a failed ffmpeg run, ends here too, since the difference is still 1e9.
    if (bestDifference > 2.0) {
        qWarning("closest frame %d differs by %f", best, bestDifference);
        return -1;
    }
    return best;
}

} // namespace

class TestFrameExtractor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void position_data();
    void position();
    void pixelFormats_data();
    void pixelFormats();
    void noPicture_data();
    void noPicture();
    void oneExtractorManyFiles();
};

void TestFrameExtractor::position_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<double>("seconds");
    // Counted from 0, so at 25 frames a second frame 500 is the one at 20 s and 501 the one after
    // it.
    QTest::addColumn<int>("expectedFrame");

    // The picture is the one after the first that reaches the whole second looked at:
    // 20 s in a long file, half the length in a short one. 25 frames a second.
    QTest::newRow("60 s mkv: 20 s") << "sixty.mkv" << 60.0 << 501;
    QTest::newRow("40 s mp4: 20 s") << "forty.mp4" << 40.0 << 501;
    // Half of 30.9 is 15.45, cut to 15 s: frame 375 reaches it and 376 is taken.
    QTest::newRow("30.9 s avi: 15 s") << "thirty.avi" << 30.9 << 376;
    QTest::newRow("1.5 s mkv: 0 s") << "short.mkv" << 1.5 << 1;
}

void TestFrameExtractor::position()
{
    QFETCH(QString, fileName);
    QFETCH(double, seconds);
    QFETCH(int, expectedFrame);

    testkit::MediaSpec spec;
    spec.codec = QString();
    spec.video = true;
    spec.videoSize = QSize(160, 120);
    spec.duration = seconds;
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());

    FrameExtractor extractor;
    // The bytes from local8() live until the end of this statement, so the pointer is good for
    // this call only.
    QVERIFY(extractor.extract(local8(path).constData()));
    QCOMPARE(extractor.picture.size(), QSize(160, 120));
    QCOMPARE(matchingFrame(extractor.picture, path, expectedFrame - 3, expectedFrame + 3),
             expectedFrame);
}

void TestFrameExtractor::pixelFormats_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("pixelFormat");
    QTest::addColumn<QSize>("size");

    QTest::newRow("mpeg4 yuv420p 640x480") << "vga.mkv"
                                           << "mpeg4"
                                           << "yuv420p" << QSize(640, 480);
    // 321 pixels make 963 bytes, one short of a multiple of four, so the picture's rows are
    // padded.
    QTest::newRow("ffv1 yuv444p odd size") << "odd.mkv"
                                           << "ffv1"
                                           << "yuv444p" << QSize(321, 241);
    QTest::newRow("ffv1 gray") << "gray.mkv"
                               << "ffv1"
                               << "gray" << QSize(64, 48);
    QTest::newRow("png rgb24 odd size") << "png.mkv"
                                        << "png"
                                        << "rgb24" << QSize(97, 53);
    QTest::newRow("mjpeg yuvj422p") << "mjpeg.avi"
                                    << "mjpeg"
                                    << "yuvj422p" << QSize(320, 240);
    // The decoded pixels are indexes into a palette, not colours.
    QTest::newRow("gif pal8") << "anim.gif"
                              << "gif"
                              << "pal8" << QSize(80, 60);
    QTest::newRow("vp9 yuv420p webm") << "clip.webm"
                                      << "libvpx-vp9"
                                      << "yuv420p" << QSize(176, 144);
    // The scaler writes whole SIMD blocks past the end of a row for some widths.
    QTest::newRow("mpeg4 yuv420p 200x100") << "wide.mkv"
                                           << "mpeg4"
                                           << "yuv420p" << QSize(200, 100);
    QTest::newRow("mpeg4 yuv420p 202x50") << "strip.mkv"
                                          << "mpeg4"
                                          << "yuv420p" << QSize(202, 50);
    QTest::newRow("mpeg4 yuv420p 1918x1080") << "nearhd.mkv"
                                             << "mpeg4"
                                             << "yuv420p" << QSize(1918, 1080);
    QTest::newRow("mjpeg yuvj422p 200x100") << "wide.avi"
                                            << "mjpeg"
                                            << "yuvj422p" << QSize(200, 100);
    // In 4:2:0 the colour planes have half the width and height, rounded up: 9x5 here.
    QTest::newRow("mpeg4 yuv420p 17x9") << "tiny.mkv"
                                        << "mpeg4"
                                        << "yuv420p" << QSize(17, 9);
    QTest::newRow("mpeg4 yuv420p 2x2") << "two.mkv"
                                       << "mpeg4"
                                       << "yuv420p" << QSize(2, 2);
    QTest::newRow("mpeg4 yuv420p 1x1") << "dot.mkv"
                                       << "mpeg4"
                                       << "yuv420p" << QSize(1, 1);
}

void TestFrameExtractor::pixelFormats()
{
    QFETCH(QString, fileName);
    QFETCH(QString, videoCodec);
    QFETCH(QString, pixelFormat);
    QFETCH(QSize, size);

    testkit::MediaSpec spec;
    spec.codec = QString();
    spec.video = true;
    spec.videoSize = size;
    spec.videoCodec = videoCodec;
    spec.duration = 1.0;
    spec.extraArgs = {"-pix_fmt", pixelFormat};
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());

    FrameExtractor extractor;
    QVERIFY(extractor.extract(local8(path).constData()));
    QCOMPARE(extractor.picture.size(), size);
    // difference() reads three bytes a pixel in this order, so the format is settled before frames
    // are compared.
    QCOMPARE(extractor.picture.format(), QImage::Format_RGB888);
    // Half a second in is the whole second 0: the picture after the first one.
    QVERIFY(matchingFrame(extractor.picture, path, 0, 3) == 1);
}

void TestFrameExtractor::noPicture_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QStringList>("extraArgs");

    QTest::newRow("audio only") << "audio.wav"
                                << "pcm_s16le" << false << "" << QStringList();
    // FFmpeg presents a cover as a video stream holding one picture, so looking for a video stream
    // alone would find it.
    QTest::newRow("mp3 with a cover") << "cover.mp3"
                                      << "libmp3lame" << false << "png" << QStringList();
    QTest::newRow("m4a with a cover") << "cover.m4a"
                                      << "aac" << false << "jpg" << QStringList();
    // In live mode the Matroska muxer writes no duration, so there is no length to work out a
    // position from.
    QTest::newRow("no duration") << "live.mkv"
                                 << "" << true << "" << QStringList{"-live", "1"};
}

void TestFrameExtractor::noPicture()
{
    QFETCH(QString, fileName);
    QFETCH(QString, audioCodec);
    QFETCH(bool, video);
    QFETCH(QString, cover);
    QFETCH(QStringList, extraArgs);

    testkit::MediaSpec spec;
    spec.codec = audioCodec;
    spec.video = video;
    spec.cover = cover;
    spec.extraArgs = extraArgs;
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());

    FrameExtractor extractor;
    QVERIFY(!extractor.extract(local8(path).constData()));
}

// Takes one extractor from a small picture to a failure, on to a larger picture and back to the
// small one, so that anything kept from one file would show in the next.
void TestFrameExtractor::oneExtractorManyFiles()
{
    testkit::MediaSpec spec;
    spec.codec = "aac";
    spec.video = true;
    spec.videoSize = QSize(96, 64);
    const QString small = testkit::makeMedia("small.mp4", spec);
    spec.videoSize = QSize(200, 100);
    const QString wide = testkit::makeMedia("wide.mkv", spec);
    // The video stops after a second while the sound goes on: at 20 s there is no picture.
    spec.videoSize = QSize(96, 64);
    // At this length the position is 20 s, far past the one second of video.
    spec.duration = 60;
    spec.extraArgs = {"-t", "60", "-filter:v", "trim=duration=1"};
    const QString stopsEarly = testkit::makeMedia("stops-early.mkv", spec);
    QVERIFY(!small.isEmpty() && !wide.isEmpty() && !stopsEarly.isEmpty());

    FrameExtractor extractor;
    QVERIFY(extractor.extract(local8(small).constData()));
    QCOMPARE(extractor.picture.size(), QSize(96, 64));
    QVERIFY(!extractor.extract(local8(stopsEarly).constData()));
    QVERIFY(extractor.extract(local8(wide).constData()));
    QCOMPARE(extractor.picture.size(), QSize(200, 100));
    QCOMPARE(matchingFrame(extractor.picture, wide, 0, 3), 1);
    QVERIFY(extractor.extract(local8(small).constData()));
    QCOMPARE(extractor.picture.size(), QSize(96, 64));
    // After a null path the length reads -1: that of the small file, extracted just before, must
    // not remain.
    QVERIFY(!extractor.extract(nullptr));
    QCOMPARE(extractor.getVideoLengthMs(), qint64(-1));
}

SONQUILL_TEST_CORE_MAIN(TestFrameExtractor)
#include "tst_frameextractor.moc"
