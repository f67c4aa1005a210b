// The fitting of an output's tag to what its kind holds: years of four digits, MP4 tracks of
// 16 bits, one ASF title of limited length, the total typed with a track, FLAC blocks of 16 MiB.

#include "mediafiletagfit.h"
#include "mediafiletags.h"

#include "asftags.h"
#include "basicfields.h"
#include "mediatagunion.h"
#include "xiphtags.h"

#include <asftag.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4tag.h>
#include <textidentificationframe.h>
#include <xiphcomment.h>

#include <QCoreApplication>
#include <QTextBoundaryFinder>

namespace {

using basicfields::BasicField;

const char mp4TrackItem[] = "trkn";
// An MP4 file keeps a track and its total in 16 bits each.
constexpr unsigned int mp4Largest = 65535;
// The longest text of an ASF content description (title, author, description...), in UTF-16
// units with its ending zero in 65,535 bytes; the extended attributes take longer ones.
constexpr int asfDescriptionLength = 32766;
// How much of a value left out its note quotes.
constexpr int shownLength = 60;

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

} // namespace

namespace tagfit {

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
        const QString field = MediaFileTags::toQString(largestKey).toLower();
        const QString strNote =
            QCoreApplication::translate("MediaFileTags",
                                        "The %1 was left out of the output: a FLAC file holds "
                                        "no tags larger than 16 MiB.")
                .arg(field == "description" ? QString("comment") : field);
        if (!lstNotes->contains(strNote))
            *lstNotes << strNote;
    }
}

} // namespace tagfit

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
            xiph->removeFields(xiphtags::trackTotal);
            xiph->removeFields(xiphtags::totalTracks);
            if (nTotal > 0)
                xiph->addField(xiphtags::trackTotal, toString(QString::number(nTotal)));
        }
        // No rating of ours goes into a Xiph comment; the source's stays only while it is
        // still the row's. ffmpeg copies a Matroska track's RATING into an Ogg stream's
        // comment but not into a FLAC file's: there it is put back.
        if (!containerRating.isEmpty() && !editedKeys.contains("rating")
            && xiphtags::rating(xiph).isEmpty())
            xiph->addField("RATING", toString(containerRating));
        const QString held = xiphtags::rating(xiph);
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
                                          ? tagfit::cutText(value, shownLength) + QChar(0x2026)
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
        for (const asftags::DescriptionField& field : asftags::descriptionFields) {
            const QString value = toQString((asf->*field.get)());
            if (value.size() <= asfDescriptionLength)
                continue;
            const QString cut = tagfit::cutText(value, asfDescriptionLength);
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
