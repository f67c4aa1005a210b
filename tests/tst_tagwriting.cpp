// Writing a row's tags and pictures into the files the converter made: every output kind of
// the built-in profiles, edits that replace the converter's copy, nothing doubled, and the
// outputs that cannot be written.
#include "mediafiletags.h"
#include "roomfield.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <aifffile.h>
#include <attachedpictureframe.h>
#include <fileref.h>
#include <id3v2framefactory.h>
#include <infotag.h>
#include <textidentificationframe.h>

#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>

#include <algorithm>
#include <functional>

using namespace tagfixtures;

namespace {

// Sources are made with this title and the edits replace it, so an output that still shows it kept
// the converter's copy instead of the row's.
const QString strOldTitle = QStringLiteral("Old");
// The emoji lies outside the Basic Multilingual Plane: two QChars in the string, four bytes in
// UTF-8. A write that narrows text to Latin-1 or splits a surrogate pair fails the title
// comparisons.
const QString strNewTitle = QStringLiteral("New — Björk 東京事変 🎧");
const QString strArtist = QStringLiteral("Сплин");
const QString strAlbum = QStringLiteral("東京 Über 🎶");

// The converter's audio options for an extension, as the built-in profiles give them.
QStringList converterArgs(const QString& ext, const QString& codec)
{
    // -vn makes ffmpeg drop the attached pictures along with any video, so a picture found in such
    // an output was put there by the write under test and not by the converter.
    QStringList args{"-vn", "-acodec", codec, "-ar", "44100", "-ac", "2"};
    // The codec is asked for as well as the extension because an m4a output may be AAC or ALAC,
    // and a bit rate has a meaning just for the lossy one.
    if (ext == "mp3" || ext == "ogg" || ext == "wma" || ext == "ac3" || codec == "aac")
        args << "-ab"
             << "128K";
    return args;
}

// Runs ffmpeg into the scratch folder's "out" and returns the output's path. fileName may bring
// subfolders, which are created, and its suffix picks the options. A failed conversion is logged
// and gives a null string, so callers check for an empty path before they use it.
QString convert(const QString& source, const QString& fileName, const QString& codec,
                const QStringList& extraArgs = QStringList())
{
    const QString output = testkit::scratchPath() + "/out/" + fileName;
    QDir().mkpath(QFileInfo(output).absolutePath());
    QString error;
    // The extra options come last so that one given twice takes its later value: the Opus row of
    // roomFieldsFilledInPlace passes -ar 48000 after the 44100 from converterArgs.
    const QStringList args = converterArgs(QFileInfo(fileName).suffix(), codec) + extraArgs;
    if (!testkit::convertMedia(source, output, args, &error)) {
        qWarning("%s", qPrintable(error));
        return QString();
    }
    return output;
}

// How often a file holds a title, counted in its own tags (the most any one of them holds).
int titleEntries(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const QString ext = QFileInfo(path).suffix();
    // Each branch opens the file with TagLib's own class for the kind and not through
    // MediaFileTags, so a mistake in the tested class cannot hide itself in the count.
    if (ext == "mp3")
        return id3v2FrameCount(path, "TIT2");
    if (ext == "aif") {
        TagLib::RIFF::AIFF::File file(name.constData());
        return file.tag() ? int(file.tag()->frameList("TIT2").size()) : 0;
    }
    // \251 is the octal escape of byte 0xA9, the first byte of the MP4 title atom's name. The item
    // is a list of strings, so a doubled title shows as a longer list under one key.
    if (ext == "m4a") {
        TagLib::MP4::File file(name.constData());
        return file.tag()->contains("\251nam")
                   ? int(file.tag()->item("\251nam").toStringList().size())
                   : 0;
    }
    // An ASF file has a title field apart from its attributes, so the two are added up. A new
    // title in the field with the converter's copy left under WM/Title gives 2, and the callers'
    // comparison with 1 fails.
    if (ext == "wma") {
        TagLib::ASF::File file(name.constData());
        int n = file.tag()->title().isEmpty() ? 0 : 1;
        for (const char* alias : {"WM/Title", "title", "Title"})
            n += int(file.tag()->attribute(alias).size());
        return n;
    }
    if (ext == "ogg") {
        TagLib::Ogg::Vorbis::File file(name.constData());
        return file.tag()->contains("TITLE") ? int(file.tag()->fieldListMap()["TITLE"].size()) : 0;
    }
    if (ext == "flac") {
        TagLib::FLAC::File file(name.constData());
        const TagLib::Ogg::XiphComment* xiph = file.xiphComment();
        return xiph && xiph->contains("TITLE") ? int(xiph->fieldListMap()["TITLE"].size()) : 0;
    }
    if (ext == "wav") {
        TagLib::RIFF::WAV::File file(name.constData());
        const int n = file.ID3v2Tag() ? int(file.ID3v2Tag()->frameList("TIT2").size()) : 0;
        // The larger count and not the sum: a WAV normally has its title both as an ID3v2 frame
        // and as RIFF INFO, and that is one title. One frame with an INFO title gives 1, two
        // frames give 2.
        return qMax(n, file.InfoTag()->title().isEmpty() ? 0 : 1);
    }
    // An extension without a branch gives a count no test expects, so a kind added to the table
    // without one here fails instead of passing as "no title".
    return -1;
}

// The pictures a file holds, counted in its own tags.
int pictureEntries(const QString& path)
{
    // Counts the stored entries themselves and does not decode them, so a picture added beside the
    // converter's copy shows as 2 even when both hold the same bytes.
    const QByteArray name = QFile::encodeName(path);
    const QString ext = QFileInfo(path).suffix();
    if (ext == "mp3")
        return id3v2FrameCount(path, "APIC");
    if (ext == "m4a") {
        TagLib::MP4::File file(name.constData());
        return file.tag()->contains("covr") ? int(file.tag()->item("covr").toCoverArtList().size())
                                            : 0;
    }
    if (ext == "wma") {
        TagLib::ASF::File file(name.constData());
        return int(file.tag()->attribute("WM/Picture").size());
    }
    if (ext == "wav") {
        TagLib::RIFF::WAV::File file(name.constData());
        return int(file.ID3v2Tag()->frameList("APIC").size());
    }
    if (ext == "aif") {
        TagLib::RIFF::AIFF::File file(name.constData());
        return int(file.tag()->frameList("APIC").size());
    }
    // Extensions without a branch count as none, whatever they hold. The kinds outputKinds flags
    // as keeping pictures all have a branch above, and editedRowIntoEveryKind asks for no others.
    return 0;
}

// A fixture file together with what MediaFileTags must read from it. An empty path means that
// making it failed; makeSource then returns a default Source.
struct Source
{
    QString path;
    // In whole stars, as MediaFileTags::rating() gives it, not the number stored in the file,
    // which differs from kind to kind.
    QString rating;
    int pictures = 0;
};

// A source of each kind that carries pictures, with its tags, a rating and a front cover.
Source makeSource(const QString& kind)
{
    const QMap<QString, QString> tags{{"title", strOldTitle}, {"artist", strArtist},
                                      {"album", strAlbum},    {"date", "2004"},
                                      {"track", "7"},         {"genre", "Rock"}};
    Source source;
    source.rating = "4";
    source.pictures = 1;
    // The three branches end in the same row: title, artist, album, year, track, genre, comment,
    // four stars and one front cover. editedRowIntoEveryKind compares all sources with one set of
    // values, so a change in one branch is needed in the others too.
    if (kind == "mp3") {
        source.path = makeAudio("source.mp3", "libmp3lame", tags, "jpg");
        if (source.path.isEmpty() || !editID3v2(source.path, [](TagLib::ID3v2::Tag* tag) {
                tag->addFrame(commentFrame("Comment ✓"));
                // 196 under this owner name must read back as "4". ratingAcrossKinds expects the
                // same pair when an M4A's four stars are written into an MP3.
                tag->addFrame(popularimeter("Windows Media Player 9 Series", 196));
            }))
            return Source();
    } else if (kind == "m4a") {
        QMap<QString, QString> withComment = tags;
        withComment.insert("comment", "Comment ✓");
        source.path = makeAudio("source.m4a", "aac", withComment, "png");
        if (source.path.isEmpty()
            || !edit<TagLib::MP4::File>(source.path, [](TagLib::MP4::File& file) {
                   // The same four stars in an MP4 file: the text "80" in the item "rate".
                   file.tag()->setItem("rate", TagLib::MP4::Item(TagLib::StringList("80")));
               }))
            return Source();
    } else {
        // Unlike the other two this source is made without a cover; the picture is attached below
        // as a WM/Picture attribute, typed 3 (front cover) by hand.
        source.path = makeAudio("source.wma", "wmav2", tags);
        if (source.path.isEmpty()
            || !edit<TagLib::ASF::File>(source.path, [](TagLib::ASF::File& file) {
                   file.tag()->setComment(text("Comment ✓"));
                   // The asf muxer keeps the date where TagLib does not see it, so the year is set
                   // again through TagLib; without this the row would read no year from this
                   // source.
                   file.tag()->setYear(2004);
                   // The four stars again, as an unsigned number this time: the u suffix selects
                   // the attribute's integer type, where a plain string would be stored as text.
                   file.tag()->setAttribute("WM/SharedUserRating", TagLib::ASF::Attribute(75u));
                   file.tag()->addAttribute("WM/Picture",
                                            asfPicture(testkit::makeImage(QSize(64, 64), "JPEG", 7),
                                                       "image/jpeg", 3, "Front"));
               }))
            return Source();
    }
    return source;
}

// One output kind of the converter and what the tests may expect of it. The flags are
// expectations, compared with what is found in the files, and do not steer the code under test.
struct OutputKind
{
    // Becomes part of the test row's name and, through fileNameFor, of the output's file name, so
    // it has to be unique: the two m4a kinds share an extension and differ just here and in the
    // codec.
    const char* name;
    const char* ext;
    const char* codec;
    bool bWritable; // TagLib opens the kind
    bool bRating;   // the kind keeps a rating of ours
    bool bPictures; // the kind keeps pictures of ours
};

// The data functions loop over this table, so a kind added here joins their rows by its flags.
// AC-3 is the kind that must refuse a write, and Ogg and FLAC take the text fields but neither
// rating nor pictures.
const OutputKind outputKinds[] = {
    {"mp3", "mp3", "libmp3lame", true, true, true},  {"m4a aac", "m4a", "aac", true, true, true},
    {"m4a alac", "m4a", "alac", true, true, true},   {"ac3", "ac3", "ac3", false, false, false},
    {"ogg", "ogg", "libvorbis", true, false, false}, {"wma", "wma", "wmav2", true, true, true},
    {"wav", "wav", "pcm_s16le", true, true, true},   {"aif", "aif", "pcm_s16be", true, true, true},
    {"flac", "flac", "flac", true, false, false},
};

// The order of the columns is a contract with the callers: each row streams extension, codec,
// writable, rating and pictures in this order, after the columns added before the call and ahead
// of those added later.
void addOutputColumns()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("keepsRating");
    QTest::addColumn<bool>("keepsPictures");
}

