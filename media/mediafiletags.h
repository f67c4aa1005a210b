#ifndef MEDIAFILETAGS_H
#define MEDIAFILETAGS_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

namespace TagLib {
class File;
class String;
class Tag;
namespace ASF {
class File;
} // namespace ASF
namespace ID3v2 {
class Tag;
}
namespace MP4 {
class File;
class Tag;
} // namespace MP4
namespace MPEG {
class File;
}
} // namespace TagLib

// The tags and embedded pictures of one media file. A value: it never keeps a TagLib file
// open, owns its own copy of the file's tag (re-created for every copy, so a copy may go to
// another thread) and holds the pictures decoded. Values are addressed by the keys "title",
// "artist", "album", "year", "track", "genre", "comment" and "rating"; "tracktotal" reads the
// total typed with the track ("3/12"), which is written where the output keeps one.
class MediaFileTags
{
public:
    // The decoded image is for display; the bytes as read are the picture, and are what
    // every output that takes its image type receives.
    struct PictureFrame
    {
        QString description; // for MP4 covers: the name of the item that holds them
        QImage image;
        QString format;   // image format it was decoded with: "jpeg", "png", ...
        int type = 0;     // ID3v2 picture type: 0 other, 1 and 2 file icons, 3 front cover, ...
        QByteArray data;  // the encoded picture as read; empty: encoded from image, losslessly
        QString mimeType; // its MIME type as read; empty for an MP4 cover
    };

    // The kind of a TagLib tag.
    enum TagsType {
        TagsID3v1 = 0,
        TagsID3v2 = 1,
        TagsMP4 = 2,
        TagsASF = 3,
        TagsXiph = 4,
        TagsAPE = 5,
        TagsUnion = 6,
        TagsNone = 7
    };

    // Every text read from TagLib and every text given to it passes through these, as
    // UTF-8 both ways. (Members, so that no free toString(QString) stands in QTest's way.)
    static QString toQString(const TagLib::String& str);
    static TagLib::String toString(const QString& str);

    MediaFileTags();

    // Releases the held tag and forgets the pictures, the texts and the edits: a new value.
    void reset();

    // Fills the value from the file: TagLib's tag and pictures, completed by the basic
    // fields FFmpeg reads from the container where TagLib has none. False when TagLib cannot
    // open the file; the value then holds what FFmpeg read of the file's basic tags. False
    // too when a read of the file failed on the way (a failing disk, a stick pulled, a share
    // that errors): the value then holds nothing of it, and readFault() says why.
    bool read(const QString& path);
    // Why the file's tags could not be read whole, in a sentence for the row's messages;
    // empty when they were (or the file holds none that can be read).
    QString readFault() const;
    // Writes the held tag (or, without one, the values set) and the pictures into the file;
    // false when there is nothing to write, the file cannot be opened or saving failed (the
    // file is then left as it was).
    bool write(const QString& path) const;
    // The same, adding to lstNotes a sentence for each value the output could not hold as
    // the row holds it (left out, or cut).
    bool write(const QString& path, QStringList* lstNotes) const;
    // The same into a file of our own that nobody reads yet (the converter's, before it is put
    // at the output's name), without a copy of its bytes where it can: through a copy that
    // shares its blocks where the file system has one, else in place where an overwrite stays
    // in its blocks, once the room the tags may take is reserved on the disk, else through a
    // whole copy. False when they could not be written; *bDamaged then tells that the file was
    // changed all the same and is not whole any more.
    bool writeOwnFile(const QString& path, QStringList* lstNotes, bool* bDamaged) const;
    // Whether a write gives a file anything: a held tag, a picture or a value.
    bool hasContent() const;
    // About the bytes a write puts into a file at most, for room ahead of the audio that lets
    // the write leave the audio in place: its texts, each in a frame of its own (binary
    // frames of a held tag are not counted), and its pictures, in a file that takes them.
    qint64 writtenTextSize() const;
    qint64 writtenPictureSize() const;

    // The kind of the given tag, or of the held one when none is given.
    int tagsType(TagLib::Tag* tag = nullptr) const;

    // The value of a key, from the given tag or, without one, from this value; empty text
    // for a key that has no value.
    QString getStringTag(const QString& key, TagLib::Tag* tag = nullptr) const;
    // Sets a key, on the given tag or, without one, on this value. A track may come with its
    // total ("3/12"), a year as a date ("1999-05-01"): the number is its leading one.
    void setTag(const QString& key, const QString& value, TagLib::Tag* tag = nullptr);
    // Why a typed value cannot be held under the key (a track "abc", 0, 99999999999 or
    // "12/3", a year "1999-13-45"), in one short line; an empty text when it can, an empty
    // value (which clears the field) included.
    static QString refusalOf(const QString& key, const QString& value);

