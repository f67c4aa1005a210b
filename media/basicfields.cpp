#include "basicfields.h"

#include "mediatagunion.h"

#include <apetag.h>
#include <asftag.h>
#include <commentsframe.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4tag.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>
#include <xiphcomment.h>

#include <limits>
#include <utility>
#include <vector>

namespace basicfields {

namespace {

using TagLib::Tag;

using Names = const char* const (&)[3];

// A field's names in each kind of tag.
struct KindNames
{
    const char* id3v2;
    const char* xiph;
    const char* mp4;
    const char* asf;
    const char* ape;
    const char* info;
};

constexpr BasicField textField(const char* key, Names names, const char* asfCopy, KindNames kinds,
                               TagLib::String (Tag::*text)() const,
                               void (Tag::*setText)(const TagLib::String&))
{
    return {key,        {names[0], names[1], names[2]},
            asfCopy,    kinds.id3v2,
            kinds.xiph, kinds.mp4,
            kinds.asf,  kinds.ape,
            kinds.info, text,
            setText,    nullptr,
            nullptr};
}

constexpr BasicField numberField(const char* key, Names names, const char* asfCopy, KindNames kinds,
                                 unsigned int (Tag::*number)() const,
                                 void (Tag::*setNumber)(unsigned int))
{
    return {key,        {names[0], names[1], names[2]},
            asfCopy,    kinds.id3v2,
            kinds.xiph, kinds.mp4,
            kinds.asf,  kinds.ape,
            kinds.info, nullptr,
            nullptr,    number,
            setNumber};
}

constexpr const char* titleNames[3] = {"title", nullptr, nullptr};
constexpr const char* artistNames[3] = {"artist", "author", nullptr};
constexpr const char* albumNames[3] = {"album", "product", nullptr};
constexpr const char* yearNames[3] = {"date", "year", nullptr};
constexpr const char* trackNames[3] = {"track", nullptr, nullptr};
constexpr const char* genreNames[3] = {"genre", nullptr, nullptr};
constexpr const char* commentNames[3] = {"comment", nullptr, nullptr};

// clang-format off
constexpr BasicField fields[fieldCount] = {
    textField("title", titleNames, "title",
              {"TIT2", "TITLE", "\251nam", nullptr, "TITLE", "INAM"}, &Tag::title, &Tag::setTitle),
    textField("artist", artistNames, "Author",
              {"TPE1", "ARTIST", "\251ART", nullptr, "ARTIST", "IART"}, &Tag::artist, &Tag::setArtist),
    textField("album", albumNames, nullptr,
              {"TALB", "ALBUM", "\251alb", "WM/AlbumTitle", "ALBUM", "IPRD"}, &Tag::album, &Tag::setAlbum),
    numberField("year", yearNames, "date",
                {"TDRC", "DATE", "\251day", "WM/Year", "YEAR", "ICRD"}, &Tag::year, &Tag::setYear),
    numberField("track", trackNames, nullptr,
                {"TRCK", "TRACKNUMBER", "trkn", "WM/TrackNumber", "TRACK", "IPRT"}, &Tag::track, &Tag::setTrack),
    textField("genre", genreNames, nullptr,
              {"TCON", "GENRE", "\251gen", "WM/Genre", "GENRE", "IGNR"}, &Tag::genre, &Tag::setGenre),
    textField("comment", commentNames, "Description",
              {"COMM", "COMMENT", "\251cmt", nullptr, "COMMENT", "ICMT"}, &Tag::comment, &Tag::setComment)};
// clang-format on

} // namespace

namespace {

constexpr unsigned int largestNumber = unsigned(std::numeric_limits<int>::max());

// The leading decimal number of a text (spaces before it skipped), 0 when it starts with
// none; a number larger than largestNumber gives largestNumber + 1.
unsigned int leadingNumber(const TagLib::String& text)
{
    const std::string bytes = text.to8Bit(true);
    size_t pos = 0;
    while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t'))
        ++pos;
    quint64 n = 0;
    for (; pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9'; ++pos) {
        n = n * 10 + unsigned(bytes[pos] - '0');
        if (n > largestNumber)
            return largestNumber + 1;
    }
    return unsigned(n);
}

// The text a tag keeps a number field in; false where the kind keeps it as a number.
bool numberText(TagLib::Tag* t, bool bYear, TagLib::String* text)
{
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t)) {
        static const char* const yearFrames[] = {"TDRC", "TYER", nullptr};
        static const char* const trackFrames[] = {"TRCK", nullptr};
        for (const char* const* id = bYear ? yearFrames : trackFrames; *id; ++id) {
            const TagLib::ID3v2::FrameList& frames = id3v2->frameList(*id);
            if (!frames.isEmpty()) {
                *text = frames.front()->toString();
                return true;
            }
        }
        *text = TagLib::String();
        return true;
    }
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t)) {
        const TagLib::Ogg::FieldListMap& fields = xiph->fieldListMap();
        static const char* const yearFields[] = {"DATE", "YEAR", nullptr};
        static const char* const trackFields[] = {"TRACKNUMBER", nullptr};
        for (const char* const* name = bYear ? yearFields : trackFields; *name; ++name) {
            const auto it = fields.find(*name);
            if (it != fields.end() && !it->second.isEmpty()) {
                *text = it->second.front();
                return true;
            }
        }
        *text = TagLib::String();
        return true;
    }
    if (auto* ape = dynamic_cast<TagLib::APE::Tag*>(t)) {
        const TagLib::APE::ItemListMap& items = ape->itemListMap();
        const auto it = items.find(bYear ? "YEAR" : "TRACK");
        *text = it != items.end() ? it->second.toString() : TagLib::String();
        return true;
    }
    if (auto* info = dynamic_cast<TagLib::RIFF::Info::Tag*>(t)) {
        *text = info->fieldText(bYear ? "ICRD" : "IPRT");
        return true;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t)) {
        if (!bYear)
            return false;
        *text = mp4->contains("\251day") ? mp4->item("\251day").toStringList().toString()
                                         : TagLib::String();
        return true;
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t)) {
        // Looked up without attribute(), which adds an empty list for a name it does not find
        // (and TagLib's year() then reads past that list).
        const TagLib::ASF::AttributeListMap& attributes = asf->attributeListMap();
        const auto it = attributes.find(bYear ? "WM/Year" : "WM/TrackNumber");
        if (it == attributes.end() || it->second.isEmpty()) {
            // An old tagger's zero-based track, which TagLib reads when the other is missing.
            const auto old = attributes.find("WM/Track");
            if (!bYear && it == attributes.end() && old != attributes.end()
                && !old->second.isEmpty())
                return false;
            *text = TagLib::String();
            return true;
        }
        if (it->second.front().type() != TagLib::ASF::Attribute::UnicodeType)
            return false;
        *text = it->second.front().toString();
        return true;
    }
    return false;
}

} // namespace

