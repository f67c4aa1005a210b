// The converter task driving the real ffmpeg: progress, completion, stop, pause and resume,
// and the names and tags of the files, which never reach ffmpeg's console.
#include "childprocess.h"
#include "conversiontaskffmpeg.h"
#include "mediafileinfo.h"
#include "sourcefile.h"
#include "stalledshare.h"
#include "tagfixtures.h"
#include "taskrecorder.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <memory>

#include <unistd.h>

namespace {

enum { Running = 1, Paused = 2, Aborted = 3, Complete = 4, Error = 5 };

double probedDuration(const QString& path)
{
    return testkit::probe(path).value("format").toObject().value("duration").toString().toDouble();
}

// The length the program's own probe finds, as the queue hands it to a task.
double sourceLength(const QString& path)
{
    MediaFileInfo info;
    return info.GetInfo(path.toUtf8().constData()) ? info.duration : -1;
}

// How a conversion ended, as a row would keep it.
struct Outcome
{
    QList<int> states;
    QString status;
    int percent = -1; // the last one reported
    QStringList messages;
    bool damaged = false;
};

// A length below 0: the task is told none, and finds none on the console. A descriptor of
// the source at or above 0 is the one the converter reads it by.
Outcome convert(const QString& source, const QString& output, double length, int fd = -1)
{
    ConversionTaskFFmpeg task;
    TaskRecorder recorder(&task);
    if (length >= 0)
        task.setSourceDuration(length);
    if (fd >= 0)
        task.setPreparedSource(fd, identityOf(fd));
    Outcome outcome;
    if (!task.start(source, {"-acodec", "libmp3lame", "-ab", "128k", "-y", output})
        || !recorder.waitFinished(60000))
        return outcome;
    outcome.states = recorder.states;
    outcome.status = recorder.lastStatus();
    const QList<int> percents = recorder.percents();
    outcome.percent = percents.isEmpty() ? -1 : percents.last();
    outcome.messages = task.getMessageList();
    outcome.damaged = task.inputDamaged();
    return outcome;
}

} // namespace

class TestConversionTaskFFmpeg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void longConversionRisesToComplete();
    void shortConversions_data();
    void shortConversions();
    void stopLongConversion();
    void pauseAndResume();
    void stopWhilePaused();
    void shareGoneAsItStarts();
    void missingConverter();
    void echoedText_data();
    void echoedText();
    void fileTextInDescription_data();
    void fileTextInDescription();
    void failureAfterDescription_data();
    void failureAfterDescription();
    void pictureTypeEchoed_data();
    void pictureTypeEchoed();

private:
    // Starts the ten minutes of silence towards an MP3 and waits for its first percent.
    std::unique_ptr<ConversionTaskFFmpeg> startLong(const QString& output, TaskRecorder*& recorder);

    QString longSource;
    QList<std::shared_ptr<TaskRecorder>> recorders;
};

void TestConversionTaskFFmpeg::initTestCase()
{
    testkit::MediaSpec spec;
    spec.codec = "flac";
    spec.duration = 600;
    spec.silent = true;
    // ffmpeg prints its statistics every half second: a long source shows several steps.
    longSource = testkit::makeMedia("ten minutes of silence.flac", spec);
    QVERIFY(!longSource.isEmpty());
    QCOMPARE(ConversionTaskFFmpeg().programPath(),
             QCoreApplication::applicationDirPath() + "/ffmpeg");
}

std::unique_ptr<ConversionTaskFFmpeg> TestConversionTaskFFmpeg::startLong(const QString& output,
                                                                          TaskRecorder*& recorder)
{
    auto task = std::make_unique<ConversionTaskFFmpeg>();
    task->setSourceDuration(sourceLength(longSource));
    recorders.append(std::make_shared<TaskRecorder>(task.get()));
    recorder = recorders.last().get();
    task->start(longSource, {"-acodec", "libmp3lame", "-ab", "128k", "-y", output});
    recorder->waitPercent(1);
    return task;
}

