#include "mediafiletags.h"

#include "basicfields.h"
#include "containertags.h"
#include "mediatagunion.h"
#include "ownfiles.h"
#include "tagstream.h"

#include "fdholder.h"
#include "filesystems.h"

#include <apetag.h>
#include <asffile.h>
#include <asftag.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <generalencapsulatedobjectframe.h>
#include <id3v1tag.h>
#include <id3v2framefactory.h>
#include <id3v2header.h>
#include <id3v2synchdata.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <oggflacfile.h>
#include <popularimeterframe.h>
#include <privateframe.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>
#include <uniquefileidentifierframe.h>
#include <unsynchronizedlyricsframe.h>
#include <urllinkframe.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString toQString(const TagLib::String& str)
{
    return MediaFileTags::toQString(str);
}

using basicfields::BasicField;

// The keys carried from one tag into another of a different kind, besides the basic fields.
const char mft_tagAdditional[][20] = {"rating", ""};

// The popularimeter byte for 0 to 5 stars.
const unsigned char popularimeterRatings[6] = {0, 1, 64, 128, 196, 255};
const char popularimeterEmail[] = "Windows Media Player 9 Series";
const char otherPlayerMail[] = "@winamp.com";

const char mp4RatingItem[] = "rate";
const char asfRatingAttribute[] = "WM/SharedUserRating";

const char trackTotalKey[] = "tracktotal";
const char xiphTrackTotal[] = "TRACKTOTAL";
const char xiphTotalTracks[] = "TOTALTRACKS";
const char mp4TrackItem[] = "trkn";
// An MP4 file keeps a track and its total in 16 bits each.
constexpr unsigned int mp4Largest = 65535;
// The longest text of an ASF content description (title, author, description...), in UTF-16
// units with its ending zero in 65,535 bytes; the extended attributes take longer ones.
constexpr int asfDescriptionLength = 32766;
// How much of a value left out its note quotes.
constexpr int shownLength = 60;

// The texts of an ASF content description, each one text.
struct AsfDescriptionField
{
    const char* name;
    TagLib::String (TagLib::ASF::Tag::*get)() const;
    void (TagLib::ASF::Tag::*set)(const TagLib::String&);
};
const AsfDescriptionField asfDescriptionFields[] = {
    {"title", &TagLib::ASF::Tag::title, &TagLib::ASF::Tag::setTitle},
    {"artist", &TagLib::ASF::Tag::artist, &TagLib::ASF::Tag::setArtist},
    {"comment", &TagLib::ASF::Tag::comment, &TagLib::ASF::Tag::setComment},
    {"copyright", &TagLib::ASF::Tag::copyright, &TagLib::ASF::Tag::setCopyright},
    {"rating", &TagLib::ASF::Tag::rating, &TagLib::ASF::Tag::setRating}};

// A number as typed: a track with its total ("3/12"), a year as a date ("1999-05-01").
struct TypedNumber
{
    enum Fault { NoFault, NoNumber, TotalBelowTrack, NoDate };
    bool bValid = false;    // a number the value holds, or nothing (which clears the field)
    Fault fault = NoNumber; // why it is not valid
    unsigned int n = 0;     // 0: none
    unsigned int total = 0; // a track's total; 0: none
};

TypedNumber parseNumber(const QString& key, const QString& text)
{
    TypedNumber typed;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        typed.bValid = true;
        typed.fault = TypedNumber::NoFault;
        return typed;
    }
    static const QRegularExpression track(QStringLiteral("^([0-9]+)\\s*(?:/\\s*([0-9]*))?$"));
    static const QRegularExpression date(
        QStringLiteral("^([0-9]+)(?:-([0-9]{1,2})(?:-([0-9]{1,2})(?:[T ][0-9:.+\\-Z]*)?)?)?$"));
    const bool bTrack = key == "track";
    const QRegularExpressionMatch match = (bTrack ? track : date).match(trimmed);
    if (!match.hasMatch())
        return typed;
    bool bOk = false;
    const qint64 n = match.captured(1).toLongLong(&bOk);
    // 0 is no track and no year: a tag stores it as none.
    if (!bOk || n <= 0 || n > std::numeric_limits<int>::max())
        return typed;
    qint64 total = 0;
    if (bTrack && !match.captured(2).isEmpty()) {
        total = match.captured(2).toLongLong(&bOk);
        if (!bOk || total > std::numeric_limits<int>::max())
            return typed;
        if (total < n) {
            typed.fault = TypedNumber::TotalBelowTrack;
            return typed;
        }
    }
    if (!bTrack && !match.captured(2).isEmpty()) {
        const int month = match.captured(2).toInt();
        const int day = match.captured(3).isEmpty() ? 1 : match.captured(3).toInt();
        if (!QDate(int(n), month, day).isValid()) {
            typed.fault = TypedNumber::NoDate;
            return typed;
        }
    }
    typed.bValid = true;
    typed.fault = TypedNumber::NoFault;
    typed.n = unsigned(n);
    typed.total = unsigned(total);
    return typed;
}

// "0" and text that is no number mean none; a negative number is none too, rather than
// wrapping into TagLib's unsigned fields. A track's total and a date's month and day are no
// part of the number.
unsigned int numberFromText(const QString& text, const QString& key = "track")
{
    return parseNumber(key, text).n;
}

// A number as decimal text, empty for none. A negative number that a file stored wraps to
// a huge one in TagLib's unsigned fields: that is none as well.
QString numberText(unsigned int n)
{
    if (n == 0 || n > unsigned(std::numeric_limits<int>::max()))
        return QString();
    return QString::number(n);
}

// The basic field of a key; null for any other key.
const BasicField* basicField(const QString& key)
{
    for (const BasicField& field : basicfields::all)
        if (key == QLatin1String(field.key))
            return &field;
    return nullptr;
}

// How several values of a field are shown, as one text; they stay several in the tag.
const char valueSeparator[] = "; ";

// The value of a basic field in a tag: its texts, or its number as decimal text.
QString fieldValue(const BasicField& field, TagLib::Tag* t)
{
    return field.isNumber() ? numberText(basicfields::heldNumber(t, field.number))
                            : toQString(basicfields::heldValues(t, field).toString(valueSeparator));
}

TagLib::StringList valuesOf(const QString& value)
{
    return value.isEmpty() ? TagLib::StringList()
                           : TagLib::StringList(MediaFileTags::toString(value));
}

// Sets a basic field of a tag to a value as typed: a number to its leading one.
void setFieldValue(const BasicField& field, const QString& value, TagLib::Tag* t)
{
    if (field.isNumber())
        (t->*field.setNumber)(numberFromText(value, field.key));
    else
        basicfields::setHeldValues(t, field, valuesOf(value));
}

// Whether a tag holds a field: a number of it, or a text.
bool holdsField(const BasicField& field, TagLib::Tag* t)
{
    return field.isNumber() ? basicfields::heldNumber(t, field.number) > 0
                            : !basicfields::heldValues(t, field).isEmpty();
}

// The frames of a list, taken out of it: a copy of a TagLib list that a tag changes later
// makes the tag forget that it owns its frames.
QList<TagLib::ID3v2::Frame*> framesOf(const TagLib::ID3v2::FrameList& list)
{
    return QList<TagLib::ID3v2::Frame*>(list.begin(), list.end());
}

