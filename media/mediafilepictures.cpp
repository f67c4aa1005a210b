// The pictures of a file's tag: read from ID3v2, MP4 and ASF tags, written into them.

#include "mediafiletags.h"

#include <aifffile.h>
#include <asffile.h>
#include <asftag.h>
#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <wavfile.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// Saving and refitting store covers under this name, while loading looks through the whole item
// map and uses the name just to tell a front cover from other art.
const char mp4CoverItem[] = "covr";
// The attribute that saving and refitting write. Loading doesn't depend on it: it takes any
// attribute whose value parses as a picture.
const char asfPictureAttribute[] = "WM/Picture";

// The subtype of an image MIME type ("image/jpeg" gives "jpeg"); false for another type.
bool imageSubtype(const QString& mimeType, QString* subtype)
{
    // The anchored pattern must match the whole string, case included, so storedPicture
    // lower-cases its input first. A bare "image/" still matches and gives an empty subtype, so a
    // true result doesn't promise a usable name.
    const QRegularExpression expression(QRegularExpression::anchoredPattern("image/(.*)"));
    const QRegularExpressionMatch match = expression.match(mimeType);
    if (!match.hasMatch())
        return false;
    *subtype = match.captured(1);
    return true;
}

// Makes a deep copy, so the result stays valid after the TagLib object that held the data is gone.
QByteArray bytesOf(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), int(data.size()));
}

// Decodes with the format's name as a hint first, then by the content alone. An empty format, as
// an MP4 cover of neither JPEG nor PNG gets, means there is no hint: the first attempt already
// goes by content and no second one follows. False for empty or undecodable data.
bool decodePicture(const TagLib::ByteVector& data, const QString& format, QImage* image)
{
    if (data.isEmpty())
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(data.data());
    const QByteArray hint = format.toLatin1();
    if (image->loadFromData(bytes, int(data.size()), hint.isEmpty() ? nullptr : hint.constData()))
        return true;
    // Taggers often label a PNG cover image/jpeg: such a picture is known by its bytes.
    return !hint.isEmpty() && image->loadFromData(bytes, int(data.size()));
}

// The image type of encoded bytes, by their signature: "jpeg", "png", "gif", "bmp", "webp",
// "tiff"; empty when none of these.
QString bytesKind(const QByteArray& data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (data.startsWith("\x89PNG\r\n\x1A\n"))
        return "png";
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return "gif";
    if (data.startsWith("BM"))
        return "bmp";
    // RIFF is a container that WAV files use too, so the four bytes at offset 8 must also name the
    // content. On shorter data mid() returns what there is, and the comparison fails without
    // reading past the end.
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP")
        return "webp";
    // Both signatures hold a zero byte, which would end a plain C string: "MM\0*" would then match
    // anything starting with "MM". The explicit length of 4 makes all four bytes count.
    if (data.startsWith(QByteArray("II*\0", 4)) || data.startsWith(QByteArray("MM\0*", 4)))
        return "tiff";
    return QString();
}

// A picture as it goes into a file: its bytes and their registered MIME type.
struct StoredPicture
{
    // Empty when the picture can't be stored; the ID3v2 and ASF savers test this and skip such a
    // picture.
    TagLib::ByteVector bytes;
    QString kind; // "jpeg", "png", ... ; empty when the bytes say nothing of it
    QString mimeType;
};

// An empty result stands for a null image and for a failed encoding alike, so callers test the
// bytes and need no separate error flag.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return QByteArray();
    return bytes;
}

// The bytes as read; a picture that came with none (made from an image alone) is encoded as
// PNG, which loses nothing of it.
StoredPicture storedPicture(const MediaFileTags::PictureFrame& picture)
{
    StoredPicture stored;
    const QByteArray data = picture.data.isEmpty() ? pngOf(picture.image) : picture.data;
    if (data.isEmpty())
        return stored;
    stored.bytes = TagLib::ByteVector(data.constData(), unsigned(data.size()));
    stored.kind = bytesKind(data);
    // What the bytes show outranks the label the picture came with: PNG data labelled image/jpeg
    // is stored as image/png.
    if (!stored.kind.isEmpty()) {
        stored.mimeType = "image/" + stored.kind;
        return stored;
    }
    // Bytes of a kind not known here keep the type they came with, in its registered name.
    QString subtype;
    // The MIME type is tried first and the format name is the fallback, both in lower case so that
    // the alias check below needs one spelling of each.
    if (!imageSubtype(picture.mimeType.toLower(), &subtype))
        subtype = picture.format.toLower();
    // The bytes are already set in stored by now, so a fresh, empty record is returned: without a
    // type to declare, the savers must see no bytes and leave the picture out.
    if (subtype.isEmpty())
        return StoredPicture();
    if (subtype == "jpg" || subtype == "pjpeg")
        subtype = "jpeg";
    stored.mimeType = "image/" + subtype;
    return stored;
}

