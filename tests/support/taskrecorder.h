#ifndef TASKRECORDER_H
#define TASKRECORDER_H

// Follows a conversion task's signals in the order they came, for the tests of the task
// and of whatever drives one.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ConversionTask;

class TaskRecorder : public QObject
{
    Q_OBJECT

public:
    explicit TaskRecorder(ConversionTask* task);

    struct Status
    {
        QString text;
        int progress;
    };

    QList<Status> statuses;
    QList<int> states;
    int finishedCount = 0;
    // Signals after conversionFinished(): a task must not send any.
    int lateSignals = 0;

    // The progress values reported with a percent, in order.
    QList<int> percents() const;
    QString lastStatus() const;
    int lastState() const;
    // Runs the event loop until the task has finished, at most timeoutMs.
    bool waitFinished(int timeoutMs = 20000);
    bool waitPercent(int nPercent, int timeoutMs = 20000);
};

#endif // TASKRECORDER_H
