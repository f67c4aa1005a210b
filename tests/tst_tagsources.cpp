// What a row carries is what its output carries, through the queue with the real ffmpeg:
// sources of every kind (those TagLib cannot read among them, tags on a Matroska track or in
// an FLV's first packet, and Vorbis comments in a tagger's upper-case keys) converted with
// typed edits (a track with its total, a year as a date) into the formats that hold tags,
// each format getting a source of every kind of tag, and each source once without edits;
// and a few rows with fields cleared or a comment longer than a WMA file's description takes.
// Each output is read back with TagLib and with ffprobe: every basic field is there once,
// with the row's value, none of ffmpeg's copies of it and no container field beside it; a
// track total exactly where the output keeps one; the rating where the output holds one,
// and in a Xiph comment only the source's while it is still the row's; the source's tags
// and cover where nothing was edited.
// And sources of every kind of tag, untouched, into every output kind: a field of several
// values, text that TagLib's plain accessors change (spaces at its ends, a line break, a
// character beyond the BMP, a Latin-1 album, a date, a track "03/12", a genre by its ID3v1
// number), a player's described comment and lyrics: each arrives as the source holds it.
#include "metatypes.h"
#include "queuekit.h"
#include "statusmodel.h"
#include "tagfixtures.h"
#include "testkit.h"

#include <aifffile.h>
#include <asffile.h>
#include <fileref.h>
#include <infotag.h>
#include <tpropertymap.h>
#include <wavpackfile.h>

#include <asftag.h>
#include <textidentificationframe.h>
#include <unsynchronizedlyricsframe.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <iterator>
#include <vector>

using namespace tagfixtures;

