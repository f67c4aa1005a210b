// The tag value: reading every kind of file, the rating tables, pictures, copies and the
// files that cannot be read.
#include "mediafiletagfit.h"
#include "mediafiletags.h"
#include "mediatagunion.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <id3v2framefactory.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>

#include <QDir>
#include <QGuiApplication>
#include <QThread>

using namespace tagfixtures;

namespace {

// The sample texts mix accented Latin, Cyrillic, CJK and emoji. The emoji lie outside the 16-bit
// range, so each takes two QChars. A reader or writer that passes through Latin-1, or that splits
// surrogate pairs, fails the plain string comparisons below.
const QString strTitle = QStringLiteral("Björk — 東京事変 🎧");
const QString strArtist = QStringLiteral("Сплин");
const QString strAlbum = QStringLiteral("Über 東京 🎶");

// Keys here are ffmpeg's metadata names, not those of MediaFileTags: "date" goes in and is read
// back as "year". A test that compares against this map has to make that change itself, as
// readKinds does.
QMap<QString, QString> fullTags()
{
    return {{"title", strTitle}, {"artist", strArtist}, {"album", strAlbum},     {"date", "2004"},
            {"track", "7"},      {"genre", "Rock"},     {"comment", "A comment"}};
}

} // namespace

// Tests of MediaFileTags against real files and against tags built in memory. Most file tests
// follow one path: makeAudio has ffmpeg write a file, an edit helper may then change its tag
// through TagLib, and a fresh MediaFileTags reads the result. The rating tests skip the file and
// pass a TagLib tag on the stack as the last argument of getStringTag and setTag. Copy tests then
// check that a value keeps its texts, rating and pictures once its source is changed, reset or
// destroyed.
class TestMediaFileTags : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs slots by name: a slot ending in _data fills the table, and the slot without
    // the suffix then runs once for each row. Renaming one of the two without the other breaks the
    // pair, and QFETCH then finds no column.
    void readKinds_data();
    void readKinds();
    void unreadable_data();
    void unreadable();
    void containerValues_data();
    void containerValues();
    void flvMetadataWhereverItIs_data();
    void flvMetadataWhereverItIs();
    void mp3CompletesFromID3v1AndAPE();
    void wavCompletesFromInfo();
    void numbers_data();
    void numbers();
    void numbersAsFilesHoldThem_data();
    void numbersAsFilesHoldThem();
    void ratingRead_data();
    void ratingRead();
    void ratingWrite_data();
    void ratingWrite();
    void ratingRoundTrip();
    void ratingOfFlacFromID3v2();
    void popularimeterOfEveryPlayer();
    void copiesAreIndependent();
    void copyAcrossThreads();
    void copiesHoldEveryValue_data();
    void copiesHoldEveryValue();
    void valueWithoutTag();
    void picturesMP3();
    void picturesMP4();
    void picturesASF();
    void coversMadeByFfmpeg_data();
    void coversMadeByFfmpeg();
    void givenBackAsShown();
    void cutAtCharacters_data();
    void cutAtCharacters();
};

// One row for each container and codec pair, with the tag kind that read() should settle on. FLAC
// is expected as a union because such a file can hold an ID3v2 tag beside its Xiph comment, which
// ratingOfFlacFromID3v2 relies on.
void TestMediaFileTags::readKinds_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<int>("kind");
    // What ffmpeg does not write where TagLib reads it: an MP3 comment becomes a TXXX
    // frame, the asf muxer keeps the year and comment in attributes of its own, and the
    // aiff muxer writes chunks of its own unless asked for ID3v2.
    QTest::addColumn<QStringList>("notCarried");

    const QStringList none;
    QTest::newRow("mp3") << "a.mp3"
                         << "libmp3lame" << none << int(MediaFileTags::TagsID3v2)
                         << QStringList{"comment"};
    QTest::newRow("m4a aac") << "a.m4a"
                             << "aac" << none << int(MediaFileTags::TagsMP4) << none;
    QTest::newRow("m4a alac") << "b.m4a"
                              << "alac" << none << int(MediaFileTags::TagsMP4) << none;
    QTest::newRow("ogg") << "a.ogg"
                         << "libvorbis" << none << int(MediaFileTags::TagsXiph) << none;
    QTest::newRow("flac") << "a.flac"
                          << "flac" << none << int(MediaFileTags::TagsUnion) << none;
    QTest::newRow("wma") << "a.wma"
                         << "wmav2" << none << int(MediaFileTags::TagsASF)
                         << QStringList{"year", "comment"};
    // ffmpeg puts these values into the RIFF INFO list, yet the kind expected is ID3v2. The reader
    // works on the ID3v2 tag of a WAV and completes it from INFO, so the kind does not tell where
    // a value came from.
    QTest::newRow("wav (RIFF INFO)")
        << "a.wav"
        << "pcm_s16le" << none << int(MediaFileTags::TagsID3v2) << none;
    // With each key listed as not carried, this row still checks that the file opens, that its
    // kind is ID3v2 and that it shows no pictures. The next row asks ffmpeg for an ID3v2 chunk and
    // so can compare the texts too.
    QTest::newRow("aif") << "a.aif"
                         << "pcm_s16be" << none << int(MediaFileTags::TagsID3v2)
                         << QStringList{"title", "artist", "album",  "year",
                                        "track", "genre",  "comment"};
    QTest::newRow("aif with ID3v2") << "b.aif"
                                    << "pcm_s16be" << QStringList{"-write_id3v2", "1"}
                                    << int(MediaFileTags::TagsID3v2) << QStringList{"comment"};
}

// Makes a file with the full set of tags, reads it and compares key by key with what the row says
// the container carries. The checks after the loop hold for each kind of file in the table.
void TestMediaFileTags::readKinds()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(QStringList, extraArgs);
    QFETCH(int, kind);
    QFETCH(QStringList, notCarried);

    // The empty fourth argument asks for no cover, which is what lets the last check demand an
    // empty picture list.
    const QString path = makeAudio(fileName, codec, fullTags(), QString(), extraArgs);
    QVERIFY(!path.isEmpty());
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    QCOMPARE(tags.tagsType(), kind);
    const QMap<QString, QString> expected{
        {"title", strTitle}, {"artist", strArtist}, {"album", strAlbum},     {"year", "2004"},
        {"track", "7"},      {"genre", "Rock"},     {"comment", "A comment"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // The value is fetched before the skip, so a key that the muxer does not carry is still
        // asked for and must at least be harmless to read. Its content is left unchecked.
        const QString value = tags.getStringTag(it.key());
        if (notCarried.contains(it.key()))
            continue;
        QVERIFY2(value == it.value(), qPrintable(it.key() + ": " + value));
    }
    QCOMPARE(tags.title(), tags.getStringTag("title"));
    // A key without a value gives an empty string and not an error. Keys are matched by exact
    // case, so "Title" finds nothing although "title" is set, and a key the class does not know,
    // such as "encoder", reads as empty too.
    QCOMPARE(tags.getStringTag("rating"), QString());
    QCOMPARE(tags.getStringTag("Title"), QString());
    QCOMPARE(tags.getStringTag("encoder"), QString());
    QVERIFY(tags.pictures.isEmpty());
}