// Names the output after the running data row, so rows do not overwrite each other's files: "mp3
// to m4a aac" in "edited" gives edited/mp3-to-m4a-aac.m4a. It needs a data row to be running,
// since the tag is asked of Qt Test at the call.
QString fileNameFor(const QString& folder, const QString& ext)
{
    return folder + "/" + QString(QTest::currentDataTag()).replace(' ', '-') + "." + ext;
}

// Files the write left beside an output.
QStringList leftovers(const QString& output)
{
    // The pattern starts with a dot, which makes the files hidden on Unix; without QDir::Hidden
    // the list would be empty however many were left. It covers the output's whole folder, so a
    // file left by an earlier row of the same folder is found as well.
    return QDir(QFileInfo(output).absolutePath())
        .entryList({".*tags-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// A GIF made by ffmpeg: Qt writes none.
QByteArray gifImage()
{
    // The file in the scratch folder serves as a cache, so ffmpeg makes the single 40x30 frame
    // once. When it fails the result is empty, and the size check in coversKeepTheirBytes stops
    // the test.
    const QString path = testkit::scratchPath() + "/cover.gif";
    if (!QFileInfo::exists(path)
        && !testkit::runFfmpeg({"-y", "-f", "lavfi", "-i", "testsrc=size=40x30:rate=1", "-frames:v",
                                "1", "-f", "gif", path}))
        return QByteArray();
    return testkit::readFile(path);
}

// A fixture made the first time it is asked for.
QString makeOnce(const QString& name, const std::function<QString()>& make)
{
    // The map lasts as long as the program and goes by name alone: a second call with the same
    // name gets the first result whatever its function would do. A failure is kept too, as an
    // empty string, so later rows fail at once without another try.
    static QMap<QString, QString> made;
    if (!made.contains(name))
        made.insert(name, make());
    return made.value(name);
}

// Compares contents and nothing else: a changed time stamp or permission does not show, a single
// changed byte does.
QByteArray fileDigest(const QString& path)
{
    return QCryptographicHash::hash(testkit::readFile(path), QCryptographicHash::Sha1);
}

} // namespace

// Qt Test runs initTestCase first, then the other slots in the order they are declared, with each
// _data slot ahead of its test. The tests share the sources and the makeOnce fixtures, and write
// their tags into outputs or copies of their own, so one can also be run alone.
class TestTagWriting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void editedRowIntoEveryKind_data();
    void editedRowIntoEveryKind();
    void clearedAndUntouchedFields_data();
    void clearedAndUntouchedFields();
    void id3v23FramesKeepTheirSize();
    void nonAsciiThroughEveryKind();
    void ratingAcrossKinds();
    void picturesAcrossKinds();
    void sameKindReplacesConvertersPictures();
    void coversKeepTheirBytes_data();
    void coversKeepTheirBytes();
    void picturesOfOneDescription_data();
    void picturesOfOneDescription();
    void typedNumbersWrittenOrLeftOut_data();
    void typedNumbersWrittenOrLeftOut();
    void outputsThatCannotBeWritten_data();
    void outputsThatCannotBeWritten();
    void otherKindsTagLibOpens_data();
    void otherKindsTagLibOpens();
    void namesAsLongAsTheyGo_data();
    void namesAsLongAsTheyGo();
    void flacTagsPastTheirBlock();
    void roomFieldsFilledInPlace_data();
    void roomFieldsFilledInPlace();

private:
    // Keyed by "mp3", "m4a" and "wma", filled in initTestCase and just read afterwards. operator[]
    // inserts an empty Source for an unknown key, so a mistyped kind shows as an empty path and
    // not as an error here.
    QMap<QString, Source> sources;
};

void TestTagWriting::initTestCase()
{
    // When a check in initTestCase fails, Qt Test skips the remaining test functions, so these can
    // use the three paths without checking them again.
    for (const char* kind : {"mp3", "m4a", "wma"}) {
        sources[kind] = makeSource(kind);
        QVERIFY2(!sources[kind].path.isEmpty(), qPrintable(kind));
    }
}

void TestTagWriting::editedRowIntoEveryKind_data()
{
    QTest::addColumn<QString>("sourceKind");
    addOutputColumns();
    // Every output kind from an MP3; the other sources with pictures into the kinds that
    // keep pictures and into a tag union.
    // The m4a source's rows are written as into the converter's own file too: in place, or
    // through a copy that shares its blocks.
    QTest::addColumn<bool>("ownFile");
    // The MP3 source meets all nine kinds. The m4a and wma sources leave out ALAC, AC-3 and Ogg,
    // six kinds each, and the m4a rows are doubled for the own file: 9 + 12 + 6 = 27 rows.
    const QStringList fewer{"mp3", "m4a aac", "wma", "wav", "aif", "flac"};
    for (const char* source : {"mp3", "m4a", "wma"})
        for (const OutputKind& kind : outputKinds)
            if (QString(source) == "mp3" || fewer.contains(kind.name))
                for (bool bOwn : {false, true})
                    if (!bOwn || QString(source) == "m4a")
                        QTest::addRow("%s to %s%s", source, kind.name, bOwn ? ", own file" : "")
                            << QString(source) << QString(kind.ext) << QString(kind.codec)
                            << kind.bWritable << kind.bRating << kind.bPictures << bOwn;
}

void TestTagWriting::editedRowIntoEveryKind()
{
    QFETCH(QString, sourceKind);
    QFETCH(QString, ext);
    QFETCH(QString, codec);
    QFETCH(bool, writable);
    QFETCH(bool, keepsRating);
    QFETCH(bool, keepsPictures);
    QFETCH(bool, ownFile);

    const Source& source = sources[sourceKind];
    // Follows a row's whole way: read from the source, edited, copied, written into the converted
    // file, then read back by MediaFileTags, by TagLib's own classes and by ffprobe. Three readers
    // are asked because a mistake shared by the class's read and write would cancel out in the
    // first.
    MediaFileTags row;
    QVERIFY(row.read(source.path));
    QCOMPARE(row.title(), strOldTitle);
    QCOMPARE(row.rating(), source.rating);
    QCOMPARE(row.pictures.size(), source.pictures);
    // The tag panel's edit, on the row's copy; the completion writes a copy of that.
    row.setTag("title", strNewTitle);
    const MediaFileTags written = row;

    const QString output = convert(source.path, fileNameFor("edited", ext), codec);
    QVERIFY(!output.isEmpty());
    // Both digests are taken after the conversion and before the write. The source must have its
    // bytes unchanged for every kind, the output where the kind refuses the tags.
    const QByteArray sourceBefore = fileDigest(source.path);
    const QByteArray outputBefore = fileDigest(output);
    bool bDamaged = false;
    // Both ways of writing must report the same success. Just writeOwnFile is handed the damage
    // flag, so for the rows that go through write() the check below compares the starting value.
    QCOMPARE(ownFile ? written.writeOwnFile(output, nullptr, &bDamaged) : written.write(output),
             writable);
    // A write that failed left the file whole.
    QVERIFY(!bDamaged);
    QCOMPARE(fileDigest(source.path), sourceBefore);
    QCOMPARE(leftovers(output), QStringList());
    MediaFileTags back;
    QCOMPARE(back.read(output), writable);
    // AC-3 ends here: the write and the read both returned false, and the output must be byte for
    // byte what the converter made, not a file cut short by a half-done write.
    if (!writable) {
        QCOMPARE(fileDigest(output), outputBefore);
        return;
    }

    QCOMPARE(back.title(), strNewTitle);
    QCOMPARE(back.artist(), strArtist);
    QCOMPARE(back.album(), strAlbum);
    QCOMPARE(back.year(), QString("2004"));
    QCOMPARE(back.track(), QString("7"));
    QCOMPARE(back.genre(), QString("Rock"));
    QCOMPARE(back.comment(), QString("Comment ✓"));
    // For a kind that keeps no rating the expected value is the empty string, so a rating stored
    // there after all fails the test as well.
    QCOMPARE(back.rating(), keepsRating ? source.rating : QString());
    // One title, the new one, also for another player that reads the file.
    QCOMPARE(titleEntries(output), 1);
    const QMap<QString, QString> probed = testkit::probedTags(output);
    QCOMPARE(probed.value("title"), strNewTitle);
    QCOMPARE(probed.value("artist"), strArtist);

    if (!keepsPictures) {
        QVERIFY(back.pictures.isEmpty());
        return;
    }
    QCOMPARE(pictureEntries(output), source.pictures);
    // Another player finds them too.
    int attached = 0;
    // ffprobe lists a cover as a video stream with attached_pic set to 1. Summing the flag and not
    // the streams leaves real video out of the count.
    for (const QJsonObject& stream : testkit::probeStreams(testkit::probe(output), "video"))
        attached += stream.value("disposition").toObject().value("attached_pic").toInt();
    QCOMPARE(attached, source.pictures);
    QCOMPARE(back.pictures.size(), source.pictures);
    // 3 is the front cover. An MP4 file stores no picture types, so for m4a outputs this also
    // checks the type the read gives its covers.
    QCOMPARE(back.pictures[0].type, 3);
    // Compares the dimensions alone; that the bytes survive is the matter of coversKeepTheirBytes.
    QCOMPARE(back.pictures[0].image.size(), row.pictures[0].image.size());
}

void TestTagWriting::clearedAndUntouchedFields_data()
{
    addOutputColumns();
    // Kinds that cannot be written are passed over, since the test reads every output back. The
    // flag columns come with addOutputColumns and must be filled even though the test does not
    // fetch them.
    for (const OutputKind& kind : outputKinds)
        if (kind.bWritable)
            QTest::newRow(kind.name) << QString(kind.ext) << QString(kind.codec) << kind.bWritable
                                     << kind.bRating << kind.bPictures;
}

void TestTagWriting::clearedAndUntouchedFields()
{
    QFETCH(QString, ext);
    QFETCH(QString, codec);

    // A static local, so the first row makes the file and the others reuse it. It deliberately
    // lacks genre and date: the row then has nothing of its own for them, and what the converter
    // adds must survive.
    static const QString source = makeAudio(
        "partial.m4a", "aac",
        {{"title", "Partial"}, {"artist", strArtist}, {"album", strAlbum}, {"track", "3"}});
    QVERIFY(!source.isEmpty());
    MediaFileTags row;
    QVERIFY(row.read(source));
    QCOMPARE(row.genre(), QString());
    // Album and track had values, so clearing them is an edit and must remove them from the
    // output. Genre and year below were empty already, so the same call with "" is no edit and
    // must leave the converter's "Converter" and "1999" alone.
    row.setTag("album", "");
    row.setTag("track", "");
    // A panel that sets every field it shows: unchanged ones are no edits.
    row.setTag("title", "Partial");
    row.setTag("genre", "");
    row.setTag("year", "");
    const MediaFileTags written = row;

    // The converter adds what the source lacked; the row never had these fields.
    const QString output = convert(source, fileNameFor("partial", ext), codec,
                                   {"-metadata", "genre=Converter", "-metadata", "date=1999"});
    QVERIFY(!output.isEmpty());
    // Taken before the write because the muxers differ in what they keep of the added fields: each
    // output is compared with its own earlier state, not with one fixed value.
    const QMap<QString, QString> before = testkit::probedTags(output);
    QVERIFY(written.write(output));

    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.title(), QString("Partial"));
    QCOMPARE(back.artist(), strArtist);
    QCOMPARE(back.album(), QString());
    QCOMPARE(back.track(), QString());
    const QMap<QString, QString> after = testkit::probedTags(output);
    QCOMPARE(after.value("album"), QString());
    // Compared through ffprobe for all kinds, also those where TagLib sees no such field: there
    // both sides are empty, or both hold what the muxer stored in its own place.
    QCOMPARE(after.value("genre"), before.value("genre"));
    QCOMPARE(after.value("date"), before.value("date"));
    // The aiff muxer keeps no genre or date, the asf muxer its date where TagLib sees none.
    if (ext != "aif")
        QCOMPARE(back.genre(), QString("Converter"));
    if (ext != "aif" && ext != "wma")
        QCOMPARE(back.year(), QString("1999"));
}