void TestConversionTaskFFmpeg::longConversionRisesToComplete()
{
    const QString output = testkit::scratchPath() + "/long.mp3";
    TaskRecorder* recorder = nullptr;
    auto task = startLong(output, recorder);
    QVERIFY(recorder->waitFinished(120000));
    QCOMPARE(recorder->lastStatus(), QString("Conversion finished"));
    QCOMPARE(recorder->states, QList<int>{Complete});
    QCOMPARE(recorder->finishedCount, 1);

    const QList<int> percents = recorder->percents();
    QVERIFY2(percents.size() >= 3, qPrintable(QString::number(percents.size())));
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY(percents[i] > percents[i - 1]);
    QCOMPARE(percents.last(), 100);
    for (const TaskRecorder::Status& status : recorder->statuses)
        if (status.progress >= 0)
            QCOMPARE(status.text, QString("Converting (%1 %)").arg(status.progress));
    QVERIFY(qAbs(probedDuration(output) - 600) < 1);

    // ffmpeg prints only warnings and errors: a whole file gives none, and neither the banner,
    // the description of the files nor the progress lines are kept.
    QCOMPARE(task->getMessageList(), QStringList());
}

void TestConversionTaskFFmpeg::shortConversions_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("args");

    const QStringList mp3{"-acodec", "libmp3lame", "-ab", "128k"};
    // Lossy encoders pad the last frame, so ffmpeg's last time passes the duration.
    QTest::newRow("30 s to MP3") << 30.0 << "mp3" << mp3;
    QTest::newRow("0.37 s to MP3") << 0.37 << "mp3" << mp3;
    QTest::newRow("1 s to AAC") << 1.0 << "m4a" << QStringList{"-acodec", "aac", "-ab", "128k"};
    QTest::newRow("1 s to ALAC") << 1.0 << "m4a" << QStringList{"-acodec", "alac"};
    QTest::newRow("1 s to FLAC") << 1.0 << "flac" << QStringList{"-acodec", "flac"};
}

void TestConversionTaskFFmpeg::shortConversions()
{
    QFETCH(double, seconds);
    QFETCH(QString, extension);
    QFETCH(QStringList, args);

    testkit::MediaSpec spec;
    spec.duration = seconds;
    const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
    const QString source = testkit::makeMedia("source " + tag + ".wav", spec);
    QVERIFY(!source.isEmpty());
    const QString output = testkit::scratchPath() + "/out " + tag + "." + extension;

    ConversionTaskFFmpeg task;
    task.setSourceDuration(sourceLength(source));
    TaskRecorder recorder(&task);
    QVERIFY(task.start(source, args + QStringList{"-y", output}));
    QVERIFY(recorder.waitFinished(60000));
    QCOMPARE(recorder.lastStatus(), QString("Conversion finished"));
    QCOMPARE(recorder.states, QList<int>{Complete});
    QCOMPARE(recorder.percents().last(), 100);
    QVERIFY(qAbs(probedDuration(output) - seconds) < 0.2);
}

void TestConversionTaskFFmpeg::stopLongConversion()
{
    const QString output = testkit::scratchPath() + "/stopped.mp3";
    TaskRecorder* recorder = nullptr;
    auto task = startLong(output, recorder);
    QVERIFY(recorder->finishedCount == 0);
    task->stop(false);
    QVERIFY(recorder->waitFinished(20000));
    QCOMPARE(recorder->states, QList<int>{Aborted});
    QVERIFY(recorder->lastStatus().startsWith("Converting (")); // no text of its own
    QCOMPARE(task->processId(), qint64(0));
}

void TestConversionTaskFFmpeg::pauseAndResume()
{
    const QString output = testkit::scratchPath() + "/paused.mp3";
    TaskRecorder* recorder = nullptr;
    auto task = startLong(output, recorder);
    QVERIFY(recorder->finishedCount == 0);
    task->pause();
    task->pause(); // once is enough
    QCOMPARE(recorder->states, QList<int>{Paused});
    // What was in the pipe before the pause still arrives; on a busy machine that takes a while.
    int seen = -1;
    for (int i = 0; i < 20 && seen != recorder->statuses.size(); ++i) {
        seen = recorder->statuses.size();
        QTest::qWait(500);
    }
    QTest::qWait(1500);
    QCOMPARE(recorder->statuses.size(), seen);
    QCOMPARE(recorder->finishedCount, 0);

    task->resume();
    task->resume();
    QCOMPARE(recorder->states, (QList<int>{Paused, Running}));
    QVERIFY(recorder->waitFinished(120000));
    QCOMPARE(recorder->states, (QList<int>{Paused, Running, Complete}));
    QCOMPARE(recorder->percents().last(), 100);
}

