// The end check from plain lengths, no queue: what the encoder may pad or trim at each sample
// rate, the time before a Matroska source's first timestamp, and a source whose length is
// estimated or not known, which no output length can make whole. Then what it reads of real
// files made by ffmpeg: lengths without a rounding per frame, a clip's sound apart from its
// picture, and the tags and zeros after an MP3's last frame told from a damaged frame.
#include "damagedfiles.h"
#include "endcheck.h"
#include "mediafileinfo.h"
#include "medialength.h"
#include "testkit.h"

#include <QDir>
#include <QProcess>

namespace {

// The packets ffprobe counts in the file's first audio stream; -1 when it fails.
qint64 countedPackets(const QString& path)
{
    QProcess probe;
    probe.start(testkit::ffprobePath(), {"-v", "error", "-select_streams", "a:0", "-count_packets",
                                         "-show_entries", "stream=nb_read_packets", "-of",
                                         "default=nw=1:nk=1", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    const qint64 count = probe.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

} // namespace

class TestEndCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void judge_data();
    void judge();
    void readLength_data();
    void readLength();
    void damageAfterAudio_data();
    void damageAfterAudio();
};

void TestEndCheck::judge_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("source");
    QTest::addColumn<double>("leadIn");
    QTest::addColumn<bool>("outputRead");
    QTest::addColumn<double>("output");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<double>("shortBy");

    const int exact = MediaFileInfo::LengthExact;
    const int whole = int(endcheck::Verdict::Whole);
    const int shorter = int(endcheck::Verdict::OutputShort);
    QTest::newRow("as long") << exact << 600.0 << 0.0 << true << 600.0 << 44100 << whole << 0.0;
    QTest::newRow("longer by the padding")
        << exact << 600.0 << 0.0 << true << 600.05 << 44100 << whole << 0.0;
    // An AAC frame and its priming at 44.1 kHz.
    QTest::newRow("short by 3072 samples at 44.1 kHz")
        << exact << 600.0 << 0.0 << true << 600.0 - 3072.0 / 44100 << 44100 << whole << 0.0;
    QTest::newRow("short by 0.3 s at 44.1 kHz")
        << exact << 600.0 << 0.0 << true << 599.7 << 44100 << shorter << 0.3;
    // The same frames take far longer at 8 kHz.
    QTest::newRow("short by 3072 samples at 8 kHz")
        << exact << 600.0 << 0.0 << true << 600.0 - 3072.0 / 8000 << 8000 << whole << 0.0;
    QTest::newRow("read error at 98.5 %")
        << exact << 600.0 << 0.0 << true << 591.0 << 44100 << shorter << 9.0;
    QTest::newRow("read error at 98.5 %, no sample rate")
        << exact << 600.0 << 0.0 << true << 591.0 << 0 << shorter << 9.0;
    QTest::newRow("nothing written")
        << exact << 600.0 << 0.0 << true << 0.0 << 44100 << shorter << 600.0;
    QTest::newRow("whole after a lead-in of 100 s")
        << exact << 130.0 << 100.0 << true << 30.0 << 44100 << whole << 0.0;
    QTest::newRow("short after a lead-in of 100 s")
        << exact << 130.0 << 100.0 << true << 20.0 << 44100 << shorter << 110.0;
    QTest::newRow("output unread") << exact << 600.0 << 0.0 << false << 0.0 << 44100
                                   << int(endcheck::Verdict::OutputUnread) << 0.0;
    QTest::newRow("estimated") << int(MediaFileInfo::LengthEstimated) << 600.0 << 0.0 << true
                               << 600.0 << 44100 << int(endcheck::Verdict::SourceEstimated) << 0.0;
    QTest::newRow("not known") << int(MediaFileInfo::LengthUnknown) << 600.0 << 0.0 << true << 600.0
                               << 44100 << int(endcheck::Verdict::SourceUnknown) << 0.0;
    QTest::newRow("exact, but no length") << exact << 0.0 << 0.0 << true << 600.0 << 44100
                                          << int(endcheck::Verdict::SourceUnknown) << 0.0;
}

void TestEndCheck::judge()
{
    QFETCH(int, kind);
    QFETCH(double, source);
    QFETCH(double, leadIn);
    QFETCH(bool, outputRead);
    QFETCH(double, output);
    QFETCH(int, sampleRate);
    QFETCH(int, verdict);
    QFETCH(double, shortBy);

    endcheck::Lengths lengths;
    lengths.sourceKind = kind;
    lengths.source = source;
    lengths.sourceLeadIn = leadIn;
    lengths.outputRead = outputRead;
    lengths.output = output;
    lengths.sampleRate = sampleRate;
    const endcheck::Judgement judgement = endcheck::judge(lengths);
    QCOMPARE(int(judgement.verdict), verdict);
    QVERIFY2(qAbs(judgement.shortBy - shortBy) < 1e-6,
             qPrintable(QString::number(judgement.shortBy)));
}

// What the packets of real files span, as the end check reads sources and outputs. A raw AC-3
// stream's timestamps are 90 kHz ticks, each frame's rounded down: its samples count instead.
// A clip whose sound starts 0.6 s after its picture and ends 0.6 s before it spans 12 s, its
// sound 10.8 s.
void TestEndCheck::readLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("copies"); // of a 10 s stream, one after the other
    QTest::addColumn<bool>("video");
    QTest::addColumn<double>("audio"); // seconds its sound spans; 0: that of the file

