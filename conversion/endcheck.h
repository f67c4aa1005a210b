#ifndef ENDCHECK_H
#define ENDCHECK_H

// Whether a finished output holds all of its source: the output's own length, read from
// the written file, against the source's probed length. Plain values in, a verdict out; the
// queue words it and keeps the source unless the output is whole.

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

} // namespace endcheck

#endif // ENDCHECK_H
