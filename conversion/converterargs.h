#ifndef CONVERTERARGS_H
#define CONVERTERARGS_H

#include <QList>
#include <QString>
#include <QStringList>

class MediaFileInfo;

// The converter's argument list after "-i <source>", from plain inputs: no queue, no model.
namespace converterargs {

// What of a profile the command line takes.
struct ProfileArgs
{
    QStringList additionalArgs;
    QStringList videoArgs;
    QStringList audioArgs;
    bool videoEnabled = false;
    bool audioEnabled = false;
    QString frameSize;  // "WxH", or empty
    int frameWidth = 0; // a box the source's frame is fitted into, when both are set
    int frameHeight = 0;
    QString videoCodec;
    QString extension;
};

struct ArgsRequest
{
    ProfileArgs profile;
    const MediaFileInfo* info = nullptr; // the source's streams; null or invalid: unknown
    QList<int> audioTracks;              // positions of the included audio streams
    bool writeTags = true;               // off: the output carries none of the source's tags
    bool rowTagsWritten = false;         // the row's tags are written afterwards: the
                                         // converter copies no basic field of the source
    qint64 rowTextSize = 0;              // and the bytes their texts take at most
    qint64 rowPictureSize = 0;           // and their pictures, where the output takes them
    int cpuCount = 1;                    // the process limit
    QStringList threadedCodecs;          // video codecs that take every core
    QString output;
};

// The arguments: the profile's options, the frame size, the stream maps, threads for a
// threaded codec, the room for the row's tags where the output's header holds them, then
// "-y" and the output.
QStringList converterArguments(const ArgsRequest& request);

// What the arguments leave out of the source's tags that the output cannot hold (a text
// longer than its tags take), as the row's messages.
QStringList leftOutTexts(const ArgsRequest& request);

// Whether an output with this extension can carry tags at all: a raw AC-3 stream holds none.
bool holdsTags(const QString& extension);

// Whether conversions with this video codec run alone: its lower-case form is on the list.
bool isThreadedCodec(const QString& codec, const QStringList& threadedCodecs);

// The source size fitted into the box without enlarging it, each side rounded down to a
// multiple, as "WxH"; empty when a size is missing or a side would come out 0.
QString generateFrameSize(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight,
                          int multiple);

} // namespace converterargs

#endif // CONVERTERARGS_H
