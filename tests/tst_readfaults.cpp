// Reads that fail, on a FUSE folder of the test's own whose reads fail past an offset while the
// test says so (a failing disk, a stick pulled, a share that errors): tags read in part are
// none of the row's, which says why, keeps its source and leaves the converter's copy in the
// output; a length read in part is no length; a library read in part is read again.
#include "audioheader.h"
#include "endcheck.h"
#include "failingshare.h"
#include "itunesxmlparser.h"
#include "mediafileinfo.h"
#include "metatypes.h"
#include "ownfiles.h"
#include "ownnames.h"
#include "queuekit.h"
#include "recordcodec.h"
#include "stalledshare.h"
#include "statusmodel.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QThreadPool>

using failingshare::FailingShare;
using queuekit::addRow;
using queuekit::messagesOf;
using queuekit::stateOf;
using queuekit::textOf;

namespace {

// Where the first picture of a file begins: its JPEG's first bytes.
qint64 pictureAt(const QByteArray& bytes)
{
    return bytes.indexOf(QByteArray("\xFF\xD8\xFF", 3));
}

const QMap<QString, QString> sourceTags{
    {"title", "Source Title"}, {"artist", "Source Artist"}, {"album", "Source Album"}};

// A tone with the source's tags and a cover large enough to be read in several blocks, or
// an FLV whose tags come after its sound.
QString makeTagged(const QString& fileName, const QString& codec)
{
    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = 0.5;
    spec.tags = sourceTags;
    const QSize coverSize(1200, 1200);
    if (fileName.endsWith(".flv")) {
        const QString path = testkit::makeMedia(fileName, spec);
        return !path.isEmpty() && testkit::moveFlvMetadata(path, -1) ? path : QString();
    }
    if (codec != "wmav2") {
        spec.cover = "jpg";
        spec.coverSize = coverSize;
        return testkit::makeMedia(fileName, spec);
    }
    // ffmpeg writes no pictures into an ASF file: TagLib does.
    const QString path = testkit::makeMedia(fileName, spec);
    const bool bEdited =
        !path.isEmpty() && tagfixtures::edit<TagLib::ASF::File>(path, [&](auto& file) {
            file.tag()->addAttribute(
                "WM/Picture",
                tagfixtures::asfPicture(testkit::makeImage(coverSize, "JPEG", 7), "image/jpeg", 3));
        });
    return bEdited ? path : QString();
}

} // namespace

class TestReadFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void tagsReadInPart_data();
    void tagsReadInPart();
    void rowOfTagsReadInPart();
    void lengthsReadInPart_data();
    void lengthsReadInPart();
    void libraryReadInPart();
    void recordReadInPart();

private:
    QSharedPointer<ProfilesModel> profiles;
};

void TestReadFaults::initTestCase()
{
    sonquillRegisterMetaTypes();
    profiles.reset(new ProfilesModel);
}

void TestReadFaults::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(60000);
}

void TestReadFaults::tagsReadInPart_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("taglib"); // TagLib reads the file; FFmpeg's reading of it otherwise
    QTest::addColumn<int>("cut");     // the reads fail past it; -1: the middle of the picture

    QTest::newRow("MP3, a cover in its ID3v2 tag") << "song.mp3"
                                                   << "libmp3lame" << true << -1;
    QTest::newRow("M4A, a cover in its MP4 tag") << "song.m4a"
                                                 << "aac" << true << -1;
    QTest::newRow("WMA, a picture among its attributes") << "song.wma"
                                                         << "wmav2" << true << -1;
    // Its tags come with a packet after the sound, which FFmpeg reads up to.
    QTest::newRow("FLV, its tags in its last packet") << "song.flv"
                                                      << "pcm_s16le" << false << 65536;
}

// Each kind read whole, then with its reads failing inside the tags: nothing of what was read
// is the row's, and the value says why, in each copy of it.
void TestReadFaults::tagsReadInPart()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(bool, taglib);
    QFETCH(int, cut);
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    FailingShare share(testkit::scratchPath("share"));
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const QString made = makeTagged(fileName, codec);
    QVERIFY(!made.isEmpty());
    const QByteArray bytes = testkit::readFile(made);
    const QString path = share.serve(fileName, bytes);

    MediaFileTags whole;
    QCOMPARE(whole.read(path), taglib);
    QCOMPARE(whole.title(), QString("Source Title"));
    QCOMPARE(whole.artist(), QString("Source Artist"));
    QCOMPARE(whole.pictures.isEmpty(), !taglib);
    QVERIFY(whole.readFault().isEmpty());

    const qint64 at = cut < 0 ? pictureAt(bytes) + 4096 : cut;
    QVERIFY2(at > 0 && at < bytes.size(), qPrintable(QString::number(at)));
    share.failPast(fileName, at);
    MediaFileTags part;
    QVERIFY(!part.read(path));
    QVERIFY(share.failedReads() > 0);
    QCOMPARE(part.title(), QString());
    QCOMPARE(part.artist(), QString());
    QVERIFY(part.pictures.isEmpty());
    QCOMPARE(part.tagsType(), int(MediaFileTags::TagsNone));
    QVERIFY(!part.hasContent());
    QCOMPARE(part.readFault(), QString("The tags of the source file could not be read whole: %1.")
                                   .arg(qt_error_string(EIO)));
    // As the row gets it, through a queued signal's copy.
    const QVariant copy = QVariant::fromValue(part);
    QCOMPARE(qvariant_cast<MediaFileTags>(copy).readFault(), part.readFault());
}

