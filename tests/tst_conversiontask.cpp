// The converter task against a fake converter: the console lines, exits and signals that
// the real ffmpeg cannot be made to show on purpose.
#include "conversiontaskffmpeg.h"
#include "taskrecorder.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>

#include <csignal>
#include <memory>

namespace {

using testkit::progressLine;

enum { Running = 1, Paused = 2, Aborted = 3, Complete = 4, Error = 5 };

const QByteArray input = "Input #0, wav, from '%SRC%':\n";
const QByteArray duration10 = "  Duration: 00:00:10.00, bitrate: 1411 kb/s\n";
const QByteArray durationLine = "  Duration: 00:00:10.00, bitrate: 1411 kb/s";
const QByteArray output = "Output #0, mp3, to '/out/a.mp3':\n";

QString sourcePath()
{
    return testkit::scratchPath() + "/Ärger über Сплин.wav";
}

// A task given the length the probe found (0: none found).
std::unique_ptr<ConversionTaskFFmpeg> makeTask(const testkit::FakeConverterSpec& spec,
                                               double length = 10)
{
    // The task opens the source for the converter; the fake one never reads it.
    if (!QFile::exists(sourcePath()))
        testkit::writeFile(sourcePath(), QByteArray("RIFF"));
    const QString program = testkit::writeFakeConverter(testkit::scratchPath(), spec);
    auto task = std::make_unique<ConversionTaskFFmpeg>(program);
    task->setSourceDuration(length);
    return task;
}

testkit::FakeConverterSpec withSource(QList<testkit::FakeStep> steps)
{
    testkit::FakeConverterSpec spec;
    for (testkit::FakeStep& step : steps)
        step.text.replace("%SRC%", sourcePath().toUtf8());
    spec.steps = steps;
    return spec;
}

// Reaches 30 %, then hangs and does not listen to a terminate.
testkit::FakeConverterSpec hangingConverter()
{
    testkit::FakeConverterSpec spec;
    spec.steps = {{duration10 + progressLine("00:00:03.00"), 0}};
    spec.ignoreTerm = true;
    spec.finalSleepMs = 30000;
    return spec;
}

// A field of the kernel's record of the process ("State", "SigPnd", ...); empty once the
// process is gone.
QByteArray procStatus(qint64 pid, const char* field)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    return QByteArray();
}

bool inSignalSet(qint64 pid, const char* field, int signal)
{
    return procStatus(pid, field).toULongLong(nullptr, 16) & (quint64(1) << (signal - 1));
}

// Whether the kernel has dealt with the given signal sent to the living process: it waits in
// neither pending set (one sent while it was blocked would). Only that signal counts: the
// script's own children end and leave a SIGCHLD pending for a moment at any time.
bool signalDealtWith(qint64 pid, int signal)
{
    return !procStatus(pid, "State").isEmpty() && !inSignalSet(pid, "SigPnd", signal)
           && !inSignalSet(pid, "ShdPnd", signal);
}

// Tells which object's signal the task is handling at the moment.
class SenderTask : public ConversionTaskFFmpeg
{
public:
    using ConversionTaskFFmpeg::ConversionTaskFFmpeg;
    QObject* currentSender() const { return sender(); }
};

} // namespace

class TestConversionTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcomes_data();
    void outcomes();
    void startReportsStartingAndArguments();
    void missingConverter_data();
    void missingConverter();
    void stopAfterEndDoesNothing();
    void stopPlainThenForced();
    void destroyedWhileRunning();
    void deletedFromItsFinishedSignal();
};

