#include "mediafiletags.h"

#include "asftags.h"
#include "basicfields.h"
#include "containertags.h"
#include "id3v2tags.h"
#include "mediatagunion.h"
#include "mp4tags.h"
#include "tagstream.h"
#include "xiphtags.h"

#include <apetag.h>
#include <asftag.h>
#include <fileref.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mp4tag.h>
#include <tpropertymap.h>
#include <xiphcomment.h>

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

namespace {

QString toQString(const TagLib::String& str)
{
    return MediaFileTags::toQString(str);
}

using basicfields::BasicField;

const char trackTotalKey[] = "tracktotal";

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

// The rating is the one key beside the basic fields, and each kind keeps it in its own way.
QString MediaFileTags::kindValue(const QString& key, TagLib::Tag* t)
{
    if (key != "rating")
        return QString();
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t))
        return id3v2tags::rating(id3v2);
    if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t))
        return mp4tags::rating(mp4);
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t))
        return asftags::rating(asf);
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t))
        return xiphtags::rating(xiph);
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

// Xiph comments carry no rating of ours.
void MediaFileTags::setKindValue(const QString& key, const QString& value, TagLib::Tag* t)
{
    if (key != "rating")
        return;
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t))
        id3v2tags::setRating(value, id3v2);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t))
        mp4tags::setRating(value, mp4);
    else if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t))
        asftags::setRating(value, asf);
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
        id3v2tags::setRating(keptRating, values);
    return values;
}
