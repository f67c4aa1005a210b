// The kit itself: fixtures come out as asked, and the fake converter does what it is told.
#include "testkit.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>

// Media fixtures are judged by what the probe reads back from the finished file, and the fake
// converter by what QProcess and its argument record show. The spec is thus compared with the
// result and not with itself.
class TestKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isolatedHome();
    void mediaFixtures_data();
    void mediaFixtures();
    void coverPicture_data();
    void coverPicture();
    void videoWithTwoAudioStreams();
    void fakeConverter_data();
    void fakeConverter();
    void fakeConverterIgnoresTerm();
    void processChecks();
};

// Guards the other tests' footing: settings, application data and music must resolve inside a
// temporary home, so that a test run doesn't touch the files of the user who starts it.
void TestKit::isolatedHome()
{
    QVERIFY(QDir::homePath().startsWith(QDir::tempPath()));
    QCOMPARE(QDir::homePath(), testkit::homePath());
    QVERIFY(QStandardPaths::isTestModeEnabled());
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                .startsWith(testkit::homePath()));
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
             testkit::homePath() + "/Music");
    // Both names become part of the application data path, so a different one would move the
    // folder that code under test reads and writes.
    QCOMPARE(QCoreApplication::organizationName(), QString("Brindlewave"));
    QCOMPARE(QCoreApplication::applicationName(), QString("Sonquill"));
    QVERIFY(QFileInfo(testkit::ffmpegPath()).isExecutable());
}

// "codec" is the encoder asked for and "expectCodec" the name the probe reports. They differ where
// the encoder is a library: "libmp3lame" gives "mp3" and "libvorbis" gives "vorbis".
void TestKit::mediaFixtures_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<QString>("expectCodec");

    QTest::newRow("wav 6 channels") << "a.wav"
                                    << "pcm_s16le" << 2.0 << 6 << 48000 << "pcm_s16le";
    QTest::newRow("mp3 mono") << "b.mp3"
                              << "libmp3lame" << 1.5 << 1 << 22050 << "mp3";
    QTest::newRow("flac") << "c.flac"
                          << "flac" << 1.0 << 2 << 96000 << "flac";
    QTest::newRow("m4a aac") << "d.m4a"
                             << "aac" << 1.0 << 2 << 44100 << "aac";
    QTest::newRow("ogg") << "e.ogg"
                         << "libvorbis" << 1.0 << 2 << 44100 << "vorbis";
    QTest::newRow("wma") << "f.wma"
                         << "wmav2" << 1.0 << 2 << 44100 << "wmav2";
    QTest::newRow("non-ASCII name") << "Ärger über Сплин.wav"
                                    << "pcm_s16le" << 0.5 << 2 << 44100 << "pcm_s16le";
}

void TestKit::mediaFixtures()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(double, duration);
    QFETCH(int, channels);
    QFETCH(int, sampleRate);
    QFETCH(QString, expectCodec);

    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = duration;
    spec.channels = channels;
    spec.sampleRate = sampleRate;
    // Non-ASCII values show whether text survives the trip through the command line and the
    // container. The album is written but not compared.
    spec.tags = {{"title", "Björk — 東京事変"}, {"artist", "Сплин"}, {"album", "Album"}};
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());

    const QJsonObject info = testkit::probe(path);
    const QList<QJsonObject> audio = testkit::probeStreams(info, "audio");
    QCOMPARE(audio.size(), 1);
    QCOMPARE(audio[0].value("codec_name").toString(), expectCodec);
    QCOMPARE(audio[0].value("channels").toInt(), channels);
    QCOMPARE(audio[0].value("sample_rate").toString().toInt(), sampleRate);
    // The probe gives the duration as a string of seconds. Lossy codecs store whole frames, so the
    // length may be slightly off: for 1.5 seconds, anything between 1.4 and 1.6 passes.
    const double probed = info.value("format").toObject().value("duration").toString().toDouble();
    QVERIFY2(qAbs(probed - duration) < 0.1, qPrintable(QString::number(probed)));
    // Ogg keeps its tags on the stream, the other containers on the file.
    QJsonObject tags = info.value("format").toObject().value("tags").toObject();
    if (tags.isEmpty())
        tags = audio[0].value("tags").toObject();
    // Containers differ in the case of their tag names, so "TITLE" and "title" are brought to one
    // key before the lookup.
    QJsonObject lower;
    for (auto it = tags.begin(); it != tags.end(); ++it)
        lower.insert(it.key().toLower(), it.value());
    QCOMPARE(lower.value("title").toString(), QString("Björk — 東京事変"));
    QCOMPARE(lower.value("artist").toString(), QString("Сплин"));
}

