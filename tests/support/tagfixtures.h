#ifndef TAGFIXTURES_H
#define TAGFIXTURES_H

// Fixtures that ffmpeg cannot make, set through TagLib: ratings, comments and pictures of
// every kind, ID3v2.3 tags, ID3v1 and APE tags beside ID3v2. Header only, for the tests
// that link TagLib (through the media library).

#include "testkit.h"

#include <apetag.h>
#include <asffile.h>
#include <asftag.h>
#include <attachedpictureframe.h>
#include <commentsframe.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mp4file.h>
#include <mp4tag.h>
#include <mpegfile.h>
#include <popularimeterframe.h>
#include <textidentificationframe.h>
#include <vorbisfile.h>
#include <wavfile.h>
#include <xiphcomment.h>

#include <QDebug>
#include <QFile>
#include <QString>

#include <functional>

namespace tagfixtures {

// A short tone with tags (and a cover) made by ffmpeg under the scratch folder.
inline QString makeAudio(const QString& fileName, const QString& codec,
                         const QMap<QString, QString>& tags = QMap<QString, QString>(),
                         const QString& cover = QString(),
                         const QStringList& extraArgs = QStringList(), int sampleRate = 44100)
{
    testkit::MediaSpec spec;
    spec.codec = codec;
    spec.tags = tags;
    spec.cover = cover;
    spec.extraArgs = extraArgs;
    spec.sampleRate = sampleRate;
    spec.duration = 0.5;
    return testkit::makeMedia(fileName, spec);
}

inline TagLib::String text(const QString& value)
{
    return TagLib::String(value.toUtf8().constData(), TagLib::String::UTF8);
}

inline QString qtext(const TagLib::String& value)
{
    return QString::fromUtf8(value.to8Bit(true).c_str());
}

inline TagLib::ByteVector bytes(const QByteArray& data)
{
    return TagLib::ByteVector(data.constData(), unsigned(data.size()));
}

inline QByteArray qbytes(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), int(data.size()));
}

// Opens the file as the given TagLib class, lets edit change it and saves it.
template <class File>
bool edit(const QString& path, const std::function<void(File&)>& change)
{
    File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    change(file);
    return file.save();
}

// The ID3v2 tag of an MP3 edited and saved as the given version, other tags kept.
inline bool editID3v2(const QString& path, const std::function<void(TagLib::ID3v2::Tag*)>& change,
                      TagLib::ID3v2::Version version = TagLib::ID3v2::v4)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    change(file.ID3v2Tag(true));
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                     TagLib::File::DoNotDuplicate);
}

// About 4 s of 128 kb/s audio.
constexpr qint64 cutMp3Bytes = 64000;

// Twenty seconds of mono MP3 whose Xing header tells its length, with a user text frame
// (TXXX) whose description, the key ffmpeg prints as it is, holds the text when one is given;
// cut short after about 4 s of its audio when asked. The audio is the same whatever the key.
inline bool writeKeyedMp3(const QString& path, const QString& key, bool cut)
{
    testkit::MediaSpec spec;
    spec.codec = "libmp3lame";
    spec.bitrate = "128k";
    spec.channels = 1;
    spec.duration = 20;
    QString error;
    if (!testkit::writeMedia(path, spec, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    if (!key.isEmpty() && !editID3v2(path, [&](TagLib::ID3v2::Tag* tag) {
            auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription(text(key));
            frame->setText("v");
            tag->addFrame(frame);
        }))
        return false;
    return !cut || testkit::cutAfterTag(path, cutMp3Bytes);
}

inline TagLib::ID3v2::PopularimeterFrame* popularimeter(const QString& email, int rating,
                                                        unsigned int counter = 0)
{
    auto* frame = new TagLib::ID3v2::PopularimeterFrame();
    frame->setEmail(text(email));
    frame->setRating(rating);
    frame->setCounter(counter);
    return frame;
}

inline TagLib::ID3v2::AttachedPictureFrame* attachedPicture(const QByteArray& data,
                                                            const QString& mimeType, int type,
                                                            const QString& description = QString())
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setPicture(bytes(data));
    frame->setMimeType(text(mimeType));
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
    frame->setDescription(text(description));
    return frame;
}

inline TagLib::ID3v2::CommentsFrame* commentFrame(const QString& value)
{
    auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF16);
    frame->setLanguage("eng");
    frame->setText(text(value));
    return frame;
}

inline TagLib::ASF::Attribute asfPicture(const QByteArray& data, const QString& mimeType, int type,
                                         const QString& description = QString())
{
    TagLib::ASF::Picture picture;
    picture.setPicture(bytes(data));
    picture.setMimeType(text(mimeType));
    picture.setType(TagLib::ASF::Picture::Type(type));
    picture.setDescription(text(description));
    return TagLib::ASF::Attribute(picture);
}

// The number of frames of the ID3v2 tag of an MP3 with the given identifier.
inline int id3v2FrameCount(const QString& path, const char* frameId)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
    return tag ? int(tag->frameList(frameId).size()) : 0;
}

} // namespace tagfixtures

#endif // TAGFIXTURES_H
