/*
 * Lets tests steer the conversion queue and check its bookkeeping. A test queue hands out tasks
 * from a factory, and a fake task reports through the same signals as a real one, so the queue's
 * own code reacts while the test picks the moment. The helpers read rows through the model's roles
 * and wait with the event loop running. The recount derives the counters afresh from the rows, and
 * the watch repeats it inside the queue's signals, keeping the first disagreement.
 */
#include "queuekit.h"

#include "testkit.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMap>
#include <QTest>

FakeTask::FakeTask(QObject* parent)
    : ConversionTask(parent)
{
}

bool FakeTask::start(QString source, const QStringList& args)
{
    // Counted before the result is known, so refused starts show up too. With startResult off no
    // signal is sent, only the call is recorded.
    ++startCount;
    startedSource = source;
    startedArgs = args;
    if (startResult)
        emit setStatus("Starting...", -1);
    return startResult;
}

void FakeTask::stop(bool force)
{
    // Only noted, with no signal in answer: the row does not end until the test calls finishWith()
    // or reportEnd().
    stops.append(force);
}

void FakeTask::pause()
{
    emit setState(StatusModel::Paused);
}

void FakeTask::resume()
{
    emit setState(StatusModel::Running);
}

QStringList FakeTask::getMessageList()
{
    return messages;
}

void FakeTask::finishWith(int state, const QString& strStatus)
{
    // A converter that completes has written its output: the file the queue made for it.
    if (state == StatusModel::Complete && writesOutput && !startedArgs.isEmpty()
        && QFileInfo(startedArgs.last()).isFile()) {
        QFile output(startedArgs.last());
        if (output.open(QIODevice::WriteOnly))
            output.write("converted by a fake task");
    }
    // A null text sends no status at all, while an empty but non-null one is sent as an empty
    // status.
    if (!strStatus.isNull())
        emit setStatus(strStatus, -1);
    // The state goes out before the end, so that whoever handles conversionFinished() already
    // knows how the conversion ended. The output was written earlier still, for the same reason.
    emit setState(state);
    emit conversionFinished();
}

ConversionTask* TestQueue::taskOf(int row) const
{
    return row >= 0 && row < items.size() ? items.at(row).task : nullptr;
}

void TestQueue::tryToStart()
{
    if (handDriven)
        return;
    // A call made from within the base scheduler finds the depth still raised: the outer call
    // makes it 1, the nested one 2, and the maximum stays 2 after both return. Hand-driven calls
    // return above and are not measured.
    maxSchedulerDepth = qMax(maxSchedulerDepth, ++schedulerDepth);
    StatusModel::tryToStart();
    --schedulerDepth;
}

ConversionTask* TestQueue::createTask(const QModelIndex& indx)
{
    // Counts requests, whether the factory or the queue itself answers them, and also when the
    // answer is null.
    ++createdTasks;
    return factory ? factory(indx) : StatusModel::createTask(indx);
}

namespace queuekit {

int stateOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StateRole).toInt();
}

QString textOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::StatusTextRole).toString();
}

QString outputOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::OutputFileRole).toString();
}

QStringList messagesOf(const StatusModel& queue, int row)
{
    return queue.data(queue.index(row, 0), StatusModel::MessagesRole).toStringList();
}

int addRow(StatusModel& queue, const QString& source, const QString& profileId,
           const QString& folder)
{
    const int row = queue.rowCount();
    if (!queue.insertRow(row, source))
        return -1;
    const QModelIndex indx = queue.index(row, 0);
    // The folder is set only if the profile was accepted. When either is refused the result is -1,
    // yet the row stays in the queue and joins the session, so a caller must not take -1 to mean
    // that nothing was added.
    const bool bSet = queue.setData(indx, profileId, QPreparedModel::ProfileIdRole)
                      && queue.setData(indx, folder, QPreparedModel::OutputFolderRole);
    queue.sessionAddToCurrent(indx);
    return bSet ? row : -1;
}

double probedSeconds(const QString& path)
{
    // ffprobe's JSON gives the duration as a string, hence the text step before the number. A
    // missing key yields an empty value at each step and ends as 0.
    return testkit::probe(path).value("format").toObject().value("duration").toString().toDouble();
}

QString makeLongSource(const QString& fileName, double seconds)
{
    testkit::MediaSpec silence;
    silence.codec = "flac";
    silence.silent = true;
    silence.duration = seconds;
    return testkit::makeMedia(fileName, silence);
}

namespace {

// Names the queue's own start of a row, for a pointer to it.
class StartAccess : public StatusModel
{
public:
    using StatusModel::startTask;
};

} // namespace

bool waitInfoReady(const StatusModel& queue, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // The row count is read again on each poll, so rows added during the wait are waited
            // for as well. An empty queue is ready at once.
            for (int i = 0; i < queue.rowCount(); ++i)
                if (!queue.data(queue.index(i, 0), QPreparedModel::InfoReadyRole).toBool())
                    return false;
            return true;
        },
        timeoutMs);
}

bool waitStarts(const TestQueue& queue, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            for (const StatusModel::ItemData& item : queue.items)
                if (item.preparing)
                    return false;
            return true;
        },
        timeoutMs);
}

bool startRow(StatusModel& queue, int row, const QStringList& lstArgs)
{
    // The using declaration in StartAccess opens access to the name, but the member still belongs
    // to StatusModel. The pointer therefore has StatusModel's type and works on a queue that is no
    // StartAccess, without a cast.
    bool (StatusModel::*startTask)(const QModelIndex&, const QStringList&) =
        &StartAccess::startTask;
    return (queue.*startTask)(queue.index(row, 0), lstArgs);
}