// A frame renders its size as the version it was read in does: plain in ID3v2.3,
// synch-safe in 2.4. Reading it back as the wrong version cuts it, so the version is taken
// from the rendered size itself.
TagLib::ID3v2::Frame* cloneFrame(const TagLib::ID3v2::Frame* frame)
{
    const TagLib::ByteVector bytes = frame->render();
    if (bytes.size() <= 10)
        return nullptr;
    const unsigned int length = bytes.size() - 10;
    const TagLib::ByteVector size = bytes.mid(4, 4);
    unsigned int version = 0;
    if (size.toUInt(true) == length)
        version = 3;
    else if (TagLib::ID3v2::SynchData::toUInt(size) == length)
        version = 4;
    else
        return nullptr;
    TagLib::ID3v2::Header header;
    header.setMajorVersion(version);
    TagLib::ID3v2::Frame* copy =
        TagLib::ID3v2::FrameFactory::instance()->createFrame(bytes, &header);
    if (copy && copy->size() == 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

QString upperText(const TagLib::String& text)
{
    return toQString(text).toUpper();
}

// What a frame stands for: frames of the same identity hold the same key, and a copied
// frame replaces those of its identity. All attached pictures count as one, as all covers
// of an MP4 file live in one item.
QString frameIdentity(const TagLib::ID3v2::Frame* frame)
{
    using namespace TagLib::ID3v2;
    const TagLib::ByteVector id = frame->frameID();
    const QString strId = QString::fromLatin1(id.data(), int(id.size()));
    if (auto* text = dynamic_cast<const UserTextIdentificationFrame*>(frame)) {
        const QString description = upperText(text->description());
        // ffmpeg keeps a comment as a TXXX frame of that name: it is the comment.
        if (description == "COMMENT")
            return "COMM/";
        return strId + '/' + description;
    }
    if (auto* comment = dynamic_cast<const CommentsFrame*>(frame))
        return strId + '/' + upperText(comment->description());
    if (auto* lyrics = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame))
        return strId + '/' + upperText(lyrics->description());
    if (auto* link = dynamic_cast<const UserUrlLinkFrame*>(frame))
        return strId + '/' + upperText(link->description());
    if (auto* object = dynamic_cast<const GeneralEncapsulatedObjectFrame*>(frame))
        return strId + '/' + upperText(object->description());
    if (auto* rating = dynamic_cast<const PopularimeterFrame*>(frame))
        return strId + '/' + toQString(rating->email());
    if (auto* ufid = dynamic_cast<const UniqueFileIdentifierFrame*>(frame))
        return strId + '/' + toQString(ufid->owner());
    if (auto* priv = dynamic_cast<const PrivateFrame*>(frame))
        return strId + '/' + toQString(priv->owner());
    return strId;
}

// ffmpeg copies a described comment and the lyrics into ID3v2 as user text frames, named by
// the description, or "lyrics-" with the description and the language: the frame's name there.
QString converterTextName(const TagLib::ID3v2::Frame* frame)
{
    using namespace TagLib::ID3v2;
    if (auto* comment = dynamic_cast<const CommentsFrame*>(frame))
        return toQString(comment->description());
    auto* lyrics = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame);
    if (!lyrics)
        return QString();
    const TagLib::ByteVector language = lyrics->language();
    QStringList parts{"lyrics"};
    if (!lyrics->description().isEmpty())
        parts << toQString(lyrics->description());
    if (!language.isEmpty() && language[0] != '\0')
        parts << QString::fromLatin1(language.data(), int(language.size()));
    return parts.join('-');
}

// The basic fields that from holds replace those of to, every value as it came, in the form
// of to's kind; an empty one of from clears to's only for a key in clearKeys.
void copyBasicFields(TagLib::Tag* from, TagLib::Tag* to, const QSet<QString>& clearKeys)
{
    for (const BasicField& field : basicfields::all)
        if (holdsField(field, from))
            basicfields::setHeldValues(to, field, basicfields::heldValues(from, field));
        else if (clearKeys.contains(field.key))
            basicfields::setHeldValues(to, field, TagLib::StringList());
}

// Empties the given basic fields of a tag.
void clearFields(TagLib::Tag* to, const QSet<QString>& keys)
{
    for (const BasicField& field : basicfields::all)
        if (keys.contains(field.key))
            basicfields::setHeldValues(to, field, TagLib::StringList());
}

// TagLib keeps a cleared number of an ASF tag as a 0 and a cleared text as an empty
// attribute: a cleared field is none. (An old tagger's zero-based "WM/Track" 0 is a track.)
void dropEmptyAsfFields(TagLib::ASF::Tag* t)
{
    for (const char* name : {"WM/TrackNumber", "WM/Year", "WM/Genre", "WM/AlbumTitle"}) {
        const TagLib::ASF::AttributeList values = t->attribute(name);
        bool bEmpty = !values.isEmpty();
        for (const TagLib::ASF::Attribute& value : values) {
            const bool bText = value.type() == TagLib::ASF::Attribute::UnicodeType;
            const TagLib::String text = value.toString();
            if (bText ? !(text.isEmpty() || text == "0") : value.toUInt() != 0)
                bEmpty = false;
        }
        if (bEmpty)
            t->removeItem(name);
    }
}

// A text cut to at most nLength UTF-16 units, at the end of a character as the reader sees
// it (never inside a surrogate pair, nor between a letter and its accent).
QString cutText(const QString& text, int nLength)
{
    if (text.size() <= nLength)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(nLength);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    return text.left(qMax<qsizetype>(0, finder.position()));
}

// A date whose year is written in fewer than four digits, with its leading zeros; the rest
// of it stays as it is ("999-05-01" gives "0999-05-01"). Empty when it has four already.
QString fourDigitYear(const QString& date, unsigned int nYear)
{
    qsizetype nDigits = 0;
    while (nDigits < date.size() && date.at(nDigits).isDigit())
        ++nDigits;
    return nDigits < 4 ? QString("%1").arg(nYear, 4, 10, QChar('0')) + date.mid(nDigits)
                       : QString();
}

// The characters of a text as the user sees them: an emoji of two UTF-16 units is one.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype nCount = 0;
    while (finder.toNextBoundary() > 0)
        ++nCount;
    return nCount;
}

// Fills the empty basic fields of to from another tag of the file, with its values as read.
void completeFrom(TagLib::Tag* other, TagLib::Tag* to)
{
    if (!other || !to)
        return;
    for (const BasicField& field : basicfields::all)
        if (!holdsField(field, to) && holdsField(field, other))
            basicfields::setHeldValues(to, field, basicfields::heldValues(other, field));
}

const BasicField& commentField()
{
    return *basicField("comment");
}

// ffmpeg writes a comment into ID3v2 as a user text frame of that name, which is no comment
// to TagLib: it becomes the comment where there is none, and goes, so that it is not kept
// beside the comment in every output.
void foldConverterComment(TagLib::ID3v2::Tag* t)
{
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(t->frameList("TXXX"));
    for (TagLib::ID3v2::Frame* frame : frames) {
        auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (!text || upperText(text->description()) != "COMMENT")
            continue;
        // Its texts after its description.
        TagLib::StringList texts = text->fieldList();
        if (basicfields::heldValues(t, commentField()).isEmpty() && texts.size() > 1) {
            texts.erase(texts.begin());
            basicfields::setHeldValues(t, commentField(), texts);
        }
        t->removeFrame(frame, true);
    }
}

// A copy of a file kept beside it, put in its place once done, removed otherwise; locked and
// noted as ours while it lives, so that a run killed meanwhile leaves nothing for good.
class SideCopy
{
public:
    explicit SideCopy(const QString& strTarget)
        : target(strTarget)
    {
    }
    ~SideCopy()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
    SideCopy(const SideCopy&) = delete;
    SideCopy& operator=(const SideCopy&) = delete;

