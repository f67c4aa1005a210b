// The scheduler of the queue: the walk that starts the waiting rows of the current session
// within the process limit (a threaded video codec alone) and ends the session once none runs
// or waits.

#include "statusmodel.h"

#include "converterargs.h"

#include <QPointer>
#include <QThread>

void StatusModel::start()
{
    if (isInProgress())
        return;
    sessionStart();
    tryToStart();
}

int StatusModel::getCpuCount() const
{
    const int nCores = QThread::idealThreadCount();
    const int nLimit = limitProcesses ? qMin(nCores, maxProcesses) : nCores;
    // A limit of 0 would leave the batch waiting for ever.
    return qMax(1, nLimit);
}

bool StatusModel::isThreadedCodec(QString codec) const
{
    return converterargs::isThreadedCodec(codec, threadedCodecs);
}

QString StatusModel::generateFrameSize(int sourceWidth, int sourceHeight, int boxWidth,
                                       int boxHeight, int multiple)
{
    return converterargs::generateFrameSize(sourceWidth, sourceHeight, boxWidth, boxHeight,
                                            multiple);
}

void StatusModel::tryToStart()
{
    // A row that cannot be prepared comes back here through its completion: it asks for
    // another walk instead of nesting one call per failed row.
    if (scheduling) {
        scheduleAgain = true;
        return;
    }
    scheduling = true;
    do {
        scheduleAgain = false;
        if (!scheduleOnce())
            return;
    } while (scheduleAgain);
    scheduling = false;
}

bool StatusModel::scheduleOnce()
{
    const SessionData s = sessionGetCurrent();
    if (!s.startTime.isValid()) {
        if (s.waitingCount <= 0)
            return true;
        sessionStart();
    }
    for (int row = 0; row < items.size(); ++row) {
        const ItemData& item = items.at(row);
        if (item.state != Waiting || item.sessionId != currentSessionId)
            continue;
        // The limit counts converters: a row being finished runs none, a row being started
        // counts as one until its start is undone.
        const int nConverters = totalRunningCount - finishingRowCount - cancelledStartCount();
        if (nConverters >= getCpuCount())
            return true;
        // A threaded video codec runs alone, and the rows after it wait with it.
        if (profileData(row, ProfilesModel::VideoEnabledRole).toBool() && nConverters > 0
            && isThreadedCodec(profileData(row, ProfilesModel::VideoCodecRole).toString()))
            return true;
        const qsizetype nRows = items.size();
        start(index(row, 0));
        // A row taken out as it started moved the rows after it: the walk starts over.
        if (items.size() != nRows) {
            scheduleAgain = true;
            return true;
        }
    }
    // Stopped a while ago, the session waits for no start or finish: one may wait on a folder
    // for minutes.
    const bool bLeft = fileWorkLeft();
    const int nRunning = s.runningCount - (bLeft ? fileWorkCount() : 0);
    if (s.startTime.isValid() && !s.endTime.isValid() && nRunning + s.waitingCount == 0
        && (bLeft || !fileWorkUnderWay(s.sessionId))) {
        sessionEnd();
        releaseNames();
        sessionAddNew();
        // The receiver may close the window that owns the queue.
        QPointer<StatusModel> self(this);
        emit conversionSessionFinished(s.successfulCount + s.removedSuccessfulCount,
                                       s.errorCount + s.removedErrorCount);
        return !self.isNull();
    }
    return true;
}