// Broken or unsuitable inputs, with whether read() should accept them. "opens" and "title" are
// separate columns because a damaged tag can still open: the row cut short expects true with an
// empty title.
void TestMediaFileTags::unreadable_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("title");

    // An ID3v2.4 tag of one TIT2 frame "Kept", then an MPEG audio frame header.
    auto id3v2 = [](const QByteArray& frames, int tagSize) {
        // The length of 6 is given because the literal holds zero bytes, where the constructor
        // would otherwise stop. The bytes are the "ID3" mark, version 4, revision 0 and no flags.
        QByteArray tag("ID3\x04\x00\x00", 6);
        // ID3v2 sizes are syncsafe: four bytes of seven bits each, the top bit clear. A size of
        // 4000 becomes 0, 0, 31, 32, since 31 * 128 + 32 = 4000. The size is passed in and not
        // taken from the frames, so that a row can make the header claim more than follows.
        tag += char((tagSize >> 21) & 0x7f);
        tag += char((tagSize >> 14) & 0x7f);
        tag += char((tagSize >> 7) & 0x7f);
        tag += char(tagSize & 0x7f);
        return tag + frames;
    };
    // A frame is a ten-byte header and its body. The size field says 5: one encoding byte, 3 for
    // UTF-8, and the four letters of "Kept". The whole frame is thus 15 bytes, the number that
    // title.size() gives to the rows below.
    const QByteArray title =
        QByteArray("TIT2\x00\x00\x00\x05\x00\x00", 10) + QByteArray("\x03Kept", 5);
    // The size bytes 0x7f 0x7f claim 127 * 128 + 127 = 16383 bytes of body, while only five
    // follow. A reader that believes it runs far past the end of the tag, so the frame must be
    // dropped without losing the good one in front of it.
    const QByteArray lying =
        QByteArray("TPE1\x00\x00\x7f\x7f\x00\x00", 10) + QByteArray("\x03Gone", 5);
    const QByteArray audio = QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(400, '\0');

    // The file is not created at all: the content is empty and the name matches none of the
    // special cases in unreadable().
    QTest::newRow("missing") << "missing.mp3" << QByteArray() << false << QString();
    QTest::newRow("folder") << "folder.mp3" << QByteArray() << false << QString();
    QTest::newRow("text with a known extension")
        << "text.m4a" << QByteArray("not a media file\n") << false << QString();
    QTest::newRow("unknown extension") << "file.xyz" << QByteArray("plain") << false << QString();
    QTest::newRow("ac3") << "a.ac3" << QByteArray() << false << QString();
    // The header announces 4000 bytes, but left(18) keeps the ten-byte tag header and eight of the
    // ten bytes of the first frame header. The file still opens as an MP3, only with no frame to
    // take a title from.
    QTest::newRow("tag cut short") << "cut.mp3" << id3v2(title, 4000).left(18) << true << QString();
    // Here the announced size is the true one, 15 bytes, and no audio follows. The title is
    // expected all the same, so reading tags must not depend on finding an audio frame.
    QTest::newRow("tag without audio")
        << "noaudio.mp3" << id3v2(title, title.size()) << true << QString("Kept");
    // The tag size is right, 15 + 15 = 30 bytes, so the fault lies in the second frame alone and
    // the title in the first one has to survive.
    QTest::newRow("frame size lies")
        << "lying.mp3" << id3v2(title + lying, title.size() + lying.size()) + audio << true
        << QString("Kept");
}

// Prepares the input that the row describes and then asks the same of each: no crash, the title
// that could be saved, no rating and no pictures.
void TestMediaFileTags::unreadable()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, opens);
    QFETCH(QString, title);

    QString path = testkit::scratchPath() + "/unreadable/" + fileName;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A folder with the name of an MP3, which exists as a path but cannot be read as a file. The
    // branches go by the file name because neither this nor the AC-3 row can be expressed through
    // the content column.
    if (fileName == "folder.mp3")
        QVERIFY(QDir().mkpath(path));
    else if (fileName == "a.ac3")
        QVERIFY(!(path = makeAudio("unreadable/a.ac3", "ac3", fullTags())).isEmpty());
    else if (!content.isEmpty())
        QVERIFY(testkit::writeFile(path, content));

    MediaFileTags tags;
    QCOMPARE(tags.read(path), opens);
    QCOMPARE(tags.getStringTag("title"), title);
    QCOMPARE(tags.getStringTag("rating"), QString());
    QVERIFY(tags.pictures.isEmpty());
    // Asking for a picture that is not there must give a null image. This holds after a failed
    // read as well, so a caller need not check the result of read() first.
    QVERIFY(tags.pictureAt(0).isNull());
    // The rows that open are MP3 files, hence ID3v2. A read that fails has to leave TagsNone.
    QCOMPARE(tags.tagsType(), opens ? int(MediaFileTags::TagsID3v2) : int(MediaFileTags::TagsNone));
}

// Values in a Matroska file, for which read() returns false but which still fill the row. The
// columns hold the name and text that ffmpeg is given, then the key to ask for and the text
// expected from it.
void TestMediaFileTags::containerValues_data()
{
    QTest::addColumn<QString>("name");  // ffmpeg's name of the value in a Matroska file
    QTest::addColumn<QString>("value"); // as the file holds it
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("held"); // what the row holds

    QTest::newRow("track with its total") << "track"
                                          << "3/12"
                                          << "track"
                                          << "3";
    // Never a number cut short to what fits.
    QTest::newRow("track too large") << "track"
                                     << "99999999999"
                                     << "track"
                                     << "";
    // 2147483647 is 2^31 - 1, the largest 32-bit signed number, so this is the last track that
    // must still come through whole.
    QTest::newRow("track just fits") << "track"
                                     << "2147483647"
                                     << "track"
                                     << "2147483647";
    QTest::newRow("date") << "date"
                          << "1999-05-01"
                          << "year"
                          << "1999";
    // Two scales meet under the same name. A small number such as 3 counts as stars and is kept,
    // while 60 in the next row is read on the scale of a Vorbis comment and gives 4, the result of
    // 60 / 20 + 1.
    QTest::newRow("rating in stars") << "RATING"
                                     << "3"
                                     << "rating"
                                     << "3";
    QTest::newRow("rating of a Vorbis comment") << "RATING"
                                                << "60"
                                                << "rating"
                                                << "4";
    QTest::newRow("rating no number") << "RATING"
                                      << "good"
                                      << "rating"
                                      << "";
}

// Writes one named value beside a fixed title, so that a wrong or empty result for the value can
// be told apart from a file whose metadata was not read at all.
void TestMediaFileTags::containerValues()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, key);
    QFETCH(QString, held);

    // The row's name becomes part of the file name, with blanks turned into hyphens, so "track
    // just fits" is made as container-track-just-fits.mkv and rows do not overwrite one another.
    const QString fileName = QString("container-%1.mkv").arg(QTest::currentDataTag());
    const QString path = makeAudio(QString(fileName).replace(' ', '-'), "libvorbis",
                                   {{"title", "Matroska"}, {name, value}});
    QVERIFY(!path.isEmpty());
    MediaFileTags tags;
    // False here does not mean that nothing was found: the title and the value are filled in all
    // the same. Code that throws the object away on false would lose the tags of such containers.
    QVERIFY(!tags.read(path));
    QCOMPARE(tags.title(), QString("Matroska"));
    QCOMPARE(tags.getStringTag(key), held);
}

// The metadata packet of an FLV file may stand at the start or later in the stream. A packets
// value of 0 leaves the file as it was made, a positive one moves the metadata behind that many
// packets, and -1 puts it last.
void TestMediaFileTags::flvMetadataWhereverItIs_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("packets"); // the other packets before the metadata
    QTest::addColumn<bool>("read");

    QTest::newRow("first") << "aac" << 1.0 << 0 << true;
    // The clip is longer than in the neighbouring rows because there must be 100 packets to pass.
    // An AAC frame covers 1024 samples, so at 44.1 kHz one second holds about 43 of them and four
    // seconds about 172.
    QTest::newRow("after 100 packets") << "aac" << 4.0 << 100 << true;
    QTest::newRow("after the last packet") << "aac" << 1.0 << -1 << true;
    // Not looked for beyond the first 8 MiB: about 55 s of 16-bit stereo.
    QTest::newRow("after 9 MiB") << "pcm_s16le" << 56.0 << -1 << false;
}

// Makes an FLV file, moves its metadata packet where the row asks and checks that the four values
// are found there, or that all four stay empty when the packet lies beyond the searched part.
void TestMediaFileTags::flvMetadataWhereverItIs()
{
    QFETCH(QString, codec);
    QFETCH(double, duration);
    QFETCH(int, packets);
    QFETCH(bool, read);

    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.duration = duration;
    spec.tags = {
        {"title", "FLV Title"}, {"artist", "FLV Artist"}, {"date", "2003"}, {"track", "4"}};
    // A name of its own for each row matters here, because moveFlvMetadata changes the file in
    // place. A file shared between rows would reach the next one already rearranged.
    const QString path = testkit::makeMedia(
        QString("late-%1.flv").arg(QTest::currentDataTag()).replace(' ', '-'), spec);
    QVERIFY(!path.isEmpty());
    if (packets != 0)
        QVERIFY(testkit::moveFlvMetadata(path, packets));
    MediaFileTags tags;
    // As with Matroska, read() answers false for this container even in the rows where the values
    // are found, so the texts below are the real test.
    QVERIFY(!tags.read(path));
    QCOMPARE(tags.title(), read ? QString("FLV Title") : QString());
    QCOMPARE(tags.artist(), read ? QString("FLV Artist") : QString());
    QCOMPARE(tags.year(), read ? QString("2003") : QString());
    QCOMPARE(tags.track(), read ? QString("4") : QString());
}