    // bCloneOnly: only a copy that shares the file's blocks, where the file system has one.
    // 0, or the errno of what failed.
    int make(bool bCloneOnly = false)
    {
        const QFileInfo info(target);
        const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix();
        // Short whatever the file's name: one built on it would pass the length a name may have.
        int nError = 0;
        held = ownfiles::create(info.absolutePath(), ".tags-", suffix, &nError);
        if (!held)
            return nError != 0 ? nError : EIO;
        path = held->path();
        const bool bMade = bCloneOnly ? held->cloneFrom(target) : held->copyFrom(target);
        return bMade ? 0 : (errno != 0 ? errno : EIO);
    }

    const QString& fileName() const { return path; }

    // With bFlush, the copy's bytes are on the disk before it takes the name: the file it
    // replaces is one a user may have read already.
    bool replaceTarget(bool bFlush = false)
    {
        if (bFlush && ::fsync(held->descriptor()) != 0)
            return false;
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData())
            != 0)
            return false;
        path.clear();
        return true;
    }

private:
    QString target;
    QString path;
    // Let go after the destructor removed the copy, or once it is in place.
    std::unique_ptr<ownfiles::OwnFile> held;
};

// Errors of a reflink that say the file system has none, rather than that this one failed.
bool noReflinks(int nError)
{
    return nError == EOPNOTSUPP || nError == ENOTTY || nError == EXDEV || nError == EINVAL
           || nError == ENOSYS;
}

// The basic fields of each of a file's tags, every value as the tag holds it: what a write is
// read back by. An ID3v1 tag and RIFF INFO keep Latin-1 text cut short, so what they read back
// is not what was set; TagLib reads an ASF file's values of one attribute back in another order
// than it wrote them, so each field's values are compared as a set.
QStringList writtenValues(TagLib::File* file)
{
    QVector<TagLib::Tag*> lstTags = MediaTagUnion::fileSubTags(file);
    if (lstTags.isEmpty())
        lstTags << file->tag();
    QStringList lstValues;
    for (TagLib::Tag* t : std::as_const(lstTags)) {
        if (dynamic_cast<TagLib::ID3v1::Tag*>(t) || dynamic_cast<TagLib::RIFF::Info::Tag*>(t))
            continue;
        for (const BasicField& field : basicfields::all) {
            QStringList lstField;
            for (const TagLib::String& value : basicfields::heldValues(t, field))
                lstField << toQString(value);
            lstField.sort();
            lstValues << lstField.join(QChar(0));
        }
    }
    return lstValues;
}

// Whether an Ogg FLAC file's packet is its Vorbis comment block, the last of its blocks.
bool isLastComment(const TagLib::ByteVector& packet)
{
    return !packet.isEmpty() && (packet[0] & 0x7f) == 4 && (packet[0] & 0x80) != 0;
}

// A FLAC file keeps the length of each block of its tags in 24 bits: with a longer Vorbis
// comment block it can be read no more, which TagLib's save does not see. Its largest fields
// are left out until the block fits.
void fitFlacComments(TagLib::File* file, QStringList* lstNotes)
{
    auto* flac = dynamic_cast<TagLib::FLAC::File*>(file);
    TagLib::Ogg::XiphComment* xiph = flac && flac->hasXiphComment() ? flac->xiphComment() : nullptr;
    constexpr unsigned int largestBlock = (1u << 24) - 1;
    while (xiph && xiph->render(false).size() > largestBlock) {
        TagLib::String largestKey;
        TagLib::String largestValue;
        const TagLib::Ogg::FieldListMap fields = xiph->fieldListMap();
        for (const auto& [key, values] : fields)
            for (const TagLib::String& value : values)
                if (value.size() >= largestValue.size()) {
                    largestKey = key;
                    largestValue = value;
                }
        if (largestKey.isEmpty())
            break;
        xiph->removeFields(largestKey, largestValue);
        // Named as the row names it: TagLib keeps a comment as a DESCRIPTION.
        const QString field = toQString(largestKey).toLower();
        const QString strNote =
            QCoreApplication::translate("MediaFileTags",
                                        "The %1 was left out of the output: a FLAC file holds "
                                        "no tags larger than 16 MiB.")
                .arg(field == "description" ? QString("comment") : field);
        if (!lstNotes->contains(strNote))
            *lstNotes << strNote;
    }
}

} // namespace

QString MediaFileTags::toQString(const TagLib::String& str)
{
    const std::string bytes = str.to8Bit(true);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

TagLib::String MediaFileTags::toString(const QString& str)
{
    return TagLib::String(str.toUtf8().constData(), TagLib::String::UTF8);
}

MediaFileTags::MediaFileTags() = default;

MediaFileTags::HeldTag::HeldTag(const HeldTag& other)
    : held(copyTag(other.held))
{
}

MediaFileTags::HeldTag::HeldTag(HeldTag&& other) noexcept
    : held(std::exchange(other.held, nullptr))
{
}

MediaFileTags::HeldTag& MediaFileTags::HeldTag::operator=(HeldTag other) noexcept
{
    std::swap(held, other.held);
    return *this;
}

MediaFileTags::HeldTag::~HeldTag()
{
    delete held;
}

void MediaFileTags::HeldTag::reset(TagLib::Tag* t)
{
    delete held;
    held = t;
}

void MediaFileTags::reset()
{
    *this = MediaFileTags();
}

bool MediaFileTags::read(const QString& path)
{
    reset();
    // Nothing else (a folder, a pipe) is read for tags.
    if (!QFileInfo(path).isFile())
        return false;
    // Through a stream of our own: TagLib's drops every error, and a tag read in part (a frame
    // missing, a picture cut short) would pass for the whole.
    TagStream stream(path, false);
    bool bOpened = false;
    if (stream.isOpen()) {
        const TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
        bOpened = !ref.isNull();
        if (bOpened) {
            loadPictures(ref.file());
            tag.reset(copyTag(ref.file()));
        }
        nReadError = stream.error();
    }
    if (!bOpened && nReadError == 0)
        return readAV(path);
    if (nReadError == 0)
        completeFromContainer(path);
    return !dropFailedRead();
}

// What TagLib cannot read may still hold tags that ffmpeg reads, and copies into the
// output on its own: they are the row's values, shown and written like any other.
bool MediaFileTags::readAV(const QString& path)
{
    reset();
    completeFromContainer(path);
    dropFailedRead();
    return false;
}

bool MediaFileTags::dropFailedRead()
{
    if (nReadError == 0)
        return false;
    // Unknown stays unknown: nothing of a read the disk refused becomes the row's.
    const int nError = nReadError;
    reset();
    nReadError = nError;
    return true;
}

QString MediaFileTags::readFault() const
{
    if (nReadError == 0)
        return QString();
    return QCoreApplication::translate("MediaFileTags",
                                       "The tags of the source file could not be read whole: %1.")
        .arg(qt_error_string(nReadError));
}

void MediaFileTags::completeFromContainer(const QString& path)
{
    bool bMissing = !tag && rating().isEmpty();
    for (const BasicField& field : basicfields::all)
        bMissing = bMissing || getStringTag(field.key).isEmpty();
    if (!bMissing)
        return;
    const QMap<QString, QString> found = containertags::basicTags(path, &nReadError);
    // As read ("2004-05-03", "3/12"), not as typed: no key is edited, no total typed.
    for (const BasicField& field : basicfields::all) {
        const QString value = found.value(field.key);
        if (value.isEmpty() || !getStringTag(field.key).isEmpty())
            continue;
        if (tag)
            basicfields::setHeldValues(tag, field, valuesOf(value));
        else
            cachedTexts[field.key] = value;
    }
    // The rating of a file TagLib does not read (a Matroska file's); what FFmpeg calls a
    // rating in the files TagLib reads is theirs to tell (an MP4's is its content advisory).
    const QString stars = found.value("rating");
    if (!stars.isEmpty() && !tag && rating().isEmpty()) {
        keptRating = stars;
        bRatingKept = true;
        containerRating = found.value(containertags::ratingTextKey);
    }
}

bool MediaFileTags::hasContent() const
{
    if (tag || !pictures.isEmpty() || !editedKeys.isEmpty() || !keptRating.isEmpty())
        return true;
    for (const BasicField& field : basicfields::all)
        if (!getStringTag(field.key).isEmpty())
            return true;
    return false;
}

namespace {

// A frame's header, its encoding, a byte order mark and an end.
constexpr qint64 bytesPerField = 16;

// The most a text takes in a tag: a byte a character where Latin-1 holds it, else UTF-8 or
// UTF-16 with its byte order mark, whichever is longer.
qint64 textBytes(const QString& text)
{
    const bool bLatin1 =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x100; });
    if (bLatin1)
        return text.size();
    return qMax<qint64>(text.toUtf8().size(), 2 * qint64(text.size()) + 2);
}

} // namespace

