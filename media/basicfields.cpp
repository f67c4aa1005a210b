#include "basicfields.h"

#include <apetag.h>
#include <asftag.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4tag.h>
#include <xiphcomment.h>

#include <limits>

namespace basicfields {

namespace {

using TagLib::Tag;

using Names = const char* const (&)[3];

constexpr BasicField textField(const char* key, Names names, const char* asfCopy,
                               TagLib::String (Tag::*text)() const,
                               void (Tag::*setText)(const TagLib::String&))
{
    return {key, {names[0], names[1], names[2]}, asfCopy, text, setText, nullptr, nullptr};
}

constexpr BasicField numberField(const char* key, Names names, const char* asfCopy,
                                 unsigned int (Tag::*number)() const,
                                 void (Tag::*setNumber)(unsigned int))
{
    return {key, {names[0], names[1], names[2]}, asfCopy, nullptr, nullptr, number, setNumber};
}

constexpr const char* titleNames[3] = {"title", nullptr, nullptr};
constexpr const char* artistNames[3] = {"artist", "author", nullptr};
constexpr const char* albumNames[3] = {"album", "product", nullptr};
constexpr const char* yearNames[3] = {"date", "year", nullptr};
constexpr const char* trackNames[3] = {"track", nullptr, nullptr};
constexpr const char* genreNames[3] = {"genre", nullptr, nullptr};
constexpr const char* commentNames[3] = {"comment", nullptr, nullptr};

constexpr BasicField fields[fieldCount] = {
    textField("title", titleNames, "title", &Tag::title, &Tag::setTitle),
    textField("artist", artistNames, "Author", &Tag::artist, &Tag::setArtist),
    textField("album", albumNames, nullptr, &Tag::album, &Tag::setAlbum),
    numberField("year", yearNames, "date", &Tag::year, &Tag::setYear),
    numberField("track", trackNames, nullptr, &Tag::track, &Tag::setTrack),
    textField("genre", genreNames, nullptr, &Tag::genre, &Tag::setGenre),
    textField("comment", commentNames, "Description", &Tag::comment, &Tag::setComment)};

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

const char* const ratingNames[2] = {"rating", "WM/SharedUserRating"};

const BasicField* begin()
{
    return fields;
}

const BasicField* end()
{
    return fields + fieldCount;
}

} // namespace basicfields