    QString title() const;
    QString artist() const;
    QString album() const;
    QString year() const;
    QString track() const;
    QString genre() const;
    QString comment() const;
    QString rating() const;

    void setTitle(const QString& value);
    void setArtist(const QString& value);
    void setAlbum(const QString& value);
    void setYear(const QString& value);
    void setTrack(const QString& value);
    void setGenre(const QString& value);
    void setComment(const QString& value);

    // A copy of picture index, or a null image.
    QImage pictureAt(int index) const;

    // Copies one tag into another, across kinds: the keys that from holds replace those of
    // to; a key set empty on this value clears to's value.
    void copyTag(TagLib::Tag* from, TagLib::Tag* to) const;
    // A new tag holding a copy of the file's tag (or tags); the caller owns it.
    static TagLib::Tag* copyTag(TagLib::File* file);
    // A new tag of the class of tag, with its content; null for a class not known here.
    static TagLib::Tag* copyTag(TagLib::Tag* tag);

    QList<PictureFrame> pictures;

private:
    // The tag a value holds, owned: a copy holds a copy of it (copyTag), never the same object,
    // so a copy may go to another thread. Read as the tag pointer, null for none.
    class HeldTag
    {
    public:
        HeldTag() = default;
        HeldTag(const HeldTag& other);
        HeldTag(HeldTag&& other) noexcept;
        // A copy or a move swapped in: the tag held before goes with other.
        HeldTag& operator=(HeldTag other) noexcept;
        ~HeldTag();

        // Holds t (null: none), releasing the tag held before.
        void reset(TagLib::Tag* t);
        operator TagLib::Tag*() const { return held; }
        TagLib::Tag* operator->() const { return held; }

    private:
        TagLib::Tag* held = nullptr;
    };

    bool readAV(const QString& path);
    // After a read that failed on the way, forgets what it read but the failure; false when
    // none failed.
    bool dropFailedRead();
    // Writes the tags and pictures into that very file through TagLib.
    // *bChanged: whether the file was changed, also by a save that failed.
    bool saveInto(const QString& fileName, QStringList* lstNotes, bool* bChanged = nullptr) const;
    void setBasic(const QString& key, const QString& value);

    void loadPictures(TagLib::File* file);
    void loadPicturesMPEG(TagLib::MPEG::File* file);
    void loadPicturesID3v2(TagLib::ID3v2::Tag* tag);
    void loadPicturesMP4(TagLib::MP4::File* file);
    void loadPicturesASF(TagLib::ASF::File* file);

    bool savePictures(TagLib::File* file) const;
    void savePicturesMPEG(TagLib::MPEG::File* file) const;
    void savePicturesID3v2(TagLib::ID3v2::Tag* tag) const;
    void savePicturesMP4(TagLib::MP4::File* file) const;
    void savePicturesASF(TagLib::ASF::File* file) const;
    // Why the pictures do not go into an MP4 file as they are, a note for each reason.
    QStringList unheldPicturesMP4() const;
    // Makes the covers of an MP4 tag that are neither JPEG nor PNG PNG covers.
    static void fitCoversMP4(TagLib::MP4::Tag* tag);
    // Gives the pictures of an ID3v2 or ASF tag the registered MIME type of their bytes
    // ("image/jpeg" where an old tagger wrote "image/jpg").
    static void fitPictureTypes(TagLib::Tag* tag);

    void clearEditedFields(TagLib::Tag* from, TagLib::Tag* to) const;
    void fitOutputTag(TagLib::Tag* from, TagLib::Tag* to, QStringList* lstNotes) const;
    void completeFromContainer(const QString& path);
    TagLib::Tag* tagOfValues() const;
    QString ratingOf(TagLib::Tag* from) const;
    static bool takesRating(TagLib::Tag* tag);

    static QString kindValue(const QString& key, TagLib::Tag* tag);
    static void setKindValue(const QString& key, const QString& value, TagLib::Tag* tag);

    HeldTag tag;
    // The basic fields' texts by key, used while no tag is held.
    QMap<QString, QString> cachedTexts;
    // The total typed with the track, while the track is the one typed with it.
    QString typedTotal;
    // A rating set on a value whose tag has no place for one (a Xiph comment, no tag): it
    // still goes into the outputs that hold a rating.
    QString keptRating;
    bool bRatingKept = false;
    // The kept rating as the container holds it (a Matroska track's RATING of 0 to 100): a
    // Xiph comment gets it as the source's own where ffmpeg does not copy it.
    QString containerRating;
    // The keys changed since the file was read (the user's edits, a rating found
    // elsewhere): only these may clear a value the converter copied into an output.
    QSet<QString> editedKeys;
    // The errno of a read of the file that failed as its tags were read; 0 when none did.
    int nReadError = 0;
};

Q_DECLARE_METATYPE(MediaFileTags)

#endif // MEDIAFILETAGS_H