qint64 MediaFileTags::writtenTextSize() const
{
    std::unique_ptr<TagLib::Tag> values(tag ? nullptr : tagOfValues());
    const TagLib::Tag* from = tag ? tag : values.get();
    if (!from)
        return 0;
    qint64 nBytes = 0;
    const TagLib::PropertyMap properties = from->properties();
    for (const auto& [key, list] : properties)
        for (const TagLib::String& value : list)
            nBytes += bytesPerField + textBytes(toQString(key)) + textBytes(toQString(value));
    return nBytes;
}

qint64 MediaFileTags::writtenPictureSize() const
{
    qint64 nBytes = 0;
    for (const PictureFrame& picture : pictures)
        nBytes += bytesPerField + textBytes(picture.description) + textBytes(picture.mimeType)
                  + picture.data.size();
    return nBytes;
}

int MediaFileTags::tagsType(TagLib::Tag* t) const
{
    if (!t)
        t = tag;
    if (!t)
        return TagsNone;
    if (dynamic_cast<TagLib::ID3v1::Tag*>(t))
        return TagsID3v1;
    if (dynamic_cast<TagLib::ID3v2::Tag*>(t))
        return TagsID3v2;
    if (dynamic_cast<TagLib::MP4::Tag*>(t))
        return TagsMP4;
    if (dynamic_cast<TagLib::ASF::Tag*>(t))
        return TagsASF;
    if (dynamic_cast<TagLib::Ogg::XiphComment*>(t))
        return TagsXiph;
    if (dynamic_cast<TagLib::APE::Tag*>(t))
        return TagsAPE;
    if (dynamic_cast<MediaTagUnion*>(t))
        return TagsUnion;
    return TagsNone;
}

// ---- Values by key ----

QString MediaFileTags::getStringTag(const QString& key, TagLib::Tag* t) const
{
    if (const BasicField* field = basicField(key)) {
        if (t || tag)
            return fieldValue(*field, t ? t : tag);
        // A number kept as it was read ("2004-05-03") is its number.
        const QString text = cachedTexts.value(key);
        const unsigned int n = field->isNumber() ? basicfields::numberOfText(toString(text)) : 0;
        return n > 0 ? QString::number(n) : text;
    }
    if (!t && key == "rating" && bRatingKept)
        return keptRating;
    if (key == trackTotalKey)
        return t ? QString() : typedTotal;
    return kindValue(key, t ? t : tag);
}

void MediaFileTags::setTag(const QString& key, const QString& value, TagLib::Tag* t)
{
    if (const BasicField* field = basicField(key)) {
        if (t)
            setFieldValue(*field, value, t);
        setBasic(key, value);
    } else if (t) {
        setKindValue(key, value, t);
    } else if (key == "rating" && !takesRating(tag)) {
        // Kept for the outputs that hold a rating; this value's own tag has no place for it.
        if (!bRatingKept || keptRating != value)
            editedKeys.insert(key);
        keptRating = value;
        bRatingKept = true;
    } else {
        const QString before = getStringTag(key);
        setKindValue(key, value, tag);
        if (getStringTag(key) != before)
            editedKeys.insert(key);
    }
}

QString MediaFileTags::kindValue(const QString& key, TagLib::Tag* t)
{
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t))
        return id3v2_getStringTag(key, id3v2);
    if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t))
        return mp4_getStringTag(key, mp4);
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t))
        return asf_getStringTag(key, asf);
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t))
        return ogg_getStringTag(key, xiph);
    if (auto* all = dynamic_cast<MediaTagUnion*>(t)) {
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx) {
            if (!all->tag(indx))
                continue;
            const QString value = kindValue(key, all->tag(indx));
            if (!value.isEmpty())
                return value;
        }
    }
    return QString();
}

void MediaFileTags::setKindValue(const QString& key, const QString& value, TagLib::Tag* t)
{
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t))
        id3v2_setTag(key, value, id3v2);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t))
        mp4_setTag(key, value, mp4);
    else if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t))
        asf_setTag(key, value, asf);
    else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t))
        ogg_setTag(key, value, xiph);
    else if (auto* all = dynamic_cast<MediaTagUnion*>(t))
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx)
            if (all->tag(indx))
                setKindValue(key, value, all->tag(indx));
}

QString MediaFileTags::title() const
{
    return getStringTag("title");
}
QString MediaFileTags::artist() const
{
    return getStringTag("artist");
}
QString MediaFileTags::album() const
{
    return getStringTag("album");
}
QString MediaFileTags::genre() const
{
    return getStringTag("genre");
}
QString MediaFileTags::comment() const
{
    return getStringTag("comment");
}
QString MediaFileTags::year() const
{
    return getStringTag("year");
}
QString MediaFileTags::track() const
{
    return getStringTag("track");
}
QString MediaFileTags::rating() const
{
    return getStringTag("rating");
}

// Sets a basic key on the held tag, or keeps its text while none is held. A key counts as
// edited only when its value changed: a panel that sets every field it shows must not
// clear what the converter copied into the output for the fields it left alone.
void MediaFileTags::setBasic(const QString& key, const QString& value)
{
    const BasicField* field = basicField(key);
    if (!field)
        return;
    QString before = getStringTag(key);
    // Given back as it is shown ("Alpha; Beta", "3" of "03/12"), a field stays as it came.
    const bool bTotalShown = key == "track" && !before.isEmpty() && !typedTotal.isEmpty();
    if (value == (bTotalShown ? before + "/" + typedTotal : before))
        return;
    const TypedNumber typed = parseNumber(key, value);
    if (key == "track") {
        before += "/" + typedTotal;
        typedTotal = typed.total > 0 ? QString::number(typed.total) : QString();
    }
    if (tag)
        setFieldValue(*field, value, tag);
    else
        // A number kept as its number alone; what is none stays as it was typed.
        cachedTexts[key] = field->isNumber() && typed.n > 0 ? QString::number(typed.n) : value;
    QString after = getStringTag(key);
    if (key == "track")
        after += "/" + typedTotal;
    if (after != before)
        editedKeys.insert(key);
}

QString MediaFileTags::refusalOf(const QString& key, const QString& value)
{
    if (key != "track" && key != "year")
        return QString();
    const TypedNumber typed = parseNumber(key, value);
    if (typed.bValid)
        return QString();
    // Short: the panel keeps a line for each field's note.
    if (typed.fault == TypedNumber::TotalBelowTrack)
        return QCoreApplication::translate("MediaFileTags", "Track: the total is below the track.");
    if (typed.fault == TypedNumber::NoDate)
        return QCoreApplication::translate("MediaFileTags", "Year: there is no such date.");
    const int largest = std::numeric_limits<int>::max();
    if (key == "track")
        return QCoreApplication::translate("MediaFileTags",
                                           "Track: 1 to %1, or with a total: 3/12.")
            .arg(largest);
    return QCoreApplication::translate("MediaFileTags", "Year: 1 to %1, or a date: 1999-05-01.")
        .arg(largest);
}

