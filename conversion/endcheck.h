#ifndef ENDCHECK_H
#define ENDCHECK_H

// Whether a finished output holds all of its source: the output's own length, read from
// the written file, against the source's probed length. Plain values in, a verdict out; the
// queue words it and keeps the source unless the output is whole.

#include <QString>

namespace endcheck {

enum class Verdict {
    Whole,           // as long as the source, within what the encoder pads or trims
    SourceUnknown,   // the source's length is not known
    SourceEstimated, // the source's length is only estimated from its bit rate
    OutputUnread,    // the output's length could not be read
    OutputShort      // the output is shorter than the source
};

struct Lengths
{
    int sourceKind = 0;      // a MediaFileInfo::LengthKind
    double source = 0;       // the source's probed length, seconds
    double sourceLeadIn = 0; // the part of that length before its first timestamp
    bool outputRead = false; // the output's length could be read
    double output = 0;       // seconds its packets span
    int sampleRate = 0;      // the lowest audio sample rate of source and output; 0: none
};

struct Judgement
{
    Verdict verdict = Verdict::SourceUnknown;
    double shortBy = 0; // seconds missing, for OutputShort
};

// How much shorter than its source an output may come out and still be whole, in seconds:
// encoders trim and pad by whole frames and drop the priming of the codec they read (MP3,
// AAC, Vorbis, AC-3 and WMA frames, up to 8192 samples in all), and a resampler or a
// container that counts milliseconds loses a little more.
double allowance(int sampleRate);

Judgement judge(const Lengths& lengths);

// What the probe found of the source.
struct Source
{
    QString path;
    int kind = 0;       // a MediaFileInfo::LengthKind
    double length = 0;  // seconds
    double leadIn = 0;  // the part of it before its first timestamp
    bool video = false; // it holds a picture stream (a cover is none)
    int sampleRate = 0; // its lowest audio sample rate; 0: none
};

// The lengths to judge, read from the files: the output's packets, and the source's where
// the probe's length does not settle it. A length only estimated from the bit rate is
// counted from the source's packets (what the converter read, exactly); an output that holds
// only audio is held against what the audio of a video source spans, which may start later
// or end sooner than its picture. A length the probe did not find stays unknown. Reads
// whole files: off the window's thread.
Lengths readLengths(const Source& source, const QString& output);

// Whether the damage the converter warned of is only the packets past the last frame of an
// MP3 source (its appended tags or zeros), each of which fails to decode: then the source
// is as whole as its output. Reads every packet of the source.
bool damageAfterAudio(const QString& source, int undecoded, bool damagedOtherwise);

} // namespace endcheck

#endif // ENDCHECK_H