unsigned int heldNumber(TagLib::Tag* t, unsigned int (TagLib::Tag::*number)() const)
{
    if (!t)
        return 0;
    TagLib::String text;
    const unsigned int n =
        numberText(t, number == &TagLib::Tag::year, &text) ? leadingNumber(text) : (t->*number)();
    return n > largestNumber ? 0 : n;
}

unsigned int numberOfText(const TagLib::String& text)
{
    const unsigned int n = leadingNumber(text);
    return n > largestNumber ? 0 : n;
}

namespace {

using TagLib::String;
using TagLib::StringList;

const char xiphDescription[] = "DESCRIPTION";
const char xiphYear[] = "YEAR";
const char* const xiphTotals[] = {"TRACKTOTAL", "TOTALTRACKS"};
const char id3v2Year[] = "TYER";
const char asfOldTrack[] = "WM/Track";

bool isComment(const BasicField& field)
{
    return field.setText == &TagLib::Tag::setComment;
}

bool isGenre(const BasicField& field)
{
    return field.setText == &TagLib::Tag::setGenre;
}

bool isYear(const BasicField& field)
{
    return field.number == &TagLib::Tag::year;
}

bool isTrack(const BasicField& field)
{
    return field.number == &TagLib::Tag::track;
}

// A track as written ("03" of "03/12") and its total ("12"; empty for none).
String trackPart(const String& track)
{
    const int slash = track.find("/");
    return slash < 0 ? track : track.substr(0, unsigned(slash));
}

String totalPart(const String& track)
{
    const int slash = track.find("/");
    return slash < 0 ? String() : track.substr(unsigned(slash) + 1);
}

StringList withoutEmpty(const StringList& values)
{
    StringList kept;
    for (const String& value : values)
        if (!value.isEmpty())
            kept.append(value);
    return kept;
}

StringList rest(StringList values)
{
    if (!values.isEmpty())
        values.erase(values.begin());
    return values;
}

StringList id3v2Values(TagLib::ID3v2::Tag* t, const BasicField& field)
{
    using namespace TagLib::ID3v2;
    StringList values;
    if (isComment(field)) {
        // The comment is the one of no description: a described one is a player's own.
        for (const Frame* frame : t->frameList(field.id3v2))
            if (auto* comment = dynamic_cast<const CommentsFrame*>(frame);
                comment && comment->description().isEmpty())
                values.append(comment->text());
        return values;
    }
    const FrameList& frames = t->frameList(field.id3v2);
    for (const Frame* frame :
         isYear(field) && frames.isEmpty() ? t->frameList(id3v2Year) : frames) {
        auto* text = dynamic_cast<const TextIdentificationFrame*>(frame);
        if (!text)
            values.append(frame->toString());
        // A genre by its ID3v1 number is its name in every other kind of tag.
        else if (isGenre(field))
            values.append(text->asProperties()["GENRE"]);
        else
            values.append(text->fieldList());
    }
    return values;
}

StringList xiphValues(TagLib::Ogg::XiphComment* t, const BasicField& field)
{
    const TagLib::Ogg::FieldListMap& map = t->fieldListMap();
    auto valuesOf = [&map](const char* name) {
        const auto it = map.find(name);
        return it == map.end() ? StringList() : withoutEmpty(it->second);
    };
    // TagLib reads a comment from DESCRIPTION first, a year from DATE.
    StringList values = valuesOf(isComment(field) ? xiphDescription : field.xiph);
    if (values.isEmpty() && (isComment(field) || isYear(field)))
        values = valuesOf(isComment(field) ? field.xiph : xiphYear);
    if (isTrack(field) && !values.isEmpty() && totalPart(values.front()).isEmpty())
        for (const char* name : xiphTotals)
            if (const StringList totals = valuesOf(name); !totals.isEmpty()) {
                values[0] = values.front() + "/" + totals.front();
                break;
            }
    return values;
}

StringList mp4Values(TagLib::MP4::Tag* t, const BasicField& field)
{
    if (!t->contains(field.mp4))
        return StringList();
    const TagLib::MP4::Item item = t->item(field.mp4);
    if (!isTrack(field))
        return item.toStringList();
    const TagLib::MP4::Item::IntPair pair = item.toIntPair();
    if (pair.first <= 0)
        return StringList();
    String track = String::number(pair.first);
    if (pair.second > 0)
        track += "/" + String::number(pair.second);
    return StringList(track);
}

StringList asfValues(TagLib::ASF::Tag* t, const BasicField& field)
{
    if (!field.asf) {
        const String value = (t->*field.text)();
        return value.isEmpty() ? StringList() : StringList(value);
    }
    const TagLib::ASF::AttributeListMap& attributes = t->attributeListMap();
    auto it = attributes.find(field.asf);
    // An old tagger's zero-based track, as TagLib reads it.
    const bool bOld = isTrack(field) && it == attributes.end();
    if (bOld)
        it = attributes.find(asfOldTrack);
    StringList values;
    if (it == attributes.end())
        return values;
    for (const TagLib::ASF::Attribute& attribute : it->second) {
        switch (attribute.type()) {
        case TagLib::ASF::Attribute::UnicodeType:
            values.append(attribute.toString());
            break;
        case TagLib::ASF::Attribute::DWordType:
        case TagLib::ASF::Attribute::QWordType:
        case TagLib::ASF::Attribute::WordType:
            values.append(String::number(int(attribute.toUInt() + (bOld ? 1 : 0))));
            break;
        default:
            break;
        }
    }
    return values;
}

StringList apeValues(TagLib::APE::Tag* t, const BasicField& field)
{
    const TagLib::APE::ItemListMap& items = t->itemListMap();
    const auto it = items.find(field.ape);
    if (it == items.end() || it->second.type() != TagLib::APE::Item::Text)
        return StringList();
    return it->second.values();
}

StringList ownValues(TagLib::Tag* t, const BasicField& field)
{
    if (auto* all = dynamic_cast<MediaTagUnion*>(t)) {
        // The tag the union reads the field from.
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx) {
            TagLib::Tag* sub = all->tag(indx);
            if (sub
                && (field.isNumber() ? heldNumber(sub, field.number) > 0
                                     : !heldValues(sub, field).isEmpty()))
                return heldValues(sub, field);
        }
        return StringList();
    }
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t))
        return id3v2Values(id3v2, field);
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t))
        return xiphValues(xiph, field);
    if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t))
        return mp4Values(mp4, field);
    if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t))
        return asfValues(asf, field);
    if (auto* ape = dynamic_cast<TagLib::APE::Tag*>(t))
        return apeValues(ape, field);
    if (auto* info = dynamic_cast<TagLib::RIFF::Info::Tag*>(t))
        return StringList(info->fieldText(field.info));
    if (field.isNumber()) {
        const unsigned int n = heldNumber(t, field.number);
        return n > 0 ? StringList(String::number(int(n))) : StringList();
    }
    return StringList((t->*field.text)());
}