namespace {

using Tags = QMap<QString, QString>;

// The seven basic keys, with TagLib's property name of each.
const char* const basicKeys[][2] = {
    {"title", "TITLE"},       {"artist", "ARTIST"}, {"album", "ALBUM"},    {"year", "DATE"},
    {"track", "TRACKNUMBER"}, {"genre", "GENRE"},   {"comment", "COMMENT"}};

// Names under which ffmpeg's copy of a basic field, or a container field, would stand
// beside the output's own, compared in lower case: as ASF attributes, and (the first ones
// aside, which are TagLib's own names) among TagLib's properties.
const QStringList strayNames{
    "title",        "artist",      "album",       "date",          "genre",
    "comment",      "tracknumber", "author",      "year",          "track",
    "description",  "rating",      "major_brand", "minor_version", "compatible_brands",
    "handler_name", "vendor_id",   "language",    "duration",      "product",
    "software"};
const int ownPropertyNames = 7;

// As typed in the panel: a track with its total, a year as a date.
const Tags typed{{"title", "Typed Title ✓"},  {"artist", "Typed Artist"}, {"album", "Typed Album"},
                 {"year", "2024-05-01"},      {"track", "7/12"},          {"genre", "Typed Genre"},
                 {"comment", "Typed Comment"}};
// What the outputs hold of them.
const Tags typedWritten{{"title", "Typed Title ✓"},
                        {"artist", "Typed Artist"},
                        {"album", "Typed Album"},
                        {"year", "2024"},
                        {"track", "7"},
                        {"genre", "Typed Genre"},
                        {"comment", "Typed Comment"}};
const QString typedTotal = "12";
const QString typedRating = "4";

const Tags sourceTags{{"title", "Src Title"},    {"artist", "Src Artist"}, {"album", "Src Album"},
                      {"year", "2001"},          {"track", "3/9"},         {"genre", "Jazz"},
                      {"comment", "Src Comment"}};
const QString sourceTotal = "9";

// The number a row holds of a source's value: a track without its total.
QString heldValue(const QString& key, const QString& value)
{
    return key == "track" ? value.section('/', 0, 0) : value;
}

// Longer than an ASF content description holds, with a character of two UTF-16 units
// across the last place it holds.
const QString longComment = QString(32765, 'a') + QString::fromUtf8("😀") + QString(7233, 'b');
const QString longCommentInWma = QString(32765, 'a');

// The edits of a row, as the tag panel makes them.
enum class Edit { None, Typed, Cleared, LongComment, LargeTrack };
// A track the row holds that an MP4 file does not.
const QString largeTrack = "70000";

struct SourceKind
{
    const char* name;
    const char* file;
    const char* codec;
    bool video = false;
    bool upperCase = false; // a tagger's Vorbis keys
    QStringList extraArgs;
    QStringList keys;        // the basic keys it holds; empty: all of them
    bool none = false;       // it holds no tags at all
    bool streamTags = false; // ffmpeg holds them for its stream: only Xiph outputs get its others
    QString rating;          // the rating it holds
    // The formats it goes into with typed edits: every output gets a source of each kind of
    // tag TagLib reads (ID3v2, Xiph, MP4, ASF) and one it does not, each pair the issue of
    // a field left twice among them.
    QStringList into;
    QString xiphRating;  // a Xiph rating (0 to 100) in its tags, as a tagger writes one
    QString remuxedFrom; // made as a file of this extension, then copied into its own
    bool id3v2 = false;  // its tags are an ID3v2 tag written by TagLib
};

struct OutputKind
{
    const char* name;
    const char* profileId;
    const char* ext;
    bool rating;   // holds a rating of ours
    bool composer; // ffmpeg copies a composer into it
};

const OutputKind outputs[] = {
    {"mp3", "mp3-2-44100-128", "mp3", true, true},
    {"aac", "aac-2-44100-128", "m4a", true, true},
    {"alac", "apple loseless-2-44100", "m4a", true, true},
    {"ogg", "ogg-2-44100-128", "ogg", false, true},
    {"wma", "wma-2-44100-128", "wma", true, true},
    {"wav", "wav-2-44100", "wav", true, false},
    {"aif", "aiff-2-44100", "aif", true, false},
    {"flac", "flac-2-44100", "flac", false, true},
};

QList<SourceKind> sourceKinds()
{
    QList<SourceKind> kinds;
    kinds.reserve(20); // each kind is finished through the reference add() returns
    auto add = [&kinds](SourceKind kind, const QStringList& into) -> SourceKind& {
        kind.into = into;
        kinds << kind;
        return kinds.last();
    };
    add({"mp3 id3v2.4", "v24.mp3", "libmp3lame"}, {"mp3", "wma", "aif"});
    SourceKind& v23 = add({"mp3 id3v2.3", "v23.mp3", "libmp3lame"}, {"aac", "wav"});
    v23.extraArgs = QStringList{"-id3v2_version", "3"};
    v23.rating = "3";
    SourceKind& mp2 = add({"mp2 id3v2", "song.mp2", "mp2"}, {"aac"});
    mp2.id3v2 = true;
    SourceKind& flac = add({"flac tagger", "tagger.flac", "flac"}, {"mp3", "ogg", "wma", "flac"});
    flac.upperCase = true;
    flac.xiphRating = "40";
    flac.rating = "3";
    SourceKind& ogg = add({"ogg tagger", "tagger.ogg", "libvorbis"}, {"aac", "ogg", "aif"});
    ogg.upperCase = true;
    ogg.xiphRating = "40";
    ogg.rating = "3";
    ogg.streamTags = true;
    SourceKind& opus = add({"opus", "song.opus", "libopus"}, {"alac", "wav"});
    opus.streamTags = true;
    add({"m4a aac", "aac.m4a", "aac"}, {"mp3", "aac", "ogg", "wma", "aif", "flac"});
    add({"m4v", "video.m4v", "aac", true}, {"ogg"});
    add({"wma", "song.wma", "wmav2"}, {"mp3", "aac", "wav", "flac", "ogg"}).rating = "3";
    add({"wav", "song.wav", "pcm_s16le"}, {"alac", "flac"});
    SourceKind& wavId3v2 = add({"wav id3v2", "id3v2.wav", "pcm_s16le"}, {"aac"});
    wavId3v2.id3v2 = true;
    SourceKind& aiff = add({"aiff", "song.aif", "pcm_s16be"}, {"ogg", "flac"});
    aiff.extraArgs = QStringList{"-write_id3v2", "1"};
    // ffmpeg's own AIFF: only its text chunks, which TagLib does not read.
    add({"aiff chunks", "chunks.aif", "pcm_s16be"}, {"aif"}).keys = QStringList{"title", "comment"};
    add({"mka", "song.mka", "libvorbis"}, {"ogg", "flac"});
    add({"mkv", "video.mkv", "libvorbis", true}, {"mp3", "wav", "aif"});
    // An Ogg file copied into Matroska: its tags, the rating among them, are its track's.
    SourceKind& tracks = add({"mkv track tags", "tracks.mkv", "libvorbis"}, {"mp3", "ogg", "wma"});
    tracks.remuxedFrom = "ogg";
    tracks.xiphRating = "60";
    tracks.rating = "4";
    tracks.streamTags = true;
    // An FLV's tags come with its first packet.
    add({"flv", "song.flv", "aac"}, {"mp3", "flac", "wma"});
    add({"webm", "song.webm", "libopus"}, {"alac"});
    add({"avi", "video.avi", "libmp3lame", true}, {"aac", "aif"});
    add({"mpeg-ts", "stream.ts", "mp2", true}, {"mp3", "wma"}).none = true;
    add({"mp4 video", "video.mp4", "aac", true}, {"mp3", "alac"});
    return kinds;
}

QString makeSource(const SourceKind& kind)
{
    testkit::MediaSpec spec;
    spec.codec = kind.codec;
    spec.duration = 1.0;
    spec.sampleRate = 48000;
    spec.video = kind.video;
    spec.videoSize = QSize(64, 48);
    spec.extraArgs = kind.extraArgs;
    const Tags ffmpegNames{{"title", "title"},    {"artist", "artist"}, {"album", "album"},
                           {"year", "date"},      {"track", "track"},   {"genre", "genre"},
                           {"comment", "comment"}};
    const Tags upperNames{{"title", "TITLE"},        {"artist", "ARTIST"},     {"album", "ALBUM"},
                          {"year", "DATE"},          {"track", "TRACKNUMBER"}, {"genre", "GENRE"},
                          {"comment", "DESCRIPTION"}};
    if (!kind.id3v2)
        for (auto it = sourceTags.cbegin(); it != sourceTags.cend(); ++it)
            spec.tags.insert((kind.upperCase ? upperNames : ffmpegNames).value(it.key()),
                             it.value());
    spec.tags.insert(kind.upperCase ? "COMPOSER" : "composer", "Src Composer");
    if (!kind.xiphRating.isEmpty())
        spec.tags.insert("RATING", kind.xiphRating);
    if (QString(kind.file) == "v23.mp3")
        spec.cover = "jpg";
    if (QString(kind.file) == "aac.m4a")
        spec.cover = "png";
    if (QString(kind.file).endsWith(".m4v"))
        spec.format = "mp4";
    const QString made = kind.remuxedFrom.isEmpty()
                             ? QString(kind.file)
                             : QString(kind.file).section('.', 0, 0) + "." + kind.remuxedFrom;
    QString path = testkit::makeMedia(made, spec);
    if (!kind.remuxedFrom.isEmpty() && !path.isEmpty()) {
        const QString copied = testkit::scratchPath() + "/" + kind.file;
        QString error;
        if (!testkit::convertMedia(path, copied, {"-c", "copy"}, &error)) {
            qWarning().noquote() << error;
            return QString();
        }
        path = copied;
    }
    if (kind.id3v2 && !path.isEmpty()) {
        auto fill = [](TagLib::ID3v2::Tag* tag) {
            tag->setTitle(text(sourceTags["title"]));
            tag->setArtist(text(sourceTags["artist"]));
            tag->setAlbum(text(sourceTags["album"]));
            tag->setYear(sourceTags["year"].toUInt());
            tag->setGenre(text(sourceTags["genre"]));
            tag->setComment(text(sourceTags["comment"]));
            auto* track = new TagLib::ID3v2::TextIdentificationFrame("TRCK");
            track->setText(text(sourceTags["track"]));
            tag->addFrame(track);
        };
        const bool bWritten =
            path.endsWith(".wav") ? edit<TagLib::RIFF::WAV::File>(
                path, [&](TagLib::RIFF::WAV::File& file) { fill(file.ID3v2Tag()); })
                                  : editID3v2(path, fill);
        if (!bWritten)
            return QString();
    }
    if (path.endsWith("song.wma") && !edit<TagLib::ASF::File>(path, [](TagLib::ASF::File& file) {
            file.tag()->setAttribute("WM/SharedUserRating", TagLib::ASF::Attribute(50u));
        }))
        return QString();
    if (path.endsWith("v23.mp3")
        && !editID3v2(
            path,
            [](TagLib::ID3v2::Tag* tag) {
                tag->addFrame(popularimeter("Windows Media Player 9 Series", 128));
            },
            TagLib::ID3v2::v3))
        return QString();
    return path;
}

// The chunk names of an AIFF file.
QStringList aiffChunks(const QString& path)
{
    const QByteArray data = testkit::readFile(path);
    QStringList names;
    qint64 pos = 12;
    while (pos + 8 <= data.size()) {
        names << QString::fromLatin1(data.mid(pos, 4));
        const quint32 size = (quint8(data[pos + 4]) << 24) | (quint8(data[pos + 5]) << 16)
                             | (quint8(data[pos + 6]) << 8) | quint8(data[pos + 7]);
        pos += 8 + size + (size & 1);
    }
    return names;
}

// One output and what it should hold.
struct Check
{
    QString what;
    QString path;
    QString ext;
    Tags expected;      // the basic values; a key left out: none
    QString total;      // the track total it keeps; empty: none
    QString rating;     // empty: not checked
    QString xiphRating; // the Xiph rating it keeps (0 to 100); empty: none
    QString composer;   // empty: not checked
    bool cover = false;
    QByteArray coverBytes; // the source's cover, as it must arrive
};

// A track and its total as TagLib's properties give them: "3/9", or "3" beside a total.
QPair<QString, QString> trackAndTotal(const TagLib::PropertyMap& properties)
{
    QStringList tracks;
    QStringList totals;
    if (properties.contains("TRACKNUMBER"))
        for (const TagLib::String& value : properties["TRACKNUMBER"])
            tracks << qtext(value);
    for (const char* name : {"TRACKTOTAL", "TOTALTRACKS"})
        if (properties.contains(name))
            for (const TagLib::String& value : properties[name])
                totals << qtext(value);
    QString track = tracks.join(" | ");
    if (track.contains('/')) {
        totals.prepend(track.section('/', 1));
        track = track.section('/', 0, 0);
    }
    return {track, totals.join(" | ")};
}

// What is wrong with the tags of an output; an empty text when nothing is.
QString checkOutput(const Check& check)
{
    const QString& path = check.path;
    const QString& ext = check.ext;
    const Tags& expected = check.expected;
    const QString& rating = check.rating;
    const QString& composer = check.composer;
    QStringList faults;
    const QByteArray name = QFile::encodeName(path);
    // TagLib: each field once, in the form of the output's kind.
    {
        TagLib::FileRef ref(name.constData());
        if (ref.isNull())
            return "TagLib cannot open it";
        TagLib::PropertyMap properties = ref.file()->properties();
        // A Vorbis comment's comment is its DESCRIPTION, or its COMMENT.
        const bool bXiph = ext == "ogg" || ext == "flac";
        if (bXiph && properties.contains("DESCRIPTION")) {
            properties["COMMENT"].append(properties["DESCRIPTION"]);
            properties.erase("DESCRIPTION");
        }
        const QPair<QString, QString> track = trackAndTotal(properties);
        if (track.first != expected.value("track") || track.second != check.total)
            faults << QString("TagLib track %1 of %2").arg(track.first, track.second);
        for (const auto& key : basicKeys) {
            if (QLatin1String(key[0]) == "track")
                continue;
            const auto it = properties.find(key[1]);
            QStringList values;
            if (it != properties.end())
                for (const TagLib::String& value : it->second)
                    values << qtext(value);
            const QString want = expected.value(key[0]);
            if (values != (want.isEmpty() ? QStringList() : QStringList{want}))
                faults << QString("TagLib %1: %2").arg(key[1], values.join(" | "));
        }
        // A Xiph comment keeps the source's rating while it is the row's: no rating of ours
        // goes there.
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            const QString key = qtext(it->first).toLower();
            if (bXiph && key == "rating")
                continue;
            if (strayNames.indexOf(key) >= ownPropertyNames || key == "wm/shareduserrating")
                faults << QString("TagLib %1 holds %2").arg(key, qtext(it->second.toString()));
        }
        const QString xiphRating =
            properties.contains("RATING") ? qtext(properties["RATING"].toString(" | ")) : QString();
        if (bXiph && xiphRating != check.xiphRating)
            faults << QString("Xiph rating %1").arg(xiphRating);
    }
    if (ext == "wma") {
        TagLib::ASF::File file(name.constData());
        const TagLib::ASF::AttributeListMap& attributes = file.tag()->attributeListMap();
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            const QString attribute = qtext(it->first);
            if (strayNames.contains(attribute.toLower()))
                faults << QString("ASF attribute %1").arg(attribute);
            // A field cleared or never held is no attribute, empty or 0.
            for (const TagLib::ASF::Attribute& value : it->second)
                if (attribute.startsWith("WM/") && attribute != "WM/Picture"
                    && (value.type() == TagLib::ASF::Attribute::UnicodeType
                            ? value.toString().isEmpty() || value.toString() == "0"
                            : value.toUInt() == 0))
                    faults << QString("ASF attribute %1 empty").arg(attribute);
        }
        // The content description's other fields stay whole beside a long comment.
        if (!file.tag()->rating().isEmpty() || !file.tag()->copyright().isEmpty())
            faults << QString("ASF description: rating %1, copyright %2")
                          .arg(qtext(file.tag()->rating()), qtext(file.tag()->copyright()));
    }
    if (ext == "aif") {
        const QStringList chunks = aiffChunks(path);
        for (const char* chunk : {"NAME", "AUTH", "ANNO"})
            if (chunks.contains(chunk))
                faults << QString("AIFF chunk %1").arg(chunk);
    }
    if (ext == "wav") {
        TagLib::RIFF::WAV::File file(name.constData());
        if (qtext(file.InfoTag()->title()) != expected.value("title")
            || qtext(file.InfoTag()->comment()) != expected.value("comment"))
            faults << QString("INFO: %1, %2")
                          .arg(qtext(file.InfoTag()->title()), qtext(file.InfoTag()->comment()));
        if (!expected.isEmpty() && !file.hasID3v2Tag())
            faults << "no ID3v2 tag";
    }
    if (ext == "mp3") {
        TagLib::MPEG::File file(name.constData());
        if (!expected.isEmpty()
            && (!file.hasID3v2Tag() || file.ID3v2Tag()->header()->majorVersion() != 3))
            faults << "not ID3v2.3";
    }
    MediaFileTags back;
    back.read(path);
    if (!rating.isEmpty() && back.rating() != rating)
        faults << QString("rating %1").arg(back.rating());
    if (check.cover && (back.pictures.size() != 1 || back.pictures[0].type != 3))
        faults << "the cover is missing";
    else if (check.cover && back.pictures[0].data != check.coverBytes)
        faults << QString("the cover changed: %1 bytes of %2")
                      .arg(back.pictures[0].data.size())
                      .arg(check.coverBytes.size());

    // ffprobe, as every player built on FFmpeg: the row's values, no container field.
    const Tags probed = testkit::probedTags(path);
    const Tags probeNames{{"title", "title"},    {"artist", "artist"}, {"album", "album"},
                          {"year", "date"},      {"track", "track"},   {"genre", "genre"},
                          {"comment", "comment"}};
    for (auto it = probeNames.cbegin(); it != probeNames.cend(); ++it) {
        QString value = probed.value(it.value());
        // FFmpeg names a WMA file's year by its attribute.
        if (ext == "wma" && it.key() == "year")
            value = probed.value("wm/year");
        if (it.key() == "year")
            value = value.left(4);
        if (it.key() == "track") {
            QString total = value.section('/', 1);
            if (total.isEmpty())
                total = probed.value("tracktotal");
            if (total != check.total)
                faults << QString("ffprobe total: %1").arg(total);
            value = value.section('/', 0, 0);
        }
        if (value != expected.value(it.key()))
            faults << QString("ffprobe %1: %2").arg(it.value(), probed.value(it.value()).left(80));
    }
    // A WMA file's rating attribute is a WMA output's own rating, and nowhere else.
    if (ext != "wma" && probed.contains("wm/shareduserrating"))
        faults
            << QString("ffprobe wm/shareduserrating=%1").arg(probed.value("wm/shareduserrating"));
    // An MP4 output names its own brands and handler, whatever the source.
    if (ext != "m4a")
        for (const char* field :
             {"major_brand", "minor_version", "compatible_brands", "handler_name", "vendor_id",
              "language", "duration", "product", "software"})
            if (probed.contains(field))
                faults << QString("ffprobe %1=%2").arg(field, probed.value(field));
    if (!composer.isEmpty() && probed.value("composer") != composer)
        faults << QString("ffprobe composer: %1").arg(probed.value("composer"));
    return faults.join("; ");
}

