#ifndef RUNNABLEWATHCER_H
#define RUNNABLEWATHCER_H

#include "progressitem.h"

#include <QObject>

// Looks at a progress item twice a second and says once when it has finished.
class RunnableWathcer : public QObject
{
    Q_OBJECT

public:
    RunnableWathcer(ProgressItem* item, bool bDeleteWhenFinished, QObject* parent = nullptr);

Q_SIGNALS:
    void finished(ProgressItem* item);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    ProgressItem* item;
    int timerId;
    bool deleteWhenFinished;
};

#endif // RUNNABLEWATHCER_H