void TestConversionTaskFFmpeg::stopWhilePaused()
{
    const QString output = testkit::scratchPath() + "/paused-stopped.mp3";
    TaskRecorder* recorder = nullptr;
    auto task = startLong(output, recorder);
    QVERIFY(recorder->finishedCount == 0);
    task->pause();
    QTest::qWait(200);
    // A stopped process would hold the terminate until continued.
    task->stop(false);
    QVERIFY(recorder->waitFinished(5000));
    QCOMPARE(recorder->states, (QList<int>{Paused, Aborted}));
}

// The source lies on a share whose server goes away as the converter starts: the task lets go
// of its copy of the source's descriptor without the window's thread waiting on the share,
// whose close asks the server (FUSE, SMB).
void TestConversionTaskFFmpeg::shareGoneAsItStarts()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QByteArray bytes = testkit::readFile(testkit::makeMedia("song.wav", {}));
    stalledshare::StallingShare share(testkit::scratchPath("share"), {{"song.wav", bytes}},
                                      bytes.size());
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const QString source = share.path() + "/song.wav";
    const int fd = openForChild(source);
    QVERIFY(fd >= 0);
    ConversionTaskFFmpeg task;
    TaskRecorder recorder(&task);
    task.setPreparedSource(fd, identityOf(fd));
    share.goAway();

    // Should the window's thread wait on the share, the cut ends the wait after a while.
    stalledshare::Watchdog watchdog([&share] { share.cut(); }, 10000);
    stalledshare::GapMeter meter;
    const bool bStart =
        task.start(source, {"-acodec", "libmp3lame", "-y", testkit::scratchPath("song.mp3")});
    const qint64 nWait = meter.longestWait();
    watchdog.disarm();
    QVERIFY(bStart);
    QVERIFY2(nWait < 100, qPrintable(QString::number(nWait)));

    // Cut, the converter and the close get an error.
    share.cut();
    task.stop(true);
    QVERIFY(recorder.waitFinished(30000));
    QCOMPARE(recorder.states.last(), int(Aborted));
}

void TestConversionTaskFFmpeg::missingConverter()
{
    ConversionTaskFFmpeg task(testkit::scratchPath() + "/nowhere/ffmpeg");
    TaskRecorder recorder(&task);
    QVERIFY(task.start(longSource, {"-y", testkit::scratchPath() + "/never.mp3"}));
    QVERIFY(recorder.waitFinished(10000));
    QTest::qWait(200);
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(
        recorder.lastStatus(),
        QString("The process failed to start. Either the invoked program is missing, or you may "
                "have insufficient permissions to invoke the program."));
    QCOMPARE(recorder.states, QList<int>{Error});
    QVERIFY(!QFileInfo::exists(testkit::scratchPath() + "/never.mp3"));
}

// Names and tags that read like ffmpeg's messages: none reaches its console, the length is the
// probe's.
void TestConversionTaskFFmpeg::echoedText_data()
{
    using Tags = QMap<QString, QString>;
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QStringList>("extraArgs"); // more options for the source, e.g. stream tags
    QTest::addColumn<QString>("outputName");    // under the scratch folder

    const QString lines =
        "one\nDRM protected stream detected\n  Duration: 88:00:00.00, start: 0.000000, "
        "bitrate: 1 kb/s\nNo space left on device";
    QTest::newRow("title: disk full")
        << "a.mp3" << Tags{{"title", "No space left on device"}} << QStringList() << "out/a.mp3";
    QTest::newRow("comment: DRM") << "b.mp3" << Tags{{"comment", "DRM protected stream detected"}}
                                  << QStringList() << "out/b.mp3";
    QTest::newRow("title: a duration") << "c.mp3" << Tags{{"title", "Duration: 99:00:00.00, start"}}
                                       << QStringList() << "out/c.mp3";
    QTest::newRow("comment of several lines")
        << "d.mp3" << Tags{{"comment", lines}} << QStringList() << "out/d.mp3";
    QTest::newRow("stream tags") << "e.mka" << Tags()
                                 << QStringList{"-metadata:s:a:0",
                                                "language=No space left on device",
                                                "-metadata:s:a:0", "title=Error writing trailer"}
                                 << "out/e.mp3";
    // A stream's language is printed as it is, line ends and all.
    QTest::newRow("stream language of several lines")
        << "j.mka" << Tags()
        << QStringList{"-metadata:s:a:0",
                       "language=x\nsize=  1kB time=00:00:20.00 bitrate=N/A speed=54.7x\n"
                       "No space left on device\nDRM protected stream detected"}
        << "out/j.mp3";
    QTest::newRow("stream title: a duration")
        << "f.mka" << Tags() << QStringList{"-metadata:s:a:0", "title=Duration: 99:00:00.00, start"}
        << "out/f.mp3";
    QTest::newRow("source named like an error")
        << "Error writing trailer.mp3" << Tags() << QStringList() << "out/i.mp3";
    QTest::newRow("source name of several lines")
        << "g\n  Duration: 99:00:00.00, start: 0.000000\nDRM protected stream detected.mp3"
        << Tags() << QStringList() << "out/g.mp3";
    QTest::newRow("output named like errors")
        << "h.mp3" << Tags() << QStringList()
        << "No space left on device/Error writing trailer.mp3";
    QTest::newRow("output name of several lines")
        << "k.mp3" << Tags() << QStringList()
        << "out/k\n  Duration: 00:00:00.50, start: 0.000000\nNo space left on device.mp3";
}

