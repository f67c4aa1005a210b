#include "outputkinds.h"

#include <iterator>

namespace outputkinds {

namespace {

// Columns: name, format keys, extensions, lossless, one audio stream, holds tags, TagLib
// writes, and the pictures, Xiph comments, ffmpeg's INFO chunk, room in the header, the
// longest text where a tag's length is short, and the room asked as fields (UTF-8 or UTF-16).
// clang-format off
const OutputKind kinds[] = {
    {"MP3", {"mp3"}, {"mp3"}, false, true, true, true, true, false, false, true},
    {"AAC", {"aac"}, {"m4a", "m4b", "mp4"}, false, false, true, true, true, false, false, false},
    {"AC-3", {"ac-3"}, {"ac3"}, false, true, false, false, false, false, false, false},
    {"Ogg Vorbis", {"ogg"}, {"ogg", "oga", "opus"},
     false, false, true, true, false, true, false, false, 0, 1},
    // An ASF header keeps each text, with its ending zero, in 65,535 bytes.
    {"WMA", {"wma"}, {"wma", "asf"}, false, false, true, true, true, false, false, false, 32766, 2},
    {"WAV", {"wav"}, {"wav"}, true, true, true, true, true, false, true, false},
    {"AIFF", {"aiff"}, {"aif", "aiff", "aifc"}, true, true, true, true, true, false, false, false},
    // The ids of the built-in ALAC profiles, and its picture, say "apple loseless".
    {"ALAC", {"alac", "apple loseless"}, {"m4a"},
     true, false, true, true, true, false, false, false},
    {"FLAC", {"flac"}, {"flac"}, true, true, true, true, false, true, false, true},
};
// clang-format on

} // namespace

const OutputKind* begin()
{
    return std::begin(kinds);
}

const OutputKind* end()
{
    return std::end(kinds);
}

const OutputKind* byExtension(const QString& extension)
{
    for (const OutputKind& kind : all)
        for (const char* name : kind.extensions)
            if (name && extension.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return &kind;
    return nullptr;
}

QStringList losslessFormats()
{
    QStringList lst;
    for (const OutputKind& kind : all)
        if (kind.lossless)
            for (const char* key : kind.formatKeys)
                if (key)
                    lst << QString::fromLatin1(key);
    return lst;
}

} // namespace outputkinds