// An MP3 may carry three tags at once. The order of trust is ID3v2, then ID3v1, then APE, and a
// later tag gives only the fields that the earlier ones leave empty.
void TestMediaFileTags::mp3CompletesFromID3v1AndAPE()
{
    const QString path = makeAudio("complete.mp3", "libmp3lame");
    QVERIFY(!path.isEmpty());
    {
        // The block closes the TagLib file before MediaFileTags opens the same path, so the reader
        // does not meet a file that is still held open.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // The argument true makes TagLib create the tag when the file has none. Without it the
        // accessor may return null.
        file.ID3v2Tag(true)->setTitle(text("From ID3v2"));
        file.ID3v1Tag(true)->setTitle("From ID3v1");
        file.ID3v1Tag(true)->setArtist("Artist ID3v1");
        file.APETag(true)->setArtist(text("Artist APE"));
        file.APETag(true)->setAlbum(text("Album APE"));
        file.APETag(true)->setYear(1999);
        // DoNotDuplicate is essential. By default TagLib copies fields between ID3v1 and ID3v2 on
        // saving, so the ID3v1 artist would land in ID3v2 and the test would no longer show that
        // the reader completes the tag itself.
        QVERIFY(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate));
    }
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    QCOMPARE(tags.tagsType(), int(MediaFileTags::TagsID3v2));
    QCOMPARE(tags.title(), QString("From ID3v2"));
    // The artist is in both ID3v1 and APE, which shows that ID3v1 goes first. The album and the
    // year were set in APE alone, so they come from the last tag in the order.
    QCOMPARE(tags.artist(), QString("Artist ID3v1"));
    QCOMPARE(tags.album(), QString("Album APE"));
    QCOMPARE(tags.year(), QString("1999"));
}

// Reads the same WAV twice: first with its values in the INFO list, then after a title was put
// into the ID3v2 tag. The artist must come from INFO both times, so the choice is made field by
// field and not tag by tag.
void TestMediaFileTags::wavCompletesFromInfo()
{
    const QString path =
        makeAudio("info.wav", "pcm_s16le", {{"title", "Info title"}, {"artist", strArtist}});
    QVERIFY(!path.isEmpty());
    MediaFileTags fromInfo;
    QVERIFY(fromInfo.read(path));
    QCOMPARE(fromInfo.title(), QString("Info title"));
    QCOMPARE(fromInfo.artist(), strArtist);

    // An ID3v2 title leads; the INFO tag fills only what ID3v2 lacks.
    QVERIFY(edit<TagLib::RIFF::WAV::File>(path, [](TagLib::RIFF::WAV::File& file) {
        file.ID3v2Tag()->setTitle(text("ID3v2 title"));
    }));
    MediaFileTags both;
    QVERIFY(both.read(path));
    QCOMPARE(both.title(), QString("ID3v2 title"));
    QCOMPARE(both.artist(), strArtist);
}

// Numbers planted as text directly in a file's own tag, past any checking done by setTag. Each row
// gives the text and what the reader should make of it: a number too large gives none, a date
// gives its year.
void TestMediaFileTags::numbersAsFilesHoldThem_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text"); // the field's text in the file's own tag
    QTest::addColumn<QString>("held");

    // Larger than a tag's number: none, never the number wrapped into 32 bits (1215752191).
    const QString tooLarge = "99999999999";
    QTest::newRow("mp3 track too large") << "large.mp3"
                                         << "libmp3lame"
                                         << "track" << tooLarge << "";
    QTest::newRow("flac track too large") << "large.flac"
                                          << "flac"
                                          << "track" << tooLarge << "";
    QTest::newRow("ogg year too large") << "large.ogg"
                                        << "libvorbis"
                                        << "year" << tooLarge << "";
    // The M4A row tests the year because an MP4 date is free text. The track item is a pair of
    // integers and could not hold this text at all.
    QTest::newRow("m4a year too large") << "large.m4a"
                                        << "aac"
                                        << "year" << tooLarge << "";
    QTest::newRow("wma track too large") << "large.wma"
                                         << "wmav2"
                                         << "track" << tooLarge << "";
    QTest::newRow("mp3 track just fits") << "fits.mp3"
                                         << "libmp3lame"
                                         << "track"
                                         << "2147483647"
                                         << "2147483647";
    // An ID3v2 year is whole, where TagLib reads its first four characters.
    QTest::newRow("mp3 year of five digits") << "five.mp3"
                                             << "libmp3lame"
                                             << "year"
                                             << "12345"
                                             << "12345";
    QTest::newRow("mp3 year as a date") << "date.mp3"
                                        << "libmp3lame"
                                        << "year"
                                        << "1999-05-01"
                                        << "1999";
}

// Puts the text into the field of the container's own tag, then follows it through a read, a copy,
// a write into an Ogg file and a second read. The held value must be the same at each stage.
void TestMediaFileTags::numbersAsFilesHoldThem()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, held);

    const QString path = makeAudio(fileName, codec, {{"title", "Numbers"}});
    QVERIFY(!path.isEmpty());
    const bool bYear = key == "year";
    const QString ext = QFileInfo(fileName).suffix();
    // Set by the branch that fits the extension. A new row with an extension not handled below
    // leaves it false and fails at the check, instead of passing on an unedited file.
    bool bMade = false;
    if (ext == "mp3") {
        bMade = editID3v2(path, [&](TagLib::ID3v2::Tag* tag) {
            // The frame is allocated with new and not deleted here, because addFrame hands it to
            // the tag, which frees it.
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(bYear ? "TDRC" : "TRCK");
            // The helper has to be written with its namespace, since the local QString named text,
            // made by QFETCH, hides it in this function.
            frame->setText(tagfixtures::text(text));
            // Frames of that name are removed first, since addFrame appends. Two frames with the
            // same name would leave it open which one the reader takes.
            tag->removeFrames(bYear ? "TDRC" : "TRCK");
            tag->addFrame(frame);
        });
    } else if (ext == "flac") {
        bMade = edit<TagLib::FLAC::File>(path, [&](TagLib::FLAC::File& file) {
            // addField replaces an existing field of that name by default, so no removal is needed
            // as it is for ID3v2.
            file.xiphComment(true)->addField(bYear ? "DATE" : "TRACKNUMBER",
                                             tagfixtures::text(text));
        });
    } else if (ext == "ogg") {
        bMade = edit<TagLib::Ogg::Vorbis::File>(path, [&](TagLib::Ogg::Vorbis::File& file) {
            file.tag()->addField(bYear ? "DATE" : "TRACKNUMBER", tagfixtures::text(text));
        });
    } else if (ext == "m4a") {
        bMade = edit<TagLib::MP4::File>(path, [&](TagLib::MP4::File& file) {
            // This branch sets the date item whatever the key is, so an M4A row has to use "year".
            // The octal escape \251 is the single byte 0xA9 that begins the names of such MP4
            // items.
            file.tag()->setItem("\251day",
                                TagLib::MP4::Item(TagLib::StringList(tagfixtures::text(text))));
        });
    } else if (ext == "wma") {
        bMade = edit<TagLib::ASF::File>(path, [&](TagLib::ASF::File& file) {
            file.tag()->setAttribute(bYear ? "WM/Year" : "WM/TrackNumber",
                                     TagLib::ASF::Attribute(tagfixtures::text(text)));
        });
    }
    QVERIFY(bMade);
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    QCOMPARE(tags.title(), QString("Numbers"));
    QCOMPARE(tags.getStringTag(key), held);
    // A copy carries the same, and so does an output of another kind.
    const MediaFileTags copy = tags;
    QCOMPARE(copy.getStringTag(key), held);
    const QString output = testkit::scratchPath() + "/numbers-" + fileName + ".ogg";
    // Mapping metadata from -1 makes ffmpeg drop the tags of its input. What is read back from the
    // output can therefore come from write() alone, and not from the conversion.
    QVERIFY(
        testkit::convertMedia(path, output, {"-vn", "-map_metadata", "-1", "-c:a", "libvorbis"}));
    QVERIFY(tags.write(output));
    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.title(), QString("Numbers"));
    QCOMPARE(back.getStringTag(key), held);
}