// ID3v2.3 writes a frame's size as a plain number, ID3v2.4 with seven bits to a byte; the two
// agree up to 127 and part above. The comment frame here holds 1 + 3 + 1 + 300 = 305 bytes,
// 0x0131, which read the other way is 1 * 128 + 49 = 177 and would cut the text. The comment and
// cover are long enough to show such a mix-up.
void TestTagWriting::id3v23FramesKeepTheirSize()
{
    const QString path = makeAudio("v23.mp3", "libmp3lame", {{"title", "Version 2.3"}});
    QVERIFY(!path.isEmpty());
    QByteArray cover;
    // Enlarges the image until its PNG has at least 20000 bytes. The check after the loop sees
    // that the last step did not overshoot, so the cover lies between 20000 and 39999 bytes.
    for (int side = 100; cover.size() < 20000; side += 20)
        cover = testkit::makeImage(QSize(side, side), "PNG", side);
    QVERIFY(cover.size() < 40000);
    // 19 times 16 characters are 304, cut to 300. The cut falls inside a word, so the text ends in
    // a letter, and trimming of trailing spaces cannot alter it.
    const QString comment = QString("A long comment. ").repeated(19).left(300);
    QVERIFY(editID3v2(
        path,
        [&](TagLib::ID3v2::Tag* tag) {
            // Latin-1 takes one byte a character, which keeps the frame's size predictable; UTF-16
            // would double the text.
            auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::Latin1);
            frame->setLanguage("eng");
            frame->setText(text(comment));
            tag->addFrame(frame);
            tag->addFrame(attachedPicture(cover, "image/png", 3, "Cover"));
        },
        TagLib::ID3v2::v3));
    // The byte after "ID3" is the tag's major version. Were the fixture saved as version 2.4, the
    // test would pass without touching the case it is about.
    QCOMPARE(testkit::readFile(path).at(3), char(3));

    MediaFileTags read;
    QVERIFY(read.read(path));
    QCOMPARE(read.comment(), comment);
    QCOMPARE(read.pictures.size(), 1);
    // Each copy re-creates the frames from the last one.
    const MediaFileTags first = read;
    MediaFileTags second;
    // Assigning to an existing object takes another route than the copy construction above, so the
    // frames go through both before they are written.
    second = first;
    QCOMPARE(second.comment(), comment);

    const QString output = convert(path, "v23/out.mp3", "libmp3lame");
    QVERIFY(!output.isEmpty());
    QVERIFY(second.write(output));
    TagLib::MPEG::File file(QFile::encodeName(output).constData());
    const TagLib::ID3v2::FrameList comments = file.ID3v2Tag()->frameList("COMM");
    QCOMPARE(comments.size(), 1u);
    QCOMPARE(qtext(comments.front()->toString()), comment);
    const TagLib::ID3v2::FrameList pictures = file.ID3v2Tag()->frameList("APIC");
    QCOMPARE(pictures.size(), 1u);
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    QVERIFY(picture);
    QCOMPARE(qbytes(picture->picture()), cover);
    // The output has to carry a version 2.3 tag as well, so the frames' sizes are written and read
    // in that form once more.
    QCOMPARE(testkit::readFile(output).at(3), char(3));
}

void TestTagWriting::nonAsciiThroughEveryKind()
{
    // Sends one set of texts through a chain of formats, each step reading its row from the file
    // the step before wrote. A character lost in one format would be missing from all later ones,
    // and the comparison at each step shows where it went.
    const QString first =
        makeAudio("chain/0.mp3", "libmp3lame",
                  {{"title", strNewTitle}, {"artist", strArtist}, {"album", strAlbum}});
    QVERIFY(!first.isEmpty());
    QString previous = first;
    // Each entry is extension and codec. The numbered names, chain/1.flac to chain/5.mp3, keep the
    // steps apart and spare the first file, 0.mp3.
    const QStringList steps{"flac:flac", "m4a:aac", "ogg:libvorbis", "wma:wmav2", "mp3:libmp3lame"};
    for (int indx = 0; indx < steps.size(); ++indx) {
        const QStringList step = steps[indx].split(':');
        MediaFileTags row;
        QVERIFY(row.read(previous));
        const QString output =
            convert(previous, QString("chain/%1.%2").arg(indx + 1).arg(step[0]), step[1]);
        QVERIFY(!output.isEmpty());
        QVERIFY(row.write(output));
        MediaFileTags back;
        QVERIFY(back.read(output));
        QCOMPARE(back.title(), strNewTitle);
        QCOMPARE(back.artist(), strArtist);
        QCOMPARE(back.album(), strAlbum);
        // ffmpeg carries the previous file's title over during the conversion, so the write meets
        // a copy of the same text each time; it has to replace that copy and not add a second.
        QCOMPARE(titleEntries(output), 1);
        previous = output;
    }
}