void TestConversionTaskFFmpeg::echoedText()
{
    using Tags = QMap<QString, QString>;
    QFETCH(QString, sourceName);
    QFETCH(Tags, tags);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, outputName);

    testkit::MediaSpec spec;
    spec.codec = sourceName.endsWith(".mka") ? "libvorbis" : "libmp3lame";
    spec.duration = 10;
    spec.tags = tags;
    spec.extraArgs = extraArgs;
    const QString folder = testkit::scratchPath(QString("echoed-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString source = folder + "/" + sourceName;
    QString error;
    QVERIFY2(testkit::writeMedia(source, spec, &error), qPrintable(error));
    const QString output = folder + "/" + outputName;
    QVERIFY(QDir().mkpath(QFileInfo(output).absolutePath()));

    ConversionTaskFFmpeg task;
    task.setSourceDuration(sourceLength(source));
    TaskRecorder recorder(&task);
    QVERIFY(task.start(source, {"-acodec", "libmp3lame", "-ab", "128k", "-y", output}));
    QVERIFY(recorder.waitFinished(60000));
    QCOMPARE(recorder.states, QList<int>{Complete});
    QCOMPARE(recorder.lastStatus(), QString("Conversion finished"));
    // ffmpeg's estimate of an MP3's length runs a little past its last time.
    QVERIFY(recorder.percents().last() >= 99);
    QVERIFY(!task.inputDamaged());
    // No text of the file is among the messages.
    const QStringList messages = task.getMessageList();
    QVERIFY2(messages.filter("Duration:").isEmpty(), qPrintable(messages.join('\n')));
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        QVERIFY2(messages.filter(it.value().section('\n', 0, 0)).isEmpty(),
                 qPrintable(messages.join('\n')));
    QVERIFY(qAbs(probedDuration(output) - 10) < 0.2);
}

// ffmpeg prints tag keys as they are, line ends and all, in its description of the files, which
// the task does not ask for: a file with a key that could put any line on the console converts
// exactly as the same file without it, whole or cut short. Without the probe's length no
// percent is shown for either. %SRC% stands for the source's path.
void TestConversionTaskFFmpeg::fileTextInDescription_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("probed"); // the task is given the probe's length

    const struct
    {
        const char* name;
        const char* key;
    } keys[] = {
        {"disk full", "x\nNo space left on device"},
        {"permission denied", "x\n%SRC%: Permission denied"},
        {"conversion failed", "x\nConversion failed!"},
        {"DRM", "x\nDRM protected stream detected"},
        {"trailer", "x\nError writing trailer of out.mp3: Input/output error"},
        {"indented", "x\n    No space left on device\n  [mp3 @ 0x1] DRM protected stream detected"},
        {"carriage return", "x\rNo space left on device"},
        {"input of another file", "x\nInput #1, mp3, from 'b.mp3':\nNo space left on device"},
        {"output of another file",
         "x\nOutput #0, mp3, to 'b.mp3':\nsize=  1kB time=00:00:20.00 bitrate=N/A\n"
         "No space left on device"},
        {"a duration", "x\n  Duration: 00:00:00.50, start: 0.000000, bitrate: 1 kb/s"},
        {"a progress line",
         "x\nsize=     314kB time=00:00:20.01 bitrate= 128.4kbits/s speed=54.7x"},
    };
    for (const auto& key : keys) {
        QTest::newRow(key.name) << QString::fromUtf8(key.key) << true;
        QTest::newRow(QByteArray(key.name) + ", no length given")
            << QString::fromUtf8(key.key) << false;
    }
}