void MediaFileTags::setTitle(const QString& value)
{
    setBasic("title", value);
}
void MediaFileTags::setArtist(const QString& value)
{
    setBasic("artist", value);
}
void MediaFileTags::setAlbum(const QString& value)
{
    setBasic("album", value);
}
void MediaFileTags::setGenre(const QString& value)
{
    setBasic("genre", value);
}
void MediaFileTags::setComment(const QString& value)
{
    setBasic("comment", value);
}
void MediaFileTags::setYear(const QString& value)
{
    setBasic("year", value);
}
void MediaFileTags::setTrack(const QString& value)
{
    setBasic("track", value);
}

QImage MediaFileTags::pictureAt(int index) const
{
    return index >= 0 && index < pictures.size() ? pictures.at(index).image : QImage();
}

// ---- Ratings ----

QString MediaFileTags::id3v2_getStringTag(const QString& key, TagLib::ID3v2::Tag* t)
{
    if (!t || key != "rating")
        return QString();
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(t->frameList("POPM"));
    const QRegularExpression expression(QRegularExpression::anchoredPattern("(.*)rating=(\\d*).*"));
    for (const TagLib::ID3v2::Frame* frame : frames) {
        const QRegularExpressionMatch match = expression.match(toQString(frame->toString()));
        if (!match.hasMatch())
            continue;
        const QString player = match.captured(1);
        if (!player.contains("Windows Media") && !player.contains(otherPlayerMail))
            continue;
        const int r = qBound(0, match.captured(2).toInt(), 255);
        if (r == 255)
            return "5";
        if (r >= 196)
            return "4";
        if (r >= 128)
            return "3";
        if (r >= 64)
            return "2";
        return r >= 1 ? "1" : "0";
    }
    return QString();
}

QString MediaFileTags::mp4_getStringTag(const QString& key, TagLib::MP4::Tag* t)
{
    if (!t || key != "rating" || !t->contains(mp4RatingItem))
        return QString();
    const TagLib::StringList texts = t->item(mp4RatingItem).toStringList();
    const QString first = texts.isEmpty() ? QString() : toQString(texts.front());
    if (first.isEmpty())
        return QString();
    return QString::number(qBound(0, first.toInt() / 20, 5));
}

QString MediaFileTags::asf_getStringTag(const QString& key, TagLib::ASF::Tag* t)
{
    if (!t || key != "rating")
        return QString();
    const QString described = toQString(t->rating());
    if (!described.isEmpty())
        return described;
    const TagLib::ASF::AttributeList values = t->attribute(asfRatingAttribute);
    if (values.isEmpty())
        return QString();
    const unsigned int d = values.front().toUInt();
    return d <= 100 ? QString::number(d / 25 + 1) : QString();
}

QString MediaFileTags::ogg_getStringTag(const QString& key, TagLib::Ogg::XiphComment* t)
{
    if (!t || key != "rating")
        return QString();
    const TagLib::Ogg::FieldListMap& fields = t->fieldListMap();
    const auto it = fields.find("RATING");
    if (it == fields.end() || it->second.isEmpty())
        return QString();
    return QString::number(qBound(0, toQString(it->second.front()).toInt() / 20 + 1, 5));
}

void MediaFileTags::id3v2_setTag(const QString& key, const QString& value, TagLib::ID3v2::Tag* t)
{
    if (!t || key != "rating")
        return;
    if (value.isEmpty()) {
        t->removeFrames("POPM");
        return;
    }
    const int stars = value.toInt();
    if (stars < 0 || stars > 5)
        return;
    const int byte = popularimeterRatings[stars];
    // Every player's frame gets the rating and keeps its identifier and play count.
    QList<TagLib::ID3v2::PopularimeterFrame*> rated;
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(t->frameList("POPM"));
    for (const TagLib::ID3v2::Frame* frame : frames) {
        TagLib::ID3v2::Frame* copy = cloneFrame(frame);
        auto* popularimeter = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(copy);
        if (!popularimeter) {
            delete copy;
            continue;
        }
        popularimeter->setRating(byte);
        rated << popularimeter;
    }
    t->removeFrames("POPM");
    if (rated.isEmpty()) {
        auto* popularimeter = new TagLib::ID3v2::PopularimeterFrame();
        popularimeter->setEmail(popularimeterEmail);
        popularimeter->setRating(byte);
        popularimeter->setCounter(0);
        rated << popularimeter;
    }
    for (TagLib::ID3v2::PopularimeterFrame* frame : rated)
        t->addFrame(frame);
}

void MediaFileTags::mp4_setTag(const QString& key, const QString& value, TagLib::MP4::Tag* t)
{
    if (!t || key != "rating")
        return;
    t->removeItem(mp4RatingItem);
    if (value.isEmpty())
        return;
    const int stars = qBound(0, value.toInt(), 5);
    t->setItem(mp4RatingItem,
               TagLib::MP4::Item(TagLib::StringList(toString(QString::number(stars * 20)))));
}

void MediaFileTags::asf_setTag(const QString& key, const QString& value, TagLib::ASF::Tag* t)
{
    if (!t || key != "rating")
        return;
    const int stars = value.toInt();
    if (stars < 1 || stars > 5)
        return;
    t->removeItem(asfRatingAttribute);
    t->addAttribute(asfRatingAttribute, TagLib::ASF::Attribute(unsigned(stars * 25 - 25)));
}

void MediaFileTags::ogg_setTag(const QString&, const QString&, TagLib::Ogg::XiphComment*)
{
    // Xiph comments carry no rating of ours.
}

bool MediaFileTags::takesRating(TagLib::Tag* t)
{
    if (dynamic_cast<TagLib::ID3v2::Tag*>(t) || dynamic_cast<TagLib::MP4::Tag*>(t)
        || dynamic_cast<TagLib::ASF::Tag*>(t))
        return true;
    // A union answers with its first tag: a FLAC file's Xiph comment before its ID3v2 tag.
    if (auto* all = dynamic_cast<MediaTagUnion*>(t))
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx)
            if (all->tag(indx))
                return takesRating(all->tag(indx));
    return false;
}

QString MediaFileTags::ratingOf(TagLib::Tag* from) const
{
    return from == tag && bRatingKept ? keptRating : getStringTag("rating", from);
}

// ---- Copies of tags ----

TagLib::Tag* MediaFileTags::copyTag(TagLib::File* file)
{
    if (!file)
        return nullptr;
    // The held tag of an MP3 is its ID3v2 tag, completed by ID3v1 and then APE values.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        auto* copy = new TagLib::ID3v2::Tag();
        id3v2_duplicate(mpeg->ID3v2Tag(), copy);
        foldConverterComment(copy);
        completeFrom(mpeg->ID3v1Tag(), copy);
        completeFrom(mpeg->APETag(), copy);
        return copy;
    }
    // TagLib shows only a WAV file's ID3v2 tag, while ffmpeg writes WAV tags as RIFF INFO.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        auto* copy = new TagLib::ID3v2::Tag();
        id3v2_duplicate(wav->ID3v2Tag(), copy);
        foldConverterComment(copy);
        completeFrom(wav->InfoTag(), copy);
        return copy;
    }
    const QVector<TagLib::Tag*> subTags = MediaTagUnion::fileSubTags(file);
    if (subTags.isEmpty()) {
        TagLib::Tag* copy = copyTag(file->tag());
        if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(copy))
            foldConverterComment(id3v2);
        return copy;
    }
    TagLib::Tag* copies[MediaTagUnion::MaxTags] = {};
    bool bAny = false;
    for (int indx = 0; indx < subTags.size() && indx < MediaTagUnion::MaxTags; ++indx) {
        copies[indx] = copyTag(subTags[indx]);
        bAny = bAny || copies[indx];
    }
    if (!bAny)
        return nullptr;
    return new MediaTagUnion(copies[0], copies[1], copies[2]);
}