void TestTagWriting::ratingAcrossKinds()
{
    // An M4A rated 4 stars into an MP3: one popularimeter frame of our own, an ID3v2.3 tag.
    MediaFileTags fromM4a;
    // This row has its rating from an MP4 item and no ID3v2 frame behind it, so the popularimeter
    // frame checked below had to be built from the number of stars.
    QVERIFY(fromM4a.read(sources["m4a"].path));
    const QString mp3 = convert(sources["m4a"].path, "rating/from-m4a.mp3", "libmp3lame");
    QVERIFY(fromM4a.write(mp3));
    {
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameList("POPM");
        QCOMPARE(frames.size(), 1u);
        auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frames.front());
        QVERIFY(popm);
        QCOMPARE(qtext(popm->email()), QString("Windows Media Player 9 Series"));
        QCOMPARE(popm->rating(), 196);
        QCOMPARE(file.ID3v2Tag()->header()->majorVersion(), 3u);
        QCOMPARE(qtext(file.ID3v2Tag()->title()), strOldTitle);
    }

    // An MP3 whose rating came from elsewhere (3 stars) into an M4A and a WMA.
    MediaFileTags fromMp3;
    QVERIFY(fromMp3.read(sources["mp3"].path));
    // A change to three stars, so that neither output can pass with the 196 the source's own frame
    // holds.
    fromMp3.setTag("rating", "3");
    const QString m4a = convert(sources["mp3"].path, "rating/from-mp3.m4a", "aac");
    QVERIFY(fromMp3.write(m4a));
    {
        TagLib::MP4::File file(QFile::encodeName(m4a).constData());
        // Three stars are the text "60" here, where makeSource's "80" was read as four.
        QCOMPARE(qtext(file.tag()->item("rate").toStringList().toString()), QString("60"));
    }
    const QString wma = convert(sources["mp3"].path, "rating/from-mp3.wma", "wmav2");
    QVERIFY(fromMp3.write(wma));
    {
        TagLib::ASF::File file(QFile::encodeName(wma).constData());
        const TagLib::ASF::AttributeList values = file.tag()->attribute("WM/SharedUserRating");
        // A single value, so the rating was set and not appended beside another. Three stars are
        // 50 in a WMA file, where 75 was read as four.
        QCOMPARE(values.size(), 1u);
        QCOMPARE(values.front().toUInt(), 50u);
    }
}

void TestTagWriting::picturesAcrossKinds()
{
    const QString source = makeAudio("icons.mp3", "libmp3lame", {{"title", "Icons"}});
    QVERIFY(!source.isEmpty());
    const QByteArray front = testkit::makeImage(QSize(48, 32), "JPEG", 4);
    // ID3v2 defines picture type 1 as a file icon that is a PNG of 32x32 pixels, hence this size
    // and format for the picture added with type 1 below.
    const QByteArray icon = testkit::makeImage(QSize(32, 32), "PNG", 5);
    const QByteArray back = testkit::makeImage(QSize(24, 24), "PNG", 6);
    QVERIFY(editID3v2(source, [&](TagLib::ID3v2::Tag* tag) {
        tag->addFrame(attachedPicture(icon, "image/png", 1, "Icon ✓"));
        tag->addFrame(attachedPicture(front, "image/jpeg", 3, "Front 東京"));
        tag->addFrame(attachedPicture(back, "image/png", 4, "Back 🎶"));
    }));
    MediaFileTags row;
    QVERIFY(row.read(source));
    QCOMPARE(row.pictures.size(), 3);
    // Type, MIME type, description and bytes of each picture a file holds, sorted.
    auto described = [](const QString& path) {
        MediaFileTags back;
        back.read(path);
        QStringList lst;
        for (const MediaFileTags::PictureFrame& picture : back.pictures)
            lst << QString("%1 %2 %3 %4")
                       .arg(picture.type)
                       .arg(picture.mimeType, picture.description,
                            QString(QCryptographicHash::hash(picture.data, QCryptographicHash::Md5)
                                        .toHex()));
        lst.sort();
        return lst;
    };
    const QStringList pictures = described(source);

    // MP4 takes no file icons, and covers without types or descriptions; its front cover is
    // its first, a JPEG cover. The row's messages say so.
    const QString m4a = convert(source, "pictures/icons.m4a", "aac");
    QStringList lstNotes;
    QVERIFY(row.write(m4a, &lstNotes));
    QCOMPARE(lstNotes, QStringList({"A file icon was left out of the output: an MP4 file holds "
                                    "none.",
                                    "The pictures went into the output as covers, without their "
                                    "types and descriptions: an MP4 file holds none."}));
    {
        TagLib::MP4::File file(QFile::encodeName(m4a).constData());
        const TagLib::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
        // Three pictures less the file icon. The order matters too: the front cover comes first,
        // then the back cover, both with their original bytes.
        QCOMPARE(covers.size(), 2u);
        QCOMPARE(covers.front().format(), TagLib::MP4::CoverArt::JPEG);
        QCOMPARE(qbytes(covers.front().data()), front);
        QCOMPARE(qbytes(covers.back().data()), back);
    }

    // WMA and an MP3 made from it take them all, with their types and descriptions, byte
    // for byte.
    const QString wma = convert(source, "pictures/icons.wma", "wmav2");
    QVERIFY(row.write(wma));
    QCOMPARE(described(wma), pictures);
    MediaFileTags fromWma;
    QVERIFY(fromWma.read(wma));
    // Converted from the WMA and not from the first MP3, so types and descriptions must have
    // survived both directions, ID3v2 to ASF and back, to equal the source's list.
    const QString mp3FromWma = convert(wma, "pictures/from-wma.mp3", "libmp3lame");
    QVERIFY(fromWma.write(mp3FromWma));
    QCOMPARE(described(mp3FromWma), pictures);

    // An M4A's covers into an MP3: front covers, no description (not the name of the item).
    MediaFileTags fromM4a;
    QVERIFY(fromM4a.read(m4a));
    const QString mp3 = convert(m4a, "pictures/from-m4a.mp3", "libmp3lame");
    QVERIFY(fromM4a.write(mp3));
    {
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameList("APIC");
        // The row is read from the M4A written above, so the two covers kept there are all that
        // can arrive. The icon and the descriptions were lost on the way into MP4 and must not
        // reappear.
        QCOMPARE(frames.size(), 2u);
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front());
        QVERIFY(picture);
        QCOMPARE(qtext(picture->mimeType()), QString("image/jpeg"));
        QCOMPARE(int(picture->type()), 3);
        QCOMPARE(qtext(picture->description()), QString());
    }

    // FLAC and Ogg outputs receive the tag but no pictures.
    for (const QString ext : {"flac", "ogg"}) {
        const QString output =
            convert(source, "pictures/icons." + ext, ext == "ogg" ? "libvorbis" : "flac");
        QVERIFY(row.write(output));
        TagLib::FileRef ref(QFile::encodeName(output).constData());
        QCOMPARE(qtext(ref.tag()->title()), QString("Icons"));
        // Just one of the two casts fits the file that was opened; the other gives a null pointer
        // and its check is passed over.
        if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file()))
            QVERIFY(flac->pictureList().isEmpty());
        if (auto* ogg = dynamic_cast<TagLib::Ogg::Vorbis::File*>(ref.file()))
            QVERIFY(ogg->tag()->pictureList().isEmpty());
    }
}

void TestTagWriting::sameKindReplacesConvertersPictures()
{
    // Without -vn ffmpeg copies the cover into an MP3 itself.
    const Source& source = sources["mp3"];
    // The other tests drop the converter's cover with -vn; here it stays in, so the write meets a
    // picture already in place and must replace it.
    MediaFileTags row;
    QVERIFY(row.read(source.path));
    QByteArray original;
    {
        // The expected bytes come straight from the source through TagLib, not from the row, so a
        // picture changed by MediaFileTags::read would show in the comparison further down.
        TagLib::MPEG::File file(QFile::encodeName(source.path).constData());
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(
            file.ID3v2Tag()->frameList("APIC").front());
        QVERIFY(picture);
        original = qbytes(picture->picture());
    }
    const QString output = testkit::scratchPath() + "/out/with-cover.mp3";
    QVERIFY(testkit::convertMedia(source.path, output, {"-acodec", "libmp3lame"}));
    // Confirms that the converter did put its copy in. Without that, the count of 1 after the
    // write would say nothing about replacing.
    QCOMPARE(pictureEntries(output), 1);
    QVERIFY(row.write(output));
    QCOMPARE(pictureEntries(output), 1);
    TagLib::MPEG::File file(QFile::encodeName(output).constData());
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(
        file.ID3v2Tag()->frameList("APIC").front());
    QVERIFY(picture);
    QCOMPARE(qbytes(picture->picture()), original);

    // From an M4A into such an MP3: our picture in place of the converter's.
    MediaFileTags fromM4a;
    QVERIFY(fromM4a.read(sources["m4a"].path));
    const QString converted = testkit::scratchPath() + "/out/m4a-with-cover.mp3";
    QVERIFY(testkit::convertMedia(sources["m4a"].path, converted, {"-acodec", "libmp3lame"}));
    QVERIFY(fromM4a.write(converted));
    QCOMPARE(pictureEntries(converted), 1);
}

