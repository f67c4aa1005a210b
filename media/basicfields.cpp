#include "basicfields.h"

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