// A source whose disk failed as its tags were read, and worked again as it converted: the row
// shows none of its tags and says why, its output keeps the converter's copy of them (a frame
// after the cover among them), and its source stays.
void TestReadFaults::rowOfTagsReadInPart()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    FailingShare share(testkit::scratchPath("share"));
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.tags = {{"title", "Source Title"}, {"artist", "Source Artist"}};
    const QString made = testkit::makeMedia("song.mp3", spec);
    QVERIFY(!made.isEmpty());
    // The cover first, then a frame past it.
    QVERIFY(tagfixtures::editID3v2(made, [](TagLib::ID3v2::Tag* tag) {
        auto* cover = new TagLib::ID3v2::AttachedPictureFrame;
        cover->setMimeType("image/jpeg");
        cover->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        cover->setPicture(tagfixtures::bytes(testkit::makeImage(QSize(1200, 1200), "JPEG", 3)));
        tag->addFrame(cover);
        tag->setAlbum("Source Album");
    }));
    const QByteArray bytes = testkit::readFile(made);
    const QString source = share.serve("song.mp3", bytes);
    const QString output = testkit::scratchPath("out");
    QVERIFY(QDir().mkpath(output));

    TestQueue queue(profiles);
    queue.setStartAuto(false);
    queue.deleteSourceFile = true;
    share.failPast("song.mp3", pictureAt(bytes) + 4096);
    addRow(queue, source, "mp3-2-44100-128", output);
    QVERIFY(queuekit::waitInfoReady(queue));
    QVERIFY(share.failedReads() > 0);
    const QString fault = QString("The tags of the source file could not be read whole: %1.")
                              .arg(qt_error_string(EIO));
    const auto tags =
        qvariant_cast<MediaFileTags>(queue.data(queue.index(0, 0), QPreparedModel::TagsRole));
    QCOMPARE(tags.title(), QString());
    QVERIFY(tags.pictures.isEmpty());
    // The row says so before it converts.
    QVERIFY2(queue.data(queue.index(0, 1), Qt::ToolTipRole).toString().contains(fault),
             qPrintable(queue.data(queue.index(0, 1), Qt::ToolTipRole).toString()));

    share.failPast("song.mp3", -1);
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 120000);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCOMPARE(stateOf(queue, 0), int(StatusModel::Complete));
    QCOMPARE(textOf(queue, 0),
             QString("Complete, but the tags of the source could not be read whole"));
    const QStringList messages = messagesOf(queue, 0);
    QVERIFY2(messages.contains(fault), qPrintable(messages.join(" | ")));
    QVERIFY2(messages.contains("The source file was kept: its tags could not be read whole."),
             qPrintable(messages.join(" | ")));
    QVERIFY(QFile::exists(source));
    // Said once in the tooltip, where the messages hold it.
    QCOMPARE(queue.data(queue.index(0, 1), Qt::ToolTipRole).toString().count(fault), 1);
    MediaFileTags written;
    QVERIFY(written.read(queuekit::outputOf(queue, 0)));
    QCOMPARE(written.title(), QString("Source Title"));
    QCOMPARE(written.album(), QString("Source Album"));
}

void TestReadFaults::lengthsReadInPart_data()
{
    QTest::addColumn<QString>("read"); // what is read on the share
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("cut"); // its reads fail past this part of the file

    // An MP3 without a frame count, whose length the probe estimates: counted from packets.
    QTest::newRow("a source counted from its packets") << "count"
                                                       << "libmp3lame"
                                                       << "mp3" << 20.0 << 0.5;
    QTest::newRow("an output read back") << "output"
                                         << "libmp3lame"
                                         << "mp3" << 20.0 << 0.5;
    // An Ogg file's length is the timestamp of its last page.
    QTest::newRow("the probe of an Ogg file") << "probe"
                                              << "libvorbis"
                                              << "ogg" << 120.0 << 0.75;
    QTest::newRow("the header of a WAV") << "header"
                                         << "pcm_s16le"
                                         << "wav" << 1.0 << 0.0;
}

