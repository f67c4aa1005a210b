// The queue and the converter's console with the real ffmpeg: a row measures its progress
// against the length its own probe found, or against none, so no text a file puts on the
// console can make a cut file look whole and cost it its source; a source's read error fails
// the row whatever the source's or the output folder's name; a damaged source that ffmpeg
// converts as far as it goes, with warnings, completes and is kept; and the row's texts name
// the output file, not the file the converter writes in its place.
#include "damagedfiles.h"
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

namespace {

using queuekit::probedSeconds;

// Twenty seconds of mono Opus in Matroska written as a stream, so that its header tells no
// length, with a tag whose key holds the text when one is given; the first fifth of it when
// cut. The muxer writes keys in capitals: the key is put into the bytes in place of a
// placeholder of its length, outside any checksum.
bool writeKeyedStream(const QString& path, const QString& key, bool cut)
{
    QByteArray placeholder = key.toUtf8();
    for (char& c : placeholder)
        c = c == '\n' ? c : 'K';
    QStringList args{"-f",   "lavfi",   "-i",   "sine=d=20", "-ac",          "1",
                     "-c:a", "libopus", "-b:a", "16k",       "-write_crc32", "0"};
    if (!key.isEmpty())
        args << "-metadata" << QString::fromUtf8(placeholder) + "=v";
    QByteArray bytes;
    QString error;
    if (!testkit::runFfmpeg(args + QStringList{"-f", "matroska", "-"}, &bytes, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    if (!key.isEmpty()) {
        if (bytes.count(placeholder) != 1)
            return false;
        bytes.replace(placeholder, key.toUtf8());
    }
    return testkit::writeFile(path, cut ? bytes.left(bytes.size() / 5) : bytes);
}

// A recording killed while ffmpeg wrote it, as a recorder that lost its power leaves it: the
// header's sizes never written, the data cut where ffmpeg's buffer was last written out.
bool writeKilledRecording(const QString& path)
{
    QProcess recorder;
    recorder.start(testkit::ffmpegPath(),
                   {"-nostdin", "-loglevel", "error", "-y", "-re", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-ac", "2", path});
    if (!recorder.waitForStarted())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (QFileInfo(path).size() <= 0 && timer.elapsed() < 30000)
        recorder.waitForFinished(50);
    recorder.kill();
    recorder.waitForFinished();
    return QFileInfo(path).size() > 0;
}

// A damaged source, made as the tools that damage them do.
bool writeDamaged(const QString& kind, const QString& path)
{
    testkit::MediaSpec tone;
    tone.duration = 10;
    tone.channels = 1;
    if (kind == "pipe") {
        // What "ffmpeg ... -f wav -" writes: the size fields hold 0xFFFFFFFF.
        QByteArray bytes;
        return testkit::runFfmpeg({"-f", "lavfi", "-i", "sine=d=10", "-ac", "1", "-f", "wav", "-"},
                                  &bytes)
               && testkit::writeFile(path, bytes);
    }
    if (kind == "killed")
        return writeKilledRecording(path);
    if (kind == "ts") {
        // A broadcast recording that lost a few packets.
        tone.codec = "mp2";
        tone.format = "mpegts";
        if (!testkit::writeMedia(path, tone))
            return false;
        const QByteArray whole = testkit::readFile(path);
        QByteArray kept;
        for (qsizetype at = 0; at + 188 <= whole.size(); at += 188)
            if (at / 188 % 400 != 100)
                kept += whole.mid(at, 188);
        return testkit::writeFile(path, kept);
    }
    if (!testkit::writeMedia(path, tone))
        return false;
    QByteArray bytes = testkit::readFile(path);
    const qsizetype data = bytes.indexOf("data");
    if (data < 0)
        return false;
    if (kind == "zero") {
        // A recorder that never came back to fill in the sizes.
        bytes.replace(4, 4, QByteArray(4, '\0'));
        bytes.replace(data + 4, 4, QByteArray(4, '\0'));
    } else {
        // A copy that stopped part-way, in the middle of a sample.
        bytes.truncate(bytes.size() * 6 / 10 + 1);
    }
    return testkit::writeFile(path, bytes);
}

const char* const fakeDuration = "x\n  Duration: 00:00:00.50, start: 0.000000, bitrate: 1 kb/s";

} // namespace

class TestQueueConsole : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sourceOfCutFile_data();
    void sourceOfCutFile();
    void sourceReadError_data();
    void sourceReadError();
    void damagedSourceConverts_data();
    void damagedSourceConverts();
    void outputNamedInTexts_data();
    void outputNamedInTexts();
    void environmentOfTheConverter_data();
    void environmentOfTheConverter();

private:
    // A Waiting row of the current session writing into the folder.
    int addRow(TestQueue& queue, const QString& source, const QString& folder);

    QSharedPointer<ProfilesModel> profiles;
};

void TestQueueConsole::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
}

void TestQueueConsole::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int TestQueueConsole::addRow(TestQueue& queue, const QString& source, const QString& folder)
{
    return queuekit::addRow(queue, source, "mp3-2-44100-128", folder);
}

// A cut MP3 whose header still tells 20 s converts to its 4 s and keeps its source, whatever
// line a tag key fakes; the whole file loses it, key or not. A file written as a stream tells
// no length in its header and the probe finds none: its row converts without a percent and
// keeps its source, cut or whole, whatever duration a key fakes before ffmpeg's "Duration: N/A".
void TestQueueConsole::sourceOfCutFile_data()
{
    QTest::addColumn<bool>("streamed"); // Matroska written as a stream, not an MP3
    QTest::addColumn<QString>("key");   // empty: no user tag
    QTest::addColumn<bool>("cut");

    const QString duration = fakeDuration;
    const QString progress =
        "x\nsize=     314kB time=00:00:20.01 bitrate= 128.4kbits/s speed=54.7x";
    QTest::newRow("cut") << false << QString() << true;
    QTest::newRow("cut, key fakes a duration") << false << duration << true;
    QTest::newRow("cut, key fakes a progress line") << false << progress << true;
    QTest::newRow("whole") << false << QString() << false;
    QTest::newRow("whole, key fakes a duration") << false << duration << false;
    QTest::newRow("whole, key fakes a progress line") << false << progress << false;
    QTest::newRow("stream, cut") << true << QString() << true;
    QTest::newRow("stream, cut, key fakes a duration") << true << duration << true;
    QTest::newRow("stream, whole, key fakes a duration") << true << duration << false;
}

void TestQueueConsole::sourceOfCutFile()
{
    QFETCH(bool, streamed);
    QFETCH(QString, key);
    QFETCH(bool, cut);

    const QString dir = testkit::scratchPath(QString("cut-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + (streamed ? "/source.mka" : "/source.mp3");
    QVERIFY(streamed ? writeKeyedStream(source, key, cut)
                     : tagfixtures::writeKeyedMp3(source, key, cut));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, dir + "/out");
    int highestPercent = 0;
    connect(&queue, &QAbstractItemModel::dataChanged, this,
            [&] { highestPercent = qMax(highestPercent, queue.items.at(row).progress); });
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);

    const QModelIndex indx = queue.index(row, 0);
    // The row's own probe, which the scheduler made, reads the whole length from the header,
    // or none.
    const MediaFileInfo info =
        qvariant_cast<MediaFileInfo>(queue.data(indx, QPreparedModel::MediaInfoRole));
    QVERIFY(info.valid);
    QVERIFY2(qAbs(info.duration - (streamed ? 0 : 20)) < 0.1,
             qPrintable(QString::number(info.duration)));
    QCOMPARE(queue.data(indx, StatusModel::StateRole).toInt(), int(StatusModel::Complete));
    QVERIFY(QFileInfo(queue.data(indx, StatusModel::OutputFileRole).toString()).size() > 0);
    const int progress = queue.items.at(row).progress;
    const QStringList messages = queue.data(indx, StatusModel::MessagesRole).toStringList();
    const QStringList kept = messages.filter("The source file was kept");
    if (streamed) {
        QCOMPARE(highestPercent, 0);
        QVERIFY(QFile::exists(source));
        QCOMPARE(kept, QStringList{"The source file was kept: its length is not known."});
    } else if (cut) {
        QVERIFY2(progress > 10 && progress < 40, qPrintable(QString::number(progress)));
        QVERIFY(QFile::exists(source));
        // What the output holds, against the 20 s that the header tells.
        QCOMPARE(kept.size(), 1);
        QVERIFY2(QRegularExpression("^The source file was kept: the output is 1[2-8] s "
                                    "shorter than the source\\.$")
                     .match(kept.first())
                     .hasMatch(),
                 qPrintable(kept.first()));
    } else {
        QVERIFY2(progress >= 99, qPrintable(QString::number(progress)));
        QVERIFY(!QFile::exists(source));
        QVERIFY(kept.isEmpty());
    }
}

// A source that becomes unreadable part-way, as on a failing disk: ffmpeg reports the read error
// and exits with 0 after writing a cut output. The row fails, keeps its source and leaves nothing
// in the output folder, whatever the source's or the folder's name: names that span several
// console lines whose later ones read like ffmpeg's own, or hold a control byte (which ffmpeg
// prints as "?"). Early in a file or near its end, where only the end check could tell.
void TestQueueConsole::sourceReadError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder"); // of the output, in the source's folder
    QTest::addColumn<double>("seconds"); // of the source, mono
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<double>("failAt"); // the share of the file read before reads fail

    const QString sideB = "A\nOutput #1, mp3, to 'Side B':\nSide B";
    const QString inputB = "A\nInput #1, wav, from 'Side B':\nSide B";
    QTest::newRow("plain") << "plain.wav" << "out" << 5.0 << 44100 << 0.25;
    QTest::newRow("line break") << "nl\nname.wav" << "out" << 5.0 << 44100 << 0.25;
    QTest::newRow("line break, then a progress line")
        << "nl\nsize=     314kB time=00:00:05.00 bitrate= 128.4kbits speed=54.7x.wav" << "out"
        << 5.0 << 44100 << 0.25;
    QTest::newRow("CR LF, then a line ffmpeg's own that is dropped")
        << "crlf\r\nPress [q] to stop, [?] for help.wav" << "out" << 5.0 << 44100 << 0.25;
    QTest::newRow("600 s, at half") << "plain.wav" << "out" << 600.0 << 8000 << 0.5;
    QTest::newRow("600 s, near the end") << "plain.wav" << "out" << 600.0 << 8000 << 0.985;
    QTest::newRow("source: an output's line")
        << sideB + ".wav" << "out" << 600.0 << 8000 << 0.985;
    QTest::newRow("source: an input's line")
        << inputB + ".wav" << "out" << 600.0 << 8000 << 0.985;
    QTest::newRow("source: ESC") << "\x1b[7mSide B.wav" << "out" << 600.0 << 8000 << 0.985;
    QTest::newRow("folder: an output's line") << "plain.wav" << sideB << 600.0 << 8000 << 0.985;
    QTest::newRow("folder: an input's line") << "plain.wav" << inputB << 600.0 << 8000 << 0.985;
    QTest::newRow("folder: ESC") << "plain.wav" << "out\x1b[7m" << 600.0 << 8000 << 0.985;
}

void TestQueueConsole::sourceReadError()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(double, seconds);
    QFETCH(int, sampleRate);
    QFETCH(double, failAt);