void setID3v2Values(TagLib::ID3v2::Tag* t, const BasicField& field, const StringList& values)
{
    using namespace TagLib::ID3v2;
    const String::Type encoding = FrameFactory::instance()->defaultTextEncoding();
    if (isComment(field)) {
        // The described comments are others' and stay; a new comment keeps the language.
        TagLib::ByteVector language;
        const FrameList& frames = t->frameList(field.id3v2);
        const std::vector<Frame*> comments(frames.begin(), frames.end());
        for (Frame* frame : comments)
            if (auto* comment = dynamic_cast<CommentsFrame*>(frame);
                comment && comment->description().isEmpty()) {
                if (language.isEmpty())
                    language = comment->language();
                t->removeFrame(frame, true);
            }
        for (const String& value : values) {
            auto* comment = new CommentsFrame(encoding);
            if (!language.isEmpty())
                comment->setLanguage(language);
            comment->setText(value);
            t->addFrame(comment);
        }
        return;
    }
    t->removeFrames(field.id3v2);
    if (isYear(field))
        t->removeFrames(id3v2Year);
    if (values.isEmpty())
        return;
    auto* frame = new TextIdentificationFrame(field.id3v2, encoding);
    frame->setText(values);
    t->addFrame(frame);
}

void setXiphValues(TagLib::Ogg::XiphComment* t, const BasicField& field, const StringList& values)
{
    const char* name = field.xiph;
    if (isComment(field)) {
        // Where the comment is (a DESCRIPTION alone), as TagLib writes it.
        const bool bDescription = t->contains(xiphDescription) && !t->contains(field.xiph);
        if (values.isEmpty() || !bDescription)
            t->removeFields(xiphDescription);
        name = bDescription ? xiphDescription : field.xiph;
    }
    if (isYear(field))
        t->removeFields(xiphYear);
    t->removeFields(name);
    const String total = values.isEmpty() ? String() : totalPart(values.front());
    // A Vorbis comment keeps a track's total in a field of its own.
    if (isTrack(field) && (values.isEmpty() || !total.isEmpty())) {
        for (const char* totalName : xiphTotals)
            t->removeFields(totalName);
        if (!total.isEmpty())
            t->addField(xiphTotals[0], total, false);
    }
    for (const String& value : values)
        t->addField(name, isTrack(field) ? trackPart(value) : value, false);
}