// Each length read whole, then up to a read the disk refused, which is no length of the file:
// the source is not as long as its packets up to there, the output not as short, the probe's
// length is not known, nor is a WAV's whose header could not be read.
void TestReadFaults::lengthsReadInPart()
{
    QFETCH(QString, read);
    QFETCH(QString, codec);
    QFETCH(QString, ext);
    QFETCH(double, seconds);
    QFETCH(double, cut);
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    FailingShare share(testkit::scratchPath("share"));
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = seconds;
    if (ext == "mp3")
        spec.extraArgs = QStringList{"-write_xing", "0"};
    const QString made = testkit::makeMedia("source." + ext, spec);
    QVERIFY(!made.isEmpty());
    const QString converted = testkit::scratchPath("converted.wav");
    if (ext == "mp3")
        QVERIFY(testkit::convertMedia(made, converted, {}));
    const QString onShare = read == "output" ? converted : made;
    const QByteArray bytes = testkit::readFile(onShare);
    const QString name = QFileInfo(onShare).fileName();
    const QString path = share.serve(name, bytes);
    auto failing = [&] {
        share.failPast(name, qint64(double(bytes.size()) * cut));
        return true;
    };

    if (read == "probe") {
        MediaFileInfo whole;
        QVERIFY(whole.GetInfo(path.toUtf8().constData()));
        QCOMPARE(int(whole.lengthKind), int(MediaFileInfo::LengthExact));
        QVERIFY(failing());
        MediaFileInfo part;
        part.GetInfo(path.toUtf8().constData());
        QCOMPARE(int(part.lengthKind), int(MediaFileInfo::LengthUnknown));
    } else if (read == "header") {
        QVERIFY(!audioheader::dataRunsPastHeader(path));
        QVERIFY(failing());
        QVERIFY(audioheader::dataRunsPastHeader(path));
    } else {
        MediaFileInfo probed;
        QVERIFY(probed.GetInfo(made.toUtf8().constData()));
        QCOMPARE(int(probed.lengthKind), int(MediaFileInfo::LengthEstimated));
        endcheck::Source source;
        source.path = read == "count" ? path : made;
        source.kind = probed.lengthKind;
        source.length = probed.duration;
        const QString output = read == "output" ? path : converted;
        QCOMPARE(int(endcheck::judge(endcheck::readLengths(source, output)).verdict),
                 int(endcheck::Verdict::Whole));
        QVERIFY(failing());
        QCOMPARE(int(endcheck::judge(endcheck::readLengths(source, output)).verdict),
                 int(read == "count" ? endcheck::Verdict::SourceEstimated
                                     : endcheck::Verdict::OutputUnread));
    }
    QVERIFY(share.failedReads() > 0);
}

// An iTunes library whose read failed half-way gives no rating, and is read again at the next
// look: not a table of half its tracks kept for the rest of the run.
void TestReadFaults::libraryReadInPart()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    const QFileInfo library(iTunesXMLParser::libraryPath());
    FailingShare share(library.absolutePath());
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    QString tracks;
    for (int i = 1; i <= 400; ++i)
        tracks += QString("\t\t<key>%1</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>%1"
                          "</integer>\n\t\t\t<key>Rating</key><integer>80</integer>\n\t\t\t"
                          "<key>Location</key><string>file://localhost/Music/%1.mp3</string>\n"
                          "\t\t</dict>\n")
                      .arg(i);
    const QByteArray text =
        ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>Tracks</key>\n\t<dict>\n"
         + tracks + "\t</dict>\n</dict>\n</plist>\n")
            .toUtf8();
    share.serve(library.fileName(), text);
    share.failPast(library.fileName(), text.size() / 2);
    QCOMPARE(iTunesGetRating("/Music/400.mp3"), -1);
    QVERIFY(share.failedReads() > 0);
    share.failPast(library.fileName(), -1);
    QCOMPARE(iTunesGetRating("/Music/400.mp3"), 80);
}

// A dead run's record whose read failed half-way is none: the files it notes past the failure
// are not forgotten with it, nor those before swept on it; the next sweep that reads it whole
// takes them all.
void TestReadFaults::recordReadInPart()
{
    if (!stalledshare::isChild()) {
        stalledshare::runInChild();
        return;
    }
    FailingShare share(ownfiles::recordsFolder());
    if (!share.error().isEmpty())
        QSKIP(qPrintable(share.error()));
    const QString folder = testkit::scratchPath("out");
    QVERIFY(QDir().mkpath(folder));
    // More than one block of the record's reads.
    QByteArray record;
    QStringList lstLeft;
    for (int i = 0; i < 120; ++i) {
        lstLeft << folder + "/" + ownfiles::ownName(".sonquill-", ".mp3");
        QVERIFY(testkit::writeFile(lstLeft.last(), "partial"));
        record += ownfiles::madeLines({QFile::encodeName(lstLeft.last()), {}});
    }
    QVERIFY(record.size() > 6000);
    const QString path = share.serve("dead.run", record);
    share.failPast("dead.run", 6000);
    QCOMPARE(ownfiles::sweepDeadRuns(), 0);
    QVERIFY(share.failedReads() > 0);
    QVERIFY(QFile::exists(path));
    for (const QString& left : std::as_const(lstLeft))
        QVERIFY2(QFile::exists(left), qPrintable(left));
    share.failPast("dead.run", -1);
    QCOMPARE(ownfiles::sweepDeadRuns(), int(lstLeft.size()));
    QVERIFY(!QFile::exists(path));
}

SONQUILL_TEST_GUI_MAIN(TestReadFaults)
#include "tst_readfaults.moc"