    const QString dir = testkit::scratchPath(QString("read-error-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/" + name;
    testkit::MediaSpec tone;
    tone.duration = seconds;
    tone.channels = 1;
    tone.sampleRate = sampleRate;
    QVERIFY(testkit::writeMedia(source, tone));
    // ffmpeg reads the file 32 kB at a time.
    const int readNumber = int(failAt * QFileInfo(source).size() / 32768) + 1;
    const QString wrapper = testkit::writeFailingDisk(dir, readNumber);
    QVERIFY(!wrapper.isEmpty());
    const QString outputFolder = dir + "/" + folder;

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.setConverterProgram(wrapper);
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, outputFolder);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 120000);

    const QModelIndex indx = queue.index(row, 0);
    const QStringList messages = queue.data(indx, StatusModel::MessagesRole).toStringList();
    QVERIFY2(queue.data(indx, StatusModel::StateRole).toInt() == int(StatusModel::Error),
             qPrintable(messages.join('\n')));
    QCOMPARE(queue.data(indx, StatusModel::StatusTextRole).toString(),
             source + ": Input/output error");
    QVERIFY(QFile::exists(source));
    QCOMPARE(QDir(outputFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// Sources that ffmpeg reads to their end with warnings of damage, and exits with 0: a WAV written
// to a pipe, one whose size fields are 0, a recording that was killed, a WAV cut short, an MPEG-TS
// that lost packets. Each converts as far as plain ffmpeg converts it, the row's messages hold
// the warnings, and the source is kept, saying why.
void TestQueueConsole::damagedSourceConverts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("extension");

    QTest::newRow("WAV written to a pipe") << "pipe" << "wav";
    QTest::newRow("WAV with sizes 0") << "zero" << "wav";
    QTest::newRow("killed recording") << "killed" << "wav";
    QTest::newRow("cut WAV") << "cut" << "wav";
    QTest::newRow("MPEG-TS with dropped packets") << "ts" << "ts";
}

void TestQueueConsole::damagedSourceConverts()
{
    QFETCH(QString, kind);
    QFETCH(QString, extension);

    const QString dir = testkit::scratchPath(QString("damaged-%1").arg(kind));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/source." + extension;
    QVERIFY(writeDamaged(kind, source));
    const QString plain = dir + "/plain.mp3";
    QString error;
    QVERIFY2(testkit::convertMedia(source, plain,
                                   {"-vn", "-acodec", "libmp3lame", "-ab", "128k", "-ar", "44100",
                                    "-ac", "2"},
                                   &error),
             qPrintable(error));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);

    const QModelIndex indx = queue.index(row, 0);
    const QStringList messages = queue.data(indx, StatusModel::MessagesRole).toStringList();
    QVERIFY2(queue.data(indx, StatusModel::StateRole).toInt() == int(StatusModel::Complete),
             qPrintable(queue.data(indx, StatusModel::StatusTextRole).toString() + "\n"
                        + messages.join('\n')));
    const QString output = queue.data(indx, StatusModel::OutputFileRole).toString();
    const double length = probedSeconds(output);
    QVERIFY2(length > 0 && qAbs(length - probedSeconds(plain)) < 0.03,
             qPrintable(QString("%1 s, plain ffmpeg %2 s").arg(length).arg(probedSeconds(plain))));
    QVERIFY(QFile::exists(source));
    QVERIFY2(!messages.filter(QRegularExpression("^" + QRegularExpression::escape(source)
                                                 + ": corrupt input packet in stream 0$|"
                                                   "^Error while decoding stream #0:0: "))
                  .isEmpty(),
             qPrintable(messages.join('\n')));
    QCOMPARE(messages.filter("The source file was kept: ").join('\n'),
             QString("The source file was kept: ffmpeg warned that it is damaged."));
    // The row says so where it is shown, and its tooltip holds the warnings.
    QCOMPARE(queue.data(indx, StatusModel::StatusTextRole).toString(),
             QString("Complete, but ffmpeg warned that the source is damaged"));
    QCOMPARE(queue.data(queue.index(row, 1), Qt::ToolTipRole).toString(),
             (QStringList{"Complete, but ffmpeg warned that the source is damaged"} + messages)
                 .join('\n'));
}

// ffmpeg names the file it writes, which the queue made beside the output under a name of its
// own: every text of the row names the output instead.
void TestQueueConsole::outputNamedInTexts_data()
{
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status"); // %OUT% stands for the output's path
    QTest::addColumn<QString>("message");

    QTest::newRow("no format for the name")
        << "out.nosuchformat" << int(StatusModel::Error) << "%OUT%: Invalid argument"
        << "Unable to find a suitable output format for '%OUT%'";
    // A whole conversion has no message at all: ffmpeg prints only warnings and errors.
    QTest::newRow("complete") << "out.mp3" << int(StatusModel::Complete) << "Complete"
                              << QString();
}

void TestQueueConsole::outputNamedInTexts()
{
    QFETCH(QString, outputName);
    QFETCH(int, state);
    QFETCH(QString, status);
    QFETCH(QString, message);

    const QString dir = testkit::scratchPath(QString("named-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/source.mp3";
    QVERIFY(tagfixtures::writeKeyedMp3(source, QString(), false));
    const QString output = dir + "/" + outputName;

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    const int row = addRow(queue, source, dir);
    const QModelIndex indx = queue.index(row, 0);
    MediaFileInfo info;
    QVERIFY(queue.getMediaInfo(indx, info));
    QVERIFY(queue.setData(indx, output, StatusModel::OutputFileRole));
    QStringList texts;
    connect(&queue, &QAbstractItemModel::dataChanged, this, [&] {
        const QString text =
            queue.data(queue.index(row, 0), StatusModel::StatusTextRole).toString();
        if (texts.isEmpty() || texts.last() != text)
            texts << text;
    });
    QSignalSpy fileFinished(&queue, &StatusModel::conversionFileFinished);
    QVERIFY(queue.startTask(indx, {"-acodec", "libmp3lame", "-ab", "128k", "-y", output}));
    QTRY_VERIFY_WITH_TIMEOUT(fileFinished.size() == 1, 60000);

    QCOMPARE(queue.data(indx, StatusModel::StateRole).toInt(), state);
    QCOMPARE(texts.last(), QString(status).replace("%OUT%", output));
    const QStringList messages = queue.data(indx, StatusModel::MessagesRole).toStringList();
    if (message.isEmpty())
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    else
        QVERIFY2(!messages.filter(QString(message).replace("%OUT%", output)).isEmpty(),
                 qPrintable(messages.join('\n')));
    QVERIFY2(texts.filter(".sonquill-").isEmpty(), qPrintable(texts.join('\n')));
    QVERIFY2(messages.filter(".sonquill-").isEmpty(), qPrintable(messages.join('\n')));
    // Nothing of the converter's own file is left beside the output.
    QCOMPARE(QDir(dir).entryList({".sonquill-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// What of the user's environment would make ffmpeg write into the folder it runs in (the
// output's) or colour the lines the console is read by reaches no converter: the output folder
// holds the output alone, and the warnings about a tag after the source's last frame arrive
// as ffmpeg's plain lines.
void TestQueueConsole::environmentOfTheConverter_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("FFREPORT") << QByteArray("FFREPORT") << QByteArray("1");
    QTest::newRow("FFREPORT, a file named") << QByteArray("FFREPORT")
                                            << QByteArray("file=report.log:level=48");
    QTest::newRow("AV_LOG_FORCE_COLOR") << QByteArray("AV_LOG_FORCE_COLOR") << QByteArray("1");
}

void TestQueueConsole::environmentOfTheConverter()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);

    const QString dir = testkit::scratchPath(QString("environment-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir + "/out"));
    const QString source = dir + "/source.mp3";
    testkit::MediaSpec tone;
    tone.codec = "libmp3lame";
    tone.duration = 3;
    QVERIFY(testkit::writeMedia(source, tone));
    QVERIFY(damagedfiles::addTrailer(source, "apev1"));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    const int row = addRow(queue, source, dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    qputenv(name.constData(), value);
    const auto restore = qScopeGuard([&] { qunsetenv(name.constData()); });
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);

    const QModelIndex indx = queue.index(row, 0);
    const QStringList messages = queue.data(indx, StatusModel::MessagesRole).toStringList();
    QVERIFY2(queue.data(indx, StatusModel::StateRole).toInt() == int(StatusModel::Complete),
             qPrintable(messages.join('\n')));
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden), QStringList{"source.mp3"});
    QVERIFY2(messages.contains("Error while decoding stream #0:0: Invalid data found when "
                               "processing input"),
             qPrintable(messages.join('\n')));
    QVERIFY2(messages.filter(QChar(0x1b)).isEmpty(), qPrintable(messages.join('\n')));
}

SONQUILL_TEST_GUI_MAIN(TestQueueConsole)
#include "tst_queueconsole.moc"