Unheld setMp4Values(TagLib::MP4::Tag* t, const BasicField& field, const StringList& values)
{
    Unheld unheld;
    t->removeItem(field.mp4);
    if (values.isEmpty())
        return unheld;
    if (!isTrack(field)) {
        t->setItem(field.mp4, TagLib::MP4::Item(values));
        return unheld;
    }
    // An MP4 file keeps a track and its total as numbers.
    const unsigned int n = numberOfText(trackPart(values.front()));
    if (n > 0)
        t->setItem(field.mp4,
                   TagLib::MP4::Item(int(n), int(numberOfText(totalPart(values.front())))));
    else
        unheld.values = values;
    return unheld;
}

Unheld setAsfValues(TagLib::ASF::Tag* t, const BasicField& field, const StringList& values)
{
    Unheld unheld;
    if (!field.asf) {
        // The content description holds one text of each.
        (t->*field.setText)(values.isEmpty() ? String() : values.front());
        unheld.values = rest(values);
        return unheld;
    }
    t->removeItem(field.asf);
    if (isTrack(field))
        t->removeItem(asfOldTrack);
    for (const String& value : values) {
        if (isTrack(field)) {
            t->addAttribute(field.asf, TagLib::ASF::Attribute(trackPart(value)));
            unheld.total = totalPart(value);
            break;
        }
        t->addAttribute(field.asf, TagLib::ASF::Attribute(value));
    }
    return unheld;
}

} // namespace