// A JPEG cover is reported as "mjpeg", which is why the picture asked for and the codec expected
// are separate columns.
void TestKit::coverPicture_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("pictureCodec");

    QTest::newRow("mp3 png") << "cover.mp3"
                             << "libmp3lame"
                             << "png"
                             << "png";
    QTest::newRow("mp3 jpeg") << "cover-jpeg.mp3"
                              << "libmp3lame"
                              << "jpg"
                              << "mjpeg";
    QTest::newRow("m4a png") << "cover.m4a"
                             << "aac"
                             << "png"
                             << "png";
    QTest::newRow("flac jpeg") << "cover.flac"
                               << "flac"
                               << "jpg"
                               << "mjpeg";
}

void TestKit::coverPicture()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(QString, cover);
    QFETCH(QString, pictureCodec);

    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.cover = cover;
    // Sides of different length, so that swapped width and height would fail the checks below.
    spec.coverSize = QSize(80, 60);
    spec.tags = {{"title", "With cover"}};
    const QString path = testkit::makeMedia(fileName, spec);
    QVERIFY(!path.isEmpty());

    const QList<QJsonObject> video = testkit::probeStreams(testkit::probe(path), "video");
    QCOMPARE(video.size(), 1);
    QCOMPARE(video[0].value("codec_name").toString(), pictureCodec);
    // A cover shows up as a video stream. This flag is what tells it from a real video track.
    QCOMPARE(video[0].value("disposition").toObject().value("attached_pic").toInt(), 1);
    QCOMPARE(video[0].value("width").toInt(), 80);
    QCOMPARE(video[0].value("height").toInt(), 60);
}

// Fixes the stream order that other tests can count on: one video stream first, then the two audio
// streams, three in all.
void TestKit::videoWithTwoAudioStreams()
{
    testkit::MediaSpec spec;
    spec.codec = "aac";
    spec.video = true;
    spec.audioStreams = 2;
    spec.duration = 1.0;
    const QString path = testkit::makeMedia("two-tracks.mp4", spec);
    QVERIFY(!path.isEmpty());
    const QJsonObject info = testkit::probe(path);
    const QJsonArray streams = info.value("streams").toArray();
    QCOMPARE(streams.size(), 3);
    QCOMPARE(streams[0].toObject().value("codec_type").toString(), QString("video"));
    // The spec names no picture size, so this is the width the kit picks by itself.
    QCOMPARE(streams[0].toObject().value("width").toInt(), 320);
    QCOMPARE(streams[1].toObject().value("codec_type").toString(), QString("audio"));
    QCOMPARE(streams[2].toObject().value("codec_type").toString(), QString("audio"));

    // An encoder that doesn't exist must make the call return false and also fill in the error
    // text, so a test that can't build its fixture can say why.
    QString error;
    QVERIFY(!testkit::writeMedia(testkit::scratchPath() + "/bad.mp3",
                                 testkit::MediaSpec{"no-such-codec"}, &error));
    QVERIFY(!error.isEmpty());
}

// Each expected output is the step texts joined with nothing between them. Progress lines end in a
// carriage return, as ffmpeg's do, and a reader has to treat that as a line end too.
void TestKit::fakeConverter_data()
{
    QTest::addColumn<QList<testkit::FakeStep>>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("expectOutput");

    const QByteArray duration = "  Duration: 00:00:05.00, start: 0.000000, bitrate: 1411 kb/s\n";
    const QByteArray progress =
        "size=     128kB time=00:00:02.50 bitrate= 419.4kbits/s speed=  50x\r";
    QTest::newRow("lines and exit code")
        << QList<testkit::FakeStep>{{duration, 0}, {progress, 50}, {"Conversion failed!\n", 0}} << 1
        << 0 << duration + progress + "Conversion failed!\n";
    // One line arrives in two writes: "  Durat" and "ion: N/A\n" must read back as "  Duration:
    // N/A\n".
    QTest::newRow("split line, exit 0")
        << QList<testkit::FakeStep>{{"  Durat", 80}, {"ion: N/A\n", 0}} << 0 << 0
        << QByteArray("  Duration: N/A\n");
    // A shell would strip these quotes and run what stands in $(x), so the text has to be written
    // out literally.
    QTest::newRow("quotes and UTF-8 kept")
        << QList<testkit::FakeStep>{{"/tmp/it's \"Сплин\" $(x).mp3: Input/output error\n", 0}} << 0
        << 0 << QByteArray("/tmp/it's \"Сплин\" $(x).mp3: Input/output error\n");
    // The exit code of 0 in this row is not compared, as a process ended by a signal has no
    // meaningful one.
    QTest::newRow("crash") << QList<testkit::FakeStep>{{progress, 0}} << 0 << int(SIGSEGV)
                           << progress;
}