TagLib::Tag* MediaFileTags::copyTag(TagLib::Tag* t)
{
    if (!t)
        return nullptr;
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t)) {
        auto* copy = new TagLib::ID3v2::Tag();
        id3v2_duplicate(id3v2, copy);
        return copy;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t)) {
        auto* copy = new TagLib::MP4::Tag();
        mp4_duplicate(mp4, copy);
        return copy;
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t)) {
        auto* copy = new TagLib::ASF::Tag();
        asf_duplicate(asf, copy);
        return copy;
    }
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t)) {
        auto* copy = new TagLib::Ogg::XiphComment();
        ogg_duplicate(xiph, copy);
        return copy;
    }
    if (auto* ape = dynamic_cast<TagLib::APE::Tag*>(t)) {
        auto* copy = new TagLib::APE::Tag();
        const TagLib::APE::ItemListMap& items = ape->itemListMap();
        for (auto it = items.begin(); it != items.end(); ++it)
            copy->setItem(it->first, it->second);
        return copy;
    }
    if (dynamic_cast<TagLib::ID3v1::Tag*>(t)) {
        auto* copy = new TagLib::ID3v1::Tag();
        TagLib::Tag::duplicate(t, copy, true);
        return copy;
    }
    if (auto* all = dynamic_cast<MediaTagUnion*>(t))
        return new MediaTagUnion(copyTag(all->tag(0)), copyTag(all->tag(1)), copyTag(all->tag(2)));
    return nullptr;
}

// The whole-tag copies replace, in to, what from holds: copying into an output that the
// converter already filled with the same values must not leave them twice.

void MediaFileTags::id3v2_duplicate(TagLib::ID3v2::Tag* from, TagLib::ID3v2::Tag* to)
{
    if (!from || !to)
        return;
    QList<TagLib::ID3v2::Frame*> copies;
    QSet<QString> identities;
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(from->frameList());
    for (const TagLib::ID3v2::Frame* frame : frames) {
        TagLib::ID3v2::Frame* copy = cloneFrame(frame);
        if (!copy)
            continue;
        copies << copy;
        identities.insert(frameIdentity(copy));
        const QString converted = converterTextName(copy);
        if (!converted.isEmpty())
            identities.insert("TXXX/" + converted.toUpper());
    }
    const QList<TagLib::ID3v2::Frame*> existing = framesOf(to->frameList());
    for (TagLib::ID3v2::Frame* frame : existing)
        if (identities.contains(frameIdentity(frame)))
            to->removeFrame(frame, true);
    for (TagLib::ID3v2::Frame* copy : copies)
        to->addFrame(copy);
}

void MediaFileTags::mp4_duplicate(TagLib::MP4::Tag* from, TagLib::MP4::Tag* to)
{
    if (!from || !to)
        return;
    const TagLib::MP4::ItemMap& items = from->itemMap();
    for (auto it = items.begin(); it != items.end(); ++it)
        to->setItem(it->first, it->second);
}

void MediaFileTags::asf_duplicate(TagLib::ASF::Tag* from, TagLib::ASF::Tag* to)
{
    if (!from || !to)
        return;
    const TagLib::ASF::AttributeListMap& attributes = from->attributeListMap();
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        to->setAttribute(it->first, it->second);
    // The content description, which holds no attributes: each text as it is.
    for (const AsfDescriptionField& field : asfDescriptionFields)
        if (!(from->*field.get)().isEmpty())
            (to->*field.set)((from->*field.get)());
}

void MediaFileTags::ogg_duplicate(TagLib::Ogg::XiphComment* from, TagLib::Ogg::XiphComment* to)
{
    if (!from || !to)
        return;
    const TagLib::Ogg::FieldListMap& fields = from->fieldListMap();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        to->removeFields(it->first);
        for (const TagLib::String& value : it->second)
            to->addField(it->first, value, false);
    }
}

void MediaFileTags::clearEditedFields(TagLib::Tag* from, TagLib::Tag* to) const
{
    QSet<QString> cleared;
    for (const BasicField& field : basicfields::all)
        if (editedKeys.contains(field.key) && getStringTag(field.key, from).isEmpty())
            cleared.insert(field.key);
    clearFields(to, cleared);
    for (int indx = 0; mft_tagAdditional[indx][0] != '\0'; ++indx) {
        const QString key = mft_tagAdditional[indx];
        if (editedKeys.contains(key) && getStringTag(key, from).isEmpty())
            setKindValue(key, QString(), to);
    }
}

void MediaFileTags::copyTag(TagLib::Tag* from, TagLib::Tag* to) const
{
    if (!from || !to)
        return;
    if (auto* all = dynamic_cast<MediaTagUnion*>(to)) {
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx)
            if (all->tag(indx))
                copyTag(from, all->tag(indx));
        return;
    }
    const int kind = tagsType(from);
    if (kind == tagsType(to) && kind != TagsUnion && kind != TagsNone) {
        switch (kind) {
        case TagsID3v2:
            id3v2_duplicate(static_cast<TagLib::ID3v2::Tag*>(from),
                            static_cast<TagLib::ID3v2::Tag*>(to));
            break;
        case TagsMP4:
            mp4_duplicate(static_cast<TagLib::MP4::Tag*>(from), static_cast<TagLib::MP4::Tag*>(to));
            break;
        case TagsASF:
            asf_duplicate(static_cast<TagLib::ASF::Tag*>(from), static_cast<TagLib::ASF::Tag*>(to));
            break;
        case TagsXiph:
            ogg_duplicate(static_cast<TagLib::Ogg::XiphComment*>(from),
                          static_cast<TagLib::Ogg::XiphComment*>(to));
            break;
        default:
            copyBasicFields(from, to, QSet<QString>());
            break;
        }
        clearEditedFields(from, to);
    } else {
        copyBasicFields(from, to, editedKeys);
        for (int indx = 0; mft_tagAdditional[indx][0] != '\0'; ++indx) {
            const QString key = mft_tagAdditional[indx];
            const QString value = key == "rating" ? ratingOf(from) : getStringTag(key, from);
            if (!value.isEmpty())
                setKindValue(key, value, to);
            else if (editedKeys.contains(key))
                setKindValue(key, QString(), to);
        }
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(to)) {
        for (const BasicField& field : basicfields::all)
            if (field.asfCopy
                && (editedKeys.contains(field.key) || !getStringTag(field.key, from).isEmpty()))
                asf->removeItem(field.asfCopy);
        dropEmptyAsfFields(asf);
    }
}

// ---- Writing ----

// The values of a value that holds no tag, as a tag to copy from: an ID3v2 tag, which
// takes them all, the rating included. Null when nothing was read or set.
TagLib::Tag* MediaFileTags::tagOfValues() const
{
    if (!hasContent())
        return nullptr;
    auto* values = new TagLib::ID3v2::Tag();
    // As they were read or typed: a date, a track with its total.
    for (const BasicField& field : basicfields::all) {
        const QString text = cachedTexts.value(field.key);
        if (!field.isNumber() || basicfields::numberOfText(toString(text)) > 0)
            basicfields::setHeldValues(values, field, valuesOf(text));
    }
    if (!keptRating.isEmpty())
        id3v2_setTag("rating", keptRating, values);
    return values;
}