// An MP4 file holds JPEG and PNG covers: a picture of another kind goes there as PNG.
bool mp4Cover(const QByteArray& data, const QImage& decoded, TagLib::MP4::CoverArt* cover)
{
    // The bytes decide, not a declared format, so a JPEG or PNG is stored unchanged without being
    // decoded or encoded again. When the function returns false, *cover is left as it was.
    const QString kind = bytesKind(data);
    if (kind == "jpeg" || kind == "png") {
        *cover = TagLib::MP4::CoverArt(kind == "jpeg" ? TagLib::MP4::CoverArt::JPEG
                                                      : TagLib::MP4::CoverArt::PNG,
                                       TagLib::ByteVector(data.constData(), unsigned(data.size())));
        return true;
    }
    QImage image = decoded;
    // fitCoversMP4 has no decoded image to pass and hands in a null one, so the data is decoded
    // here. If that fails too, the image stays null, pngOf gives nothing and the cover is refused.
    if (image.isNull())
        image.loadFromData(data);
    const QByteArray png = pngOf(image);
    if (png.isEmpty())
        return false;
    *cover = TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG,
                                   TagLib::ByteVector(png.constData(), unsigned(png.size())));
    return true;
}

// A picture's description as it goes into a file: none for an MP4 cover, whose description
// names the item that holds it.
QString descriptionOf(const MediaFileTags::PictureFrame& picture)
{
    // Of the loaders here, the MP4 one is the one that fills in data but leaves mimeType empty,
    // and that pair is the mark tested. A picture made from an image alone has no data either, so
    // it keeps its description. Setting a MIME type in loadPicturesMP4 would let "covr" through as
    // a description.
    const bool bMp4Cover = picture.mimeType.isEmpty() && !picture.data.isEmpty();
    return bMp4Cover ? QString() : picture.description;
}

// Picture types run from 0 to 20 in ID3v2 and ASF alike; anything else is "other".
int validPictureType(int type)
{
    // For example, 3 stays 3, while 21 and -1 both become 0. This keeps the casts to TagLib's
    // enums in the savers within the types they declare.
    return type >= 0 && type <= 20 ? type : 0;
}

} // namespace

// Picks the loader by the file's real class. The list is emptied first, so a null file or one of
// another class ends with no pictures rather than those of an earlier load.
void MediaFileTags::loadPictures(TagLib::File* file)
{
    pictures.clear();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        loadPicturesMPEG(mpeg);
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        loadPicturesID3v2(wav->ID3v2Tag());
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        loadPicturesID3v2(aiff->tag());
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        loadPicturesMP4(mp4);
    else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file))
        loadPicturesASF(asf);
}

void MediaFileTags::loadPicturesMPEG(TagLib::MPEG::File* file)
{
    loadPicturesID3v2(file->ID3v2Tag());
}

void MediaFileTags::loadPicturesID3v2(TagLib::ID3v2::Tag* t)
{
    if (!t)
        return;
    // Taken out of the list: a copy of a TagLib list makes the tag forget it owns its frames.
    const TagLib::ID3v2::FrameList& list = t->frameList();
    // Just the pointers are copied; the tag still owns the frames, so they must not be deleted
    // here or used after the tag is gone.
    const QList<TagLib::ID3v2::Frame*> frames(list.begin(), list.end());
    for (const TagLib::ID3v2::Frame* frame : frames) {
        auto* attached = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!attached)
            continue;
        PictureFrame picture;
        if (!imageSubtype(toQString(attached->mimeType()), &picture.format))
            continue;
        picture.description = toQString(attached->description());
        if (attached->picture().isEmpty())
            continue;
        // A picture Qt cannot decode is still the file's: it is shown as none and kept.
        decodePicture(attached->picture(), picture.format, &picture.image);
        // Bytes and MIME type are kept whether or not decoding worked, which lets the savers write
        // the picture back without encoding it again.
        picture.data = bytesOf(attached->picture());
        picture.mimeType = toQString(attached->mimeType());
        picture.type = int(attached->type());
        // The front cover leads; of several, the last one in the tag.
        if (picture.type == 3)
            pictures.prepend(picture);
        else
            pictures.append(picture);
    }
}