void TestConversionTaskFFmpeg::fileTextInDescription()
{
    QFETCH(QString, key);
    QFETCH(bool, probed);

    const QString folder = testkit::scratchPath(QString("key-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    for (const bool cut : {false, true}) {
        const QString name = cut ? "cut" : "whole";
        const QString plain = folder + "/" + name + ".mp3";
        const QString keyed = folder + "/" + name + " with key.mp3";
        QVERIFY(tagfixtures::writeKeyedMp3(plain, QString(), cut));
        QVERIFY(tagfixtures::writeKeyedMp3(keyed, QString(key).replace("%SRC%", keyed), cut));
        // The header still tells the whole length of the cut file.
        const double length = sourceLength(keyed);
        QVERIFY2(qAbs(length - 20) < 0.1, qPrintable(QString::number(length)));
        QCOMPARE(sourceLength(plain), length);

        const Outcome expected =
            convert(plain, folder + "/" + name + ".out.mp3", probed ? length : -1);
        const Outcome outcome =
            convert(keyed, folder + "/" + name + " with key.out.mp3", probed ? length : -1);
        QCOMPARE(expected.states, QList<int>{Complete});
        QCOMPARE(expected.status, QString("Conversion finished"));
        if (!probed)
            QCOMPARE(expected.percent, -1);
        else if (cut)
            QVERIFY2(expected.percent > 10 && expected.percent < 40,
                     qPrintable(QString::number(expected.percent)));
        else // ffmpeg's estimate of an MP3's length runs a little past its last time
            QVERIFY2(expected.percent >= 99, qPrintable(QString::number(expected.percent)));
        QCOMPARE(outcome.states, expected.states);
        QCOMPARE(outcome.status, expected.status);
        QCOMPARE(outcome.percent, expected.percent);
        // No line of the key is among the messages.
        const QString keyLine =
            key.section(QRegularExpression("[\\n\\r]"), 1, 1).replace("%SRC%", keyed).trimmed();
        QVERIFY2(outcome.messages.filter(keyLine).isEmpty(),
                 qPrintable(outcome.messages.join('\n')));
    }
}

// A real failure that ffmpeg prints right after the input's description, whose last lines are
// a key's, is read as ffmpeg's own.
void TestConversionTaskFFmpeg::failureAfterDescription_data()
{
    QTest::addColumn<QString>("output"); // under the folder; a path from the root as it is
    QTest::addColumn<QString>("status"); // %OUT% stands for the output's path

    QTest::newRow("missing folder") << "no such folder/out.mp3"
                                    << "%OUT%: No such file or directory";
    // The output's name spans two console lines: the message is whole on the second.
    QTest::newRow("missing folder, name of two lines")
        << "no such\nfolder/size=  1kB time=00:00:20.00 bitrate=N speed=54.7x.mp3"
        << "%OUT%: No such file or directory";
    QTest::newRow("no format for the name") << "out.nosuchformat"
                                            << "%OUT%: Invalid argument";
    QTest::newRow("device") << "/dev/full"
                            << "%OUT%: Invalid argument";
}

void TestConversionTaskFFmpeg::failureAfterDescription()
{
    QFETCH(QString, output);
    QFETCH(QString, status);

    const QString folder = testkit::scratchPath(QString("after-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    const QString source = folder + "/source.mp3";
    QVERIFY(tagfixtures::writeKeyedMp3(
        source, "x\nNo space left on device\nDRM protected stream detected", false));
    if (!output.startsWith('/'))
        output = folder + "/" + output;

    const Outcome outcome = convert(source, output, sourceLength(source));
    QCOMPARE(outcome.states, QList<int>{Error});
    QCOMPARE(outcome.status, QString(status).replace("%OUT%", output));
    QCOMPARE(outcome.percent, -1);
}

// ffmpeg warns of a picture's MIME type it does not know, printing it as it is, line breaks
// and all: lines of it that read as ffmpeg's failures have no level of their own, and the file
// converts as the same file without the picture. %FD% stands for the source's descriptor.
void TestConversionTaskFFmpeg::pictureTypeEchoed_data()
{
    QTest::addColumn<QString>("kind"); // of the source: "mp3", "wma" or "flac"
    QTest::addColumn<QString>("mimeType");

    const struct
    {
        const char* name;
        const char* mimeType;
    } mimeTypes[] = {
        {"DRM, disk full", "x\nDRM protected stream detected\nNo space left on device"},
        {"read error", "x\n/dev/fd/%FD%: Input/output error"},
        {"decode error", "x\nError while decoding stream #0:0: Invalid data"},
        {"trailer", "x\nError writing trailer of a.mp3: Input/output error"},
        {"our own messages", "x\nFile is DRM-protected!\nDisk full"},
        {"DRM in the line", "DRM protected stream detected"},
        {"read error in the line", "/dev/fd/%FD%: Input/output error"},
    };
    for (const char* kind : {"mp3", "wma", "flac"})
        for (const auto& mimeType : mimeTypes)
            QTest::addRow("%s, %s", kind, mimeType.name)
                << QString(kind) << QString::fromUtf8(mimeType.mimeType);
}

void TestConversionTaskFFmpeg::pictureTypeEchoed()
{
    QFETCH(QString, kind);
    QFETCH(QString, mimeType);

    // The descriptor the converter gets is known before the picture is written.
    const int nDescriptor = 200;
    mimeType.replace("%FD%", QString::number(nDescriptor));
    QVERIFY(mimeType.toUtf8().size() < 64); // ffmpeg reads no longer type
    const QString folder = testkit::scratchPath(QString("mime-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    testkit::MediaSpec spec;
    spec.codec = kind == "mp3" ? "libmp3lame" : kind == "wma" ? "wmav2" : "flac";
    spec.duration = 1;
    // The same audio without the picture, converted once for each kind.
    const QString plain = testkit::scratchPath() + "/plain." + kind;
    static QMap<QString, Outcome> expectedOf;
    QString error;
    if (!expectedOf.contains(kind)) {
        QVERIFY2(testkit::writeMedia(plain, spec, &error), qPrintable(error));
        expectedOf.insert(kind, convert(plain, plain + ".mp3", sourceLength(plain)));
    }
    const Outcome expected = expectedOf.value(kind);
    const QString pictured = folder + "/pictured." + kind;
    QVERIFY(QFile::copy(plain, pictured));
    const QByteArray image = testkit::makeImage(QSize(16, 16), "PNG", 3);
    bool bMade = false;
    if (kind == "mp3") {
        bMade = tagfixtures::editID3v2(pictured, [&](TagLib::ID3v2::Tag* tag) {
            tag->addFrame(tagfixtures::attachedPicture(image, mimeType, 3));
        });
    } else if (kind == "wma") {
        bMade = tagfixtures::edit<TagLib::ASF::File>(pictured, [&](TagLib::ASF::File& file) {
            file.tag()->addAttribute("WM/Picture", tagfixtures::asfPicture(image, mimeType, 3));
        });
    } else {
        bMade = tagfixtures::edit<TagLib::FLAC::File>(pictured, [&](TagLib::FLAC::File& file) {
            auto* picture = new TagLib::FLAC::Picture();
            picture->setData(tagfixtures::bytes(image));
            picture->setMimeType(tagfixtures::text(mimeType));
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            file.addPicture(picture);
        });
    }
    QVERIFY(bMade);

    const double length = sourceLength(pictured);
    const int fd = openForChild(pictured);
    QVERIFY(fd >= 0);
    QVERIFY(::dup2(fd, nDescriptor) == nDescriptor);
    ::close(fd);
    const Outcome outcome = convert(pictured, folder + "/pictured.mp3", length, nDescriptor);
    QCOMPARE(expected.states, QList<int>{Complete});
    QCOMPARE(outcome.states, expected.states);
    QCOMPARE(outcome.status, expected.status);
    QCOMPARE(outcome.percent, expected.percent);
    QVERIFY2(!outcome.damaged, qPrintable(outcome.messages.join('\n')));
    QVERIFY(qAbs(probedDuration(folder + "/pictured.mp3") - probedDuration(plain + ".mp3")) < 0.05);
}

SONQUILL_TEST_CORE_MAIN(TestConversionTaskFFmpeg)
#include "tst_conversiontask_ffmpeg.moc"
