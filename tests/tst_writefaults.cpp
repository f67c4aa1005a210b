// Writes that fail on file systems of the test's own (loop images of XFS and btrfs, whose tags
// go into a reflink copy, ext4 and tmpfs, where they go in place; FAT where the kernel has it):
// a disk that fills as the row's tags are written, or as the converter writes, never leaves a
// row "Complete" over a cut file, nor takes its source; and a run's record waits for its notes
// with a flush wherever the journal of the file system does not do it for it.
#include "loopimage.h"
#include "metatypes.h"
#include "ownfiles.h"
#include "queuekit.h"
#include "stalledshare.h"
#include "statusmodel.h"
#include "statusmodel_testing.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <flacfile.h>
#include <generalencapsulatedobjectframe.h>
#include <xiphcomment.h>

#include <QDir>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>

using loopimage::LoopImage;
using queuekit::addRow;
using queuekit::messagesOf;
using queuekit::outputOf;
using queuekit::stateOf;
using queuekit::textOf;

namespace {

// The room left on a full disk: enough for the file system to make a file and a reflink of
// it, too little for the tags.
constexpr qint64 roomLeft = 1 << 20;
constexpr int tagBytes = 3 << 20;

// What the file work of a finished row finds: the converter's file as it was, and the disk
// filled to full at that moment when asked.
LoopImage* fillAtTags = nullptr;
QByteArray converted;

void seamFillAtTags(const QString& strWritten)
{
    converted = testkit::readFile(strWritten);
    if (fillAtTags && !fillAtTags->fill(roomLeft))
        qWarning("The disk could not be filled");
}

// The entries of the folder but the filler and ext4's lost+found.
QStringList entriesOf(const QString& folder)
{
    QStringList lstEntries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    lstEntries.removeAll(".filler");
    lstEntries.removeAll("lost+found");
    return lstEntries;
}

} // namespace

class TestWriteFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void fullDisks_data();
    void fullDisks();
    void recordNotes_data();
    void recordNotes();

private:
    QSharedPointer<ProfilesModel> profiles;
};

void TestWriteFaults::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
}

void TestWriteFaults::cleanup()
{
    rowcompletion::setFileWorkSeam(nullptr);
    fillAtTags = nullptr;
    QThreadPool::globalInstance()->waitForDone(60000);
}

void TestWriteFaults::fullDisks_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<bool>("copied"); // the tags go into a reflink copy

    QTest::newRow("XFS, into a reflink copy") << "xfs" << 300 << true;
    QTest::newRow("btrfs, into a reflink copy") << "btrfs" << 120 << true;
    QTest::newRow("ext4, in place") << "ext4" << 32 << false;
    QTest::newRow("tmpfs, in place") << "tmpfs" << 32 << false;
    QTest::newRow("FAT, in place") << "vfat" << 32 << false;
}