// The same setTag call has two outcomes. "held" is what a value that has read a file gives back,
// where the tag stores a number. "cached" is what a value without a tag gives back, where the text
// itself is kept unless a number leads it.
void TestMediaFileTags::numbers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("cached");

    QTest::newRow("year") << "year"
                          << "2004"
                          << "2004"
                          << "2004";
    // A tag uses 0 for "no year", so setting it reads back as empty. A value without a tag has no
    // such convention and returns the "0" it was given.
    QTest::newRow("year 0") << "year"
                            << "0"
                            << ""
                            << "0";
    QTest::newRow("year word") << "year"
                               << "abc"
                               << ""
                               << "abc";
    QTest::newRow("year negative") << "year"
                                   << "-5"
                                   << ""
                                   << "-5";
    // The number does not fit a tag's field and becomes none there. Without a tag the text stays
    // as typed, so the oversized digits are still to be seen.
    QTest::newRow("year too large") << "year"
                                    << "99999999999"
                                    << ""
                                    << "99999999999";
    QTest::newRow("track") << "track"
                           << "12"
                           << "12"
                           << "12";
    QTest::newRow("track negative") << "track"
                                    << "-1"
                                    << ""
                                    << "-1";
    // A number without a tag is kept as its number alone, as a file name takes it.
    QTest::newRow("track with blanks") << "track"
                                       << " 3"
                                       << "3"
                                       << "3";
    QTest::newRow("track with its total") << "track"
                                          << "3/12"
                                          << "3"
                                          << "3";
    QTest::newRow("year as a date") << "year"
                                    << "1999-05-01"
                                    << "1999"
                                    << "1999";
}

// Sets one number on a value read from an MP3 and on an empty one, and compares both with the row.
// The file starts with year 1990 and track 4, so the number that is not set has a known content to
// be checked against.
void TestMediaFileTags::numbers()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, held);
    QFETCH(QString, cached);

    // Static, so the file is made for the first row and used again by the others. That works
    // because the test changes the value in memory and does not write to the file. A write added
    // here would leak from row to row.
    static QString path =
        makeAudio("numbers.mp3", "libmp3lame", {{"date", "1990"}, {"track", "4"}});
    QVERIFY(!path.isEmpty());
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    tags.setTag(key, value);
    QCOMPARE(tags.getStringTag(key), held);
    // The other number is untouched.
    QCOMPARE(tags.getStringTag(key == "year" ? "track" : "year"),
             QString(key == "year" ? "4" : "1990"));

    MediaFileTags noTag;
    noTag.setTag(key, value);
    QCOMPARE(noTag.getStringTag(key), cached);
}

// Readings on each side of the steps of every rating scale. The scales differ between kinds, so
// the same stored number can mean different stars: 100 is five stars in each of MP4, ASF and Xiph,
// but 0 is none in MP4 and one star in the other two.
void TestMediaFileTags::ratingRead_data()
{
    QTest::addColumn<QString>("kind");
    // id3v2: "email=byte" frames joined by "|"; mp4: the "rate" text; asf: the
    // WM/SharedUserRating number, or "described:<text>"; xiph: the RATING text.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");

    // The POPM frame names its owner by a text in the email field. This is one of the owners that
    // the reader recognises. The rows give these steps for the byte: 1, 64, 128, 196 and 255 are
    // the lowest values for one to five stars.
    const QString wmp = "Windows Media Player 9 Series";
    QTest::newRow("popm 255") << "id3v2" << wmp + "=255"
                              << "5";
    QTest::newRow("popm 254") << "id3v2" << wmp + "=254"
                              << "4";
    QTest::newRow("popm 196") << "id3v2" << wmp + "=196"
                              << "4";
    QTest::newRow("popm 195") << "id3v2" << wmp + "=195"
                              << "3";
    QTest::newRow("popm 128") << "id3v2" << wmp + "=128"
                              << "3";
    QTest::newRow("popm 64") << "id3v2" << wmp + "=64"
                             << "2";
    QTest::newRow("popm 63") << "id3v2" << wmp + "=63"
                             << "1";
    QTest::newRow("popm 1") << "id3v2" << wmp + "=1"
                            << "1";
    QTest::newRow("popm 0") << "id3v2" << wmp + "=0"
                            << "0";
    QTest::newRow("popm other player mail") << "id3v2"
                                            << "rating@winamp.com=128"
                                            << "3";
    // A frame from an owner that the reader does not know is no rating, though its byte would mean
    // four stars. The row after it shows that the search goes on past such a frame to one that is
    // known.
    QTest::newRow("popm unknown player") << "id3v2"
                                         << "someone@example.org=196"
                                         << "";
    QTest::newRow("popm unknown, then known") << "id3v2"
                                              << "someone@example.org=255|" + wmp + "=64"
                                              << "2";
    QTest::newRow("no popm") << "id3v2"
                             << ""
                             << "";
    QTest::newRow("rate 100") << "mp4"
                              << "100"
                              << "5";
    // The MP4 rows fit a whole-number division by 20 held between 0 and 5: 50 / 20 gives 2, 250 /
    // 20 would give 12 and becomes 5, and -5 becomes 0.
    QTest::newRow("rate 50") << "mp4"
                             << "50"
                             << "2";
    QTest::newRow("rate 250") << "mp4"
                              << "250"
                              << "5";
    QTest::newRow("rate -5") << "mp4"
                             << "-5"
                             << "0";
    QTest::newRow("rate word") << "mp4"
                               << "word"
                               << "0";
    // Empty text differs from a word: a word counts as 0 and reads as no stars, while empty text
    // reads as no rating. The "none" of the next row stands for a tag without the item.
    QTest::newRow("rate empty text") << "mp4"
                                     << ""
                                     << "";
    QTest::newRow("no rate") << "mp4"
                             << "none"
                             << "";
    // The ASF rows fit value / 25 + 1: 0 and 24 give 1, 25 gives 2, 99 gives 4 and 100 gives 5. A
    // number above 100 is outside the scale and gives no rating, where the MP4 scale would hold it
    // at five.
    QTest::newRow("wm 0") << "asf"
                          << "0"
                          << "1";
    QTest::newRow("wm 24") << "asf"
                           << "24"
                           << "1";
    QTest::newRow("wm 25") << "asf"
                           << "25"
                           << "2";
    QTest::newRow("wm 99") << "asf"
                           << "99"
                           << "4";
    QTest::newRow("wm 100") << "asf"
                            << "100"
                            << "5";
    QTest::newRow("wm 101") << "asf"
                            << "101"
                            << "";
    QTest::newRow("no wm") << "asf"
                           << "none"
                           << "";
    // This text comes from the tag's own rating field and not from the numeric attribute. It is
    // passed on unchanged, so a caller can receive a rating that is no number.
    QTest::newRow("asf described word") << "asf"
                                        << "described:word"
                                        << "word";
    // No more stars than five, as every other kind reads them.
    QTest::newRow("xiph 100") << "xiph"
                              << "100"
                              << "5";
    // The Xiph rows fit value / 20 + 1, held at 5: 80 gives 5 and 100 would give 6. A word counts
    // as 0 and so gives one star, unlike the MP4 scale where it gives none.
    QTest::newRow("xiph 80") << "xiph"
                             << "80"
                             << "5";
    QTest::newRow("xiph 0") << "xiph"
                            << "0"
                            << "1";
    QTest::newRow("xiph word") << "xiph"
                               << "word"
                               << "1";
    QTest::newRow("no xiph rating") << "xiph"
                                    << "none"
                                    << "";
    QTest::newRow("id3v1") << "id3v1"
                           << ""
                           << "";
    // The APE tag built for this row does hold a RATING field, yet no rating is expected. The
    // reader does not take ratings from this kind of tag.
    QTest::newRow("ape") << "ape"
                         << ""
                         << "";
}

// Builds a bare TagLib tag in memory for the row's kind and passes it to getStringTag. The
// MediaFileTags object itself stays empty, so the result can come from the given tag alone and no
// file is needed.
void TestMediaFileTags::ratingRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    MediaFileTags tags;
    if (kind == "id3v2") {
        TagLib::ID3v2::Tag tag;
        tag.setTitle("Title");
        // Skipping empty parts makes the empty text of the "no popm" row mean no frames. Otherwise
        // the split would give one empty part, and reading parts[1] below would go past the end of
        // the list.
        for (const QString& frame : stored.split('|', Qt::SkipEmptyParts)) {
            const QStringList parts = frame.split('=');
            tag.addFrame(popularimeter(parts[0], parts[1].toInt(), 3));
        }
        QCOMPARE(tags.getStringTag("rating", &tag), expected);
    } else if (kind == "mp4") {
        TagLib::MP4::Tag tag;
        if (stored != "none")
            tag.setItem("rate", TagLib::MP4::Item(TagLib::StringList(text(stored))));
        QCOMPARE(tags.getStringTag("rating", &tag), expected);
    } else if (kind == "asf") {
        TagLib::ASF::Tag tag;
        // "described:" is ten characters long, so mid(10) leaves the text after the colon.
        if (stored.startsWith("described:"))
            tag.setRating(text(stored.mid(10)));
        else if (stored != "none")
            tag.setAttribute("WM/SharedUserRating", TagLib::ASF::Attribute(stored.toUInt()));
        QCOMPARE(tags.getStringTag("rating", &tag), expected);
    } else if (kind == "xiph") {
        TagLib::Ogg::XiphComment tag;
        if (stored != "none")
            tag.addField("RATING", text(stored));
        QCOMPARE(tags.getStringTag("rating", &tag), expected);
    } else if (kind == "id3v1") {
        TagLib::ID3v1::Tag tag;
        tag.setTitle("x");
        QCOMPARE(tags.getStringTag("rating", &tag), expected);
    } else {
        TagLib::APE::Tag tag;
        tag.addValue("RATING", "5");
        QCOMPARE(tags.getStringTag("rating", &tag), expected);
    }
}

