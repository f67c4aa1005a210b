#ifndef QUEUEKIT_H
#define QUEUEKIT_H

// The conversion queue with its insides in view, a task the test drives by hand, and a
// recount of the queue's counters from its rows.

#include "conversiontask.h"
#include "statusmodel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

// A conversion task without a process: it records what the queue asks of it and sends
// the reports the test tells it to.
class FakeTask : public ConversionTask
{
    Q_OBJECT

public:
    explicit FakeTask(QObject* parent = nullptr);

    bool start(QString source, const QStringList& args) override;
    void stop(bool force) override;
    void pause() override;
    void resume() override;
    QStringList getMessageList() override;

    // Reports a final status and state, then the end. Complete writes a few bytes into the
    // output file named last when it exists (the queue's own file for the converter), unless
    // writesOutput is off.
    void finishWith(int state, const QString& strStatus = QString());
    void report(const QString& strStatus, int nProgress) { emit setStatus(strStatus, nProgress); }
    void reportState(int state) { emit setState(state); }
    void reportEnd() { emit conversionFinished(); }

    bool startResult = true;
    bool writesOutput = true;
    int startCount = 0;
    QString startedSource;
    QStringList startedArgs;
    QList<bool> stops; // the force flag of each stop()
    QStringList messages;
};

// The queue, whose tasks come from the factory the test sets (by default the queue's own).
// With handDriven set its scheduler does nothing: the test starts and ends rows itself.
class TestQueue : public StatusModel
{
public:
    using StatusModel::columnRoles;
    using StatusModel::items;
    using StatusModel::sessionAddNew;
    using StatusModel::sessionEnd;
    using StatusModel::sessions;
    using StatusModel::sessionStart;
    using StatusModel::setRowTask;
    using StatusModel::startTask;
    using StatusModel::StatusModel;
    using StatusModel::taskFinished;
    using StatusModel::tasks;
    using StatusModel::totalRunningCount;

    std::function<ConversionTask*(const QModelIndex&)> factory;
    int createdTasks = 0;
    bool handDriven = false;
    // How deep calls of the scheduler have nested inside one another, at most.
    int schedulerDepth = 0;
    int maxSchedulerDepth = 0;

    // The task of a row, or null.
    ConversionTask* taskOf(int row) const;

    void tryToStart() override;

protected:
    ConversionTask* createTask(const QModelIndex& indx) override;
};

namespace queuekit {

// Counts the rows by state and session as the queue must, and compares with its totals
// and every session record; empty when they agree, else what differs.
QString recount(const TestQueue& queue);

// Waits until every row's information has arrived; false when it did not within timeoutMs.
bool waitInfoReady(const StatusModel& queue, int timeoutMs = 60000);

// Waits until no row's start is under way (its file work runs on a thread of its own), so that
// the rows the scheduler started have their tasks; false when one still ran after timeoutMs.
bool waitStarts(const TestQueue& queue, int timeoutMs = 30000);

// A row's state, status text, output file and messages, as the queue answers them.
int stateOf(const StatusModel& queue, int row);
QString textOf(const StatusModel& queue, int row);
QString outputOf(const StatusModel& queue, int row);
QStringList messagesOf(const StatusModel& queue, int row);

// Appends a Waiting row of the current session that converts the source with the profile
// into the folder; its position, or -1 when the queue did not take the row or its values.
int addRow(StatusModel& queue, const QString& source, const QString& profileId,
           const QString& folder);

// The length of a file as ffprobe reads it from the container, in seconds; 0 for none.
double probedSeconds(const QString& path);

// A FLAC file of silence under testkit::scratchPath(), long enough to act on its row while it
// converts; its path, or an empty text when ffmpeg failed.
QString makeLongSource(const QString& fileName, double seconds);

// Starts the converter of a Waiting row of any queue, as the scheduler does, with the given
// arguments: for a queue the test did not make itself, such as a window's.
bool startRow(StatusModel& queue, int row, const QStringList& lstArgs);

// Checks the counts on every signal the queue sends while it lives, so that no moment in
// which they disagree goes unseen.
class CountWatch : public QObject
{
public:
    explicit CountWatch(TestQueue* queue);
    // Checks now as well; the first disagreement seen, or an empty text.
    QString check();
    int checks = 0;

private:
    void look(const char* when);
    TestQueue* queue;
    QString firstFault;
};

} // namespace queuekit

#endif // QUEUEKIT_H