void TestTagWriting::coversKeepTheirBytes_data()
{
    QTest::addColumn<QString>("sourceKind");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("codec");
    // Five sources times the six kinds that keep pictures give 30 rows. The two m4a kinds both
    // count, as their codec changes the file but not the rules for covers.
    for (const char* source : {"mp3", "wav", "aif", "m4a", "wma"})
        for (const OutputKind& kind : outputKinds)
            if (kind.bPictures)
                QTest::addRow("%s to %s", source, kind.name)
                    << QString(source) << QString(kind.ext) << QString(kind.codec);
}

// A JPEG at quality 95, a PNG, a GIF, a WebP, a TIFF and a picture Qt cannot decode arrive
// byte for byte wherever the tag takes their type, under their registered MIME types; an MP4
// file, which takes JPEG and PNG covers, gets the others as PNGs of the same pixels, and the
// one it cannot decode not at all, which the row says. An MP4 source holds no picture of a
// kind it does not name.
void TestTagWriting::coversKeepTheirBytes()
{
    QFETCH(QString, sourceKind);
    QFETCH(QString, ext);
    QFETCH(QString, codec);

    // One picture as the source gets it and as the output must name it; sourceType and mimeType
    // differ where the source's label is an unregistered spelling.
    struct Picture
    {
        QByteArray bytes;
        QString sourceType; // the MIME type the source gives it
        QString mimeType;   // its registered one
        bool bDecoded;      // Qt decodes it
    };
    // The JPEG labelled as old taggers label it, the TIFF as another MIME type.
    QList<Picture> images{
        {testkit::makeImage(QSize(120, 90), "JPEG", 11, 95), "image/jpg", "image/jpeg", true},
        {testkit::makeImage(QSize(64, 48), "PNG", 12), "image/png", "image/png", true},
        {gifImage(), "image/gif", "image/gif", true}};
    // An m4a source stays with three pictures, the others get six. The last literal needs its
    // explicit length of 24, since it starts with a null byte that would end a plain C string, and
    // it is split after \x18 because the "f" that follows would be read as another hex digit.
    if (sourceKind != "m4a")
        images << Picture{testkit::makeImage(QSize(40, 30), "WEBP", 13), "image/webp", "image/webp",
                          true}
               << Picture{testkit::makeImage(QSize(30, 20), "TIFF", 14), "image/tif", "image/tiff",
                          true}
               << Picture{QByteArray("\0\0\0\x18"
                                     "ftypheic\0\0\0\0mif1heic",
                                     24)
                              + QByteArray(200, '\x5a'),
                          "image/heic", "image/heic", false};
    // Stops on a fixture that could not be made, such as the empty array gifImage returns on
    // failure, before an empty picture can spoil the comparisons below.
    for (const Picture& image : images)
        QVERIFY2(image.bytes.size() > 24, qPrintable(image.mimeType));
    const QString source = makeAudio("covers/source." + sourceKind,
                                     sourceKind == "mp3"   ? "libmp3lame"
                                     : sourceKind == "m4a" ? "aac"
                                     : sourceKind == "wma" ? "wmav2"
                                     : sourceKind == "wav" ? "pcm_s16le"
                                                           : "pcm_s16be",
                                     {{"title", "Covers"}});
    QVERIFY(!source.isEmpty());
    // The first picture is the front cover and the rest get the types 5, 6 and so on. The numbered
    // descriptions differ on purpose: ID3v2 holds one picture of a description, and that rule has
    // a test of its own in picturesOfOneDescription.
    auto addFrames = [&images](TagLib::ID3v2::Tag* tag) {
        for (int i = 0; i < images.size(); ++i)
            tag->addFrame(attachedPicture(images[i].bytes, images[i].sourceType, i == 0 ? 3 : 4 + i,
                                          QString("Picture %1").arg(i)));
    };
    bool bMade = false;
    if (sourceKind == "mp3") {
        bMade = editID3v2(source, addFrames);
    } else if (sourceKind == "wav") {
        bMade = edit<TagLib::RIFF::WAV::File>(
            source, [&](TagLib::RIFF::WAV::File& file) { addFrames(file.ID3v2Tag()); });
    } else if (sourceKind == "aif") {
        bMade = edit<TagLib::RIFF::AIFF::File>(
            source, [&](TagLib::RIFF::AIFF::File& file) { addFrames(file.tag()); });
    } else if (sourceKind == "m4a") {
        bMade = edit<TagLib::MP4::File>(source, [&](TagLib::MP4::File& file) {
            // Runs parallel to the images list, index by index: JPEG, PNG, GIF. It covers just the
            // three pictures an m4a source gets, so a fourth one needs a format added here.
            const TagLib::MP4::CoverArt::Format formats[] = {TagLib::MP4::CoverArt::JPEG,
                                                             TagLib::MP4::CoverArt::PNG,
                                                             TagLib::MP4::CoverArt::GIF};
            TagLib::MP4::CoverArtList covers;
            for (int i = 0; i < images.size(); ++i)
                covers.append(TagLib::MP4::CoverArt(formats[i], bytes(images[i].bytes)));
            file.tag()->setItem("covr", TagLib::MP4::Item(covers));
        });
    } else {
        bMade = edit<TagLib::ASF::File>(source, [&](TagLib::ASF::File& file) {
            for (int i = 0; i < images.size(); ++i)
                file.tag()->addAttribute(
                    "WM/Picture", asfPicture(images[i].bytes, images[i].sourceType,
                                             i == 0 ? 3 : 4 + i, QString("Picture %1").arg(i)));
        });
    }
    QVERIFY(bMade);
    MediaFileTags row;
    QVERIFY(row.read(source));
    QCOMPARE(row.pictures.size(), images.size());
    // A text edit beside the pictures, read back at the end, so the test also sees that handling
    // the pictures does not lose the text fields.
    row.setTag("artist", strArtist);

    const QString output = convert(source, fileNameFor("covers", ext), codec);
    QVERIFY(!output.isEmpty());
    QStringList lstNotes;
    QVERIFY(row.write(output, &lstNotes));

    // What the output holds: each picture's bytes with its MIME type (an MP4 cover's format).
    QList<QPair<QByteArray, QString>> held;
    const QByteArray name = QFile::encodeName(output);
    // QVERIFY inside a lambda returns from the lambda alone: a failure is recorded, yet the test
    // function runs on with whatever was collected in held so far.
    auto heldFrames = [&held](TagLib::ID3v2::Tag* tag) {
        QVERIFY(tag);
        for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
            auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
            QVERIFY(picture);
            held.append({qbytes(picture->picture()), qtext(picture->mimeType())});
        }
    };
    if (ext == "mp3") {
        TagLib::MPEG::File file(name.constData());
        heldFrames(file.ID3v2Tag());
    } else if (ext == "wav") {
        TagLib::RIFF::WAV::File file(name.constData());
        heldFrames(file.ID3v2Tag());
    } else if (ext == "aif") {
        TagLib::RIFF::AIFF::File file(name.constData());
        heldFrames(file.tag());
    } else if (ext == "wma") {
        TagLib::ASF::File file(name.constData());
        for (const TagLib::ASF::Attribute& attribute : file.tag()->attribute("WM/Picture")) {
            const TagLib::ASF::Picture picture = attribute.toPicture();
            held.append({qbytes(picture.picture()), qtext(picture.mimeType())});
        }
    } else {
        // A cover has a format code instead of a MIME type. JPEG and PNG are translated, and any
        // other code is kept as its number, which matches none of the types expected below.
        TagLib::MP4::File file(name.constData());
        for (const TagLib::MP4::CoverArt& cover : file.tag()->item("covr").toCoverArtList())
            held.append({qbytes(cover.data()), cover.format() == TagLib::MP4::CoverArt::JPEG
                                                   ? "image/jpeg"
                                               : cover.format() == TagLib::MP4::CoverArt::PNG
                                                   ? "image/png"
                                                   : QString::number(int(cover.format()))});
    }
    qsizetype nHeld = 0;
    QStringList lstExpectedNotes;
    for (const Picture& image : images) {
        const QString what = QString("picture %1").arg(image.mimeType);
        // Looks the picture up by its exact bytes, independent of order. The pictures are of
        // different sizes and formats, so a match cannot be another one.
        const auto found = std::find_if(held.cbegin(), held.cend(), [&](const auto& picture) {
            return picture.first == image.bytes;
        });
        const bool bAsIs = image.mimeType == "image/jpeg" || image.mimeType == "image/png";
        if (ext == "m4a" && !bAsIs) {
            // The original bytes must not be in the MP4 file in any form, not even under the label
            // of a JPEG or PNG cover.
            QVERIFY2(found == held.cend(), qPrintable(what));
            if (!image.bDecoded) {
                // mid(6) cuts off "image/", so "image/heic" appears in the message as "HEIC".
                lstExpectedNotes << QString("A picture of type %1 was left out of the output: "
                                            "an MP4 file holds JPEG and PNG covers, and it could "
                                            "not be decoded to make one.")
                                        .arg(image.mimeType.mid(6).toUpper());
                continue;
            }
            // A PNG of the same pixels.
            QImage decoded;
            // The bytes of the new PNG depend on the encoder, so the pixels are compared instead.
            // Both images go to ARGB32 first because QImage's comparison would otherwise be
            // between different pixel formats.
            QVERIFY2(decoded.loadFromData(image.bytes), qPrintable(what));
            const auto png = std::find_if(held.cbegin(), held.cend(), [&](const auto& picture) {
                QImage image;
                return picture.second == "image/png" && picture.first.startsWith("\x89PNG")
                       && image.loadFromData(picture.first, "PNG")
                       && image.convertToFormat(QImage::Format_ARGB32)
                              == decoded.convertToFormat(QImage::Format_ARGB32);
            });
            QVERIFY2(png != held.cend(), qPrintable(what + " as PNG"));
            ++nHeld;
            continue;
        }
        QVERIFY2(found != held.cend(), qPrintable(what + ": its bytes changed"));
        QCOMPARE(found->second, image.mimeType);
        ++nHeld;
    }
    // Catches extra pictures, which the loop alone would miss. With six pictures an m4a output
    // must hold five, JPEG and PNG as they were and three turned into PNGs; with three from an m4a
    // source all three are held.
    QCOMPARE(held.size(), nHeld);
    // An MP4 output can also bring the message about lost types and descriptions, so the list is
    // narrowed to the pictures left out. For the other kinds no message may mention a picture at
    // all.
    if (ext == "m4a")
        QCOMPARE(lstNotes.filter("A picture of type"), lstExpectedNotes);
    else
        QVERIFY2(lstNotes.filter("picture").isEmpty(), qPrintable(lstNotes.join('\n')));
    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.artist(), strArtist);
    QCOMPARE(back.pictures.size(), nHeld);
}