void TestConversionTask::outcomes_data()
{
    QTest::addColumn<QList<testkit::FakeStep>>("steps");
    QTest::addColumn<double>("length"); // the probe's, in seconds; 0: none found
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("expectState");
    QTest::addColumn<QString>("expectStatus");
    QTest::addColumn<QList<int>>("expectPercents");
    QTest::addColumn<QStringList>("expectMessages");

    const QString readError = sourcePath() + ": Input/output error";
    // The converter sleeps long after the line: only a kill ends it in time.
    QTest::newRow("DRM line kills the converter")
        << QList<
               testkit::FakeStep>{{input + duration10 + output, 0},
                                  {progressLine("00:00:02.00"), 0},
                                  {"[mov,mp4,m4a @ 0x55d] [warning] DRM protected stream detected, "
                                   "decoding will "
                                   "likely fail!\n",
                                   30000},
                                  {progressLine("00:00:06.00") + "late line\n", 0}}
        << 10.0 << 0 << 0 << int(Error) << "File is DRM-protected!" << QList<int>{20}
        << QStringList{
               "Input #0, wav, from '" + sourcePath() + "':", durationLine,
               "Output #0, mp3, to '/out/a.mp3':",
               "[mov,mp4,m4a] DRM protected stream detected, decoding will likely fail!"};
    QTest::newRow("disk full, exit 0")
        << QList<
               testkit::FakeStep>{{duration10 + progressLine("00:00:05.00"), 0},
                                  {"[error] av_interleaved_write_frame(): No space left on device\n"
                                   "[error] Error writing trailer of /out/a.mp3: No space left "
                                   "on device\n",
                                   0},
                                  {progressLine("00:00:10.00"), 0}}
        << 10.0 << 0 << 0 << int(Error) << "Disk full" << QList<int>{50}
        << QStringList{durationLine, "av_interleaved_write_frame(): No space left on device"};
    QTest::newRow("trailer not written, exit 0")
        << QList<testkit::
                     FakeStep>{{duration10 + progressLine("00:00:10.00"), 0},
                               {"[error] Error writing trailer of /out/a.mp3: Input/output error\n",
                                0}}
        << 10.0 << 0 << 0 << int(Error) << "Failed to write output" << QList<int>{100}
        << QStringList{durationLine, "Error writing trailer of /out/a.mp3: Input/output error"};
    QTest::newRow("crash by signal")
        << QList<testkit::FakeStep>{{duration10 + progressLine("00:00:04.00"), 0}} << 10.0 << 0
        << int(SIGSEGV) << int(Error) << "Crashed" << QList<int>{40} << QStringList{durationLine};
    QTest::newRow("exit 1 with a last line")
        << QList<testkit::FakeStep>{{duration10, 0},
                                    {"[libmp3lame @ 0x1] Bitrate 7k is not supported\n", 0},
                                    {"Conversion failed!\n", 0}}
        << 10.0 << 1 << 0 << int(Error) << "Conversion failed!" << QList<int>{}
        << QStringList{durationLine, "[libmp3lame] Bitrate 7k is not supported",
                       "Conversion failed!"};
    QTest::newRow("exit 0 without progress")
        << QList<testkit::FakeStep>{{duration10 + "Output file is empty, nothing was encoded\n", 0}}
        << 10.0 << 0 << 0 << int(Error) << "Failed to decode. Output file is empty, nothing was encoded"
        << QList<int>{} << QStringList{durationLine, "Output file is empty, nothing was encoded"};
    QTest::newRow("percent falls back at the end")
        << QList<testkit::FakeStep>{{progressLine("00:00:02.50"), 0},
                                    {duration10, 0},
                                    {progressLine("00:00:04.00") + progressLine("00:00:03.00"), 0}}
        // The percent shown only grows; the row ends at what the last progress line says.
        << 10.0 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{25, 40, 30}
        << QStringList{durationLine};
    // The length is the probe's alone: a duration line on the console is text like any other.
    QTest::newRow("a duration line gives no length")
        << QList<testkit::FakeStep>{{duration10 + progressLine("00:00:02.50"), 0},
                                    {progressLine("00:00:10.00"), 0}}
        << 0.0 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{}
        << QStringList{durationLine};
    QTest::newRow("Duration N/A, progress, exit 0")
        << QList<testkit::FakeStep>{{"  Duration: N/A, start: 0.000000, bitrate: N/A\n", 0},
                                    {"size=N/A time=N/A bitrate=N/A speed=N/A    \r", 0},
                                    {progressLine("00:00:01.50") + progressLine("00:03:00.00"), 0}}
        << 0.0 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{}
        << QStringList{"  Duration: N/A, start: 0.000000, bitrate: N/A"};
    QTest::newRow("Duration N/A, no time, exit 0")
        << QList<testkit::FakeStep>{{"  Duration: N/A, start: 0.000000, bitrate: N/A\n", 0},
                                    {"size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    \r",
                                     0}}
        << 0.0 << 0 << 0 << int(Error) << "Failed to decode. Duration: N/A, start: 0.000000, bitrate: N/A"
        << QList<int>{} << QStringList{"  Duration: N/A, start: 0.000000, bitrate: N/A"};
    // The converter names the source as it was given it, and each message with its level.
    QTest::newRow("source read error, exit 0")
        << QList<testkit::FakeStep>{{duration10 + progressLine("00:00:03.00"), 0},
                                    {"[error] %INPUT%: Input/output error\n", 0},
                                    {progressLine("00:00:03.10"), 0}}
        << 10.0 << 0 << 0 << int(Error) << readError << QList<int>{30}
        << QStringList{durationLine, readError};
    // A warning echoes a file's text (a picture's MIME type): its words, on its line or on
    // lines of their own without a level, neither fail the row nor call the source damaged.
    QTest::newRow("failure lines in a warning's text, exit 0")
        << QList<testkit::FakeStep>{{duration10 + progressLine("00:00:03.00"), 0},
                                    {"[warning] a message%INPUT%: Input/output error\n"
                                     "[mp3 @ 0x1] [warning] Unknown attached picture mimetype: "
                                     "No space left on device, skipping.\n",
                                     0},
                                    {"[mp3 @ 0x1] [warning] Unknown attached picture mimetype: x\n"
                                     "DRM protected stream detected\nNo space left on device\n"
                                     "%INPUT%: Input/output error\nError while decoding stream "
                                     "#0:0: Invalid data found when processing input\n"
                                     "Error writing trailer of /out/a.mp3: x\n, skipping.\n",
                                     0},
                                    {progressLine("00:00:10.00"), 0}}
        << 10.0 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{30, 100}
        << QStringList{durationLine,
                       "a message" + readError,
                       "[mp3] Unknown attached picture mimetype: No space left on device, "
                       "skipping.",
                       "[mp3] Unknown attached picture mimetype: x",
                       "DRM protected stream detected",
                       "No space left on device",
                       readError,
                       "Error while decoding stream #0:0: Invalid data found when processing input",
                       "Error writing trailer of /out/a.mp3: x",
                       ", skipping."};
    QTest::newRow("warnings about the source, exit 0")
        << QList<testkit::FakeStep>{{duration10 + progressLine("00:00:03.00"), 0},
                                    {"[wav @ 0x55d] [warning] Packet corrupt (stream = 0, dts = "
                                     "NOPTS).\n[warning] %INPUT%: corrupt input packet in stream "
                                     "0\n[error] Error while decoding stream #0:0: Invalid data "
                                     "found when processing input\n",
                                     0},
                                    {progressLine("00:00:10.00"), 0}}
        << 10.0 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{30, 100}
        << QStringList{durationLine, "[wav] Packet corrupt (stream = 0, dts = NOPTS).",
                       sourcePath() + ": corrupt input packet in stream 0",
                       "Error while decoding stream #0:0: Invalid data found when processing "
                       "input"};
    // What printed a message is kept, where in memory it lay is not; the message is as it came.
    QTest::newRow("contexts without their addresses")
        << QList<testkit::FakeStep>{{duration10 + progressLine("00:00:03.00"), 0},
                                    {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c1a2b3c0] [warning] stream "
                                     "0, timescale not set\n[mp3 @ 0xa] [mp3float @ 0xB] "
                                     "[warning] Header missing [x @ 0x1] in a tag\n",
                                     0},
                                    {progressLine("00:00:10.00"), 0}}
        << 10.0 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{30, 100}
        << QStringList{durationLine, "[mov,mp4,m4a,3gp,3g2,mj2] stream 0, timescale not set",
                       "[mp3] [mp3float] Header missing [x @ 0x1] in a tag"};
    QTest::newRow("lines split across reads and by CR")
        << QList<testkit::
                     FakeStep>{{"  Durat", 150},
                               {"ion: 00:00:10.00, start: 0.000000, bitrate: 1411 kb/s\nsize=  1kB "
                                "time=00:00:0",
                                150},
                               {"2.50 bitrate=1k\rsize= 2kB time=00:00:05.00 bitrate=1k\rsize= 3kB "
                                "time=00:00:09.99 bitrate=1k\r",
                                150},
                               {"video:0kB audio:32kB subtitle:0kB\nsize= 4kB time=00:00:10.00 "
                                "bitrate=1k",
                                0}}
        << 10.0 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{25, 50, 99, 100}
        << QStringList{"  Duration: 00:00:10.00, start: 0.000000, bitrate: 1411 kb/s",
                       "video:0kB audio:32kB subtitle:0kB"};
    QTest::newRow("padded last frame counts as the end")
        << QList<testkit::FakeStep>{{"  Duration: 00:00:00.37, bitrate: 707 kb/s\n", 0},
                                    {progressLine("00:00:00.00") + progressLine("00:00:00.39"), 0}}
        << 0.37 << 0 << 0 << int(Complete) << "Conversion finished" << QList<int>{100}
        << QStringList{"  Duration: 00:00:00.37, bitrate: 707 kb/s"};
    QTest::newRow("letter case and hundredths") << QList<
        testkit::FakeStep>{{"  DURATION: 00:01:40.00, START: 0.000000\n", 0},
                           {"  Duration: 00:03:25, start: 0.000000\n", 0},
                           {"FRAME=  10 fps=0.0 q=-0.0 size=1kB TIME=00:00:59.99 bitrate=1k\r", 0},
                           {"frame=  20 size=1kB time=-00:00:00.02 bitrate=1k\r", 0}}
                                                << 100.0 << 0 << 0 << int(Complete) << "Conversion finished"
                                                << QList<int>{59}
                                                << QStringList{
                                                       "  DURATION: 00:01:40.00, START: 0.000000",
                                                       "  Duration: 00:03:25, start: 0.000000"};
    QTest::newRow("console bytes after a NUL are dropped")
        << QList<testkit::FakeStep>{{QByteArray("Unknown encoder 'x'\0garbage\n", 28), 0}} << 0.0
        << 1 << 0
        << int(Error) << "Unknown encoder 'x'" << QList<int>{}
        << QStringList{"Unknown encoder 'x'"};
}

