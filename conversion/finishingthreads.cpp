#include "finishingthreads.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <system_error>
#include <thread>

// Held by every thread as well as by its owner, so that a thread outliving the owner finds it.
struct FinishingThreads::Shared
{
    QMutex mutex;
    QWaitCondition idle;
    QObject* receiver = nullptr; // null once the owner is gone
    int running = 0;
};

FinishingThreads::FinishingThreads(QObject* receiver)
    : shared(std::make_shared<Shared>())
{
    shared->receiver = receiver;
}

FinishingThreads::~FinishingThreads()
{
    wait(1000);
    QMutexLocker lock(&shared->mutex);
    shared->receiver = nullptr;
}

bool FinishingThreads::run(std::function<void()> work, std::function<void()> done)
{
    std::shared_ptr<Shared> state = shared;
    {
        QMutexLocker lock(&state->mutex);
        ++state->running;
    }
    try {
        std::thread([state, work = std::move(work), done = std::move(done)]() mutable {
            work();
            QMutexLocker lock(&state->mutex);
            // Posted while the receiver is known to live: its destructor waits for this lock,
            // and the event dies with it if it goes first.
            if (state->receiver)
                QMetaObject::invokeMethod(state->receiver, std::move(done), Qt::QueuedConnection);
            --state->running;
            state->idle.wakeAll();
        }).detach();
    } catch (const std::system_error&) {
        QMutexLocker lock(&state->mutex);
        --state->running;
        return false;
    }
    return true;
}

int FinishingThreads::running() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->running;
}

bool FinishingThreads::wait(int nMsecs)
{
    QDeadlineTimer deadline(nMsecs);
    QMutexLocker lock(&shared->mutex);
    while (shared->running > 0)
        if (!shared->idle.wait(&shared->mutex, deadline))
            return shared->running == 0;
    return true;
}