// One file system serves each case: the row's tags, larger than the room left as they are
// written (the source's own object frame, which ffmpeg does not copy and no reservation
// ahead counts), leave the
// output as the converter wrote it and the source kept; the same tags with the room for them
// are written whole; a converter that fills the disk fails its row and leaves nothing. An Ogg
// or WMA output whose tags move all its sound needs room for all of it in a reflink copy,
// and only for the tags in place. Whatever the row says, its output decodes without error.
void TestWriteFaults::fullDisks()
{
    QFETCH(QString, type);
    QFETCH(int, megabytes);
    QFETCH(bool, copied);
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    LoopImage disk(type, testkit::scratchPath("disk"), megabytes);
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));

    testkit::MediaSpec tone;
    tone.codec = "libmp3lame";
    tone.tags = {{"title", "Full"}};
    const QString tagged = testkit::makeMedia("tagged.mp3", tone);
    QVERIFY(!tagged.isEmpty());
    QVERIFY(tagfixtures::editID3v2(tagged, [](TagLib::ID3v2::Tag* tag) {
        auto* frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame;
        frame->setMimeType("application/octet-stream");
        frame->setObject(TagLib::ByteVector(tagBytes, 'g'));
        tag->addFrame(frame);
    }));
    const QString silence = queuekit::makeLongSource("half a minute.flac", 30);
    QVERIFY(!silence.isEmpty());
    // Two minutes of sound: the row's title grows the file's first pages (Ogg) or its header
    // (WMA), and every byte after them moves, on a reflink copy into blocks of its own.
    testkit::MediaSpec song;
    song.codec = "flac";
    song.duration = 120;
    song.tags = {{"title", "Full"}};
    const QString longer = testkit::makeMedia("two minutes.flac", song);
    QVERIFY(!longer.isEmpty());
    // Its tags with a comment of 600,000 characters, which the converter leaves to the row's
    // write: more than it is asked to leave room for, and the write moves the sound after it.
    const QString wordy = testkit::scratchPath("wordy.flac");
    QFile::remove(wordy);
    QVERIFY(QFile::copy(longer, wordy));
    {
        TagLib::FLAC::File file(QFile::encodeName(wordy).constData(), false);
        file.xiphComment(true)->addField("COMMENT", TagLib::String(std::string(600000, 'x')));
        QVERIFY(file.save());
    }

    struct Case
    {
        const char* name;
        const QString& source;
        const char* profile;
        bool fillAtTags;  // full once the converter is done
        bool fillAtStart; // full before it starts
        int state;
        const char* status;
        double seconds; // of the output
    };
    const char* const notWritten = "Complete, but the tags could not be written";
    const char* const moved = copied ? notWritten : "Complete";
    const Case cases[] = {{"tags larger than the room left", tagged, "mp3-2-44100-128", true, false,
                           StatusModel::Complete, notWritten, 1},
                          {"tags with room for them", tagged, "mp3-2-44100-128", false, false,
                           StatusModel::Complete, "Complete", 1},
                          // The converter left room for the tags: only it is written.
                          {"an Ogg output larger than the room left", longer, "ogg-2-44100-320",
                           true, false, StatusModel::Complete, "Complete", 120},
                          {"an Ogg output whose tags move its sound", wordy, "ogg-2-44100-320",
                           true, false, StatusModel::Complete, moved, 120},
                          {"an Ogg output with room for its tags", wordy, "ogg-2-44100-320", false,
                           false, StatusModel::Complete, "Complete", 120},
                          {"a WMA output larger than the room left", longer, "wma-2-44100-192",
                           true, false, StatusModel::Complete, "Complete", 120},
                          {"a WMA output whose tags move its sound", wordy, "wma-2-44100-192", true,
                           false, StatusModel::Complete, moved, 120},
                          {"a WMA output with room for its tags", wordy, "wma-2-44100-192", false,
                           false, StatusModel::Complete, "Complete", 120},
                          {"a converter that fills the disk", silence, "wav-2-44100", false, true,
                           StatusModel::Error, "Disk full", 30}};
    rowcompletion::setFileWorkSeam(seamFillAtTags);
    for (const Case& c : cases) {
        const QString where = QString("%1: %2").arg(type, c.name);
        const QString source = testkit::scratchPath("source-" + QFileInfo(c.source).fileName());
        QFile::remove(source);
        QVERIFY(QFile::copy(c.source, source));
        disk.unfill();
        for (const QString& entry : entriesOf(disk.path()))
            QVERIFY2(QFile::remove(disk.path() + "/" + entry), qPrintable(where));
        if (c.fillAtStart)
            QVERIFY2(disk.fill(roomLeft), qPrintable(where));
        fillAtTags = c.fillAtTags ? &disk : nullptr;
        converted.clear();

        TestQueue queue(profiles);
        queue.setStartAuto(false);
        queue.deleteSourceFile = true;
        addRow(queue, source, c.profile, disk.path());
        QVERIFY(queuekit::waitInfoReady(queue));
        QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
        queue.start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 120000);
        QVERIFY2(QThreadPool::globalInstance()->waitForDone(60000), qPrintable(where));

        QVERIFY2(stateOf(queue, 0) == c.state, qPrintable(where + ": " + textOf(queue, 0)));
        QVERIFY2(textOf(queue, 0) == c.status, qPrintable(where + ": " + textOf(queue, 0)));
        const bool bWhole = QString(c.status) == "Complete";
        QVERIFY2(QFile::exists(source) == !bWhole, qPrintable(where));
        const QString output = outputOf(queue, 0);
        if (c.state == StatusModel::Error) {
            QVERIFY2(entriesOf(disk.path()).isEmpty(),
                     qPrintable(where + ": " + entriesOf(disk.path()).join(", ")));
            continue;
        }
        // The output alone is left, whole: as the converter wrote it, or with the row's tags.
        QVERIFY2(entriesOf(disk.path()) == QStringList{QFileInfo(output).fileName()},
                 qPrintable(where + ": " + entriesOf(disk.path()).join(", ")));
        QVERIFY2(qAbs(queuekit::probedSeconds(output) - c.seconds) < 0.1, qPrintable(where));
        QString strDecoded;
        QVERIFY2(testkit::runFfmpeg({"-i", output, "-f", "null", "-"}, nullptr, &strDecoded)
                     && strDecoded.trimmed().isEmpty(),
                 qPrintable(where + ": " + strDecoded));
        if (bWhole) {
            MediaFileTags back;
            QVERIFY2(back.read(output) && back.title() == "Full", qPrintable(where));
            if (&c.source == &tagged)
                QVERIFY2(tagfixtures::id3v2FrameCount(output, "GEOB") == 1, qPrintable(where));
        } else {
            QVERIFY2(testkit::readFile(output) == converted, qPrintable(where));
            QVERIFY2(messagesOf(queue, 0).contains("The source file was kept: the tags could not "
                                                   "be written into the output file."),
                     qPrintable(where + ": " + messagesOf(queue, 0).join(" | ")));
        }
    }
}