// What setTag leaves in a tag for a given rating, in the stored form that ratingRead uses. The
// kinds treat odd input differently: 7 is ignored by ID3v2 and ASF but held at five stars by MP4,
// and empty text clears ID3v2 and MP4 but not ASF.
void TestMediaFileTags::ratingWrite_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stored"); // as in ratingRead
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // the stored form afterwards

    const QString wmp = "Windows Media Player 9 Series";
    // A tag without a rating frame gets a new one under this owner, which the reader knows. Each
    // star is written as the lowest byte of its step, such as 128 for three, so reading it gives
    // the same star back.
    QTest::newRow("popm new 3") << "id3v2"
                                << ""
                                << "3" << wmp + "=128";
    QTest::newRow("popm new 5") << "id3v2"
                                << ""
                                << "5" << wmp + "=255";
    QTest::newRow("popm new 1") << "id3v2"
                                << ""
                                << "1" << wmp + "=1";
    QTest::newRow("popm new 0") << "id3v2"
                                << ""
                                << "0" << wmp + "=0";
    QTest::newRow("popm word is 0") << "id3v2"
                                    << ""
                                    << "abc" << wmp + "=0";
    // The rating goes into the frames of both owners, including the one that the reader would
    // skip. Leaving that one alone would make two players show different stars for the same file.
    QTest::newRow("popm two players 4") << "id3v2"
                                        << "a@b.c=10|" + wmp + "=255"
                                        << "4"
                                        << "a@b.c=196|" + wmp + "=196";
    QTest::newRow("popm cleared") << "id3v2"
                                  << "a@b.c=10|" + wmp + "=255"
                                  << ""
                                  << "";
    QTest::newRow("popm 7 ignored") << "id3v2" << wmp + "=64"
                                    << "7" << wmp + "=64";
    QTest::newRow("popm -1 ignored") << "id3v2" << wmp + "=64"
                                     << "-1" << wmp + "=64";
    // Stars are written as stars * 20, so 3 becomes 60 and the reader's division by 20 brings back
    // 3.
    QTest::newRow("rate 3") << "mp4"
                            << "none"
                            << "3"
                            << "60";
    QTest::newRow("rate 0") << "mp4"
                            << "80"
                            << "0"
                            << "0";
    QTest::newRow("rate 7") << "mp4"
                            << "none"
                            << "7"
                            << "100";
    QTest::newRow("rate -3") << "mp4"
                             << "none"
                             << "-3"
                             << "0";
    QTest::newRow("rate cleared") << "mp4"
                                  << "80"
                                  << ""
                                  << "none";
    // Stars are written as (stars - 1) * 25: 2 becomes 25 and 5 becomes 100. No number on this
    // scale is left for zero stars, and the row setting 0 leaves the old rating in place.
    QTest::newRow("wm 2") << "asf"
                          << "none"
                          << "2"
                          << "25";
    QTest::newRow("wm 5 replaces") << "asf"
                                   << "0"
                                   << "5"
                                   << "100";
    QTest::newRow("wm 0 ignored") << "asf"
                                  << "50"
                                  << "0"
                                  << "50";
    QTest::newRow("wm empty ignored") << "asf"
                                      << "50"
                                      << ""
                                      << "50";
    QTest::newRow("wm 7 ignored") << "asf"
                                  << "none"
                                  << "7"
                                  << "none";
    QTest::newRow("xiph ignored") << "xiph"
                                  << "none"
                                  << "4"
                                  << "none";
}

// Runs setTag on a tag built in memory and turns what the tag then holds back into the row's
// notation, so that input and outcome can be read side by side in the table.
void TestMediaFileTags::ratingWrite()
{
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    MediaFileTags tags;
    if (kind == "id3v2") {
        TagLib::ID3v2::Tag tag;
        for (const QString& frame : stored.split('|', Qt::SkipEmptyParts)) {
            const QStringList parts = frame.split('=');
            tag.addFrame(popularimeter(parts[0], parts[1].toInt(), 9));
        }
        tags.setTag("rating", value, &tag);
        QStringList result;
        // The result is joined in the order of the frame list, so the expected text has to name
        // the owners in the order they were added. A cleared rating leaves no frames and joins to
        // an empty string.
        for (TagLib::ID3v2::Frame* frame : tag.frameList("POPM")) {
            auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame);
            QVERIFY(popm);
            result << qtext(popm->email()) + "=" + QString::number(popm->rating());
            // Play counts stay; a new frame starts at 0.
            QCOMPARE(popm->counter(), stored.isEmpty() ? 0u : 9u);
        }
        QCOMPARE(result.join('|'), expected);
    } else if (kind == "mp4") {
        TagLib::MP4::Tag tag;
        if (stored != "none")
            tag.setItem("rate", TagLib::MP4::Item(TagLib::StringList(text(stored))));
        tags.setTag("rating", value, &tag);
        QCOMPARE(tag.contains("rate") ? qtext(tag.item("rate").toStringList().toString())
                                      : QString("none"),
                 expected);
    } else if (kind == "asf") {
        TagLib::ASF::Tag tag;
        if (stored != "none")
            tag.setAttribute("WM/SharedUserRating", TagLib::ASF::Attribute(stored.toUInt()));
        tags.setTag("rating", value, &tag);
        const TagLib::ASF::AttributeList values = tag.attribute("WM/SharedUserRating");
        // A second attribute of the same name would mean that the new rating was added beside the
        // old one. The "replaces" row starts from a stored 0 to bring that case about.
        QVERIFY(values.size() <= 1);
        QCOMPARE(values.isEmpty() ? QString("none") : QString::number(values.front().toUInt()),
                 expected);
        // The rating has to be stored as a 32-bit number. Text with the same digits could pass the
        // comparison of values above, so the type is checked by itself.
        if (!values.isEmpty())
            QCOMPARE(values.front().type(), TagLib::ASF::Attribute::DWordType);
    } else {
        // The expected column is not used here. The check is simply that no RATING field was
        // written, because setTag does not write ratings into a Xiph comment.
        TagLib::Ogg::XiphComment tag;
        tags.setTag("rating", value, &tag);
        QVERIFY(!tag.contains("RATING"));
    }
}

// Checks that the writing and reading scales undo each other for 0 to 5 stars in the three kinds
// that can be written. A change to one of the tables without the other shows up here.
void TestMediaFileTags::ratingRoundTrip()
{
    MediaFileTags tags;
    for (int stars = 0; stars <= 5; ++stars) {
        TagLib::ID3v2::Tag id3v2;
        TagLib::MP4::Tag mp4;
        TagLib::ASF::Tag asf;
        tags.setTag("rating", QString::number(stars), &id3v2);
        tags.setTag("rating", QString::number(stars), &mp4);
        tags.setTag("rating", QString::number(stars), &asf);
        QCOMPARE(tags.getStringTag("rating", &id3v2), QString::number(stars));
        QCOMPARE(tags.getStringTag("rating", &mp4), QString::number(stars));
        // ASF cannot express zero stars, so setTag leaves the fresh tag untouched and the rating
        // reads as empty, not as "0".
        QCOMPARE(tags.getStringTag("rating", &asf),
                 stars == 0 ? QString() : QString::number(stars));
    }
    // A value that holds no tag keeps the rating for the outputs, and so do its copies.
    tags.setTag("rating", "3");
    QCOMPARE(tags.rating(), QString("3"));
    QCOMPARE(MediaFileTags(tags).rating(), QString("3"));
}