void MediaFileTags::loadPicturesMP4(TagLib::MP4::File* file)
{
    TagLib::MP4::Tag* t = file->tag();
    if (!t)
        return;
    const TagLib::MP4::ItemMap& items = t->itemMap();
    for (auto it = items.begin(); it != items.end(); ++it) {
        // An item that holds no covers gives an empty list, so text and number items drop out
        // without a check of their own.
        const TagLib::MP4::CoverArtList covers = it->second.toCoverArtList();
        for (const TagLib::MP4::CoverArt& cover : covers) {
            PictureFrame picture;
            if (cover.format() == TagLib::MP4::CoverArt::JPEG)
                picture.format = "jpeg";
            else if (cover.format() == TagLib::MP4::CoverArt::PNG)
                picture.format = "png";
            // The item's name serves as the description, and mimeType stays empty; descriptionOf
            // relies on both to keep this name out of the files written later.
            picture.description = toQString(it->first);
            picture.type = picture.description.toLower() == mp4CoverItem ? 3 : 0;
            if (cover.data().isEmpty())
                continue;
            decodePicture(cover.data(), picture.format, &picture.image);
            picture.data = bytesOf(cover.data());
            pictures.append(picture);
        }
    }
}

void MediaFileTags::loadPicturesASF(TagLib::ASF::File* file)
{
    TagLib::ASF::Tag* t = file->tag();
    if (!t)
        return;
    const TagLib::ASF::AttributeListMap& attributes = t->attributeListMap();
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        for (const TagLib::ASF::Attribute& attribute : it->second) {
            // Attributes of every name are tried; one that holds no picture converts to an invalid
            // value and is passed over.
            const TagLib::ASF::Picture value = attribute.toPicture();
            if (!value.isValid())
                continue;
            PictureFrame picture;
            if (!imageSubtype(toQString(value.mimeType()), &picture.format))
                continue;
            picture.description = toQString(value.description());
            picture.type = int(value.type());
            if (value.picture().isEmpty())
                continue;
            decodePicture(value.picture(), picture.format, &picture.image);
            picture.data = bytesOf(value.picture());
            picture.mimeType = toQString(value.mimeType());
            // Pictures stay in the order of the tag here; a front cover isn't moved to the head as
            // it is for ID3v2.
            pictures.append(picture);
        }
    }
}

// Changes the tags in memory; writing the file to disk is left to the caller. True means that the
// file's class is one handled here, even if there was no picture to write or no tag to hold it;
// false means another class of file.
bool MediaFileTags::savePictures(TagLib::File* file) const
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        savePicturesMPEG(mpeg);
        return true;
    }
    // WAV and AIFF files keep pictures in their ID3v2 chunk, as MP3s do.
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        savePicturesID3v2(wav->ID3v2Tag());
        return true;
    }
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        savePicturesID3v2(aiff->tag());
        return true;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        savePicturesMP4(mp4);
        return true;
    }
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
        savePicturesASF(asf);
        return true;
    }
    return false;
}

// The pictures replace those that the output already has (the converter may have copied
// them), so that none ends up twice; with none to write the output keeps its own.

void MediaFileTags::savePicturesMPEG(TagLib::MPEG::File* file) const
{
    savePicturesID3v2(file->ID3v2Tag());
}

void MediaFileTags::savePicturesID3v2(TagLib::ID3v2::Tag* t) const
{
    if (!t)
        return;
    // Done before the pictures are looked at, so it takes effect even when no frame is written
    // below.
    t->header()->setMajorVersion(3);
    // The new frames are gathered here before the tag is touched. If no picture can be stored, the
    // method returns with the tag's old pictures still in place.
    QList<TagLib::ID3v2::AttachedPictureFrame*> frames;
    QStringList lstDescriptions;
    for (const PictureFrame& picture : pictures) {
        const StoredPicture stored = storedPicture(picture);
        if (stored.bytes.isEmpty())
            continue;
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
        frame->setPicture(stored.bytes);
        frame->setMimeType(toString(stored.mimeType));
        // ID3v2 holds one picture of a description: a later one of the same gets a number.
        const QString strDescription = descriptionOf(picture);
        QString strDistinct = strDescription;
        // Three pictures called "Cover" become "Cover", "Cover (2)" and "Cover (3)"; three without
        // a description become "", "(2)" and "(3)". Each candidate is checked against all names
        // given so far, so a number already taken by a picture's own description is stepped over.
        for (int n = 2; lstDescriptions.contains(strDistinct); ++n)
            strDistinct = strDescription.isEmpty() ? QString("(%1)").arg(n)
                                                   : QString("%1 (%2)").arg(strDescription).arg(n);
        lstDescriptions << strDistinct;
        frame->setDescription(toString(strDistinct));
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(validPictureType(picture.type)));
        frames << frame;
    }
    if (frames.isEmpty())
        return;
    // Removal must come before adding, or the new frames would go with the old. addFrame hands
    // each frame to the tag, which deletes it from then on.
    t->removeFrames("APIC");
    for (TagLib::ID3v2::AttachedPictureFrame* frame : frames)
        t->addFrame(frame);
}

