#include "id3v2tags.h"

#include "basicfields.h"
#include "mediafiletags.h"

#include <commentsframe.h>
#include <generalencapsulatedobjectframe.h>
#include <id3v2framefactory.h>
#include <id3v2header.h>
#include <id3v2synchdata.h>
#include <id3v2tag.h>
#include <popularimeterframe.h>
#include <privateframe.h>
#include <textidentificationframe.h>
#include <uniquefileidentifierframe.h>
#include <unsynchronizedlyricsframe.h>
#include <urllinkframe.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

QString toQString(const TagLib::String& str)
{
    return MediaFileTags::toQString(str);
}

// The frames of a list, taken out of it: a copy of a TagLib list that a tag changes later
// makes the tag forget that it owns its frames.
QList<TagLib::ID3v2::Frame*> framesOf(const TagLib::ID3v2::FrameList& list)
{
    return QList<TagLib::ID3v2::Frame*>(list.begin(), list.end());
}

// The popularimeter byte for 0 to 5 stars.
const unsigned char popularimeterRatings[6] = {0, 1, 64, 128, 196, 255};
const char popularimeterEmail[] = "Windows Media Player 9 Series";
const char otherPlayerMail[] = "@winamp.com";

// A frame renders its size as the version it was read in does: plain in ID3v2.3,
// synch-safe in 2.4. Reading it back as the wrong version cuts it, so the version is taken
// from the rendered size itself.
TagLib::ID3v2::Frame* cloneFrame(const TagLib::ID3v2::Frame* frame)
{
    const TagLib::ByteVector bytes = frame->render();
    if (bytes.size() <= 10)
        return nullptr;
    const unsigned int length = bytes.size() - 10;
    const TagLib::ByteVector size = bytes.mid(4, 4);
    unsigned int version = 0;
    if (size.toUInt(true) == length)
        version = 3;
    else if (TagLib::ID3v2::SynchData::toUInt(size) == length)
        version = 4;
    else
        return nullptr;
    TagLib::ID3v2::Header header;
    header.setMajorVersion(version);
    TagLib::ID3v2::Frame* copy =
        TagLib::ID3v2::FrameFactory::instance()->createFrame(bytes, &header);
    if (copy && copy->size() == 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

QString upperText(const TagLib::String& text)
{
    return toQString(text).toUpper();
}

// What a frame stands for: frames of the same identity hold the same key, and a copied
// frame replaces those of its identity. All attached pictures count as one, as all covers
// of an MP4 file live in one item.
QString frameIdentity(const TagLib::ID3v2::Frame* frame)
{
    using namespace TagLib::ID3v2;
    const TagLib::ByteVector id = frame->frameID();
    const QString strId = QString::fromLatin1(id.data(), int(id.size()));
    if (auto* text = dynamic_cast<const UserTextIdentificationFrame*>(frame)) {
        const QString description = upperText(text->description());
        // ffmpeg keeps a comment as a TXXX frame of that name: it is the comment.
        if (description == "COMMENT")
            return "COMM/";
        return strId + '/' + description;
    }
    if (auto* comment = dynamic_cast<const CommentsFrame*>(frame))
        return strId + '/' + upperText(comment->description());
    if (auto* lyrics = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame))
        return strId + '/' + upperText(lyrics->description());
    if (auto* link = dynamic_cast<const UserUrlLinkFrame*>(frame))
        return strId + '/' + upperText(link->description());
    if (auto* object = dynamic_cast<const GeneralEncapsulatedObjectFrame*>(frame))
        return strId + '/' + upperText(object->description());
    if (auto* rating = dynamic_cast<const PopularimeterFrame*>(frame))
        return strId + '/' + toQString(rating->email());
    if (auto* ufid = dynamic_cast<const UniqueFileIdentifierFrame*>(frame))
        return strId + '/' + toQString(ufid->owner());
    if (auto* priv = dynamic_cast<const PrivateFrame*>(frame))
        return strId + '/' + toQString(priv->owner());
    return strId;
}

// ffmpeg copies a described comment and the lyrics into ID3v2 as user text frames, named by
// the description, or "lyrics-" with the description and the language: the frame's name there.
QString converterTextName(const TagLib::ID3v2::Frame* frame)
{
    using namespace TagLib::ID3v2;
    if (auto* comment = dynamic_cast<const CommentsFrame*>(frame))
        return toQString(comment->description());
    auto* lyrics = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame);
    if (!lyrics)
        return QString();
    const TagLib::ByteVector language = lyrics->language();
    QStringList parts{"lyrics"};
    if (!lyrics->description().isEmpty())
        parts << toQString(lyrics->description());
    if (!language.isEmpty() && language[0] != '\0')
        parts << QString::fromLatin1(language.data(), int(language.size()));
    return parts.join('-');
}