void TestTagWriting::picturesOfOneDescription_data()
{
    QTest::addColumn<QString>("sourceKind");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("codec");
    // The two sources whose pictures can share a description, or have none, meet the three kinds
    // that hold an ID3v2 tag with pictures: six rows.
    for (const char* source : {"wma", "m4a"})
        for (const OutputKind& kind : outputKinds)
            if (QByteArray("mp3 wav aif").contains(kind.ext))
                QTest::addRow("%s to %s", source, kind.name)
                    << QString(source) << QString(kind.ext) << QString(kind.codec);
}

// ID3v2 holds one picture of a description: three pictures of one (a WMA file's) or of none
// (an MP4 file's covers) arrive as three, the first with its own, the others numbered.
void TestTagWriting::picturesOfOneDescription()
{
    QFETCH(QString, sourceKind);
    QFETCH(QString, ext);
    QFETCH(QString, codec);

    const QString source = makeAudio("described/source." + sourceKind,
                                     sourceKind == "wma" ? "wmav2" : "aac", {{"title", "Three"}});
    QVERIFY(!source.isEmpty());
    QList<QByteArray> images;
    // Widths of 16, 17 and 18 make three different files, so a picture written twice in place of
    // another is noticed when the lists are compared.
    for (int i = 0; i < 3; ++i)
        images << testkit::makeImage(QSize(16 + i, 16), "PNG", 20 + i);
    bool bMade = false;
    if (sourceKind == "wma") {
        bMade = edit<TagLib::ASF::File>(source, [&](TagLib::ASF::File& file) {
            for (const QByteArray& image : images)
                file.tag()->addAttribute("WM/Picture", asfPicture(image, "image/png", 3, "Cover"));
        });
    } else {
        bMade = edit<TagLib::MP4::File>(source, [&](TagLib::MP4::File& file) {
            TagLib::MP4::CoverArtList covers;
            for (const QByteArray& image : images)
                covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, bytes(image)));
            file.tag()->setItem("covr", TagLib::MP4::Item(covers));
        });
    }
    QVERIFY(bMade);
    MediaFileTags row;
    QVERIFY(row.read(source));
    const QString output = convert(source, fileNameFor("described", ext), codec);
    QVERIFY(!output.isEmpty());
    QVERIFY(row.write(output));

    const QByteArray name = QFile::encodeName(output);
    // Owns the file object whatever its class. The tag belongs to the file, so the file has to
    // stay alive until the frames have been read.
    std::unique_ptr<TagLib::File> file;
    TagLib::ID3v2::Tag* tag = nullptr;
    if (ext == "mp3") {
        auto* mpeg = new TagLib::MPEG::File(name.constData());
        file.reset(mpeg);
        tag = mpeg->ID3v2Tag();
    } else if (ext == "wav") {
        auto* wav = new TagLib::RIFF::WAV::File(name.constData());
        file.reset(wav);
        tag = wav->ID3v2Tag();
    } else {
        auto* aiff = new TagLib::RIFF::AIFF::File(name.constData());
        file.reset(aiff);
        tag = aiff->tag();
    }
    QVERIFY(tag);
    QList<QByteArray> held;
    QStringList lstDescriptions;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        QVERIFY(picture);
        held << qbytes(picture->picture());
        lstDescriptions << qtext(picture->description());
    }
    // TagLib reads an ASF file's pictures in the order of the objects that hold them.
    std::sort(held.begin(), held.end());
    // Sorting both lists compares which pictures arrived without their order. The descriptions
    // stay unsorted: the numbering has to follow the order of the frames in the output.
    std::sort(images.begin(), images.end());
    QCOMPARE(held, images);
    // Numbering starts at 2 since the first picture keeps its description as it is. With an empty
    // description the number stands alone, "(2)" without a space before it.
    QCOMPARE(lstDescriptions, sourceKind == "wma" ? QStringList({"Cover", "Cover (2)", "Cover (3)"})
                                                  : QStringList({"", "(2)", "(3)"}));
}

