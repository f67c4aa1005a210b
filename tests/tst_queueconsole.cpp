// The queue and the converter's console with the real ffmpeg: a row measures its progress
// against the length its own probe found, or against none, so no text a file puts on the
// console can make a cut file look whole and cost it its source; a source's read error fails
// the row whatever its name; and the row's texts name the output file, not the file the
// converter writes in its place.
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

namespace {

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
    void outputNamedInTexts_data();
    void outputNamedInTexts();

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
    const int row = queue.rowCount();
    queue.insertRow(row, source);
    const QModelIndex indx = queue.index(row, 0);
    queue.setData(indx, QString("mp3-2-44100-128"), QPreparedModel::ProfileIdRole);
    queue.setData(indx, folder, QPreparedModel::OutputFolderRole);
    queue.sessionAddToCurrent(indx);
    return row;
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

// A source that becomes unreadable part-way, as on a failing disk: ffmpeg says
// "<source>: Input/output error" and exits with 0 after writing a cut output. The row fails
// and keeps its source whatever the source's name, also when the name spans several console
// lines and the later ones read like ffmpeg's own.
void TestQueueConsole::sourceReadError_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "plain.wav";
    QTest::newRow("line break") << "nl\nname.wav";
    QTest::newRow("line break, then a progress line")
        << "nl\nsize=     314kB time=00:00:05.00 bitrate= 128.4kbits speed=54.7x.wav";
    QTest::newRow("CR LF, then a line ffmpeg's own that is dropped")
        << "crlf\r\nPress [q] to stop, [?] for help.wav";
}

void TestQueueConsole::sourceReadError()
{
    QFETCH(QString, name);

    const QString strace = QStandardPaths::findExecutable("strace");
    QVERIFY2(!strace.isEmpty(), "strace is not installed (build.sh installs it)");
    const QString dir = testkit::scratchPath(QString("read-error-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    const QString source = dir + "/" + name;
    testkit::MediaSpec tone;
    tone.duration = 5;
    tone.channels = 1;
    QVERIFY(testkit::writeMedia(source, tone));
    // ffmpeg itself, with every read of the source from the 4th on failing (ffmpeg reads 32 kB
    // at a time). Its own death signal takes it along when the queue kills the tracer.
    const QString wrapper = dir + "/failing-disk";
    QVERIFY(testkit::writeFile(
        wrapper, QString("#!/bin/sh\nexec '%1' -f -o /dev/null -P \"$2\" "
                         "--inject=read:error=EIO:when=4+ setpriv --pdeathsig KILL '%2' \"$@\"\n")
                     .arg(strace, testkit::ffmpegPath())
                     .toUtf8()));
    QVERIFY(QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFile::ExeOwner));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.setConverterProgram(wrapper);
    queue.deleteSourceFile = true;
    const int row = addRow(queue, source, dir + "/out");
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);

    const QModelIndex indx = queue.index(row, 0);
    const QStringList messages = queue.data(indx, StatusModel::MessagesRole).toStringList();
    QVERIFY2(queue.data(indx, StatusModel::StateRole).toInt() == int(StatusModel::Error),
             qPrintable(messages.join('\n')));
    QCOMPARE(queue.data(indx, StatusModel::StatusTextRole).toString(),
             source + ": Input/output error");
    QVERIFY(QFile::exists(source));
    QCOMPARE(QDir(dir + "/out").entryList(QDir::Files | QDir::Hidden), QStringList());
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
    QTest::newRow("complete") << "out.mp3" << int(StatusModel::Complete) << "Complete"
                              << "Output #0, mp3, to '%OUT%':";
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
    QVERIFY2(!messages.filter(QString(message).replace("%OUT%", output)).isEmpty(),
             qPrintable(messages.join('\n')));
    QVERIFY2(texts.filter(".sonquill-").isEmpty(), qPrintable(texts.join('\n')));
    QVERIFY2(messages.filter(".sonquill-").isEmpty(), qPrintable(messages.join('\n')));
    // Nothing of the converter's own file is left beside the output.
    QCOMPARE(QDir(dir).entryList({".sonquill-*"}, QDir::Files | QDir::Hidden), QStringList());
}

SONQUILL_TEST_GUI_MAIN(TestQueueConsole)
#include "tst_queueconsole.moc"
