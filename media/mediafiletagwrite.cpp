// The writing of a value into a file: through TagLib on a stream of our own, by one of the ways
// a file is rewritten whole, and read back as the next reader gets it.

#include "mediafiletags.h"

#include "asfheader.h"
#include "basicfields.h"
#include "filerewrite.h"
#include "mediafiletagfit.h"
#include "mediatagunion.h"
#include "oggcomment.h"
#include "roomfield.h"
#include "tagstream.h"

#include <asftag.h>
#include <fileref.h>
#include <id3v1tag.h>
#include <infotag.h>
#include <mpegfile.h>
#include <oggflacfile.h>

#include <QFileInfo>

#include <memory>

namespace {

using basicfields::BasicField;

QString toQString(const TagLib::String& str)
{
    return MediaFileTags::toQString(str);
}

// The basic fields of each of a file's tags, every value as the tag holds it: what a write is
// read back by. An ID3v1 tag and RIFF INFO keep Latin-1 text cut short, so what they read back
// is not what was set; TagLib reads an ASF file's values of one attribute back in another order
// than it wrote them, so each field's values are compared as a set.
QStringList writtenValues(TagLib::File* file)
{
    QVector<TagLib::Tag*> lstTags = MediaTagUnion::fileSubTags(file);
    if (lstTags.isEmpty())
        lstTags << file->tag();
    QStringList lstValues;
    for (TagLib::Tag* t : std::as_const(lstTags)) {
        if (dynamic_cast<TagLib::ID3v1::Tag*>(t) || dynamic_cast<TagLib::RIFF::Info::Tag*>(t))
            continue;
        for (const BasicField& field : basicfields::all) {
            QStringList lstField;
            for (const TagLib::String& value : basicfields::heldValues(t, field))
                lstField << toQString(value);
            lstField.sort();
            lstValues << lstField.join(QChar(0));
        }
    }
    return lstValues;
}

// Whether an Ogg FLAC file's packet is its Vorbis comment block, the last of its blocks.
bool isLastComment(const TagLib::ByteVector& packet)
{
    return !packet.isEmpty() && (packet[0] & 0x7f) == 4 && (packet[0] & 0x80) != 0;
}

} // namespace

bool MediaFileTags::write(const QString& path) const
{
    return write(path, nullptr);
}

bool MediaFileTags::write(const QString& path, QStringList* lstNotes) const
{
    // Nothing to write: the file is not touched.
    if (!tag && !std::unique_ptr<TagLib::Tag>(tagOfValues()))
        return false;
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    // TagLib rewrites a file in place: work on a copy beside it and put that in the file's
    // place only once it is saved, so a failed write leaves the output as it was.
    return filerewrite::throughCopy(info.canonicalFilePath(),
                                    [this, lstNotes](const QString& strFile, bool* bChanged) {
                                        return saveInto(strFile, lstNotes, bChanged);
                                    });
}

bool MediaFileTags::writeOwnFile(const QString& path, QStringList* lstNotes, bool* bDamaged) const
{
    *bDamaged = false;
    // Nothing to write: the file is not touched.
    if (!tag && !std::unique_ptr<TagLib::Tag>(tagOfValues()))
        return false;
    if (!QFileInfo(path).isFile())
        return false;
    // Room past the end for what the write adds: TagLib appends the tags there (WAV, AIFF) or
    // moves the audio by as much to make its header larger (WMA). A picture that may be
    // written as a PNG made from it (an MP4 cover that is neither JPEG nor PNG) may take
    // its decoded size. The bytes before the end were reserved as the converter wrote them.
    qint64 nRoom = 64 * 1024 + writtenTextSize() + writtenPictureSize();
    for (const PictureFrame& picture : pictures)
        if (picture.mimeType != "image/jpeg" && picture.mimeType != "image/png")
            nRoom += picture.image.sizeInBytes();
    return filerewrite::ownFile(
        path, nRoom,
        [this, lstNotes](const QString& strFile, bool* bChanged) {
            return saveInto(strFile, lstNotes, bChanged);
        },
        bDamaged);
}