void TestTagWriting::typedNumbersWrittenOrLeftOut_data()
{
    QTest::addColumn<QString>("sourceKind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("written"); // what the output reads back; empty: left out
    QTest::addColumn<QStringList>("notes");

    struct Typed
    {
        const char* key;
        const char* value;
    };
    // The years lie on both sides of the four-digit limit: 999 needs padding in fixed fields, 9999
    // still fits, 12345 does not, and 2147483647 is the largest signed 32-bit number.
    const Typed values[] = {{"year", "999"},
                            {"year", "9999"},
                            {"year", "12345"},
                            {"year", "2147483647"},
                            {"track", "2147483647"}};
    // An MP3 holds its tag as ID3v2; TagLib reads nothing of a Matroska file's.
    for (const char* source : {"mp3", "mkv"})
        for (const Typed& value : values)
            for (const OutputKind& kind : outputKinds) {
                if (!kind.bWritable)
                    continue;
                const QString ext = kind.ext;
                const bool bYear = QString(value.key) == "year";
                // Kept in 64 bits so the values can be compared with the limits without nearing an
                // overflow.
                const qint64 n = QString(value.value).toLongLong();
                QStringList notes;
                // ID3v1, ID3v2 and RIFF INFO keep four digits.
                if (bYear && n > 9999 && (ext == "mp3" || ext == "wav" || ext == "aif"))
                    notes << QString("The year %1 was left out of the output: its tags hold "
                                     "years up to 9999.")
                                 .arg(n);
                // The other kinds take the large track number as typed, so for them the row
                // expects no message and the full number back.
                if (!bYear && n > 65535 && ext == "m4a")
                    notes << QString("The track %1 was left out of the output: an MP4 file holds "
                                     "tracks up to 65535.")
                                 .arg(n);
                // Must come before the cover message is added below: at this point any note means
                // the number was left out. The year 12345 gives an empty string for MP3 and
                // "12345" for FLAC. Taken later, every MP3 to m4a row would expect an empty field.
                const QString written = notes.isEmpty() ? QString(value.value) : QString();
                // The MP3's cover has a description ("Album cover"), which an MP4 file lacks.
                if (QString(source) == "mp3" && ext == "m4a")
                    notes.prepend("The pictures went into the output as covers, without their "
                                  "types and descriptions: an MP4 file holds none.");
                // Two sources, five values and the eight writable kinds make 80 rows, streamed in
                // the order of the columns added at the top.
                QTest::addRow("%s: %s %s to %s", source, value.key, value.value, kind.name)
                    << QString(source) << QString(value.key) << QString(value.value) << ext
                    << QString(kind.codec) << written << notes;
            }
}

// A year or a track typed in the panel is in every output as typed, or left out of it with a
// message: never cut to what fits.
void TestTagWriting::typedNumbersWrittenOrLeftOut()
{
    QFETCH(QString, sourceKind);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, ext);
    QFETCH(QString, codec);
    QFETCH(QString, written);
    QFETCH(QStringList, notes);

    const QString source = sourceKind == "mp3" ? sources["mp3"].path : makeOnce("numbers.mkv", [] {
        return makeAudio("numbers.mkv", "libvorbis",
                         {{"title", strOldTitle}, {"date", "2004"}, {"track", "7"}});
    });
    QVERIFY(!source.isEmpty());
    MediaFileTags row;
    // The result of the read is not asserted here, as it is in the other tests; the title that
    // follows shows that the row was filled, for the Matroska source too.
    row.read(source);
    QCOMPARE(row.title(), strOldTitle);
    row.setTag(key, typed);
    // The row holds it as typed, whatever the kind of its tag.
    QCOMPARE(row.getStringTag(key), typed);

    // The 80 rows need just 16 different conversions, so each is made once. The codec belongs in
    // the name because AAC and ALAC outputs share the extension m4a.
    const QString converted = makeOnce("numbers/" + sourceKind + "." + ext + "." + codec, [&] {
        return convert(source, "numbers/" + sourceKind + "-" + codec + "." + ext, codec);
    });
    QVERIFY(!converted.isEmpty());
    const QString output = fileNameFor(testkit::scratchPath() + "/numbers", ext);
    QDir().mkpath(QFileInfo(output).absolutePath());
    // QFile::copy does not overwrite, so a file already at that path would make it fail. Each row
    // tags a fresh copy and leaves the shared conversion untouched for the rows after it.
    QFile::remove(output);
    QVERIFY(QFile::copy(converted, output));
    QStringList lstNotes;
    QVERIFY(row.write(output, &lstNotes));
    // Joined into one string, so a failure prints the full messages where a list comparison would
    // show just the first difference. The order counts: the message on pictures comes ahead of the
    // one on the number.
    QCOMPARE(lstNotes.join("\n"), notes.join("\n"));

    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.getStringTag(key), written);
    QCOMPARE(back.title(), strOldTitle);
    // Another player reads the same number, or none.
    const QMap<QString, QString> probed = testkit::probedTags(output);
    // ffprobe names the year of an ASF file after its attribute, in lower case here; for the other
    // kinds it arrives as the date.
    QString value = probed.value(key == "year" ? (ext == "wma" ? "wm/year" : "date") : "track");
    // Some tags give a track as number and total, and "7/12" has to count as 7.
    value = value.section('/', 0, 0);
    // Passing through a number removes padding, so "0999" equals the typed "999". An empty value
    // is kept apart, since it would otherwise turn into "0" and look like a track or year of that
    // number.
    QCOMPARE(value.isEmpty() ? QString() : QString::number(value.toLongLong()), written);
    // ID3v1 and RIFF INFO hold a year in four characters, its leading zeros among them.
    if (key == "year" && !written.isEmpty() && written.toLongLong() < 1000) {
        const QByteArray four = QByteArray::number(written.toLongLong()).rightJustified(4, '0');
        if (ext == "mp3") {
            // An ID3v1 tag is the last 128 bytes of the file: "TAG", then title, artist and album
            // of 30 bytes each, which puts the year at 3 + 90 = 93. The year 999 must stand there
            // as "0999".
            const QByteArray id3v1 = testkit::readFile(output).right(128);
            QCOMPARE(id3v1.left(3), QByteArray("TAG"));
            QCOMPARE(id3v1.mid(93, 4), four);
        } else if (ext == "wav") {
            TagLib::RIFF::WAV::File file(QFile::encodeName(output).constData());
            QCOMPARE(qtext(file.InfoTag()->fieldText("ICRD")), QString(four));
        }
    }
}

void TestTagWriting::outputsThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("no tag held") << "no tag";
    QTest::newRow("output under a regular file") << "under file";
    QTest::newRow("output vanished") << "vanished";
    QTest::newRow("output is a folder") << "folder";
    QTest::newRow("output that is no media file") << "not media";
}

void TestTagWriting::outputsThatCannotBeWritten()
{
    QFETCH(QString, kind);

    const Source& source = sources["mp3"];
    const QByteArray sourceBefore = fileDigest(source.path);
    MediaFileTags row;
    // In the "no tag" case the row stays as constructed and the output is a sound MP3, so the
    // refusal has to come from the row having nothing to write.
    if (kind != "no tag")
        QVERIFY(row.read(source.path));
    const QString folder = testkit::scratchPath() + "/unwritable/"
                           + QString(QTest::currentDataTag()).replace(' ', '-');
    QDir().mkpath(folder);
    QString output = folder + "/out.mp3";
    QVERIFY(testkit::convertMedia(source.path, output, converterArgs("mp3", "libmp3lame")));
    // Each case starts from a real converted MP3 and breaks one thing. Here the path leads through
    // that file as if it were a folder, and the file itself must survive.
    if (kind == "under file")
        output += "/inner.mp3";
    else if (kind == "vanished")
        QVERIFY(QFile::remove(output));
    else if (kind == "folder")
        QVERIFY(QFile::remove(output) && QDir().mkpath(output));
    else if (kind == "not media")
        QVERIFY(testkit::writeFile(output = folder + "/out.m4a", "plain text")
                && QFile::remove(folder + "/out.mp3"));
    const QByteArray outputBefore = fileDigest(output);

    QVERIFY(!row.write(output));
    QCOMPARE(fileDigest(output), outputBefore);
    QCOMPARE(fileDigest(source.path), sourceBefore);
    // Counts hidden entries as well, so a working copy left behind by the failed write raises the
    // number. One entry is expected, the output itself or what stands in its place, and none where
    // it vanished.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             kind == "vanished" ? 0 : 1);
    // Nor into it as the converter's own file, and it is left whole.
    bool bDamaged = true;
    // The flag was set to true beforehand, so the call has to clear it itself even though it
    // fails; a function that ignored the flag would be caught by the next check.
    QVERIFY(!row.writeOwnFile(output, nullptr, &bDamaged));
    QVERIFY(!bDamaged);
    QCOMPARE(fileDigest(output), outputBefore);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             kind == "vanished" ? 0 : 1);
}

void TestTagWriting::otherKindsTagLibOpens_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("codec");
    // Holds a MediaFileTags tag type as an int, which Qt Test can store and print without the enum
    // being registered as a meta type.
    QTest::addColumn<int>("kind");

    QTest::newRow("wavpack (APE and ID3v1)") << "other.wv"
                                             << "wavpack" << int(MediaFileTags::TagsUnion);
    QTest::newRow("opus") << "other.opus"
                          << "libopus" << int(MediaFileTags::TagsXiph);
    QTest::newRow("true audio (ID3v2 and ID3v1)") << "other.tta"
                                                  << "tta" << int(MediaFileTags::TagsUnion);
}

void TestTagWriting::otherKindsTagLibOpens()
{
    QFETCH(QString, fileName);
    QFETCH(QString, codec);
    QFETCH(int, kind);

    // libopus does not take 44100 Hz, hence the other rate. The source has no album, so the test
    // covers a field added by the edit as well as one replaced.
    const QString source =
        makeAudio("other/" + fileName, codec, {{"title", strOldTitle}, {"artist", strArtist}},
                  QString(), QStringList(), codec == "libopus" ? 48000 : 44100);
    QVERIFY(!source.isEmpty());
    MediaFileTags row;
    QVERIFY(row.read(source));
    QCOMPARE(row.tagsType(), kind);
    row.setTag("title", strNewTitle);
    row.setTag("album", strAlbum);
    const QString output = testkit::scratchPath() + "/other/out-" + fileName;
    QVERIFY(testkit::convertMedia(source, output, {"-vn", "-acodec", codec}));
    QVERIFY(row.write(output));
    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.title(), strNewTitle);
    QCOMPARE(back.album(), strAlbum);
    // The write must keep the kind of tag the file had, and not swap a union or a Vorbis comment
    // for something else that merely reads back the same texts.
    QCOMPARE(back.tagsType(), kind);
}

// The copy the write works on has a short name of its own: an output whose name is as long as
// a name may be (255 bytes) is tagged like any other.
void TestTagWriting::namesAsLongAsTheyGo_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("codec");

    // 251 letters with ".mp3" make 255 bytes, and the FLAC row has one letter less for its longer
    // extension.
    QTest::newRow("MP3, 251 letters") << QString(251, 'a') << "mp3"
                                      << "libmp3lame";
    // 125 letters of two bytes each and one of a single byte are 251, 255 with ".m4a". The name
    // has just 130 characters, so a limit counted in characters would not notice that it is full.
    QTest::newRow("M4A, 251 bytes of UTF-8") << QString("é").repeated(125) + "x"
                                             << "m4a"
                                             << "aac";
    QTest::newRow("FLAC, 250 letters") << QString(250, 'b') << "flac"
                                       << "flac";
}

void TestTagWriting::namesAsLongAsTheyGo()
{
    QFETCH(QString, base);
    QFETCH(QString, ext);
    QFETCH(QString, codec);

    const QString fileName = "long/" + base + "." + ext;
    // Guards the rows themselves: with a shorter name a working copy named after the output would
    // still fit, and the test would prove nothing.
    QCOMPARE(QFileInfo(fileName).fileName().toUtf8().size(), 255);
    const QString output = convert(sources["mp3"].path, fileName, codec);
    QVERIFY(!output.isEmpty());
    MediaFileTags row;
    QVERIFY(row.read(sources["mp3"].path));
    row.setTag("title", strNewTitle);
    QVERIFY(row.write(output));
    QCOMPARE(leftovers(output), QStringList());
    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.title(), strNewTitle);
    QCOMPARE(back.artist(), strArtist);
}