void TestKit::fakeConverter()
{
    QFETCH(QList<testkit::FakeStep>, steps);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(QByteArray, expectOutput);

    testkit::FakeConverterSpec spec;
    spec.steps = steps;
    spec.exitCode = exitCode;
    spec.signal = signal;
    spec.outputBytes = 1000;
    // Named after the data row, so a row can't read the arguments recorded by another.
    spec.argsFile = testkit::scratchPath() + "/args-" + QTest::currentDataTag();
    const QString program = testkit::writeFakeConverter(testkit::scratchPath(), spec);
    QVERIFY(!program.isEmpty());

    const QString output = testkit::scratchPath() + "/out put.mp3";
    // The rows share this output name. A 1000-byte file left by the row before would let the size
    // check pass even if nothing had been written. The spaces in both file names show that
    // arguments aren't split.
    QFile::remove(output);
    QProcess process;
    process.start(program, {"-i", "in file.wav", "-acodec", "libmp3lame", output});
    QVERIFY(process.waitForFinished(10000));
    // All text belongs on standard error, where ffmpeg writes its log, and standard output must
    // stay empty.
    QCOMPARE(process.readAllStandardError(), expectOutput);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    if (signal) {
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
    }
    // Checked for the crash row as well, so the output file has to be written before the signal
    // ends the program.
    QCOMPARE(QFileInfo(output).size(), qint64(1000));
    QCOMPARE(testkit::readArgs(spec.argsFile),
             QStringList({"-i", "in file.wav", "-acodec", "libmp3lame", output}));
}

void TestKit::fakeConverterIgnoresTerm()
{
    testkit::FakeConverterSpec spec;
    spec.steps = {{"started\n", 0}};
    // Much longer than any wait below, so a process that ends within one of them was stopped by a
    // signal and didn't simply run out.
    spec.finalSleepMs = 30000;
    spec.ignoreTerm = true;
    const QString program = testkit::writeFakeConverter(testkit::scratchPath(), spec);

    QProcess process;
    // waitForReadyRead watches only the current read channel, which is standard output by default.
    // The fake writes to standard error, so without this the wait would time out.
    process.setReadChannel(QProcess::StandardError);
    process.start(program, {});
    // The first line proves the program is up. A terminate sent sooner could arrive before the
    // program had begun to ignore it.
    QVERIFY(process.waitForReadyRead(5000));
    process.terminate();
    QVERIFY(!process.waitForFinished(700));
    QCOMPARE(process.state(), QProcess::Running);
    // A kill can't be ignored on Unix, and QProcess reports an end by signal as a crash.
    process.kill();
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    // Without the trap a terminate ends it at once, in the middle of its sleep.
    spec.ignoreTerm = false;
    const QString plain = testkit::writeFakeConverter(testkit::scratchPath(), spec);
    QElapsedTimer timer;
    // Covers the start, the first line and the stop together. Staying under 5 seconds against a
    // sleep of 30 shows that the terminate cut it short.
    timer.start();
    process.start(plain, {});
    QVERIFY(process.waitForReadyRead(5000));
    process.terminate();
    QVERIFY(process.waitForFinished(5000));
    QVERIFY(timer.elapsed() < 5000);
}

// The checks tests make on converters they stopped or left running: an id that names no
// process passes neither.
void TestKit::processChecks()
{
    // QProcess gives 0 as the id of a process that isn't running, so a test that reads the id too
    // late would hold 0. If that counted as gone, its check would pass without having looked at
    // any process.
    for (qint64 pid : {qint64(0), qint64(-1)}) {
        QVERIFY(!testkit::processGone(pid));
        QVERIFY(!testkit::processRunning(pid));
    }
    QProcess process;
    process.start("/bin/sleep", {"30"});
    QVERIFY(process.waitForStarted(5000));
    // Kept before the kill, because processId() returns 0 once the process has finished.
    const qint64 pid = process.processId();
    QVERIFY(testkit::processRunning(pid));
    QVERIFY(!testkit::processGone(pid));
    process.kill();
    // Waiting also collects the ended child. Until then its id would still be listed by the
    // system, and the checks below could find it.
    QVERIFY(process.waitForFinished(5000));
    QVERIFY(testkit::processGone(pid));
    QVERIFY(!testkit::processRunning(pid));
}

SONQUILL_TEST_GUI_MAIN(TestKit)
#include "tst_testkit.moc"