QString recount(const TestQueue& queue)
{
    int running = 0;
    int successful = 0;
    int failed = 0;
    QMap<unsigned, StatusModel::SessionData> counted;
    // Seeded from the session records, not from the rows, so that a session with no rows left is
    // still compared, against zeros.
    for (auto it = queue.sessions.cbegin(); it != queue.sessions.cend(); ++it)
        counted[it.key()].sessionId = it.key();
    for (int row = 0; row < queue.rowCount(); ++row) {
        const int state = queue.data(queue.index(row, 0), StatusModel::StateRole).toInt();
        const unsigned session =
            queue.data(queue.index(row, 0), StatusModel::SessionIdRole).toUInt();
        const bool hasTask =
            queue.data(queue.index(row, 0), StatusModel::TaskRole).toULongLong() != 0;
        // The totals go by state alone, while the session counts below look at the task first. A
        // Complete row whose task is still attached adds 1 to the successful total but 1 to its
        // session's running count.
        running += state == StatusModel::Running;
        successful += state == StatusModel::Complete;
        failed += state == StatusModel::Aborted || state == StatusModel::Error;
        // A row whose session has no record still counts in the totals above, but has nothing to
        // be compared with here.
        if (!counted.contains(session))
            continue;
        StatusModel::SessionData& s = counted[session];
        // A row counts by its state once its task is released: until then it is running.
        if (hasTask) {
            ++s.runningCount;
            continue;
        }
        switch (state) {
        case StatusModel::Waiting:
            ++s.waitingCount;
            break;
        case StatusModel::Running:
            ++s.runningCount;
            break;
        case StatusModel::Paused:
            ++s.waitingCount;
            break;
        case StatusModel::Aborted:
        case StatusModel::Error:
            ++s.errorCount;
            break;
        case StatusModel::Complete:
            ++s.successfulCount;
            break;
        default:
            break;
        }
    }
    QStringList faults;
    if (running != queue.totalRunningCount)
        faults << QString("running total %1, rows %2").arg(queue.totalRunningCount).arg(running);
    if (successful != queue.getTotalSuccessfulCount())
        faults << QString("successful total %1, rows %2")
                      .arg(queue.getTotalSuccessfulCount())
                      .arg(successful);
    if (failed != queue.getTotalErrorCount())
        faults << QString("error total %1, rows %2").arg(queue.getTotalErrorCount()).arg(failed);
    for (auto it = counted.cbegin(); it != counted.cend(); ++it) {
        const StatusModel::SessionData kept = queue.sessions.value(it.key());
        const StatusModel::SessionData& rows = it.value();
        if (kept.runningCount != rows.runningCount || kept.waitingCount != rows.waitingCount
            || kept.successfulCount != rows.successfulCount || kept.errorCount != rows.errorCount)
            faults
                << QString(
                       "session %1 keeps running %2 waiting %3 successful %4 error %5, rows give "
                       "%6 %7 %8 %9")
                       .arg(it.key())
                       .arg(kept.runningCount)
                       .arg(kept.waitingCount)
                       .arg(kept.successfulCount)
                       .arg(kept.errorCount)
                       .arg(rows.runningCount)
                       .arg(rows.waitingCount)
                       .arg(rows.successfulCount)
                       .arg(rows.errorCount);
    }
    // The queue hands out the current session as a separate copy, so a change made to the record
    // alone would show here. The times are compared too, which the rows could not tell.
    const StatusModel::SessionData current = queue.sessionGetCurrent();
    const StatusModel::SessionData kept = queue.sessions.value(current.sessionId);
    if (current.sessionId != kept.sessionId || current.runningCount != kept.runningCount
        || current.waitingCount != kept.waitingCount
        || current.successfulCount != kept.successfulCount || current.errorCount != kept.errorCount
        || current.startTime != kept.startTime || current.endTime != kept.endTime)
        faults << "the current session's copy differs from its record";
    return faults.join("; ");
}

CountWatch::CountWatch(TestQueue* watched)
    : queue(watched)
{
    // Within one thread these connections run look() during the emission itself, so the queue must
    // have its counters in order before it sends a signal, not just after.
    connect(queue, &QAbstractItemModel::dataChanged, this, [this] { look("dataChanged"); });
    connect(queue, &QAbstractItemModel::rowsInserted, this, [this] { look("rowsInserted"); });
    connect(queue, &QAbstractItemModel::rowsRemoved, this, [this] { look("rowsRemoved"); });
    connect(queue, &StatusModel::conversionsCountChanged, this,
            [this] { look("conversionsCountChanged"); });
    connect(queue, &StatusModel::conversionFileFinished, this,
            [this] { look("conversionFileFinished"); });
}

void CountWatch::look(const char* when)
{
    ++checks;
    // The first fault is kept, as later ones may merely follow from it. The counter above goes on,
    // so a test can tell that signals did arrive.
    if (!firstFault.isEmpty())
        return;
    const QString fault = recount(*queue);
    if (!fault.isEmpty())
        firstFault = QString("at %1: %2").arg(QLatin1String(when), fault);
}

QString CountWatch::check()
{
    look("check");
    // Returns the first fault of the watch's whole life, even if the counts agree again by now.
    return firstFault;
}

} // namespace queuekit
