#ifndef CONVERSIONTASK_H
#define CONVERSIONTASK_H

#include "sourcefile.h"

#include <QObject>
#include <QString>
#include <QStringList>

// One conversion of one queue row, run by an external converter. The queue talks to
// every task through this interface; the task reports the row's status text, progress
// and final state, and says once that it is done.
class ConversionTask : public QObject
{
    Q_OBJECT

public:
    explicit ConversionTask(QObject* parent = nullptr);
    ~ConversionTask() override;

public Q_SLOTS:
    // Starts the converter for the source with the given arguments. False only when the
    // task could not even make its process (it has then reported Error and finished).
    virtual bool start(QString source, const QStringList& args) = 0;
    // Asks a running converter to end (force: kill it). The outcome follows its exit.
    virtual void stop(bool force) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Every console line the converter wrote that was kept, in arrival order.
    virtual QStringList getMessageList() = 0;

public:
    // Whether the converter warned that the source is damaged (packets it could not read
    // whole, data it could not decode), though it converted what it could. False by default.
    virtual bool inputDamaged() const;
    // The file the converter was given to read, as it was when it was opened; unknown by
    // default (the queue then takes what the source's name named as the task started).
    virtual FileIdentity sourceRead() const;
    // Of that damage, how many packets it could not decode, and whether it warned of any other
    // (packets it could not read whole): a tag after an MP3's last frame is a packet no
    // decoder takes, which the source itself can tell. 0 and false by default.
    virtual int undecodedPackets() const;
    virtual bool inputDamagedOtherwise() const;

Q_SIGNALS:
    // The task has ended and will not emit again; emitted exactly once per task.
    void conversionFinished();
    // The row's state (the queue's row state values) changes to state.
    void setState(int state);
    // The row's status text changes; nProgress is the percent, or -1 for none.
    void setStatus(QString strStatus, int nProgress);
    void setStatus(QString strStatus);
};

#endif // CONVERSIONTASK_H