// What an output's tag cannot hold as the row holds it, or holds beside it: the total typed
// with the track where the kind keeps one, a track too large for an MP4 file, a text too
// long for an ASF content description, a Xiph rating that is not the row's.
void MediaFileTags::fitOutputTag(TagLib::Tag* from, TagLib::Tag* to, QStringList* lstNotes) const
{
    if (!from || !to)
        return;
    if (auto* all = dynamic_cast<MediaTagUnion*>(to)) {
        TagLib::ID3v2::Tag* id3v2 = nullptr;
        TagLib::RIFF::Info::Tag* info = nullptr;
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx) {
            fitOutputTag(from, all->tag(indx), lstNotes);
            if (!id3v2)
                id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(all->tag(indx));
            if (!info)
                info = dynamic_cast<TagLib::RIFF::Info::Tag*>(all->tag(indx));
        }
        // A WAV file's INFO holds the total its ID3v2 tag holds, as ffmpeg writes a track with
        // its total there and reads it back.
        if (id3v2 && info && !id3v2->frameList("TRCK").isEmpty()
            && info->track() == id3v2->track()) {
            const TagLib::String track = id3v2->frameList("TRCK").front()->toString();
            if (toQString(track).contains('/'))
                info->setFieldText("IPRT", track);
        }
        return;
    }
    auto note = [lstNotes](const QString& strNote) {
        if (lstNotes && !lstNotes->contains(strNote))
            *lstNotes << strNote;
    };
    // ID3v1, ID3v2 and RIFF INFO keep a year in four characters: a larger one is left out, a
    // smaller one gets its leading zeros, without which an ID3v2.3 tag drops it.
    const bool bFourDigitYear = dynamic_cast<TagLib::ID3v2::Tag*>(to)
                                || dynamic_cast<TagLib::ID3v1::Tag*>(to)
                                || dynamic_cast<TagLib::RIFF::Info::Tag*>(to);
    const unsigned int nYear = basicfields::heldNumber(to, &TagLib::Tag::year);
    if (bFourDigitYear && nYear > basicfields::largestFourDigitYear) {
        to->setYear(0);
        note(QCoreApplication::translate("MediaFileTags", "The year %1 was left out of the output: "
                                                          "its tags hold years up to %2.")
                 .arg(nYear)
                 .arg(basicfields::largestFourDigitYear));
    } else if (auto* info = dynamic_cast<TagLib::RIFF::Info::Tag*>(to);
               info && nYear > 0 && nYear < 1000) {
        // TagLib writes the year as its number.
        const QString date = fourDigitYear(toQString(info->fieldText("ICRD")), nYear);
        if (!date.isEmpty())
            info->setFieldText("ICRD", toString(date));
    } else if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(to);
               id3v2 && nYear > 0 && nYear < 1000) {
        const TagLib::ID3v2::FrameList& dates = id3v2->frameList("TDRC");
        const QString date = fourDigitYear(
            dates.isEmpty() ? QString() : toQString(dates.front()->toString()), nYear);
        if (!date.isEmpty()) {
            id3v2->removeFrames("TDRC");
            id3v2->removeFrames("TYER");
            auto* frame =
                new TagLib::ID3v2::TextIdentificationFrame("TDRC", TagLib::String::Latin1);
            frame->setText(toString(date));
            id3v2->addFrame(frame);
        }
    }
    fitPictureTypes(to);
    const bool bTrackTyped = editedKeys.contains("track");
    const unsigned int nTrack = basicfields::heldNumber(from, &TagLib::Tag::track);
    const unsigned int nTotal = bTrackTyped && nTrack > 0 ? typedTotal.toUInt() : 0;
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(to)) {
        if (nTotal > 0) {
            id3v2->removeFrames("TRCK");
            auto* frame =
                new TagLib::ID3v2::TextIdentificationFrame("TRCK", TagLib::String::Latin1);
            frame->setText(toString(QString("%1/%2").arg(nTrack).arg(nTotal)));
            id3v2->addFrame(frame);
        }
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(to)) {
        fitCoversMP4(mp4);
        for (const QString& strNote : unheldPicturesMP4())
            note(strNote);
        const TagLib::MP4::Item::IntPair pair = mp4->contains(mp4TrackItem)
                                                    ? mp4->item(mp4TrackItem).toIntPair()
                                                    : TagLib::MP4::Item::IntPair{0, 0};
        const unsigned int nHeld = unsigned(qMax(0, pair.first));
        unsigned int nTotalHeld = nTotal > 0 ? nTotal : unsigned(qMax(0, pair.second));
        if (nHeld > mp4Largest) {
            mp4->removeItem(mp4TrackItem);
            note(QCoreApplication::translate("MediaFileTags",
                                             "The track %1 was left out of the output: an MP4 file "
                                             "holds tracks up to %2.")
                     .arg(nHeld)
                     .arg(mp4Largest));
        } else if (nHeld > 0 && (nTotal > 0 || nTotalHeld > mp4Largest)) {
            if (nTotalHeld > mp4Largest) {
                note(QCoreApplication::translate("MediaFileTags",
                                                 "The track total %1 was left out of the output: "
                                                 "an MP4 file holds totals up to %2.")
                         .arg(nTotalHeld)
                         .arg(mp4Largest));
                nTotalHeld = 0;
            }
            mp4->setItem(mp4TrackItem, TagLib::MP4::Item(int(nHeld), int(nTotalHeld)));
        }
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(to)) {
        // A track typed anew takes the total typed with it, or none.
        if (bTrackTyped) {
            xiph->removeFields(xiphTrackTotal);
            xiph->removeFields(xiphTotalTracks);
            if (nTotal > 0)
                xiph->addField(xiphTrackTotal, toString(QString::number(nTotal)));
        }
        // No rating of ours goes into a Xiph comment; the source's stays only while it is
        // still the row's. ffmpeg copies a Matroska track's RATING into an Ogg stream's
        // comment but not into a FLAC file's: there it is put back.
        if (!containerRating.isEmpty() && !editedKeys.contains("rating")
            && ogg_getStringTag("rating", xiph).isEmpty())
            xiph->addField("RATING", toString(containerRating));
        const QString held = ogg_getStringTag("rating", xiph);
        if (!held.isEmpty() && held != ratingOf(from))
            xiph->removeFields("RATING");
    } else if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(to)) {
        // Its content description holds one title, artist and comment: the others stay out.
        for (const BasicField& field : basicfields::all) {
            const TagLib::StringList values =
                field.kinds.asf ? TagLib::StringList() : basicfields::heldValues(from, field);
            const TagLib::StringList held = basicfields::heldValues(asf, field);
            for (const TagLib::String& each : values) {
                if (held.contains(each))
                    continue;
                const QString value = toQString(each);
                const QString shown = value.size() > shownLength
                                          ? cutText(value, shownLength) + QChar(0x2026)
                                          : value;
                note(QCoreApplication::translate("MediaFileTags",
                                                 "The %1 \"%2\" was left out of the output: a "
                                                 "WMA file holds one %1.")
                         .arg(QLatin1String(field.key), shown));
            }
        }
        const unsigned int nLeftOut = bTrackTyped ? nTotal : basicfields::heldTotal(from);
        if (nLeftOut > 0 && basicfields::heldTotal(asf) != nLeftOut)
            note(QCoreApplication::translate("MediaFileTags",
                                             "The track total %1 was left out of the output: a "
                                             "WMA file holds none.")
                     .arg(nLeftOut));
        for (const AsfDescriptionField& field : asfDescriptionFields) {
            const QString value = toQString((asf->*field.get)());
            if (value.size() <= asfDescriptionLength)
                continue;
            const QString cut = cutText(value, asfDescriptionLength);
            (asf->*field.set)(toString(cut));
            note(QCoreApplication::translate("MediaFileTags",
                                             "The %1 was cut to %2 of its %3 characters in the "
                                             "output: a WMA file holds no longer one.")
                     .arg(QLatin1String(field.name))
                     .arg(characterCount(cut))
                     .arg(characterCount(value)));
        }
    }
}