// Runs job(0) to job(count - 1) on a thread per core.
void runOnEveryCore(int count, const std::function<void(int)>& job)
{
    const int nWorkers = qMax(1, QThread::idealThreadCount());
    QList<QThread*> workers;
    for (int nWorker = 0; nWorker < nWorkers; ++nWorker) {
        workers << QThread::create([&job, count, nWorker, nWorkers] {
            for (int i = nWorker; i < count; i += nWorkers)
                job(i);
        });
        workers.last()->start();
    }
    for (QThread* worker : std::as_const(workers)) {
        worker->wait();
        delete worker;
    }
}

struct Row
{
    QString source;
    QString kind;
    const OutputKind* output = nullptr;
    Edit edit = Edit::None;
};

const OutputKind* outputNamed(const QString& name)
{
    for (const OutputKind& output : outputs)
        if (name == QLatin1String(output.name))
            return &output;
    return nullptr;
}

// ---- Values as the sources hold them, untouched ----

// TagLib's properties of a file, ffmpeg's and TagLib's own names for what encoded it left out.
using Properties = QMap<QString, QStringList>;

Properties propertiesOf(const QString& path)
{
    Properties map;
    const TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull())
        return map;
    const TagLib::PropertyMap properties = ref.file()->properties();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QString key = qtext(it->first);
        if (key == "ENCODER" || key == "ENCODING" || key == "ENCODEDBY")
            continue;
        for (const TagLib::String& value : it->second)
            map[key] << qtext(value);
    }
    return map;
}