    QTest::newRow("AC-3 at 44.1 kHz, 30 min") << "a.ac3"
                                              << "ac3" << 44100 << 180 << false << 0.0;
    QTest::newRow("AC-3 at 48 kHz") << "a.ac3"
                                    << "ac3" << 48000 << 1 << false << 0.0;
    QTest::newRow("DTS at 48 kHz") << "a.dts"
                                   << "dca" << 48000 << 1 << false << 0.0;
    QTest::newRow("MP3 without a frame count")
        << "a.mp3"
        << "libmp3lame" << 44100 << 1 << false << 0.0;
    QTest::newRow("FLAC") << "a.flac"
                          << "flac" << 44100 << 1 << false << 0.0;
    QTest::newRow("MP4 clip") << "a.mp4"
                              << "aac" << 44100 << 1 << true << 10.8;
    QTest::newRow("Matroska clip") << "a.mkv"
                                   << "libvorbis" << 44100 << 1 << true << 10.8;
    QTest::newRow("MPEG-TS clip") << "a.ts"
                                  << "mp2" << 48000 << 1 << true << 10.8;
}

void TestEndCheck::readLength()
{
    QFETCH(QString, name);
    QFETCH(QString, codec);
    QFETCH(int, sampleRate);
    QFETCH(int, copies);
    QFETCH(bool, video);
    QFETCH(double, audio);

    const QString dir = testkit::scratchPath(QString("length-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + "/" + name;
    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.sampleRate = sampleRate;
    spec.duration = video ? 12 : 10;
    spec.video = video;
    if (codec == "dca")
        spec.extraArgs << "-strict" << "-2";
    if (codec == "libmp3lame")
        spec.extraArgs << "-write_xing" << "0";
    if (video)
        spec.extraArgs << "-af" << "atrim=start=0.6:end=11.4";
    QString error;
    QVERIFY2(testkit::writeMedia(path, spec, &error), qPrintable(error));
    if (copies > 1) {
        const QByteArray once = testkit::readFile(path);
        QVERIFY(testkit::writeFile(path, once.repeated(copies)));
    }

    const MediaLength length = readMediaLength(path);
    QVERIFY(length.valid);
    QCOMPARE(length.video, video);
    QCOMPARE(length.sampleRate, sampleRate);
    if (video) {
        QVERIFY2(qAbs(length.seconds - 12) < 0.05, qPrintable(QString::number(length.seconds)));
        QVERIFY2(qAbs(length.audioSeconds - audio) < 0.1,
                 qPrintable(QString::number(length.audioSeconds)));
        return;
    }
    // Every frame of these codecs holds the same number of samples.
    const int frame = codec == "ac3" ? 1536 : codec == "dca" ? 512 : codec == "flac" ? 0 : 1152;
    const double expected =
        frame > 0 ? double(countedPackets(path)) * frame / sampleRate : spec.duration;
    QVERIFY2(qAbs(length.seconds - expected) < 0.001,
             qPrintable(QString("%1 against %2").arg(length.seconds, 0, 'f', 4).arg(expected)));
    QVERIFY2(qAbs(length.audioSeconds - expected) < 0.001,
             qPrintable(QString::number(length.audioSeconds)));
}

// Whether the packets ffmpeg failed to decode are all past the last frame of an MP3: tags other
// programs append and zeros are, a damaged frame in the middle of the sound is not, nor is
// damage in a file of another kind. The failures are counted as ffmpeg reports them when it
// decodes the file.
void TestEndCheck::damageAfterAudio_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QString>("trailer"); // see damagedfiles::addTrailer(); empty: none
    QTest::addColumn<bool>("whole");

    const QStringList none;
    const QStringList noXing{"-write_xing", "0"};
    for (const char* trailer :
         {"", "apev1", "apev2", "apev2 id3v1", "lyrics3", "lyrics3v1", "id3v1", "zeros"}) {
        const QString tag = *trailer ? QString(trailer) : QString("no tag");
        QTest::newRow(qPrintable("MP3, " + tag)) << "a.mp3"
                                                 << "libmp3lame" << none << trailer << true;
        QTest::newRow(qPrintable("MP3 without a frame count, " + tag))
            << "a.mp3"
            << "libmp3lame" << noXing << trailer << true;
    }
    QTest::newRow("MP3, corrupt frame") << "a.mp3"
                                        << "libmp3lame" << none << "corrupt frame" << false;
    QTest::newRow("MP3 without a frame count, corrupt frame")
        << "a.mp3"
        << "libmp3lame" << noXing << "corrupt frame" << false;
    QTest::newRow("MP2, corrupt frame") << "a.mp2"
                                        << "mp2" << none << "corrupt frame" << false;
    QTest::newRow("ADTS AAC, corrupt frame") << "a.aac"
                                             << "aac" << none << "corrupt frame" << false;
}

void TestEndCheck::damageAfterAudio()
{
    QFETCH(QString, name);
    QFETCH(QString, codec);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, trailer);
    QFETCH(bool, whole);

    const QString dir = testkit::scratchPath(QString("trailer-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + "/" + name;
    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = 12;
    spec.bitrate = "128k";
    spec.extraArgs = extraArgs;
    QString error;
    QVERIFY2(testkit::writeMedia(path, spec, &error), qPrintable(error));
    if (!trailer.isEmpty())
        QVERIFY(damagedfiles::addTrailer(path, trailer));

    QString messages;
    QVERIFY(testkit::runFfmpeg({"-i", path, "-f", "null", "-"}, nullptr, &messages));
    const int failures = int(messages.count("Error while decoding stream #"));
    const bool explained = endcheck::damageAfterAudio(path, failures, false);
    QVERIFY2((failures == 0 || explained) == whole,
             qPrintable(QString("%1 failures: %2").arg(failures).arg(messages)));
    // A warning of another kind is never explained by what the file holds.
    if (failures > 0)
        QVERIFY(!endcheck::damageAfterAudio(path, failures, true));
    // Nor is one failure more than the tags and zeros make.
    QVERIFY(!endcheck::damageAfterAudio(path, failures + 1, false));
    if (!whole)
        QVERIFY2(failures > 0, "the damage made no failure: the case shows nothing");
}

SONQUILL_TEST_CORE_MAIN(TestEndCheck)

#include "tst_endcheck.moc"
