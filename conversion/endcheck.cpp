#include "endcheck.h"

#include "mediafileinfo.h"
#include "medialength.h"
#include "mp3trailer.h"

#include <QtGlobal>

namespace endcheck {

double allowance(int sampleRate)
{
    return 0.05 + 8192.0 / (sampleRate > 0 ? sampleRate : 44100);
}

Judgement judge(const Lengths& lengths)
{
    Judgement judgement;
    if (lengths.sourceKind == MediaFileInfo::LengthEstimated && lengths.source > 0) {
        judgement.verdict = Verdict::SourceEstimated;
        return judgement;
    }
    if (lengths.sourceKind != MediaFileInfo::LengthExact || lengths.source <= 0) {
        judgement.verdict = Verdict::SourceUnknown;
        return judgement;
    }
    if (!lengths.outputRead) {
        judgement.verdict = Verdict::OutputUnread;
        return judgement;
    }
    const double margin = allowance(lengths.sampleRate);
    const double missing = lengths.source - lengths.output;
    // The time before the source's first timestamp holds nothing to convert.
    if (missing - qMax(lengths.sourceLeadIn, 0.0) <= margin) {
        judgement.verdict = Verdict::Whole;
        return judgement;
    }
    judgement.verdict = Verdict::OutputShort;
    judgement.shortBy = missing;
    return judgement;
}

Lengths readLengths(const Source& source, const QString& output)
{
    Lengths lengths;
    lengths.sourceKind = source.kind;
    lengths.source = source.length;
    lengths.sourceLeadIn = source.leadIn;
    lengths.sampleRate = source.sampleRate;
    MediaLength counted;
    if (source.kind == MediaFileInfo::LengthEstimated && source.length > 0) {
        counted = readMediaLength(source.path);
        if (counted.valid && counted.seconds > 0) {
            lengths.sourceKind = MediaFileInfo::LengthExact;
            lengths.source = counted.seconds;
            lengths.sourceLeadIn = 0;
        }
    }
    // Read only when the source's length can tell anything: the output may be long.
    if (lengths.sourceKind != MediaFileInfo::LengthExact || lengths.source <= 0)
        return lengths;
    const MediaLength written = readMediaLength(output);
    lengths.outputRead = written.valid;
    lengths.output = written.seconds;
    if (written.sampleRate > 0
        && (lengths.sampleRate == 0 || written.sampleRate < lengths.sampleRate))
        lengths.sampleRate = written.sampleRate;
    // A whole output of a video source's sound is only as long as that sound: its packets
    // are read only when the picture's length makes the output look short.
    if (written.valid && !written.video && source.video
        && (counted.valid || judge(lengths).verdict == Verdict::OutputShort)) {
        if (!counted.valid)
            counted = readMediaLength(source.path);
        // The source's length less the part of its picture the sound does not cover: what a
        // cut file lost stays missing.
        if (counted.valid && counted.audioSeconds > 0)
            lengths.source -= qMax(counted.seconds - counted.audioSeconds, 0.0);
    }
    return lengths;
}

bool damageAfterAudio(const QString& source, int undecoded, bool damagedOtherwise)
{
    // Each packet there fails once; one failure more is a frame of the sound itself.
    return !damagedOtherwise && undecoded > 0 && mp3trailer::refusedAfterAudio(source) == undecoded;
}

} // namespace endcheck