// Text the basic accessors of TagLib would change: spaces at both ends, a line break and a
// character outside the BMP.
const QString spacedTitle = QString::fromUtf8("  Spaced out\nTitle 😀 ");
const QStringList twoArtists{"Alpha", "Beta"};
const QStringList twoGenres{"Rock", "Jazz"};
const QString dateHeld = "2004-05-03";
const QString plainComment = "Plain comment";

// A source of one kind of tag, holding those values in its own form; a field holds several
// where the kind keeps several.
struct HeldSource
{
    const char* name;
    const char* file;
    const char* codec;
    const char* ownOutput; // the output that takes its tag whole; empty: none
    QStringList artists;
    QString album;
    QString track; // as the other kinds hold it: its number as written, its total after "/"
    std::function<bool(const QString&)> tag;
};

// The same values through TagLib's property interface, in the form of each kind.
TagLib::PropertyMap heldProperties(const QStringList& artists, const QString& track)
{
    TagLib::PropertyMap map;
    map["TITLE"] = TagLib::StringList(text(spacedTitle));
    for (const QString& artist : artists)
        map["ARTIST"].append(text(artist));
    for (const QString& genre : twoGenres)
        map["GENRE"].append(text(genre));
    map["ALBUM"] = TagLib::StringList(text("Album"));
    map["DATE"] = TagLib::StringList(text(dateHeld));
    map["TRACKNUMBER"] = TagLib::StringList(text(track));
    map["COMMENT"] = TagLib::StringList(text(plainComment));
    map["LYRICS"] = TagLib::StringList(text("la la\nla"));
    map["MUSICBRAINZ_ALBUMID"] = TagLib::StringList(text("5f8a-album"));
    return map;
}