// The comment among the basic fields.
const basicfields::BasicField& commentField()
{
    for (const basicfields::BasicField& field : basicfields::all)
        if (QLatin1String(field.key) == QLatin1String("comment"))
            return field;
    Q_UNREACHABLE();
}

} // namespace

namespace id3v2tags {

QString rating(TagLib::ID3v2::Tag* t)
{
    if (!t)
        return QString();
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(t->frameList("POPM"));
    const QRegularExpression expression(QRegularExpression::anchoredPattern("(.*)rating=(\\d*).*"));
    for (const TagLib::ID3v2::Frame* frame : frames) {
        const QRegularExpressionMatch match = expression.match(toQString(frame->toString()));
        if (!match.hasMatch())
            continue;
        const QString player = match.captured(1);
        if (!player.contains("Windows Media") && !player.contains(otherPlayerMail))
            continue;
        const int r = qBound(0, match.captured(2).toInt(), 255);
        if (r == 255)
            return "5";
        if (r >= 196)
            return "4";
        if (r >= 128)
            return "3";
        if (r >= 64)
            return "2";
        return r >= 1 ? "1" : "0";
    }
    return QString();
}

void setRating(const QString& value, TagLib::ID3v2::Tag* t)
{
    if (!t)
        return;
    if (value.isEmpty()) {
        t->removeFrames("POPM");
        return;
    }
    const int stars = value.toInt();
    if (stars < 0 || stars > 5)
        return;
    const int byte = popularimeterRatings[stars];
    // Every player's frame gets the rating and keeps its identifier and play count.
    QList<TagLib::ID3v2::PopularimeterFrame*> rated;
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(t->frameList("POPM"));
    for (const TagLib::ID3v2::Frame* frame : frames) {
        TagLib::ID3v2::Frame* copy = cloneFrame(frame);
        auto* popularimeter = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(copy);
        if (!popularimeter) {
            delete copy;
            continue;
        }
        popularimeter->setRating(byte);
        rated << popularimeter;
    }
    t->removeFrames("POPM");
    if (rated.isEmpty()) {
        auto* popularimeter = new TagLib::ID3v2::PopularimeterFrame();
        popularimeter->setEmail(popularimeterEmail);
        popularimeter->setRating(byte);
        popularimeter->setCounter(0);
        rated << popularimeter;
    }
    for (TagLib::ID3v2::PopularimeterFrame* frame : rated)
        t->addFrame(frame);
}

// A copy replaces, in to, what from holds: copying into an output that the converter already
// filled with the same values must not leave them twice.
void duplicate(TagLib::ID3v2::Tag* from, TagLib::ID3v2::Tag* to)
{
    if (!from || !to)
        return;
    QList<TagLib::ID3v2::Frame*> copies;
    QSet<QString> identities;
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(from->frameList());
    for (const TagLib::ID3v2::Frame* frame : frames) {
        TagLib::ID3v2::Frame* copy = cloneFrame(frame);
        if (!copy)
            continue;
        copies << copy;
        identities.insert(frameIdentity(copy));
        const QString converted = converterTextName(copy);
        if (!converted.isEmpty())
            identities.insert("TXXX/" + converted.toUpper());
    }
    const QList<TagLib::ID3v2::Frame*> existing = framesOf(to->frameList());
    for (TagLib::ID3v2::Frame* frame : existing)
        if (identities.contains(frameIdentity(frame)))
            to->removeFrame(frame, true);
    for (TagLib::ID3v2::Frame* copy : copies)
        to->addFrame(copy);
}

void foldConverterComment(TagLib::ID3v2::Tag* t)
{
    const QList<TagLib::ID3v2::Frame*> frames = framesOf(t->frameList("TXXX"));
    for (TagLib::ID3v2::Frame* frame : frames) {
        auto* text = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (!text || upperText(text->description()) != "COMMENT")
            continue;
        // Its texts after its description.
        TagLib::StringList texts = text->fieldList();
        if (basicfields::heldValues(t, commentField()).isEmpty() && texts.size() > 1) {
            texts.erase(texts.begin());
            basicfields::setHeldValues(t, commentField(), texts);
        }
        t->removeFrame(frame, true);
    }
}

// A copy of a file kept beside it, put in its place once done, removed otherwise; locked and
} // namespace id3v2tags