void TestConversionTask::outcomes()
{
    QFETCH(QList<testkit::FakeStep>, steps);
    QFETCH(double, length);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    QFETCH(int, expectState);
    QFETCH(QString, expectStatus);
    QFETCH(QList<int>, expectPercents);
    QFETCH(QStringList, expectMessages);

    testkit::FakeConverterSpec spec = withSource(steps);
    spec.exitCode = exitCode;
    spec.signal = signal;
    auto task = makeTask(spec, length);
    TaskRecorder recorder(task.get());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(task->start(sourcePath(), {"-acodec", "libmp3lame", "/out/a.mp3"}));
    QVERIFY(recorder.waitFinished(15000));
    QVERIFY2(timer.elapsed() < 15000, "an error line must end the converter at once");

    QCOMPARE(recorder.lastStatus(), expectStatus);
    QCOMPARE(recorder.states, QList<int>{expectState});
    QCOMPARE(recorder.percents(), expectPercents);
    QCOMPARE(task->getMessageList(), expectMessages);
    // Every report comes from the converter, which has ended: one turn of the loop delivers
    // what is left.
    QCOMPARE(task->processId(), qint64(0));
    QCoreApplication::processEvents();
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.lateSignals, 0);
}

void TestConversionTask::startReportsStartingAndArguments()
{
    testkit::FakeConverterSpec spec;
    spec.argsFile = testkit::scratchPath() + "/args-start";
    spec.steps = {{duration10 + progressLine("00:00:10.00"), 0}};
    auto task = makeTask(spec);
    TaskRecorder recorder(task.get());
    const QStringList args{"-acodec", "libmp3lame", "-ab",
                           "128k",    "-y",         testkit::scratchPath() + "/a b.mp3"};
    QVERIFY(task->start(sourcePath(), args));
    QCOMPARE(recorder.statuses.size(), 1);
    QCOMPARE(recorder.statuses[0].text, QString("Starting..."));
    QCOMPARE(recorder.statuses[0].progress, -1);
    QVERIFY(recorder.waitFinished());
    // Warnings and errors only, tagged with their level; the source as a descriptor of the
    // task's, the output by its name in its own folder.
    const QStringList given = testkit::readArgs(spec.argsFile);
    QCOMPARE(given.mid(0, 4), QStringList({"-loglevel", "level+warning", "-stats", "-i"}));
    QVERIFY2(QRegularExpression("^/dev/fd/[0-9]+$").match(given.value(4)).hasMatch(),
             qPrintable(given.value(4)));
    QCOMPARE(given.mid(5), args.mid(0, args.size() - 1) + QStringList{"./a b.mp3"});
    QCOMPARE(recorder.lastStatus(), QString("Conversion finished"));
    QCOMPARE(recorder.states, QList<int>{Complete});
    // A task runs once.
    QVERIFY(!task->start(sourcePath(), args));
    QCOMPARE(recorder.finishedCount, 1);
}