template <class File>
bool setHeld(const QString& path, const TagLib::PropertyMap& map,
             const std::function<void(File&)>& more = nullptr)
{
    return edit<File>(path, [&](File& file) {
        file.setProperties(map);
        if (more)
            more(file);
    });
}

QList<HeldSource> heldSources()
{
    using namespace TagLib;
    QList<HeldSource> sources;
    // An ID3v2.4 tag: the genre by its ID3v1 number, the album a Latin-1 frame, a described
    // comment (a player's) beside the comment.
    sources << HeldSource{"mp3",
                          "held.mp3",
                          "libmp3lame",
                          "mp3",
                          twoArtists,
                          "Café",
                          "03/12",
                          [](const QString& path) {
                              return editID3v2(path, [](ID3v2::Tag* tag) {
                                  tag->setProperties(heldProperties(twoArtists, "03/12"));
                                  tag->removeFrames("TCON");
                                  auto* genre = new ID3v2::TextIdentificationFrame("TCON");
                                  genre->setText(StringList(String("17")).append("Jazz"));
                                  tag->addFrame(genre);
                                  tag->removeFrames("TALB");
                                  auto* album =
                                      new ID3v2::TextIdentificationFrame("TALB", String::Latin1);
                                  album->setText(text("Café"));
                                  tag->addFrame(album);
                                  auto* player = commentFrame(" 0000A1B2 00000C3D");
                                  player->setDescription("iTunNORM");
                                  tag->addFrame(player);
                              });
                          }};
    auto xiph = [](const QString& path, bool bFlac) {
        TagLib::PropertyMap map = heldProperties(twoArtists, "03");
        map["TRACKTOTAL"] = TagLib::StringList("12");
        return bFlac ? setHeld<FLAC::File>(path, map) : setHeld<Ogg::Vorbis::File>(path, map);
    };
    sources << HeldSource{"ogg",       "held.ogg",
                          "libvorbis", "ogg",
                          twoArtists,  "Album",
                          "03/12",     [xiph](const QString& path) { return xiph(path, false); }};
    sources << HeldSource{
        "flac",     "held.flac", "flac",  "",
        twoArtists, "Album",     "03/12", [xiph](const QString& path) { return xiph(path, true); }};
    // MP4 keeps a track as numbers.
    sources << HeldSource{
        "m4a", "held.m4a", "aac", "m4a", twoArtists, "Album", "3/12", [](const QString& path) {
            return setHeld<MP4::File>(path, heldProperties(twoArtists, "03/12"));
        }};
    // ASF keeps one artist and no total.
    sources << HeldSource{
        "wma", "held.wma", "wmav2", "wma", {"Alpha"}, "Album", "03", [](const QString& path) {
            return setHeld<ASF::File>(path, heldProperties({"Alpha"}, "03"));
        }};
    // APE, beside ID3v1.
    sources << HeldSource{
        "wavpack", "held.wv", "wavpack", "", twoArtists, "Album", "03/12", [](const QString& path) {
            return setHeld<WavPack::File>(path, heldProperties(twoArtists, "03/12"));
        }};
    // TagLib reads no AVI: ffmpeg reads its INFO, whose album is Latin-1 ("Cafe!" becomes
    // "Café!" byte for byte).
    sources << HeldSource{
        "avi", "held.avi", "pcm_s16le", "", {"Alpha"}, "Café!", "03/12", [](const QString& path) {
            QByteArray data = testkit::readFile(path);
            const qsizetype at = data.indexOf("Cafe!");
            if (at < 0)
                return false;
            data[at + 3] = char(0xe9);
            return testkit::writeFile(path, data);
        }};
    return sources;
}

QString makeHeldSource(const HeldSource& source)
{
    testkit::MediaSpec spec;
    spec.codec = source.codec;
    spec.duration = 0.3;
    if (QLatin1String(source.name) == "avi")
        spec.tags = {{"title", spacedTitle},   {"artist", "Alpha"}, {"album", "Cafe!"},
                     {"date", dateHeld},       {"track", "03/12"},  {"genre", "Rock"},
                     {"comment", plainComment}};
    const QString path = testkit::makeMedia(source.file, spec);
    return !path.isEmpty() && source.tag(path) ? path : QString();
}

// The outputs of each source, converted once through the real queue, and each row's messages.
struct HeldOutputs
{
    QMap<QString, QString> paths;
    QMap<QString, QStringList> messages;
    QMap<QString, QString> statuses;
    QMap<QString, QString> sources;
    QString fault;
};

const char* const heldOutputNames[] = {"mp3", "aac", "ogg", "flac", "wma", "wav", "aif"};

QString heldRowName(const QString& source, const QString& output)
{
    return source + " to " + output;
}

HeldOutputs convertHeldSources()
{
    HeldOutputs outputs;
    const QList<HeldSource> sources = heldSources();
    std::vector<QString> paths(size_t(sources.size()));
    runOnEveryCore(int(sources.size()),
                   [&](int i) { paths[size_t(i)] = makeHeldSource(sources.at(i)); });
    auto profiles = QSharedPointer<ProfilesModel>::create();
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    QStringList rows;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        if (paths[size_t(i)].isEmpty()) {
            outputs.fault = QString("no %1 source").arg(sources.at(i).name);
            return outputs;
        }
        outputs.sources.insert(sources.at(i).name, paths[size_t(i)]);
        for (const char* output : heldOutputNames) {
            rows << heldRowName(sources.at(i).name, output);
            queue.insertRow(queue.rowCount(), paths[size_t(i)]);
        }
    }
    if (!queuekit::waitInfoReady(queue)) {
        outputs.fault = "the rows' information did not come";
        return outputs;
    }
    for (int row = 0; row < rows.size(); ++row) {
        const QModelIndex indx = queue.index(row, 0);
        const OutputKind* kind = outputNamed(rows[row].section(' ', 2));
        queue.sessionAddToCurrent(indx);
        queue.setData(indx, kind->profileId, QPreparedModel::ProfileIdRole);
        queue.setData(indx,
                      testkit::scratchPath() + "/held/" + QString(rows[row]).replace(' ', '-'),
                      QPreparedModel::OutputFolderRole);
    }
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    if (!QTest::qWaitFor([&] { return finished.size() == 1; }, 240000)) {
        outputs.fault = "the batch did not end";
        return outputs;
    }
    for (int row = 0; row < rows.size(); ++row) {
        const QModelIndex indx = queue.index(row, 0);
        outputs.paths.insert(rows[row], queue.data(indx, StatusModel::OutputFileRole).toString());
        outputs.statuses.insert(rows[row],
                                queue.data(indx, StatusModel::StatusTextRole).toString());
        outputs.messages.insert(rows[row],
                                queue.data(indx, StatusModel::MessagesRole)
                                    .toStringList()
                                    .filter(QRegularExpression("^The .* (cut|left out)")));
    }
    return outputs;
}
} // namespace

class TestTagSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sourcesIntoFormats();
    void untouchedValuesAsTheyCame_data();
    void untouchedValuesAsTheyCame();
    void textsLongerThanTheOutputHolds_data();
    void textsLongerThanTheOutputHolds();
};

void TestTagSources::initTestCase()
{
    sonquillRegisterMetaTypes();
}

void TestTagSources::cleanup()
{
    QThreadPool::globalInstance()->waitForDone(60000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestTagSources::sourcesIntoFormats()
{
    const QList<SourceKind> kinds = sourceKinds();
    QMap<QString, SourceKind> kindOf;
    QList<Row> rows;
    // Made side by side, as the queue converts them.
    std::vector<QString> paths(size_t(kinds.size()));
    runOnEveryCore(int(kinds.size()), [&](int i) { paths[size_t(i)] = makeSource(kinds.at(i)); });
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const SourceKind& kind = kinds.at(i);
        const QString& path = paths[size_t(i)];
        QVERIFY2(!path.isEmpty(), kind.name);
        kindOf.insert(kind.name, kind);
        for (const OutputKind& output : outputs)
            if (kind.into.contains(QLatin1String(output.name)))
                rows << Row{path, kind.name, &output, Edit::Typed};
        // And without edits into every format: the track total goes on exactly where the
        // two kinds of tag are one.
        for (const OutputKind& output : outputs)
            rows << Row{path, kind.name, &output, Edit::None};
    }
    // Fields cleared: none of them left in a WMA file, as a 0 or an empty attribute.
    rows << Row{paths[0], kinds[0].name, outputNamed("wma"), Edit::Cleared}
         << Row{paths[0], kinds[0].name, outputNamed("mp3"), Edit::Cleared};
    // A comment longer than a WMA file's description holds, and the same into MP3.
    rows << Row{paths[0], kinds[0].name, outputNamed("wma"), Edit::LongComment}
         << Row{paths[0], kinds[0].name, outputNamed("mp3"), Edit::LongComment};
    // A track larger than an MP4 file holds: left out of it, and said.
    rows << Row{paths[0], kinds[0].name, outputNamed("aac"), Edit::LargeTrack}
         << Row{paths[0], kinds[0].name, outputNamed("mp3"), Edit::LargeTrack};

    auto profiles = QSharedPointer<ProfilesModel>::create();
    TestQueue queue(profiles);
    queue.setStartAuto(false);
    for (const Row& row : rows)
        QVERIFY(queue.insertRow(queue.rowCount(), row.source));
    QVERIFY(queuekit::waitInfoReady(queue));

    const QString out = testkit::scratchPath() + "/converted";
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const SourceKind& kind = kindOf[row.kind];
        const QModelIndex indx = queue.index(i, 0);
        queue.sessionAddToCurrent(indx);
        QVERIFY(queue.setData(indx, row.output->profileId, QPreparedModel::ProfileIdRole));
        static const char* const editNames[] = {"-unedited", "", "-cleared", "-long", "-large"};
        const QString folder =
            QString("%1/%2/%3%4")
                .arg(out, QString(row.kind).replace(' ', '-'),
                     QString(row.output->profileId).replace(' ', '-'), editNames[int(row.edit)]);
        QVERIFY(queue.setData(indx, folder, QPreparedModel::OutputFolderRole));
        QVariant value = queue.data(indx, QPreparedModel::TagsRole);
        auto* tags = static_cast<MediaFileTags*>(value.data());
        // The row holds what the source holds, whether TagLib reads it or not.
        for (auto it = sourceTags.cbegin(); it != sourceTags.cend(); ++it) {
            const bool bHeld = !kind.none && (kind.keys.isEmpty() || kind.keys.contains(it.key()));
            QVERIFY2(
                tags->getStringTag(it.key())
                    == (bHeld ? heldValue(it.key(), it.value()) : QString()),
                qPrintable(
                    QString("%1 %2: %3").arg(row.kind, it.key(), tags->getStringTag(it.key()))));
        }
        QVERIFY2(tags->rating() == kind.rating, qPrintable(row.kind + ": " + tags->rating()));
        // As the tag panel sets them: into the row's own value.
        if (row.edit == Edit::Typed) {
            for (auto it = typed.cbegin(); it != typed.cend(); ++it)
                tags->setTag(it.key(), it.value());
            tags->setTag("rating", typedRating);
        } else if (row.edit == Edit::Cleared) {
            for (const char* key : {"track", "year", "genre"})
                tags->setTag(key, "");
        } else if (row.edit == Edit::LongComment) {
            tags->setTag("comment", longComment);
        } else if (row.edit == Edit::LargeTrack) {
            tags->setTag("track", largeTrack);
        }
        QVERIFY(queue.setData(indx, value, QPreparedModel::TagsRole));
    }
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 240000));
    QCOMPARE(finished[0][1].toInt(), 0);

    QList<Check> checks;
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const SourceKind& kind = kindOf[row.kind];
        const QModelIndex indx = queue.index(i, 0);
        Check& check = checks.emplaceBack();
        static const char* const editTexts[] = {" (unedited)", "", " (cleared)", " (long)",
                                                " (large track)"};
        check.what =
            QString("%1 → %2%3").arg(row.kind, row.output->profileId, editTexts[int(row.edit)]);
        QCOMPARE(queue.data(indx, StatusModel::StateRole).toInt(), int(StatusModel::Complete));
        QVERIFY2(queue.data(indx, StatusModel::StatusTextRole).toString() == "Complete",
                 qPrintable(check.what));
        // Only a comment cut to fit is told of, beside what the converter said.
        const QStringList messages = queue.data(indx, StatusModel::MessagesRole)
                                         .toStringList()
                                         .filter(QRegularExpression("^The .* (cut|left out)"));
        // Counted in characters: the emoji, two UTF-16 units, is one.
        const QStringList cut{"The comment was cut to 32765 of its 39999 characters in the "
                              "output: a WMA file holds no longer one."};
        const QStringList leftOut{"The track 70000 was left out of the output: an MP4 file holds "
                                  "tracks up to 65535."};
        const bool bWma = QLatin1String(row.output->ext) == "wma";
        const bool bCut = row.edit == Edit::LongComment && bWma;
        const bool bLeftOut =
            row.edit == Edit::LargeTrack && QLatin1String(row.output->ext) == "m4a";
        // A source's track total goes on while the track is not edited, into every output
        // that holds one.
        const bool bSourceTotal = (row.edit == Edit::None || row.edit == Edit::LongComment)
                                  && !kind.none
                                  && (kind.keys.isEmpty() || kind.keys.contains("track"));
        // ASF keeps no total: a typed one or another kind's is left out, and said. A WMA
        // source's track goes into a WMA output as its text, total and all.
        const bool bWmaSource = QLatin1String(kind.file) == "song.wma";
        QStringList expectedMessages;
        if (bWma && (row.edit == Edit::Typed || (bSourceTotal && !bWmaSource)))
            expectedMessages << QString("The track total %1 was left out of the output: a WMA "
                                        "file holds none.")
                                    .arg(row.edit == Edit::Typed ? typedTotal : sourceTotal);
        if (bCut)
            expectedMessages << cut;
        if (bLeftOut)
            expectedMessages << leftOut;
        QVERIFY2(messages == expectedMessages, qPrintable(check.what + ": " + messages.join(" ")));
        check.path = queue.data(indx, StatusModel::OutputFileRole).toString();
        check.ext = row.output->ext;
        const bool bTypedRating = row.edit == Edit::Typed;
        const QString rating = bTypedRating ? typedRating : kind.rating;
        if (row.edit == Edit::Typed) {
            check.expected = typedWritten;
            // ASF keeps no total.
            check.total = check.ext == "wma" ? QString() : typedTotal;
        } else {
            for (auto it = sourceTags.cbegin(); it != sourceTags.cend(); ++it)
                if (!kind.none && (kind.keys.isEmpty() || kind.keys.contains(it.key())))
                    check.expected.insert(it.key(), heldValue(it.key(), it.value()));
            check.cover = (QString(kind.file) == "v23.mp3" || QString(kind.file) == "aac.m4a")
                          && check.ext != "ogg" && check.ext != "flac";
            if (check.cover) {
                MediaFileTags source;
                source.read(row.source);
                check.coverBytes = source.pictures.value(0).data;
            }
            if (bSourceTotal && (!bWma || bWmaSource))
                check.total = sourceTotal;
        }
        if (row.edit == Edit::Cleared)
            for (const char* key : {"track", "year", "genre"})
                check.expected.remove(key);
        if (row.edit == Edit::LongComment) {
            check.expected["comment"] = bCut ? longCommentInWma : longComment;
        }
        if (row.edit == Edit::LargeTrack) {
            if (bLeftOut)
                check.expected.remove("track");
            else
                check.expected["track"] = largeTrack;
        }
        check.rating = row.output->rating ? rating : QString();
        // ffmpeg copies a Matroska track's tags into an Ogg stream's, but not into a FLAC
        // file's own: there only its rating is the row's.
        const bool bTrackTagsLost = !kind.remuxedFrom.isEmpty() && check.ext == "flac";
        // The source's Xiph rating stays where it is still the row's, a Matroska track's too.
        if (!kind.xiphRating.isEmpty() && rating == kind.rating)
            check.xiphRating = kind.xiphRating;
        // ffmpeg copies no composer out of a WAV or AVI file's INFO, nor out of a stream's
        // tags into a file's.
        const QStringList noComposer{"song.wav", "id3v2.wav", "video.avi", "song.mp2"};
        const bool bComposer = row.output->composer && !kind.none && kind.keys.isEmpty()
                               && !noComposer.contains(QLatin1String(kind.file)) && !bTrackTagsLost
                               && (!kind.streamTags || check.ext == "ogg" || check.ext == "flac");
        if (bComposer)
            check.composer = "Src Composer";
    }

    // Read back on every core: a process of ffprobe and a few TagLib files each.
    std::vector<QString> found(size_t(checks.size()));
    runOnEveryCore(int(checks.size()),
                   [&](int i) { found[size_t(i)] = checkOutput(checks.at(i)); });
    QStringList faults;
    for (qsizetype i = 0; i < checks.size(); ++i)
        if (!found[size_t(i)].isEmpty())
            faults << checks.at(i).what + ": " + found[size_t(i)];
    for (const QString& strFault : std::as_const(faults))
        qWarning().noquote() << strFault;
    QVERIFY2(faults.isEmpty(), qPrintable(QString("%1 outputs are wrong").arg(faults.size())));
}

