#include "basicfields.h"

namespace basicfields {

namespace {

using TagLib::Tag;

const BasicField fields[fieldCount] = {
    {"title", "TITLE", {"title", nullptr, nullptr}, "title", &Tag::title, &Tag::setTitle, nullptr,
     nullptr},
    {"artist", "ARTIST", {"artist", "author", nullptr}, "Author", &Tag::artist, &Tag::setArtist,
     nullptr, nullptr},
    {"album", "ALBUM", {"album", "product", nullptr}, nullptr, &Tag::album, &Tag::setAlbum, nullptr,
     nullptr},
    {"year", "DATE", {"date", "year", nullptr}, "date", nullptr, nullptr, &Tag::year, &Tag::setYear},
    {"track", "TRACKNUMBER", {"track", nullptr, nullptr}, nullptr, nullptr, nullptr, &Tag::track,
     &Tag::setTrack},
    {"genre", "GENRE", {"genre", nullptr, nullptr}, nullptr, &Tag::genre, &Tag::setGenre, nullptr,
     nullptr},
    {"comment", "COMMENT", {"comment", nullptr, nullptr}, "Description", &Tag::comment,
     &Tag::setComment, nullptr, nullptr}};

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

const BasicField* find(const QString& key)
{
    for (const BasicField& field : fields)
        if (key == QLatin1String(field.key))
            return &field;
    return nullptr;
}

} // namespace basicfields
