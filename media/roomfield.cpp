#include "roomfield.h"

#include "mediafiletags.h"

#include <asffile.h>
#include <flacfile.h>
#include <xiphcomment.h>

#include <unistd.h>

namespace roomfield {

const char prefix[] = "SONQUILL_ROOM_";

namespace {

// The characters of one field: far below the longest text an ASF attribute holds, and a
// command-line argument of any length the system takes.
constexpr qint64 fieldChars = 16000;

// The most room asked for: a larger tag (a cover of megabytes) is written by moving the audio.
constexpr qint64 mostBytes = 1 << 20;

} // namespace

QList<QPair<QString, QString>> fields(qint64 nBytes, int nCharBytes)
{
    QList<QPair<QString, QString>> lst;
    if (nBytes <= 0 || nCharBytes <= 0 || nBytes > mostBytes)
        return lst;
    qint64 nChars = (nBytes + nCharBytes - 1) / nCharBytes;
    // The whole command line, environment included, must stay under what exec takes; the
    // room keeps to an eighth of it.
    const long nArgMax = ::sysconf(_SC_ARG_MAX);
    if (nArgMax > 0 && nChars + nChars / fieldChars * 32 > nArgMax / 8)
        return lst;
    for (int n = 1; nChars > 0; ++n) {
        const qint64 nField = qMin(nChars, fieldChars);
        lst.append({QString("%1%2").arg(QLatin1String(prefix)).arg(n), QString(nField, ' ')});
        nChars -= nField;
    }
    return lst;
}

bool isRoomField(const QString& name)
{
    return name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

namespace {

bool takeOutOf(TagLib::Ogg::XiphComment* comment)
{
    if (!comment)
        return false;
    bool bFound = false;
    const TagLib::Ogg::FieldListMap fields = comment->fieldListMap();
    for (const auto& [name, values] : fields)
        if (isRoomField(MediaFileTags::toQString(name))) {
            comment->removeFields(name);
            bFound = true;
        }
    return bFound;
}

} // namespace

bool takeOut(TagLib::File* file)
{
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        bool bFound = false;
        const TagLib::ASF::AttributeListMap attributes = asf->tag()->attributeListMap();
        for (const auto& [name, values] : attributes)
            if (isRoomField(MediaFileTags::toQString(name))) {
                asf->tag()->removeItem(name);
                bFound = true;
            }
        return bFound;
    }
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file))
        return takeOutOf(flac->xiphComment(false));
    return file && takeOutOf(dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()));
}

} // namespace roomfield
