/*
 * Reads and writes the basic tag fields in the kinds of tag TagLib knows, driven by one constant
 * table that gives each field its name in each kind and its TagLib accessors. heldValues() and
 * setHeldValues() find the kind of a tag by dynamic_cast and hand the field to the reader or
 * writer for it. For a union, reading stops at the first tag that holds the field, while writing
 * goes to each tag present. Values travel as lists of texts, a track and its total joined as
 * "3/12" and split again where a kind keeps them apart.
 */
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
#include <vector>

namespace basicfields {

namespace {

using TagLib::Tag;

using Names = const char* const (&)[3];

// Builds a row whose number accessors are null. The rows are told apart later by comparing these
// member pointers, so a text row must never carry a number accessor.
constexpr BasicField textField(const char* key, Names names, const char* asfCopy, KindNames kinds,
                               TagLib::String (Tag::*text)() const,
                               void (Tag::*setText)(const TagLib::String&))
{
    return {key, {names[0], names[1], names[2]}, asfCopy, kinds, text, setText, nullptr, nullptr};
}

// The counterpart for year and track: here the text accessors are null, so code that calls them
// must first know that the row is a text field.
constexpr BasicField numberField(const char* key, Names names, const char* asfCopy, KindNames kinds,
                                 unsigned int (Tag::*number)() const,
                                 void (Tag::*setNumber)(unsigned int))
{
    return {key,      {names[0], names[1], names[2]}, asfCopy, kinds, nullptr, nullptr, number,
            setNumber};
}

// Each list has exactly three places because Names is a reference to an array of that size; unused
// places are null.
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

constexpr unsigned int largestNumber = unsigned(std::numeric_limits<int>::max());

} // namespace

// Reads the leading number of a text after blanks and ignores what follows: " 03/12" gives 3 and
// "2004-05-01" gives 2004. Text without a leading digit gives 0, the same as no number.
unsigned int numberOfText(const TagLib::String& text)
{
    const std::string bytes = text.to8Bit(true);
    size_t pos = 0;
    while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\t'))
        ++pos;
    quint64 n = 0;
    for (; pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9'; ++pos) {
        n = n * 10 + unsigned(bytes[pos] - '0');
        // Tested after each digit, so n cannot grow enough to wrap. The limit is the largest int,
        // which lets callers cast the result to int: 2147483647 is kept, 2147483648 gives 0.
        if (n > largestNumber)
            return 0;
    }
    return unsigned(n);
}

namespace {

using TagLib::String;
using TagLib::StringList;

const char xiphDescription[] = "DESCRIPTION";
const char xiphYear[] = "YEAR";
const char* const xiphTotals[] = {"TRACKTOTAL", "TOTALTRACKS"};
const char id3v2Year[] = "TYER";
const char asfOldTrack[] = "WM/Track";

// A field is known by its accessor, not by its key or its place in the table. Number rows have a
// null setText and so never match.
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

// The text after the first slash; empty both for "03" and for "03/".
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

StringList id3v2Values(TagLib::ID3v2::Tag* t, const BasicField& field)
{
    using namespace TagLib::ID3v2;
    StringList values;
    if (isComment(field)) {
        // The comment is the one of no description: a described one is a player's own.
        for (const Frame* frame : t->frameList(field.kinds.id3v2))
            if (auto* comment = dynamic_cast<const CommentsFrame*>(frame);
                comment && comment->description().isEmpty())
                values.append(comment->text());
        return values;
    }
    // A year is looked for in the older frame only when there is no frame of the current name, so
    // the two are never mixed.
    const FrameList& frames = t->frameList(field.kinds.id3v2);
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
        // A name whose values are all empty counts as missing, which lets the fallback below take
        // over.
        const auto it = map.find(name);
        return it == map.end() ? StringList() : withoutEmpty(it->second);
    };
    // TagLib reads a comment from DESCRIPTION first, a year from DATE.
    StringList values = valuesOf(isComment(field) ? xiphDescription : field.kinds.xiph);
    if (values.isEmpty() && (isComment(field) || isYear(field)))
        values = valuesOf(isComment(field) ? field.kinds.xiph : xiphYear);
    // A track without a total of its own gets one from the separate fields: "3" with a TRACKTOTAL
    // of "12" is returned as "3/12". A total already in the track wins, and the first total name
    // with a value ends the search.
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
    if (!t->contains(field.kinds.mp4))
        return StringList();
    const TagLib::MP4::Item item = t->item(field.kinds.mp4);
    if (!isTrack(field))
        return item.toStringList();
    const TagLib::MP4::Item::IntPair pair = item.toIntPair();
    // A pair without a track is no value, even if it has a total: (0, 12) gives nothing, (3, 0)
    // gives "3" and (3, 12) gives "3/12".
    if (pair.first <= 0)
        return StringList();
    String track = String::number(pair.first);
    if (pair.second > 0)
        track += "/" + String::number(pair.second);
    return StringList(track);
}

StringList asfValues(TagLib::ASF::Tag* t, const BasicField& field)
{
    // The rows without an attribute name are title, artist and comment, all of them text fields,
    // so the text accessor is not null here.
    if (!field.kinds.asf) {
        const String value = (t->*field.text)();
        return value.isEmpty() ? StringList() : StringList(value);
    }
    const TagLib::ASF::AttributeListMap& attributes = t->attributeListMap();
    auto it = attributes.find(field.kinds.asf);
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
            // Only the old attribute counts from zero, so its 0 is returned as "1". Numbers become
            // text here because a field may be stored as either, and both must look the same to
            // the caller.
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
    const auto it = items.find(field.kinds.ape);
    // An item that is not text, such as binary data, is treated as no value.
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
            // A number field counts as held only if it parses to more than 0, so a tag with the
            // year "0" is passed over for the next one. The values all come from one tag and are
            // not merged across tags.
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
        return StringList(info->fieldText(field.kinds.info));
    // ID3v1 and the rest: their numbers as TagLib reads them.
    if (field.isNumber()) {
        // TagLib reports a missing number as 0, so 0 becomes an empty list rather than the text
        // "0".
        const unsigned int n = (t->*field.number)();
        return n > 0 ? StringList(String::number(n)) : StringList();
    }
    // A missing text makes a list of one empty string here; heldValues() drops it.
    return StringList((t->*field.text)());
}

// Replaces the field's frames by the given values, and an empty list just removes them. Comments
// get one frame for each value, while other fields put all values into a single frame.
void setID3v2Values(TagLib::ID3v2::Tag* t, const BasicField& field, const StringList& values)
{
    using namespace TagLib::ID3v2;
    const String::Type encoding = FrameFactory::instance()->defaultTextEncoding();
    if (isComment(field)) {
        // The described comments are others' and stay; a new comment keeps the language.
        TagLib::ByteVector language;
        const FrameList& frames = t->frameList(field.kinds.id3v2);
        // Removing a frame changes the list that frames refers to, so the loop walks a copy of the
        // pointers.
        const std::vector<Frame*> comments(frames.begin(), frames.end());
        for (Frame* frame : comments)
            if (auto* comment = dynamic_cast<CommentsFrame*>(frame);
                comment && comment->description().isEmpty()) {
                // Must be read before removeFrame(), which deletes the frame as its second
                // argument asks. The first undescribed comment that has a language decides it for
                // all the new ones.
                if (language.isEmpty())
                    language = comment->language();
                t->removeFrame(frame, true);
            }
        for (const String& value : values) {
            auto* comment = new CommentsFrame(encoding);
            if (!language.isEmpty())
                comment->setLanguage(language);
            comment->setText(value);
            // The tag takes ownership of the frame, so it is not deleted here.
            t->addFrame(comment);
        }
        return;
    }
    t->removeFrames(field.kinds.id3v2);
    // The older year frame must go too, or id3v2Values() would fall back to it and a cleared year
    // would come back.
    if (isYear(field))
        t->removeFrames(id3v2Year);
    if (values.isEmpty())
        return;
    auto* frame = new TextIdentificationFrame(field.kinds.id3v2, encoding);
    frame->setText(values);
    t->addFrame(frame);
}

void setXiphValues(TagLib::Ogg::XiphComment* t, const BasicField& field, const StringList& values)
{
    const char* name = field.kinds.xiph;
    if (isComment(field)) {
        // Where the comment is (a DESCRIPTION alone), as TagLib writes it.
        const bool bDescription = t->contains(xiphDescription) && !t->contains(field.kinds.xiph);
        // DESCRIPTION stays for now only if it is the field to be rewritten. Otherwise it has to
        // go, because xiphValues() reads it before COMMENT and would return the old text.
        if (values.isEmpty() || !bDescription)
            t->removeFields(xiphDescription);
        name = bDescription ? xiphDescription : field.kinds.xiph;
    }
    // YEAR is what the reader falls back to, so leaving it would bring back a year that was
    // cleared.
    if (isYear(field))
        t->removeFields(xiphYear);
    t->removeFields(name);
    const String total = values.isEmpty() ? String() : totalPart(values.front());
    // A Vorbis comment keeps a track's total in a field of its own.
    if (isTrack(field) && (values.isEmpty() || !total.isEmpty())) {
        // Both total names go, so that no old total is left beside the new one. Setting "3/12"
        // leaves a TRACKTOTAL of "12", clearing the track clears its total as well, and a bare "3"
        // does not get here and keeps the total already stored.
        for (const char* totalName : xiphTotals)
            t->removeFields(totalName);
        if (!total.isEmpty())
            t->addField(xiphTotals[0], total, false);
    }
    // The last argument tells addField() to append instead of replace, without which only the last
    // of several values would remain. That is why the old fields are removed above.
    for (const String& value : values)
        t->addField(name, isTrack(field) ? trackPart(value) : value, false);
}

void setMp4Values(TagLib::MP4::Tag* t, const BasicField& field, const StringList& values)
{
    t->removeItem(field.kinds.mp4);
    if (values.isEmpty())
        return;
    if (!isTrack(field)) {
        t->setItem(field.kinds.mp4, TagLib::MP4::Item(values));
        return;
    }
    // An MP4 file keeps a track and its total as numbers.
    const unsigned int n = numberOfText(trackPart(values.front()));
    // A track that does not start with a number above 0 leaves the item removed: "0/12" stores
    // nothing, "3/12" stores the pair (3, 12) and "3" stores (3, 0).
    if (n > 0)
        t->setItem(field.kinds.mp4,
                   TagLib::MP4::Item(int(n), int(numberOfText(totalPart(values.front())))));
}

void setAsfValues(TagLib::ASF::Tag* t, const BasicField& field, const StringList& values)
{
    if (!field.kinds.asf) {
        // The content description holds one text of each.
        (t->*field.setText)(values.isEmpty() ? String() : values.front());
        return;
    }
    // addAttribute() appends to what is there, so the old values are removed first; with an empty
    // list this alone clears the field.
    t->removeItem(field.kinds.asf);
    // asfValues() falls back to the old attribute, so a cleared track would reappear from it, one
    // higher than stored.
    if (isTrack(field))
        t->removeItem(asfOldTrack);
    for (const String& value : values) {
        // One track, without a total.
        if (isTrack(field)) {
            // "3/12" is stored as the text "3", and any further values are left out.
            t->addAttribute(field.kinds.asf, TagLib::ASF::Attribute(trackPart(value)));
            break;
        }
        t->addAttribute(field.kinds.asf, TagLib::ASF::Attribute(value));
    }
}

} // namespace