void TestTagSources::untouchedValuesAsTheyCame_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    for (const HeldSource& source : heldSources())
        for (const char* output : heldOutputNames)
            QTest::newRow(qPrintable(heldRowName(source.name, output)))
                << QString(source.name) << QString(output);
}

// Every source kind into every output kind, nothing edited: each basic field arrives with all
// its values and its text as the source holds it, in the output's own form (a WMA file's one
// artist, an MP4 file's track as numbers); the outputs that take the source's tag whole hold
// all of it once, lyrics and a player's comment among them.
void TestTagSources::untouchedValuesAsTheyCame()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    static const HeldOutputs converted = convertHeldSources();
    QVERIFY2(converted.fault.isEmpty(), qPrintable(converted.fault));
    HeldSource held;
    for (const HeldSource& each : heldSources())
        if (source == QLatin1String(each.name))
            held = each;
    const QString row = heldRowName(source, output);
    const QString path = converted.paths.value(row);
    QCOMPARE(converted.statuses.value(row), QString("Complete"));

    const QString ext = outputNamed(output)->ext;
    const QString number = held.track.section('/', 0, 0);
    const QString total = held.track.section('/', 1);
    Properties expected;
    expected["TITLE"] = QStringList{spacedTitle};
    expected["ARTIST"] = ext == "wma" ? held.artists.mid(0, 1) : held.artists;
    expected["ALBUM"] = QStringList{held.album};
    expected["DATE"] = QStringList{dateHeld};
    expected["GENRE"] = source == "avi" ? QStringList{"Rock"} : twoGenres;
    expected["COMMENT"] = QStringList{plainComment};
    QStringList messages;
    if (ext == "wma") {
        expected["TRACKNUMBER"] = QStringList{number};
        for (const QString& artist : held.artists.mid(1))
            messages << QString("The artist \"%1\" was left out of the output: a WMA file holds "
                                "one artist.")
                            .arg(artist);
        if (!total.isEmpty())
            messages << QString("The track total %1 was left out of the output: a WMA file holds "
                                "none.")
                            .arg(total);
    } else if (ext == "m4a") {
        expected["TRACKNUMBER"] =
            QStringList{QString::number(number.toInt()) + (total.isEmpty() ? "" : "/" + total)};
    } else if (ext == "ogg" || ext == "flac") {
        expected["TRACKNUMBER"] = QStringList{number};
        if (!total.isEmpty())
            expected["TRACKTOTAL"] = QStringList{total};
    } else {
        expected["TRACKNUMBER"] = QStringList{held.track};
    }
    QCOMPARE(converted.messages.value(row), messages);

    Properties written = propertiesOf(path);
    Properties sourceHeld = propertiesOf(converted.sources.value(source));
    // TagLib reads the values of an ASF attribute in the order of the objects that hold them
    // in the file, which differs from one file to another.
    if (source == "wma" || ext == "wma")
        for (Properties* map : {&expected, &written, &sourceHeld})
            if (map->contains("GENRE"))
                (*map)["GENRE"].sort();
    // The output of the source's own kind of tag holds it whole, and nothing twice.
    const bool bWhole = QLatin1String(held.ownOutput) == ext
                        || (source == "mp3" && (ext == "wav" || ext == "aif"))
                        || (source == "ogg" && ext == "flac");
    if (bWhole) {
        QCOMPARE(written, sourceHeld);
        return;
    }
    Properties basic;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (written.contains(it.key()))
            basic.insert(it.key(), written.value(it.key()));
    QCOMPARE(basic, expected);
}

