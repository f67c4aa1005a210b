#ifndef MEDIATAGUNION_H
#define MEDIATAGUNION_H

#include <tag.h>

#include <QVector>

namespace TagLib {
class File;
}

// Up to three tags that stand for one: a file that keeps several tags side by side (an
// MP3's ID3v2, APE and ID3v1 tags, a FLAC file's Xiph comment beside ID3v2 and ID3v1) is
// read through the first tag that has a field and written into all of them.
class MediaTagUnion : public TagLib::Tag
{
public:
    enum { MaxTags = 3 };

    // Missing tags are null. With bOwnsTags the union deletes the tags it was given.
    explicit MediaTagUnion(TagLib::Tag* first, TagLib::Tag* second = nullptr,
                           TagLib::Tag* third = nullptr, bool bOwnsTags = true);
    ~MediaTagUnion() override;

    MediaTagUnion(const MediaTagUnion&) = delete;
    MediaTagUnion& operator=(const MediaTagUnion&) = delete;

    // Tag indx (0 to 2), or null when that place is empty or out of range.
    TagLib::Tag* tag(int indx) const;

    // The tags a file of a class that keeps several keeps, in TagLib's own order (a null
    // entry where the file has no tag of that kind); an empty list for a file of any other
    // class, whose one tag is file->tag(). No tag is created.
    static QVector<TagLib::Tag*> fileSubTags(TagLib::File* file);

    TagLib::String title() const override;
    TagLib::String artist() const override;
    TagLib::String album() const override;
    TagLib::String comment() const override;
    TagLib::String genre() const override;
    unsigned int year() const override;
    unsigned int track() const override;

    void setTitle(const TagLib::String& s) override;
    void setArtist(const TagLib::String& s) override;
    void setAlbum(const TagLib::String& s) override;
    void setComment(const TagLib::String& s) override;
    void setGenre(const TagLib::String& s) override;
    void setYear(unsigned int i) override;
    void setTrack(unsigned int i) override;

    bool isEmpty() const override;

private:
    TagLib::String firstText(TagLib::String (TagLib::Tag::*field)() const) const;
    unsigned int firstNumber(unsigned int (TagLib::Tag::*field)() const) const;
    void setAllText(void (TagLib::Tag::*field)(const TagLib::String&), const TagLib::String& s);
    void setAllNumber(void (TagLib::Tag::*field)(unsigned int), unsigned int n);

    TagLib::Tag* tags[MaxTags];
    bool bOwns;
};

#endif // MEDIATAGUNION_H