// The result never holds an empty text, so a caller that finds the list not empty can use its
// first value. A null tag gives an empty list.
StringList heldValues(TagLib::Tag* t, const BasicField& field)
{
    return t ? withoutEmpty(ownValues(t, field)) : StringList();
}

unsigned int heldNumber(TagLib::Tag* t, unsigned int (TagLib::Tag::*number)() const)
{
    // 3 and 4 are the places of year and track in the fields table, so this must change with the
    // table's order. Any accessor other than the year's is taken as the track's.
    const StringList values = heldValues(t, fields[number == &TagLib::Tag::year ? 3 : 4]);
    return values.isEmpty() ? 0 : numberOfText(values.front());
}

unsigned int heldTotal(TagLib::Tag* t)
{
    // Uses the track's place in the table too. "3/12" gives 12; "3", or no track at all, gives 0.
    const StringList tracks = heldValues(t, fields[4]);
    return tracks.isEmpty() ? 0 : numberOfText(totalPart(tracks.front()));
}

// Replaces the field's values in a tag; a list that is empty, or holds only empty texts, clears
// the field. On a null tag each cast gives null and the last two branches test the pointer, so
// nothing happens.
void setHeldValues(TagLib::Tag* t, const BasicField& field, const StringList& given)
{
    const StringList values = withoutEmpty(given);
    if (auto* all = dynamic_cast<MediaTagUnion*>(t)) {
        // Each tag present is written, not just the one a read would stop at, so that they agree
        // afterwards. Each call goes back through the casts for the kind of that tag.
        for (int indx = 0; indx < MediaTagUnion::MaxTags; ++indx)
            if (all->tag(indx))
                setHeldValues(all->tag(indx), field, values);
    } else if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t)) {
        setID3v2Values(id3v2, field, values);
    } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(t)) {
        setXiphValues(xiph, field, values);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t)) {
        setMp4Values(mp4, field, values);
    } else if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t)) {
        setAsfValues(asf, field, values);
    } else if (auto* ape = dynamic_cast<TagLib::APE::Tag*>(t)) {
        if (values.isEmpty())
            ape->removeItem(field.kinds.ape);
        else
            ape->setItem(field.kinds.ape, TagLib::APE::Item(field.kinds.ape, values));
    } else if (auto* info = dynamic_cast<TagLib::RIFF::Info::Tag*>(t)) {
        // This kind holds one text for each field, so only the first value is stored.
        if (values.isEmpty())
            info->removeField(field.kinds.info);
        else
            info->setFieldText(field.kinds.info, values.front());
    } else if (t && field.isNumber()) {
        (t->*field.setNumber)(values.isEmpty() ? 0 : numberOfText(values.front()));
    } else if (t) {
        (t->*field.setText)(values.isEmpty() ? String() : values.front());
    }
}

const char* const ratingNames[2] = {"rating", "WM/SharedUserRating"};
const char* const trackTotalNames[2] = {"tracktotal", "totaltracks"};

// The table is constant and lasts as long as the program, so pointers to its rows stay valid.
const BasicField* begin()
{
    return fields;
}

const BasicField* end()
{
    return fields + fieldCount;
}

} // namespace basicfields
