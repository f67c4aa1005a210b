#include "endcheck.h"

#include "mediafileinfo.h"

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

} // namespace endcheck