void TestWriteFaults::recordNotes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<QString>("wait"); // how a note is waited for

    QTest::newRow("XFS: written, the journal flushes it") << "xfs" << 300 << "sync_file_range";
    QTest::newRow("ext4: written, the journal flushes it") << "ext4" << 32 << "sync_file_range";
    QTest::newRow("ext2, no journal: flushed") << "ext2" << 32 << "flush";
    QTest::newRow("btrfs: flushed") << "btrfs" << 120 << "flush";
    QTest::newRow("tmpfs: flushed") << "tmpfs" << 32 << "flush";
    QTest::newRow("FAT: flushed") << "vfat" << 32 << "flush";
}

// A file noted in the record of its own file system is waited for by the journal's commit
// that keeps its name only where that commit flushes the note too (ext4, XFS); elsewhere the
// note, and the record's name with it, are flushed before the file is made.
void TestWriteFaults::recordNotes()
{
    QFETCH(QString, type);
    QFETCH(int, megabytes);
    QFETCH(QString, wait);
    if (!stalledshare::isChild()) {
        const QString trace =
            testkit::scratchPath(QString("record-%1.trace").arg(QTest::currentDataTag()));
        // LeakSanitizer cannot look at a process that strace follows, and fails it.
        const QByteArray asan = qgetenv("ASAN_OPTIONS");
        qputenv("ASAN_OPTIONS", asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
        const auto restore = qScopeGuard([&] { qputenv("ASAN_OPTIONS", asan); });
        if (!stalledshare::runInChild({"unshare", "--mount", "--propagation", "private", "strace",
                                       "-f", "-y", "-o", trace, "-e",
                                       "trace=sync_file_range,fdatasync,fsync"}))
            return;
        const QStringList lines = QString::fromLocal8Bit(testkit::readFile(trace)).split('\n');
        const QStringList waits = lines.filter(".run>");
        const bool bWritten = !waits.filter("sync_file_range(").isEmpty();
        const bool bFlushed =
            !waits.filter("fsync(").isEmpty() || !waits.filter("fdatasync(").isEmpty();
        QVERIFY2(bWritten == (wait == "sync_file_range"), qPrintable(waits.join('\n')));
        QVERIFY2(bFlushed == (wait == "flush"), qPrintable(waits.join('\n')));
        return;
    }
    // The record is made on the file system at its first file.
    const QString records = ownfiles::recordsFolder();
    LoopImage disk(type, records, megabytes);
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));
    const QString folder = records + "/files";
    QVERIFY(QDir().mkpath(folder));
    std::unique_ptr<ownfiles::OwnFile> own = ownfiles::create(folder, ".sonquill-", ".mp3");
    QVERIFY(own);
    QCOMPARE(ownfiles::unnotedCount(), 0);
    QVERIFY(QFile::remove(own->path()));
}

SONQUILL_TEST_GUI_MAIN(TestWriteFaults)
#include "tst_writefaults.moc"