void TestTagSources::textsLongerThanTheOutputHolds_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("held"); // the output holds lyrics that long

    QTest::newRow("WMA") << "wma-2-44100-128" << false;
    QTest::newRow("Ogg Vorbis") << "ogg-2-44100-128" << true;
}

// Lyrics of 40,000 characters, which ffmpeg copies as it converts, unedited: an output whose
// tags hold no text that long gets none of them, and says so, and its other tags are whole;
// one that holds them gets them whole.
void TestTagSources::textsLongerThanTheOutputHolds()
{
    QFETCH(QString, profile);
    QFETCH(bool, held);
    testkit::MediaSpec tone;
    tone.codec = "libmp3lame";
    tone.tags = {{"title", "Long Title"}, {"artist", "Long Artist"}, {"album", "Long Album"}};
    const QString source =
        testkit::makeMedia(QString("lyrics-%1.mp3").arg(QTest::currentDataTag()), tone);
    QVERIFY(!source.isEmpty());
    const QString lyrics = QString("la ").repeated(13334).left(40000);
    QVERIFY(editID3v2(source, [&](TagLib::ID3v2::Tag* tag) {
        auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
        frame->setLanguage("eng");
        frame->setText(TagLib::String(lyrics.toStdWString()));
        tag->addFrame(frame);
    }));
    const QString folder = testkit::scratchPath(QString("lyrics-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));

    TestQueue queue(QSharedPointer<ProfilesModel>::create());
    queue.setStartAuto(false);
    queuekit::addRow(queue, source, profile, folder);
    QVERIFY(queuekit::waitInfoReady(queue));
    QSignalSpy finished(&queue, &StatusModel::conversionSessionFinished);
    queue.start();
    QVERIFY(QTest::qWaitFor([&] { return finished.size() == 1; }, 120000));
    QCOMPARE(queuekit::textOf(queue, 0), QString("Complete"));
    const QString output = queuekit::outputOf(queue, 0);

    const Properties written = propertiesOf(output);
    QCOMPARE(written.value("TITLE"), QStringList{"Long Title"});
    QCOMPARE(written.value("ARTIST"), QStringList{"Long Artist"});
    QCOMPARE(written.value("ALBUM"), QStringList{"Long Album"});
    const QStringList leftOut = queuekit::messagesOf(queue, 0).filter("left out");
    // Under ffmpeg's own key, "lyrics-eng": as TagLib reads it, and as another reader does.
    QStringList found;
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        if (it.key().startsWith("LYRICS"))
            found << it.value();
    const QJsonObject tags =
        testkit::probe(output).value("format").toObject().value("tags").toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().startsWith("lyrics", Qt::CaseInsensitive))
            found << it.value().toString();
    if (held) {
        QVERIFY2(leftOut.isEmpty(), qPrintable(leftOut.join(" | ")));
        QVERIFY(!found.isEmpty());
        for (const QString& each : std::as_const(found))
            QCOMPARE(each.size(), lyrics.size());
    } else {
        QVERIFY(found.isEmpty());
        QCOMPARE(leftOut, QStringList{"The lyrics-eng of 40000 characters was left out of the "
                                      "output: a WMA file holds texts of up to 32766."});
    }
}

SONQUILL_TEST_GUI_MAIN(TestTagSources)
#include "tst_tagsources.moc"