// A FLAC file whose title is in the Xiph comment and whose rating is in an ID3v2 tag. One value
// must give both, and a copy must keep the kind and the rating that was changed after reading.
void TestMediaFileTags::ratingOfFlacFromID3v2()
{
    const QString path = makeAudio("rated.flac", "flac", {{"title", "Rated"}});
    QVERIFY(!path.isEmpty());
    QVERIFY(edit<TagLib::FLAC::File>(path, [](TagLib::FLAC::File& file) {
        file.ID3v2Tag(true)->addFrame(popularimeter("Windows Media Player 9 Series", 196));
    }));
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    QCOMPARE(tags.tagsType(), int(MediaFileTags::TagsUnion));
    QCOMPARE(tags.title(), QString("Rated"));
    QCOMPARE(tags.rating(), QString("4"));

    // Setting a rating on the union reaches its ID3v2 part; the Xiph comment keeps none.
    tags.setTag("rating", "2");
    QCOMPARE(tags.rating(), QString("2"));
    MediaFileTags copy = tags;
    QCOMPARE(copy.rating(), QString("2"));
    QCOMPARE(copy.tagsType(), int(MediaFileTags::TagsUnion));
}

void TestMediaFileTags::popularimeterOfEveryPlayer()
{
    // A file rated by two players: the value sets both and keeps their counters.
    const QString path = makeAudio("players.mp3", "libmp3lame", {{"title", "Players"}});
    QVERIFY(!path.isEmpty());
    QVERIFY(editID3v2(
        path,
        [](TagLib::ID3v2::Tag* tag) {
            tag->addFrame(popularimeter("someone@example.org", 20, 5));
            tag->addFrame(popularimeter("Windows Media Player 9 Series", 64, 11));
        },
        TagLib::ID3v2::v3));
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    // The known owner's byte of 64 gives the two stars. The other frame comes first in the tag but
    // belongs to an unknown owner, so its byte of 20 does not count.
    QCOMPARE(tags.rating(), QString("2"));
    tags.setTag("rating", "4");
    QCOMPARE(tags.rating(), QString("4"));
    tags.setTag("rating", "");
    QCOMPARE(tags.rating(), QString());
}

// Takes one value through construction, assignment, self-assignment, the end of its source and a
// QVariant. After each change the other value is checked too, because a shared tag would let an
// edit in one show up in the other.
void TestMediaFileTags::copiesAreIndependent()
{
    const QString path = makeAudio("copies.m4a", "aac", fullTags(), "png");
    QVERIFY(!path.isEmpty());
    MediaFileTags source;
    QVERIFY(source.read(path));
    QCOMPARE(source.pictures.size(), 1);

    MediaFileTags copy(source);
    copy.setTag("title", "Changed");
    copy.setTag("rating", "3");
    QCOMPARE(source.title(), strTitle);
    QCOMPARE(source.rating(), QString());
    QCOMPARE(copy.title(), QString("Changed"));
    QCOMPARE(copy.rating(), QString("3"));
    QCOMPARE(copy.artist(), strArtist);
    QCOMPARE(copy.pictures.size(), 1);

    MediaFileTags assigned;
    // The target holds a text of its own before the assignment. That text must give way to the
    // copied title and not remain in front of it.
    assigned.setTag("title", "cached");
    assigned = copy;
    QCOMPARE(assigned.title(), QString("Changed"));
    assigned.setTag("album", "Other");
    QCOMPARE(copy.album(), strAlbum);

    // Assigns the object to itself by way of a reference. An assignment that freed its own tag
    // before copying from the other side would lose the title, the kind or the picture checked
    // below.
    MediaFileTags& self = assigned;
    assigned = self;
    QCOMPARE(assigned.title(), QString("Changed"));
    QCOMPARE(assigned.tagsType(), int(MediaFileTags::TagsMP4));
    QCOMPARE(assigned.pictures.size(), 1);

    // The copy outlives its source.
    auto* shortLived = new MediaFileTags(source);
    MediaFileTags survivor(*shortLived);
    delete shortLived;
    QCOMPARE(survivor.title(), strTitle);
    QVERIFY(!survivor.pictureAt(0).isNull());

    QVariant variant = QVariant::fromValue(survivor);
    QCOMPARE(variant.value<MediaFileTags>().artist(), strArtist);

    source.reset();
    QCOMPARE(source.tagsType(), int(MediaFileTags::TagsNone));
    QCOMPARE(source.title(), QString());
    QVERIFY(source.pictures.isEmpty());
}

void TestMediaFileTags::copyAcrossThreads()
{
    const QString path = makeAudio("threads.mp3", "libmp3lame", fullTags(), "jpg");
    QVERIFY(!path.isEmpty());
    MediaFileTags result;
    // Read and copied on a worker thread, then used here after the worker's value is gone.
    QThread* worker = QThread::create([&result, path] {
        MediaFileTags tags;
        tags.read(path);
        tags.setTag("rating", "5");
        // The assignment has to make a full copy, because tags is destroyed when the lambda ends,
        // on the worker thread, before the main thread looks at result.
        result = tags;
    });
    worker->start();
    QVERIFY(worker->wait(30000));
    // The caller owns a thread made by QThread::create. It may be deleted here because wait() has
    // confirmed that it finished.
    delete worker;
    QCOMPARE(result.title(), strTitle);
    QCOMPARE(result.rating(), QString("5"));
    QCOMPARE(result.pictures.size(), 1);
}

// Every key of a value travels with its copies (constructed, assigned over a value that held
// a tag, through QVariant): a value typed without a tag, and a key cleared on a value read from
// a file, which a copy clears in an output of another kind that the converter filled, its
// cover kept.
void TestMediaFileTags::copiesHoldEveryValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("total"); // what "tracktotal" reads after it

    QTest::newRow("title") << "title" << strTitle << strTitle << "";
    QTest::newRow("artist") << "artist" << strArtist << strArtist << "";
    QTest::newRow("album") << "album" << strAlbum << strAlbum << "";
    QTest::newRow("year") << "year" << "1999-05-01" << "1999" << "";
    QTest::newRow("track") << "track" << "3/12" << "3" << "12";
    QTest::newRow("genre") << "genre" << "Jazz" << "Jazz" << "";
    QTest::newRow("comment") << "comment" << "Noted" << "Noted" << "";
    QTest::newRow("rating") << "rating" << "4" << "4" << "";
}

// The first half follows one typed value through three ways of copying. The second half clears the
// same key on a value read from a file and checks that the gap, like the other values, arrives in
// an M4A file.
void TestMediaFileTags::copiesHoldEveryValue()
{
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, held);
    QFETCH(QString, total);
    const QStringList keys = {"title", "artist", "album", "year",
                              "track", "genre", "comment", "rating"};
    // The source and the output hold a rating, which ffmpeg does not copy.
    const QString source =
        makeAudio(QString("every-%1.mp3").arg(key), "libmp3lame", fullTags(), "jpg");
    QVERIFY(!source.isEmpty());
    QVERIFY(editID3v2(source, [](TagLib::ID3v2::Tag* tag) {
        tag->addFrame(popularimeter("Windows Media Player 9 Series", 196));
    }));

    MediaFileTags typedValue;
    typedValue.setTag(key, typed);
    const MediaFileTags constructed(typedValue);
    MediaFileTags assigned;
    // The target reads a file first so that it holds a tag, texts and a cover. The tagless value
    // assigned next must replace them all; a leftover would show in the comparison of the other
    // keys below.
    QVERIFY(assigned.read(source));
    assigned = typedValue;
    const MediaFileTags carried = QVariant::fromValue(typedValue).value<MediaFileTags>();
    const MediaFileTags* const copies[] = {&constructed, &assigned, &carried};
    for (const MediaFileTags* copy : copies) {
        for (const QString& other : keys)
            QCOMPARE(copy->getStringTag(other), other == key ? held : QString());
        QCOMPARE(copy->getStringTag("tracktotal"), total);
        QCOMPARE(copy->tagsType(), int(MediaFileTags::TagsNone));
        QVERIFY(copy->pictures.isEmpty());
        QVERIFY(copy->hasContent());
    }

    MediaFileTags read;
    QVERIFY(read.read(source));
    // A guard for the test itself: clearing a key that was empty from the start would prove
    // nothing.
    QVERIFY(!read.getStringTag(key).isEmpty());
    read.setTag(key, "");
    const MediaFileTags readCopy = QVariant::fromValue(read).value<MediaFileTags>();
    QCOMPARE(readCopy.pictures.size(), 1);
    QCOMPARE(readCopy.pictures.at(0).data, read.pictures.at(0).data);
    // The output is filled with the same full set of tags, as a converter would leave it. The
    // cleared key therefore has a value in the file that write() has to remove, and not just a
    // field that it may leave unset.
    const QString output = makeAudio(QString("every-%1.m4a").arg(key), "aac", fullTags());
    QVERIFY(!output.isEmpty());
    QVERIFY(edit<TagLib::MP4::File>(output, [](TagLib::MP4::File& file) {
        // Gives the output a rating of its own, 80 / 20 = 4 stars, the same as the source's byte
        // of 196. When rating is the cleared key, this item must be gone after the write.
        file.tag()->setItem("rate", TagLib::MP4::Item(TagLib::StringList("80")));
    }));
    QVERIFY(readCopy.write(output));
    MediaFileTags back;
    QVERIFY(back.read(output));
    for (const QString& other : keys)
        QCOMPARE(back.getStringTag(other), other == key ? QString() : read.getStringTag(other));
    // The output was made without a cover, so this picture was brought by write(). Comparing its
    // bytes shows that it was not encoded anew on the way.
    QCOMPARE(back.pictures.size(), 1);
    QCOMPARE(back.pictures.at(0).data, read.pictures.at(0).data);

    // A reset value is a new one.
    for (MediaFileTags* value : {&typedValue, &read}) {
        value->reset();
        for (const QString& other : keys)
            QCOMPARE(value->getStringTag(other), QString());
        QCOMPARE(value->getStringTag("tracktotal"), QString());
        QCOMPARE(value->tagsType(), int(MediaFileTags::TagsNone));
        QVERIFY(value->pictures.isEmpty());
        QVERIFY(!value->hasContent());
    }
}