void TestConversionTask::missingConverter_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("no such file") << testkit::scratchPath() + "/no-such-dir/ffmpeg";
    QTest::newRow("not executable") << testkit::scratchPath() + "/plain-file";
    QTest::newRow("no program at all") << QString();
}

void TestConversionTask::missingConverter()
{
    QFETCH(QString, program);
    // Without any execute bit not even root may run it.
    testkit::writeFile(testkit::scratchPath() + "/plain-file", "#!/bin/sh\nexit 0\n");

    ConversionTaskFFmpeg task(program);
    TaskRecorder recorder(&task);
    QVERIFY(task.start(sourcePath(), {"/out/a.mp3"}));
    QVERIFY(recorder.waitFinished(10000));
    // The failed start was the process's last report: one turn of the loop delivers what
    // is left.
    QCOMPARE(task.processId(), qint64(0));
    QCoreApplication::processEvents();
    QCOMPARE(recorder.finishedCount, 1);
    QCOMPARE(recorder.lateSignals, 0);
    QCOMPARE(
        recorder.lastStatus(),
        QString("The process failed to start. Either the invoked program is missing, or you may "
                "have insufficient permissions to invoke the program."));
    QCOMPARE(recorder.states, QList<int>{Error});
    task.stop(true);
    task.pause();
    QCOMPARE(recorder.states, QList<int>{Error});
}