void MediaFileTags::savePicturesMP4(TagLib::MP4::File* file) const
{
    TagLib::MP4::Tag* t = file->tag();
    if (!t)
        return;
    TagLib::MP4::CoverArtList covers;
    for (const PictureFrame& picture : pictures) {
        // Types 1 and 2 are file icons, which would otherwise show up as covers; unheldPicturesMP4
        // tells the user that they were left out.
        if (picture.type == 1 || picture.type == 2)
            continue;
        TagLib::MP4::CoverArt cover(TagLib::MP4::CoverArt::Unknown, TagLib::ByteVector());
        const QByteArray data = picture.data.isEmpty() ? pngOf(picture.image) : picture.data;
        if (!mp4Cover(data, picture.image, &cover))
            continue;
        // Front covers go to the head of the list, since the MP4 item keeps no types and order is
        // all that can mark them. Of several, the last one handled comes first.
        if (picture.type == 3)
            covers.prepend(cover);
        else
            covers.append(cover);
    }
    // setItem replaces the whole item, so it is called just when there is something to put there;
    // otherwise the output keeps the covers it has.
    if (!covers.isEmpty())
        t->setItem(mp4CoverItem, TagLib::MP4::Item(covers));
}

void MediaFileTags::savePicturesASF(TagLib::ASF::File* file) const
{
    TagLib::ASF::Tag* t = file->tag();
    if (!t || pictures.isEmpty())
        return;
    TagLib::ASF::AttributeList values;
    for (const PictureFrame& picture : pictures) {
        const StoredPicture stored = storedPicture(picture);
        if (stored.bytes.isEmpty())
            continue;
        TagLib::ASF::Picture value;
        value.setPicture(stored.bytes);
        value.setDescription(toString(descriptionOf(picture)));
        value.setMimeType(toString(stored.mimeType));
        value.setType(TagLib::ASF::Picture::Type(validPictureType(picture.type)));
        values.append(TagLib::ASF::Attribute(value));
    }
    // Setting the attribute replaces all its earlier values at once, so an empty list must not get
    // here or the output's own pictures would be lost.
    if (!values.isEmpty())
        t->setAttribute(asfPictureAttribute, values);
}

// Builds the user's notes on what savePicturesMP4 drops. It repeats the tests of that method and
// of mp4Cover instead of sharing them, so a change to what an MP4 file accepts has to be made in
// both places.
QStringList MediaFileTags::unheldPicturesMP4() const
{
    bool bIcon = false;
    bool bKind = false;
    QStringList lstUnmade;
    for (const PictureFrame& picture : pictures) {
        if (picture.type == 1 || picture.type == 2) {
            bIcon = true;
            continue;
        }
        // Types 0 and 3 without a description lose nothing worth a note. A cover loaded from an
        // MP4 file has the description "covr", which descriptionOf blanks, so copying from MP4 to
        // MP4 stays silent.
        if ((picture.type != 0 && picture.type != 3) || !descriptionOf(picture).isEmpty())
            bKind = true;
        // A cover of another kind is made from its image: one Qt could not decode has none.
        const QString kind = bytesKind(picture.data);
        if (!picture.data.isEmpty() && kind != "jpeg" && kind != "png" && picture.image.isNull()) {
            // The name shown comes from the bytes, else the MIME subtype, else the format:
            // undecodable WebP data reads "WEBP". Each name is listed once, however many pictures
            // share it.
            QString subtype = kind;
            if (subtype.isEmpty() && !imageSubtype(picture.mimeType.toLower(), &subtype))
                subtype = picture.format;
            const QString name = subtype.isEmpty() ? QStringLiteral("unknown") : subtype.toUpper();
            if (!lstUnmade.contains(name))
                lstUnmade << name;
        }
    }
    QStringList lstNotes;
    for (const QString& name : std::as_const(lstUnmade))
        lstNotes << QCoreApplication::translate("MediaFileTags",
                                                "A picture of type %1 was left out of the output: "
                                                "an MP4 file holds JPEG and PNG covers, and it "
                                                "could not be decoded to make one.")
                        .arg(name);
    if (bIcon)
        lstNotes << QCoreApplication::translate("MediaFileTags",
                                                "A file icon was left out of the output: an MP4 "
                                                "file holds none.");
    if (bKind)
        lstNotes << QCoreApplication::translate("MediaFileTags",
                                                "The pictures went into the output as covers, "
                                                "without their types and descriptions: an MP4 "
                                                "file holds none.");
    return lstNotes;
}