StringList heldValues(TagLib::Tag* t, const BasicField& field)
{
    return t ? withoutEmpty(ownValues(t, field)) : StringList();
}

unsigned int heldTotal(TagLib::Tag* t)
{
    const StringList tracks = heldValues(t, fields[4]);
    return tracks.isEmpty() ? 0 : numberOfText(totalPart(tracks.front()));
}

Unheld setHeldValues(TagLib::Tag* t, const BasicField& field, const StringList& given)
{
    Unheld unheld;
    const StringList values = withoutEmpty(given);
    if (auto* all = dynamic_cast<MediaTagUnion*>(t)) {
        bool bFirst = true;
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx) {
            if (!all->tag(indx))
                continue;
            const Unheld sub = setHeldValues(all->tag(indx), field, values);
            if (std::exchange(bFirst, false))
                unheld = sub;
        }
    } else if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t)) {
        setID3v2Values(id3v2, field, values);
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t)) {
        setXiphValues(xiph, field, values);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t)) {
        unheld = setMp4Values(mp4, field, values);
    } else if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t)) {
        unheld = setAsfValues(asf, field, values);
    } else if (auto* ape = dynamic_cast<TagLib::APE::Tag*>(t)) {
        if (values.isEmpty())
            ape->removeItem(field.ape);
        else
            ape->setItem(field.ape, TagLib::APE::Item(field.ape, values));
    } else if (auto* info = dynamic_cast<TagLib::RIFF::Info::Tag*>(t)) {
        if (values.isEmpty())
            info->removeField(field.info);
        else
            info->setFieldText(field.info, values.front());
        unheld.values = rest(values);
    } else if (t && field.isNumber()) {
        (t->*field.setNumber)(values.isEmpty() ? 0 : numberOfText(values.front()));
    } else if (t) {
        (t->*field.setText)(values.isEmpty() ? String() : values.front());
        unheld.values = rest(values);
    }
    return unheld;
}

const char* const ratingNames[2] = {"rating", "WM/SharedUserRating"};
const char* const trackTotalNames[2] = {"tracktotal", "totaltracks"};

const BasicField* begin()
{
    return fields;
}

const BasicField* end()
{
    return fields + fieldCount;
}

} // namespace basicfields