bool MediaFileTags::write(const QString& path) const
{
    return write(path, nullptr);
}

bool MediaFileTags::write(const QString& path, QStringList* lstNotes) const
{
    // Nothing to write: the file is not touched.
    if (!tag && !std::unique_ptr<TagLib::Tag>(tagOfValues()))
        return false;
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // TagLib rewrites a file in place: work on a copy beside it and put that in the file's
    // place only once it is saved, so a failed write leaves the output as it was.
    SideCopy work(info.canonicalFilePath());
    if (work.make() != 0)
        return false;
    return saveInto(work.fileName(), lstNotes) && work.replaceTarget(true);
}

bool MediaFileTags::writeOwnFile(const QString& path, QStringList* lstNotes, bool* bDamaged) const
{
    *bDamaged = false;
    // Nothing to write: the file is not touched.
    if (!tag && !std::unique_ptr<TagLib::Tag>(tagOfValues()))
        return false;
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // A file system that could not share blocks once is not asked again: each asking makes
    // and notes a file of ours.
    static QMutex mutex;
    static QSet<quint64> noClones;
    struct stat folder;
    const bool bFolder = ::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) == 0;
    bool bAsk = false;
    {
        QMutexLocker lock(&mutex);
        bAsk = bFolder && !noClones.contains(quint64(folder.st_dev));
    }
    if (bAsk) {
        SideCopy work(info.canonicalFilePath());
        const int nError = work.make(true);
        // Each block TagLib rewrites in the copy takes room of its own (XFS and btrfs copy it on
        // write), which no reservation ahead can hold on btrfs: a disk that fills fails the
        // stream, and the copy goes.
        if (nError == 0)
            return saveInto(work.fileName(), lstNotes) && work.replaceTarget();
        // A reflink that failed where there are reflinks (a full disk): the file stays as it
        // was.
        if (!noReflinks(nError))
            return false;
        QMutexLocker lock(&mutex);
        noClones.insert(quint64(folder.st_dev));
    }
    // No copy that shares the blocks: in place where an overwrite stays in its blocks, after
    // the room the tags may take is reserved, so that a disk that fills meanwhile cannot cut
    // the file where TagLib moves its data.
    const QByteArray name = QFile::encodeName(path);
    const files::FdHolder fd(::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    struct stat before;
    if (fd.get() < 0 || ::fstat(fd.get(), &before) != 0)
        return false;
    // Room past the end for what the write adds: TagLib appends the tags there (WAV, AIFF) or
    // moves the audio by as much to make its header larger (WMA). A picture that may be
    // written as a PNG made from it (an MP4 cover that is neither JPEG nor PNG) may take
    // its decoded size. The bytes before the end were reserved as the converter wrote them.
    off_t room = 64 * 1024 + writtenTextSize() + writtenPictureSize();
    for (const PictureFrame& picture : pictures)
        if (picture.mimeType != "image/jpeg" && picture.mimeType != "image/png")
            room += off_t(picture.image.sizeInBytes());
    if (files::overwritesInPlace(fd.get())) {
        if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, before.st_size, room) == 0) {
            bool bChanged = false;
            const bool bSaved = saveInto(path, lstNotes, &bChanged);
            // The room not taken goes back to the disk.
            struct stat after;
            if (::fstat(fd.get(), &after) == 0)
                ::ftruncate(fd.get(), after.st_size);
            *bDamaged = !bSaved && bChanged;
            return bSaved;
        }
        // No room: the file stays as it was.
        if (errno != EOPNOTSUPP)
            return false;
    }
    // Where an overwrite may need room of its own (a file system that writes each block
    // anew, a server's), or none can be reserved: into a whole copy, as into a file not ours.
    SideCopy work(info.canonicalFilePath());
    return work.make() == 0 && saveInto(work.fileName(), lstNotes) && work.replaceTarget();
}

bool MediaFileTags::saveInto(const QString& fileName, QStringList* lstNotes, bool* bChanged) const
{
    if (bChanged)
        *bChanged = false;
    std::unique_ptr<TagLib::Tag> values(tag ? nullptr : tagOfValues());
    TagLib::Tag* from = tag ? tag : values.get();
    if (!from)
        return false;
    // Through a stream of our own: TagLib's drops every error, and its save says done over a
    // file that a full disk cut.
    TagStream stream(fileName, true);
    if (!stream.isOpen())
        return false;
    QStringList lstWritten;
    {
        TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
        if (ref.isNull())
            return false;
        TagLib::File* file = ref.file();
        savePictures(file);
        const QVector<TagLib::Tag*> subTags = MediaTagUnion::fileSubTags(file);
        QStringList lstFitted;
        if (subTags.isEmpty()) {
            copyTag(from, file->tag());
            fitOutputTag(from, file->tag(), &lstFitted);
        } else {
            MediaTagUnion all(subTags.value(0), subTags.value(1), subTags.value(2), false);
            copyTag(from, &all);
            fitOutputTag(from, &all, &lstFitted);
        }
        fitFlacComments(file, &lstFitted);
        // A look-up of an attribute that is not there leaves it with no value, where TagLib's
        // own getters (album, genre) read the first one: as none, it is gone.
        if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(file->tag())) {
            const TagLib::ASF::AttributeListMap attributes = asf->attributeListMap();
            for (const auto& [attributeName, values] : attributes)
                if (values.isEmpty())
                    asf->removeItem(attributeName);
        }
        if (lstNotes)
            *lstNotes << lstFitted;
        // TagLib writes an Ogg FLAC file's comment block without the mark of the last block,
        // after which it cannot read the file again: the mark goes back where it was.
        auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file);
        const bool bLastBlock = oggFlac && isLastComment(oggFlac->packet(1));
        auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
        bool bSaved = mpeg ? mpeg->save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers,
                                        TagLib::ID3v2::v3, TagLib::File::Duplicate)
                           : ref.save();
        if (bSaved && bLastBlock) {
            TagLib::ByteVector comment = oggFlac->packet(1);
            if (!comment.isEmpty() && (comment[0] & 0x7f) == 4) {
                comment[0] = char(comment[0] | 0x80);
                oggFlac->setPacket(1, comment);
                bSaved = oggFlac->TagLib::Ogg::File::save();
            }
        }
        // TagLib writes an ID3v1 year as its number ("999"): its four characters get their
        // leading zeros in place, in the tag's last 128 bytes.
        const unsigned int nYear = mpeg && mpeg->hasID3v1Tag() ? mpeg->ID3v1Tag()->year() : 0;
        if (bSaved && nYear > 0 && nYear < 1000) {
            const long nYearOffset = 3 + 3 * 30;
            stream.seek(-128, TagLib::IOStream::End);
            if (stream.readBlock(3) == TagLib::ByteVector("TAG", 3)) {
                stream.seek(-128 + nYearOffset, TagLib::IOStream::End);
                stream.writeBlock(toString(QString("%1").arg(nYear, 4, 10, QChar('0')))
                                      .data(TagLib::String::Latin1));
            }
        }
        if (bChanged)
            *bChanged = stream.changed();
        if (!bSaved || stream.error() != 0)
            return false;
        lstWritten = writtenValues(file);
    }
    if (!stream.close())
        return false;
    // Read back as the next reader gets it: a file whose tags TagLib cannot read again, or
    // reads otherwise, was not written.
    TagStream written(fileName, false);
    const TagLib::FileRef reread(&written, false);
    return !reread.isNull() && written.error() == 0 && writtenValues(reread.file()) == lstWritten;
}
