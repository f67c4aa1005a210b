/*
 * A timer polls the item; the first tick that finds it finished clears the pointer before
 * emitting, so later ticks report nothing.
 */
#include "runnablewathcer.h"

#include <QTimerEvent>

RunnableWathcer::RunnableWathcer(ProgressItem* watched, bool bDeleteWhenFinished, QObject* parent)
    : QObject(parent)
    , item(watched)
    , timerId(startTimer(500))
    , deleteWhenFinished(bDeleteWhenFinished)
{
}

void RunnableWathcer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId || !item || !item->isFinished())
        return;
    ProgressItem* done = item;
    item = nullptr;
    emit finished(done);
    if (deleteWhenFinished)
        deleteLater();
}