// An object that has read no file still stores what it is given. The test checks that it starts
// empty, keeps the typed values, hands them to a copy and writes them into files of two kinds.
void TestMediaFileTags::valueWithoutTag()
{
    MediaFileTags empty;
    for (const char* key :
         {"title", "artist", "album", "year", "track", "genre", "comment", "rating", "x"})
        QCOMPARE(empty.getStringTag(key), QString());
    QCOMPARE(empty.tagsType(), int(MediaFileTags::TagsNone));

    empty.setTag("title", strTitle);
    empty.setTag("genre", "Jazz");
    QCOMPARE(empty.title(), strTitle);
    QCOMPARE(empty.getStringTag("genre"), QString("Jazz"));
    empty.setTag("rating", "4");
    // The values set without a tag are the row's: its copies carry them into the outputs.
    const MediaFileTags copy(empty);
    QCOMPARE(copy.title(), strTitle);
    QCOMPARE(copy.genre(), QString("Jazz"));
    QCOMPARE(copy.rating(), QString("4"));
    QVERIFY(copy.hasContent());
    QVERIFY(!MediaFileTags().hasContent());
    // write() needs a file that exists already. It adds tags to a converter's output and does not
    // create one, so a missing path gives false.
    QVERIFY(!copy.write(testkit::scratchPath() + "/nowhere.mp3"));
    for (const char* codec : {"libmp3lame", "aac"}) {
        // The output already has a title from the converter, which the typed one has to replace.
        // The codec is compared through QLatin1String because comparing two char pointers would
        // compare addresses and not texts.
        const QString output = makeAudio(
            QString("untagged-%1.%2").arg(codec, codec == QLatin1String("aac") ? "m4a" : "mp3"),
            codec, {{"title", "Converter's"}});
        QVERIFY(!output.isEmpty());
        QVERIFY(copy.write(output));
        MediaFileTags back;
        QVERIFY(back.read(output));
        QCOMPARE(back.title(), strTitle);
        QCOMPARE(back.genre(), QString("Jazz"));
        QCOMPARE(back.rating(), QString("4"));
    }
}

// Six pictures are added and five are kept. The one labelled "jpeg" without "image/" is left out.
// Front covers, type 3, are put at the head of the list and others at its end, so the list grows
// as Back; First, Back; Broken, First, Back; Second, Broken, First, Back; and last the PNG
// labelled JPEG.
void TestMediaFileTags::picturesMP3()
{
    const QString path = makeAudio("pictures.mp3", "libmp3lame", {{"title", "Pictures"}});
    QVERIFY(!path.isEmpty());
    const QByteArray first = testkit::makeImage(QSize(40, 30), "JPEG", 1);
    const QByteArray second = testkit::makeImage(QSize(50, 20), "PNG", 2);
    const QByteArray back = testkit::makeImage(QSize(10, 10), "PNG", 3);
    QVERIFY(editID3v2(path, [&](TagLib::ID3v2::Tag* tag) {
        tag->addFrame(attachedPicture(back, "image/png", 4, "Back"));
        tag->addFrame(attachedPicture(first, "image/jpeg", 3, "First front"));
        tag->addFrame(attachedPicture(first, "jpeg", 3, "Bare subtype"));
        tag->addFrame(attachedPicture("not an image at all", "image/jpeg", 3, "Broken"));
        tag->addFrame(attachedPicture(second, "image/png", 3, "Second front"));
        // The label and the content disagree on purpose. The picture must still decode to its 50
        // by 20 pixels, so decoding cannot depend on the label alone.
        tag->addFrame(attachedPicture(second, "image/jpeg", 0, "PNG labelled JPEG"));
    }));
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    QCOMPARE(tags.title(), QString("Pictures"));
    // A picture Qt cannot decode is the file's all the same: kept by its bytes, shown as none.
    QCOMPARE(tags.pictures.size(), 5);
    QCOMPARE(tags.pictures[0].description, QString("Second front"));
    // The format is the part of the MIME type after "image/", in lower case here as it was stored.
    QCOMPARE(tags.pictures[0].format, QString("png"));
    QCOMPARE(tags.pictures[0].type, 3);
    QCOMPARE(tags.pictures[0].image.size(), QSize(50, 20));
    QCOMPARE(tags.pictures[1].description, QString("Broken"));
    QCOMPARE(tags.pictures[1].data, QByteArray("not an image at all"));
    QCOMPARE(tags.pictures[1].mimeType, QString("image/jpeg"));
    QVERIFY(tags.pictures[1].image.isNull());
    QCOMPARE(tags.pictures[2].description, QString("First front"));
    QCOMPARE(tags.pictures[2].format, QString("jpeg"));
    QCOMPARE(tags.pictures[2].image.size(), QSize(40, 30));
    QCOMPARE(tags.pictures[3].description, QString("Back"));
    QCOMPARE(tags.pictures[3].type, 4);
    QCOMPARE(tags.pictures[4].description, QString("PNG labelled JPEG"));
    QCOMPARE(tags.pictures[4].image.size(), QSize(50, 20));
    QCOMPARE(tags.pictureAt(2).size(), QSize(40, 30));
    // Index 1 is a picture that exists but cannot be decoded, 5 is one past the end and -1 lies
    // before the start. The three give the same null image, so a caller cannot tell them apart by
    // it.
    QVERIFY(tags.pictureAt(1).isNull());
    QVERIFY(tags.pictureAt(5).isNull());
    QVERIFY(tags.pictureAt(-1).isNull());
}

// MP4 covers have neither a type nor a description of their own. The reader fills in type 3, front
// cover, and the item's name "covr" as the description, and keeps the covers in the order of the
// list.
void TestMediaFileTags::picturesMP4()
{
    const QString path = makeAudio("pictures.m4a", "aac", {{"title", "Covers"}});
    QVERIFY(!path.isEmpty());
    QVERIFY(edit<TagLib::MP4::File>(path, [](TagLib::MP4::File& file) {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG,
                                            bytes(testkit::makeImage(QSize(32, 32), "PNG", 1))));
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG,
                                            bytes(testkit::makeImage(QSize(16, 24), "JPEG", 2))));
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, bytes("broken")));
        // The covers form one item, so they are set together as a list. Setting the item once for
        // each cover would leave just the last.
        file.tag()->setItem("covr", TagLib::MP4::Item(covers));
    }));
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    QCOMPARE(tags.pictures.size(), 3);
    QCOMPARE(tags.pictures[0].format, QString("png"));
    QCOMPARE(tags.pictures[0].image.size(), QSize(32, 32));
    QCOMPARE(tags.pictures[1].format, QString("jpeg"));
    QCOMPARE(tags.pictures[1].image.size(), QSize(16, 24));
    QCOMPARE(tags.pictures[2].data, QByteArray("broken"));
    QVERIFY(tags.pictures[2].image.isNull());
    for (const MediaFileTags::PictureFrame& picture : tags.pictures) {
        QCOMPARE(picture.type, 3);
        QCOMPARE(picture.description, QString("covr"));
    }
}