bool MediaFileTags::saveInto(const QString& fileName, QStringList* lstNotes, bool* bChanged) const
{
    if (bChanged)
        *bChanged = false;
    std::unique_ptr<TagLib::Tag> values(tag ? nullptr : tagOfValues());
    TagLib::Tag* from = tag ? tag : values.get();
    if (!from)
        return false;
    // Through a stream of our own: TagLib's drops every error, and its save says done over a
    // file that a full disk cut.
    TagStream stream(fileName, true);
    if (!stream.isOpen())
        return false;
    QStringList lstWritten;
    {
        // An ASF file's tags are all in its header: TagLib saves a copy of it, which goes back
        // in place of the old one.
        const std::unique_ptr<AsfHeaderCopy> header = AsfHeaderCopy::of(&stream);
        if (stream.error() != 0)
            return false;
        TagLib::FileRef ref(header ? static_cast<TagLib::IOStream*>(header.get()) : &stream, true,
                            TagLib::AudioProperties::Average);
        if (ref.isNull())
            return false;
        TagLib::File* file = ref.file();
        // The room the converter left for these tags is theirs now.
        roomfield::takeOut(file);
        savePictures(file);
        const QVector<TagLib::Tag*> subTags = MediaTagUnion::fileSubTags(file);
        QStringList lstFitted;
        if (subTags.isEmpty()) {
            copyTag(from, file->tag());
            fitOutputTag(from, file->tag(), &lstFitted);
        } else {
            MediaTagUnion all(subTags.value(0), subTags.value(1), subTags.value(2), false);
            copyTag(from, &all);
            fitOutputTag(from, &all, &lstFitted);
        }
        // A row read from a file that kept its room (its write failed) brings it back.
        roomfield::takeOut(file);
        tagfit::fitFlacComments(file, &lstFitted);
        // A look-up of an attribute that is not there leaves it with no value, where TagLib's
        // own getters (album, genre) read the first one: as none, it is gone.
        if (auto* asf = dynamic_cast<TagLib::ASF::Tag*>(file->tag())) {
            const TagLib::ASF::AttributeListMap attributes = asf->attributeListMap();
            for (const auto& [attributeName, values] : attributes)
                if (values.isEmpty())
                    asf->removeItem(attributeName);
        }
        if (lstNotes)
            *lstNotes << lstFitted;
        // TagLib writes an Ogg FLAC file's comment block without the mark of the last block,
        // after which it cannot read the file again: the mark goes back where it was.
        auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file);
        const bool bLastBlock = oggFlac && isLastComment(oggFlac->packet(1));
        auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file);
        auto* ogg = dynamic_cast<TagLib::Ogg::File*>(file);
        bool bSaved = false;
        if (mpeg)
            bSaved = mpeg->save(TagLib::MPEG::File::AllTags, TagLib::File::StripOthers,
                                TagLib::ID3v2::v3, TagLib::File::Duplicate);
        else if (ogg && oggcomment::writeInPlace(ogg))
            bSaved = true;
        else
            bSaved = ref.save();
        if (bSaved && header)
            header->putBack(&stream);
        if (bSaved && bLastBlock) {
            TagLib::ByteVector comment = oggFlac->packet(1);
            if (!comment.isEmpty() && (comment[0] & 0x7f) == 4) {
                comment[0] = char(comment[0] | 0x80);
                oggFlac->setPacket(1, comment);
                bSaved = oggFlac->TagLib::Ogg::File::save();
            }
        }
        // TagLib writes an ID3v1 year as its number ("999"): its four characters get their
        // leading zeros in place, in the tag's last 128 bytes.
        const unsigned int nYear = mpeg && mpeg->hasID3v1Tag() ? mpeg->ID3v1Tag()->year() : 0;
        if (bSaved && nYear > 0 && nYear < 1000) {
            const long nYearOffset = 3 + 3 * 30;
            stream.seek(-128, TagLib::IOStream::End);
            if (stream.readBlock(3) == TagLib::ByteVector("TAG", 3)) {
                stream.seek(-128 + nYearOffset, TagLib::IOStream::End);
                stream.writeBlock(toString(QString("%1").arg(nYear, 4, 10, QChar('0')))
                                      .data(TagLib::String::Latin1));
            }
        }
        if (bChanged)
            *bChanged = stream.changed();
        if (!bSaved || stream.error() != 0)
            return false;
        lstWritten = writtenValues(file);
    }
    if (!stream.close())
        return false;
    // Read back as the next reader gets it: a file whose tags TagLib cannot read again, or
    // reads otherwise, was not written.
    TagStream written(fileName, false);
    const TagLib::FileRef reread(&written, false);
    return !reread.isNull() && written.error() == 0 && writtenValues(reread.file()) == lstWritten;
}
