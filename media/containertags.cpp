#include "containertags.h"

#include "ffmpegptr.h"

namespace containertags {

namespace {

// FFmpeg's own names of each basic field, first found first; the demuxers give most fields
// these names whatever the container calls them (a Vorbis DESCRIPTION is its comment; a
// RIFF file's album comes back as its product).
struct Field
{
    const char* key;
    const char* names[3];
};

const Field fields[] = {
    {"title", {"title", nullptr, nullptr}},    {"artist", {"artist", "author", nullptr}},
    {"album", {"album", "product", nullptr}},  {"year", {"date", "year", nullptr}},
    {"track", {"track", nullptr, nullptr}},    {"genre", {"genre", nullptr, nullptr}},
    {"comment", {"comment", nullptr, nullptr}}};

QString valueOf(const AVDictionary* dict, const char* name)
{
    const AVDictionaryEntry* entry = av_dict_get(dict, name, nullptr, 0);
    return entry && entry->value ? QString::fromUtf8(entry->value).trimmed() : QString();
}

// The leading number of a value ("2004-05-01", "3/12"); empty when it starts with none or
// it is 0.
QString leadingNumber(const QString& value)
{
    const QString text = value.trimmed();
    qsizetype nDigits = 0;
    while (nDigits < text.size() && nDigits < 9 && text.at(nDigits).isDigit()
           && text.at(nDigits).unicode() < 128)
        ++nDigits;
    const int n = text.left(nDigits).toInt();
    return n > 0 ? QString::number(n) : QString();
}

} // namespace

QMap<QString, QString> basicTags(const QString& path)
{
    QMap<QString, QString> tags;
    // Only the header is read: no stream information, so no decoder is opened.
    const FormatContextPtr context(openInputFile(QFile::encodeName(path).constData()));
    if (!context)
        return tags;
    // The file's own tags: a stream's (a Matroska track's name) are not the song's.
    for (const Field& field : fields) {
        QString value;
        for (const char* name : field.names)
            if (name && value.isEmpty())
                value = valueOf(context->metadata, name);
        const QString key = QString::fromLatin1(field.key);
        if (key == "year" || key == "track")
            value = leadingNumber(value);
        if (!value.isEmpty())
            tags.insert(key, value);
    }
    return tags;
}

} // namespace containertags