void TestConversionTask::stopAfterEndDoesNothing()
{
    testkit::FakeConverterSpec spec;
    spec.steps = {{duration10 + progressLine("00:00:10.00"), 0}};
    auto task = makeTask(spec);
    TaskRecorder recorder(task.get());
    QVERIFY(task->start(sourcePath(), {"/out/a.mp3"}));
    QVERIFY(recorder.waitFinished());
    task->stop(false);
    task->stop(true);
    task->pause();
    task->resume();
    // No converter is left to answer: once the loop has handled what the calls queued,
    // nothing can come.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.states, QList<int>{Complete});
    QCOMPARE(recorder.lateSignals, 0);
}

void TestConversionTask::stopPlainThenForced()
{
    auto task = makeTask(hangingConverter());
    TaskRecorder recorder(task.get());
    QVERIFY(task->start(sourcePath(), {"/out/a.mp3"}));
    QVERIFY(recorder.waitPercent(30));
    const qint64 pid = task->processId();
    QVERIFY(pid > 0);
    QVERIFY(inSignalSet(pid, "SigIgn", SIGTERM));
    task->stop(false);
    // Once the kernel has dealt with what was sent, the converter's answer is decided.
    QTRY_VERIFY(signalDealtWith(pid, SIGTERM));
    QCoreApplication::processEvents();
    QCOMPARE(recorder.finishedCount, 0); // the converter did not listen
    const QByteArray state = procStatus(pid, "State");
    QVERIFY2(!state.isEmpty() && !state.startsWith('Z'), state.constData());
    task->stop(true);
    QVERIFY(recorder.waitFinished(5000));
    QCOMPARE(recorder.states, QList<int>{Aborted});
    QCOMPARE(recorder.lastStatus(), QString("Converting (30 %)")); // the task adds no text
}

void TestConversionTask::destroyedWhileRunning()
{
    auto task = makeTask(hangingConverter());
    TaskRecorder recorder(task.get());
    QVERIFY(task->start(sourcePath(), {"/out/a.mp3"}));
    QVERIFY(recorder.waitPercent(30));
    const qint64 pid = task->processId();
    QVERIFY(pid > 0);
    QElapsedTimer timer;
    timer.start();
    task.reset();
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(testkit::processGone(pid));
    // Task and process are gone: what they may have queued is handled in one turn of the loop.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(recorder.finishedCount, 0);
}

void TestConversionTask::deletedFromItsFinishedSignal()
{
    testkit::FakeConverterSpec spec;
    spec.steps = {{duration10 + progressLine("00:00:10.00"), 0}, {"trailing line without end", 0}};
    auto* task = new SenderTask(testkit::writeFakeConverter(testkit::scratchPath(), spec));
    QSignalSpy destroyed(task, &QObject::destroyed);
    TaskRecorder recorder(task);
    QPointer<QProcess> process;
    bool fromProcess = false;
    // Not in the task's context: that would make the task its own sender here.
    connect(task, &ConversionTask::conversionFinished, this, [task, &process, &fromProcess] {
        process = qobject_cast<QProcess*>(task->currentSender());
        fromProcess = !process.isNull();
        delete task;
    });
    QVERIFY(task->start(sourcePath(), {"/out/a.mp3"}));
    QVERIFY(recorder.waitFinished());
    QCOMPARE(destroyed.size(), 1);
    QCOMPARE(recorder.states, QList<int>{Complete});
    QVERIFY(fromProcess);
    // The process whose signal ended the task goes with a later turn of the event loop.
    QTRY_VERIFY(process.isNull());
}

SONQUILL_TEST_CORE_MAIN(TestConversionTask)
#include "tst_conversiontask.moc"