// Four pictures are added and three are expected: the one labelled "png" without "image/" is
// dropped, as in the MP3 test. The order is not assumed but taken from the saved file and compared
// with what MediaFileTags gives.
void TestMediaFileTags::picturesASF()
{
    const QString path = makeAudio("pictures.wma", "wmav2", {{"title", "Pictures"}});
    QVERIFY(!path.isEmpty());
    QVERIFY(edit<TagLib::ASF::File>(path, [](TagLib::ASF::File& file) {
        TagLib::ASF::Tag* tag = file.tag();
        tag->addAttribute("WM/Picture", asfPicture(testkit::makeImage(QSize(12, 12), "PNG", 1),
                                                   "image/png", 4, "Back"));
        tag->addAttribute("WM/Picture", asfPicture(testkit::makeImage(QSize(20, 10), "JPEG", 2),
                                                   "image/jpeg", 3, "Front Ü"));
        tag->addAttribute("WM/Picture", asfPicture("garbage", "image/jpeg", 3, "Broken"));
        tag->addAttribute("WM/Picture",
                          asfPicture(testkit::makeImage(QSize(8, 8), "PNG", 3), "png", 3));
    }));
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    // ASF pictures keep the order TagLib reads them in (its save moves them about); front
    // covers are not moved ahead.
    QStringList order;
    TagLib::ASF::File file(QFile::encodeName(path).constData());
    for (const TagLib::ASF::Attribute& attribute : file.tag()->attribute("WM/Picture")) {
        const QString description = qtext(attribute.toPicture().description());
        // Keeps the three named pictures and so passes over the fourth, which was given no
        // description. The order list then lines up with the pictures that the reader keeps, index
        // by index.
        if (description == "Back" || description == "Front Ü" || description == "Broken")
            order << description;
    }
    QCOMPARE(order.size(), 3);
    QCOMPARE(tags.pictures.size(), 3);
    for (int indx = 0; indx < 3; ++indx) {
        const MediaFileTags::PictureFrame& picture = tags.pictures[indx];
        QCOMPARE(picture.description, order[indx]);
        // The broken picture is checked by its bytes and its null image. It has to leave the loop
        // early because the size check below expects a decoded image.
        if (picture.description == "Broken") {
            QCOMPARE(picture.data, QByteArray("garbage"));
            QVERIFY(picture.image.isNull());
            continue;
        }
        QCOMPARE(picture.type, picture.description == "Back" ? 4 : 3);
        QCOMPARE(picture.format, QString(picture.description == "Back" ? "png" : "jpeg"));
        QCOMPARE(picture.image.size(),
                 picture.description == "Back" ? QSize(12, 12) : QSize(20, 10));
    }
}

// Covers that ffmpeg embeds itself, where the tests above use frames written through TagLib. The
// last column is the number of pictures expected, and with 0 the format is not looked at.
void TestMediaFileTags::coversMadeByFfmpeg_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("pictures");

    QTest::newRow("mp3 jpeg") << "cover.mp3"
                              << "libmp3lame"
                              << "jpg"
                              << "jpeg" << 1;
    QTest::newRow("mp3 png") << "cover-png.mp3"
                             << "libmp3lame"
                             << "png"
                             << "png" << 1;
    QTest::newRow("m4a jpeg") << "cover.m4a"
                              << "aac"
                              << "jpg"
                              << "jpeg" << 1;
    QTest::newRow("m4a png") << "cover-png.m4a"
                             << "aac"
                             << "png"
                             << "png" << 1;
    // Pictures of FLAC files are not read.
    QTest::newRow("flac") << "cover.flac"
                          << "flac"
                          << "jpg"
                          << "" << 0;
}

void TestMediaFileTags::coversMadeByFfmpeg()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(QString, cover);
    QFETCH(QString, format);
    QFETCH(int, pictures);

    const QString path = makeAudio(fileName, codec, {{"title", "Cover"}}, cover);
    QVERIFY(!path.isEmpty());
    MediaFileTags tags;
    QVERIFY(tags.read(path));
    QCOMPARE(tags.title(), QString("Cover"));
    QCOMPARE(tags.pictures.size(), pictures);
    // The checks below index the first picture, which an empty list does not have.
    if (pictures == 0)
        return;
    QCOMPARE(tags.pictures[0].type, 3);
    QCOMPARE(tags.pictures[0].format, format);
    QCOMPARE(tags.pictures[0].image.size(), QSize(64, 64));
}

// The tag panel gives a field back as it shows it when that is not the field typed in: the
// field stays as it came, each of its values and its text.
void TestMediaFileTags::givenBackAsShown()
{
    const QString source = makeAudio("shown.mp3", "libmp3lame");
    QVERIFY(!source.isEmpty());
    QVERIFY(editID3v2(source, [](TagLib::ID3v2::Tag* tag) {
        TagLib::PropertyMap map;
        // Two separate values in one field. The row shows them joined as "Alpha; Beta", and a
        // plain write of that text would turn them into a single artist.
        map["ARTIST"] = TagLib::StringList(text("Alpha")).append(text("Beta"));
        map["DATE"] = TagLib::StringList(text("2004-05-03"));
        map["TRACKNUMBER"] = TagLib::StringList(text("03/12"));
        tag->setProperties(map);
        // A player's comment, which is no comment of the row's.
        auto* player = commentFrame(" 0000A1B2");
        // The description is what sets this comment apart from an ordinary one. The row then shows
        // no comment, and the output is checked for having none either. The tag takes ownership of
        // the frame on the next line.
        player->setDescription("iTunNORM");
        tag->addFrame(player);
    }));
    MediaFileTags row;
    QVERIFY(row.read(source));
    QCOMPARE(row.artist(), QString("Alpha; Beta"));
    QCOMPARE(row.year(), QString("2004"));
    QCOMPARE(row.track(), QString("3"));
    QCOMPARE(row.comment(), QString());
    // Each field gets exactly the text it shows, which setTag has to recognise as no change. The
    // comment is set to an empty text in this way, because its shown form is empty.
    for (const char* key : {"artist", "year", "track", "comment"})
        row.setTag(key, row.getStringTag(key));
    row.setTag("title", "Typed");
    const QString output = makeAudio("shown.m4a", "aac");
    QVERIFY(!output.isEmpty());
    QVERIFY(row.write(output));
    TagLib::MP4::File file(QFile::encodeName(output).constData());
    // Two entries are expected, not one text with a separator, so the list itself is compared and
    // not a joined string.
    QCOMPARE(file.tag()->item("\251ART").toStringList(),
             TagLib::StringList(text("Alpha")).append(text("Beta")));
    QCOMPARE(qtext(file.tag()->item("\251day").toStringList().toString()), QString("2004-05-03"));
    // The stored "03/12" was shown as "3". Setting that "3" again must not lose the total, so the
    // pair has to be 3 and 12.
    QCOMPARE(file.tag()->item("trkn").toIntPair().first, 3);
    QCOMPARE(file.tag()->item("trkn").toIntPair().second, 12);
    QVERIFY(!file.tag()->contains("\251cmt"));
    QCOMPARE(qtext(file.tag()->title()), QString("Typed"));
}

// A text too long for a kind is cut where the reader sees a character end: a cut inside a
// surrogate pair leaves half an emoji, one between a letter and its accent moves the accent.
void TestMediaFileTags::cutAtCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("cut");

    // Lengths count UTF-16 units. The emoji takes two, so this string has six: a, b, the two
    // halves, c and d. The accented text has six as well, with the accent as a unit of its own
    // after the e.
    const QString emoji = QStringLiteral("ab\U0001F3A7cd");
    const QString accent = QStringLiteral("abe\u0301cd");
    QTest::newRow("fits as it is") << emoji << int(emoji.size()) << emoji;
    QTest::newRow("between letters") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc");
    QTest::newRow("after a surrogate pair") << emoji << 4 << QStringLiteral("ab\U0001F3A7");
    // Three units would keep a, b and the first half of the emoji. The cut moves back to 2, so the
    // result can be shorter than the limit but not longer.
    QTest::newRow("inside a surrogate pair") << emoji << 3 << QStringLiteral("ab");
    QTest::newRow("between a letter and its accent") << accent << 3 << QStringLiteral("ab");
    QTest::newRow("after the accent") << accent << 4 << QStringLiteral("abe\u0301");
    // The text starts with the emoji, and one unit cannot hold it. Moving back leaves nothing, so
    // the result is an empty string and not half a character.
    QTest::newRow("nothing left") << emoji.mid(2) << 1 << QString();
}

void TestMediaFileTags::cutAtCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, cut);
    QCOMPARE(tagfit::cutText(text, length), cut);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it. Without that include the slots and the meta-object are undefined
// when linking.
SONQUILL_TEST_GUI_MAIN(TestMediaFileTags)
#include "tst_mediafiletags.moc"