// A FLAC file keeps the length of its block of Vorbis comments in 24 bits: a field that would
// take the block past 16 MiB is left out, and said, and the other fields are written, where
// TagLib alone writes a file neither it nor ffmpeg can read again.
void TestTagWriting::flacTagsPastTheirBlock()
{
    const QString converted = makeOnce("block/song.flac", [this] {
        return convert(sources["mp3"].path, "block/song.flac", "flac");
    });
    QVERIFY(!converted.isEmpty());
    // A copy is tagged, so the conversion kept by makeOnce stays as the converter left it. An
    // earlier copy is removed first because QFile::copy refuses an existing target.
    const QString output = testkit::scratchPath("block.flac");
    QFile::remove(output);
    QVERIFY(QFile::copy(converted, output));
    MediaFileTags row;
    QVERIFY(row.read(sources["mp3"].path));
    row.setTag("title", strNewTitle);
    // 17 << 20 is 17825792 characters of one byte each, more than the 16777215 that 24 bits can
    // count, so this field alone cannot fit whatever else the block holds.
    row.setTag("comment", QString(17 << 20, 'c'));
    QStringList lstNotes;
    QVERIFY(row.write(output, &lstNotes));
    QCOMPARE(lstNotes, QStringList{"The comment was left out of the output: a FLAC file holds no "
                                   "tags larger than 16 MiB."});
    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.title(), strNewTitle);
    QCOMPARE(back.artist(), strArtist);
    QCOMPARE(back.comment(), QString());
    QCOMPARE(testkit::probedTags(output).value("title"), strNewTitle);
    const double seconds =
        testkit::probe(output).value("format").toObject().value("duration").toString().toDouble();
    // ffprobe reports a duration, so the audio behind the tags can still be found: a block length
    // that wrapped round would send the reader into the middle of the comment.
    QVERIFY2(seconds > 0.4, qPrintable(QString::number(seconds)));
}

void TestTagWriting::roomFieldsFilledInPlace_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("commentLength"); // of the row's comment
    QTest::addColumn<bool>("cover");
    QTest::addColumn<int>("roomFor"); // the comment length the converter left room for
    QTest::addColumn<bool>("inPlace");
    // The room is asked for a comment of the same length as the row's, so the tags must fit into
    // it without moving the audio.
    QTest::newRow("wma with a cover") << "wma"
                                      << "wmav2" << 300 << true << 300 << true;
    QTest::newRow("ogg vorbis") << "ogg"
                                << "libvorbis" << 300 << false << 300 << true;
    QTest::newRow("opus") << "opus"
                          << "libopus" << 300 << false << 300 << true;
    // The comment packet, then the room, spans several pages.
    QTest::newRow("ogg, comment over pages") << "ogg"
                                             << "libvorbis" << 70000 << false << 70000 << true;
    // Tags larger than the room the converter left (edited meanwhile): the audio moves.
    QTest::newRow("wma, too little room") << "wma"
                                          << "wmav2" << 20000 << true << 10 << false;
    QTest::newRow("ogg, too little room") << "ogg"
                                          << "libvorbis" << 20000 << false << 10 << false;
}

// The row's tags written where the converter left room as fields of spaces: the bytes after
// the tags stay as the converter wrote them, and no field of spaces is left.
void TestTagWriting::roomFieldsFilledInPlace()
{
    QFETCH(QString, ext);
    QFETCH(QString, codec);
    QFETCH(int, commentLength);
    QFETCH(bool, cover);
    QFETCH(int, roomFor);
    QFETCH(bool, inPlace);

    // Filled by its setters and not read from a file, so the write has no source tag to fall back
    // on.
    MediaFileTags tags;
    tags.setTitle(strNewTitle);
    tags.setArtist(strArtist);
    tags.setAlbum(strAlbum);
    if (cover) {
        MediaFileTags::PictureFrame picture;
        picture.data = testkit::makeImage(QSize(200, 200), "PNG", 7);
        picture.mimeType = "image/png";
        picture.type = 3;
        picture.image.loadFromData(picture.data);
        tags.pictures = {picture};
    }
    // The room as the converter is asked for it: twice the texts' size, the pictures, 1 KiB.
    MediaFileTags asked = tags;
    // A separate copy stands for what was known when the conversion was asked for. In the rows
    // with too little room its comment has 10 characters while the written one has 20000.
    asked.setComment(QString(roomFor, QChar(0x00e9)));
    const qint64 nRoom =
        2 * asked.writtenTextSize() + (cover ? asked.writtenPictureSize() : 0) + 1024;
    tags.setComment(QString(commentLength, QChar(0x00e9)));
    // The converter's title must be gone afterwards although the tags are rewritten in place. The
    // bit rate is given here because converterArgs adds none for Opus.
    QStringList args{"-b:a", "128k", "-metadata", "title=Converter's"};
    if (ext == "opus")
        args << "-ar"
             << "48000";
    // ASF text is UTF-16, where a space takes two bytes, against one in the UTF-8 of Vorbis
    // comments; a room counted alike for both would come out with the wrong size in one of them.
    for (const auto& [name, value] : roomfield::fields(nRoom, ext == "wma" ? 2 : 1))
        args << "-metadata" << name + "=" + value;
    testkit::MediaSpec spec;
    // Two minutes at about 128 kbit/s are some 1.9 MB, enough for a long stretch of audio to
    // remain behind the tags even with the room for the 70000-character comment.
    spec.duration = 120;
    const QString source = testkit::makeMedia("room." + ext + ".wav", spec);
    const QString output =
        convert(source, QString("room %1.%2").arg(QTest::currentDataTag(), ext), codec, args);
    QVERIFY(!output.isEmpty());
    const QByteArray before = testkit::readFile(output);
    // The tags and their room come first, far from the file's end.
    const qint64 nTags = nRoom + 64 * 1024;
    QVERIFY2(before.size() > nTags + 128 * 1024, qPrintable(QString::number(before.size())));

    QStringList lstNotes;
    bool bDamaged = false;
    QVERIFY(tags.writeOwnFile(output, &lstNotes, &bDamaged));
    const QByteArray after = testkit::readFile(output);
    // Checked in both directions. With enough room the size and everything after the bound must be
    // unchanged; in the rows with too little room the file must have changed there, or they would
    // not be testing the rewrite.
    QCOMPARE(after.size() == before.size() && after.mid(nTags) == before.mid(nTags), inPlace);

    MediaFileTags back;
    QVERIFY(back.read(output));
    QCOMPARE(back.title(), strNewTitle);
    QCOMPARE(back.artist(), strArtist);
    QCOMPARE(back.album(), strAlbum);
    QCOMPARE(back.comment(), tags.comment());
    QCOMPARE(back.pictures.size(), cover ? 1 : 0);
    const QByteArray name = QFile::encodeName(output);
    // The second argument leaves out the audio properties, as just the tags are looked at here.
    TagLib::FileRef ref(name.constData(), false);
    QVERIFY(!ref.isNull());
    // takeOut reports whether it found room fields, so false means the write left none. It works
    // on the opened file object, which is not saved, and the output on disk stays as it is for the
    // checks below.
    QVERIFY(!roomfield::takeOut(ref.file()));
    const QStringList probed = testkit::probedTags(output).keys();
    QVERIFY2(std::none_of(probed.cbegin(), probed.cend(), roomfield::isRoomField),
             qPrintable(probed.join(", ")));
    // Every page and packet decodes (an Ogg page's checksum, the ASF header's objects).
    QString messages;
    // Decodes the whole file and throws the result away. Success alone is not enough, since ffmpeg
    // carries on past damaged pages and packets and just reports them, so the messages must be
    // empty too.
    QVERIFY(testkit::runFfmpeg({"-i", output, "-f", "null", "-"}, nullptr, &messages));
    QVERIFY2(messages.trimmed().isEmpty(), qPrintable(messages));

    // A file whose tags could not be written keeps its room; a row read from it brings the
    // room fields along, and its write takes them out again.
    const QString kept = testkit::scratchPath("out/kept." + ext);
    // Puts back the bytes as the converter left them, room fields included, under another name, so
    // this part does not depend on the write tested above.
    QVERIFY(testkit::writeFile(kept, before));
    MediaFileTags fromKept;
    QVERIFY(fromKept.read(kept));
    fromKept.setTitle(strNewTitle);
    QVERIFY(fromKept.writeOwnFile(kept, &lstNotes, &bDamaged));
    TagLib::FileRef keptRef(QFile::encodeName(kept).constData(), false);
    QVERIFY(!keptRef.isNull());
    // The row read the fields of spaces as part of the file's tags, so a plain copy of all its
    // fields would write them back; nothing of them may be found after the write.
    QVERIFY(!roomfield::takeOut(keptRef.file()));
}

SONQUILL_TEST_GUI_MAIN(TestTagWriting)
#include "tst_tagwriting.moc"
