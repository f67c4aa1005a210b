/*
 * Appends what a conversion task signals to lists as it arrives, and the accessors and waits read
 * those lists. A signal that comes once finishedCount is above zero raises lateSignals too, so a
 * test can check both the order and the silence after the end.
 */
#include "taskrecorder.h"

#include "conversiontask.h"

#include <QTest>

TaskRecorder::TaskRecorder(ConversionTask* task)
{
    connect(task, qOverload<QString, int>(&ConversionTask::setStatus), this,
            [this](const QString& strStatus, int nProgress) {
                if (finishedCount)
                    ++lateSignals;
                statuses.append({strStatus, nProgress});
            });
    connect(task, qOverload<QString>(&ConversionTask::setStatus), this,
            [this](const QString& strStatus) {
                ++lateSignals; // declared, never sent
                // Being negative, -2 keeps these entries out of percents(), while lastStatus()
                // still sees their text.
                statuses.append({strStatus, -2});
            });
    connect(task, &ConversionTask::setState, this, [this](int state) {
        if (finishedCount)
            ++lateSignals;
        states.append(state);
    });
    connect(task, &ConversionTask::conversionFinished, this, [this] {
        // Tested before the increment, so the first finish isn't late but a second one is.
        if (finishedCount)
            ++lateSignals;
        ++finishedCount;
    });
}

QList<int> TaskRecorder::percents() const
{
    QList<int> values;
    for (const Status& status : statuses)
        if (status.progress >= 0)
            values.append(status.progress);
    return values;
}

QString TaskRecorder::lastStatus() const
{
    return statuses.isEmpty() ? QString() : statuses.last().text;
}

int TaskRecorder::lastState() const
{
    return states.isEmpty() ? -1 : states.last();
}

bool TaskRecorder::waitFinished(int timeoutMs)
{
    return QTest::qWaitFor([this] { return finishedCount > 0; }, timeoutMs);
}

bool TaskRecorder::waitPercent(int nPercent, int timeoutMs)
{
    return QTest::qWaitFor(
        [this, nPercent] {
            const QList<int> values = percents();
            // The finish ends the wait too, so true doesn't prove that nPercent was reached.
            return finishedCount > 0 || (!values.isEmpty() && values.last() >= nPercent);
        },
        timeoutMs);
}