// Brings the covers already in a tag into line with their bytes, using mp4Cover as saving does.
// Covers that can't be made into JPEG or PNG are dropped, and the tag is left alone when nothing
// differs.
void MediaFileTags::fitCoversMP4(TagLib::MP4::Tag* t)
{
    if (!t || !t->contains(mp4CoverItem))
        return;
    const TagLib::MP4::CoverArtList covers = t->item(mp4CoverItem).toCoverArtList();
    TagLib::MP4::CoverArtList fitted;
    bool bChanged = false;
    for (const TagLib::MP4::CoverArt& cover : covers) {
        const QByteArray data = bytesOf(cover.data());
        TagLib::MP4::CoverArt made(TagLib::MP4::CoverArt::Unknown, TagLib::ByteVector());
        if (!mp4Cover(data, QImage(), &made)) {
            bChanged = true;
            continue;
        }
        // The two comparisons catch different cases: JPEG bytes flagged as PNG change just the
        // format, while a BMP turned into PNG has new data.
        bChanged = bChanged || made.format() != cover.format() || made.data() != cover.data();
        fitted.append(made);
    }
    if (!bChanged)
        return;
    // When every cover was dropped, the item itself goes, so that no empty cover item stays
    // behind.
    if (fitted.isEmpty())
        t->removeItem(mp4CoverItem);
    else
        t->setItem(mp4CoverItem, TagLib::MP4::Item(fitted));
}

// Corrects the declared MIME types of pictures already in an ID3v2 or ASF tag, leaving the image
// bytes as they are. A null tag or one of another class is ignored.
void MediaFileTags::fitPictureTypes(TagLib::Tag* t)
{
    auto registered = [](const TagLib::ByteVector& bytes, const TagLib::String& mimeType) {
        // JPEG bytes labelled image/jpg come out as image/jpeg. Bytes of an unrecognised kind keep
        // their label exactly.
        const QString kind = bytesKind(bytesOf(bytes));
        return kind.isEmpty() ? mimeType : toString("image/" + kind);
    };
    if (auto* id3v2 = dynamic_cast<TagLib::ID3v2::Tag*>(t)) {
        // The list holds pointers to the tag's own frames, so setting the type on them changes the
        // tag directly and nothing has to be put back.
        for (TagLib::ID3v2::Frame* frame : id3v2->frameList("APIC"))
            if (auto* attached = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
                attached->setMimeType(registered(attached->picture(), attached->mimeType()));
        return;
    }
    auto* asf = dynamic_cast<TagLib::ASF::Tag*>(t);
    if (!asf)
        return;
    const TagLib::ASF::AttributeListMap& attributes = asf->attributeListMap();
    const auto it = attributes.find(asfPictureAttribute);
    if (it == attributes.end())
        return;
    // ASF attributes are handled as values, so a complete new list is built and set in place of
    // the old one if a type changed.
    TagLib::ASF::AttributeList values;
    bool bChanged = false;
    for (const TagLib::ASF::Attribute& attribute : it->second) {
        TagLib::ASF::Picture picture = attribute.toPicture();
        if (!picture.isValid()) {
            // Values that aren't valid pictures are carried over as they are, because setting the
            // attribute below would otherwise discard them.
            values.append(attribute);
            continue;
        }
        const TagLib::String mimeType = registered(picture.picture(), picture.mimeType());
        // Compared before setMimeType, after which the two would be equal and no change would be
        // noticed.
        bChanged = bChanged || mimeType != picture.mimeType();
        picture.setMimeType(mimeType);
        values.append(TagLib::ASF::Attribute(picture));
    }
    if (bChanged)
        asf->setAttribute(asfPictureAttribute, values);
}
