#include "finishingthreads.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

// Held by every thread as well as by its owner, so that a thread outliving the owner finds it.
// The standard library's locks, which ThreadSanitizer follows through a wait.
struct FinishingThreads::Shared
{
    std::mutex mutex;
    std::condition_variable idle;
    QObject* receiver = nullptr; // null once the owner is gone
    int running = 0;
};

namespace {

std::atomic<int> allRunning{0}; // the works of every owner

} // namespace

FinishingThreads::FinishingThreads(QObject* receiver)
    : shared(std::make_shared<Shared>())
{
    shared->receiver = receiver;
}

FinishingThreads::~FinishingThreads()
{
    wait(1000);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->receiver = nullptr;
}

bool FinishingThreads::run(std::function<void()> work, std::function<void()> done)
{
    std::shared_ptr<Shared> state = shared;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->running;
    }
    ++allRunning;
    try {
        std::thread([state, work = std::move(work), done = std::move(done)]() mutable {
            work();
            std::lock_guard<std::mutex> lock(state->mutex);
            // Posted while the receiver is known to live: its destructor waits for this lock,
            // and the event dies with it if it goes first.
            if (state->receiver)
                QMetaObject::invokeMethod(state->receiver, std::move(done), Qt::QueuedConnection);
            --state->running;
            --allRunning;
            state->idle.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        --allRunning;
        std::lock_guard<std::mutex> lock(state->mutex);
        --state->running;
        return false;
    }
    return true;
}

int FinishingThreads::running() const
{
    std::lock_guard<std::mutex> lock(shared->mutex);
    return shared->running;
}

bool FinishingThreads::anyRunning()
{
    return allRunning.load() > 0;
}

bool FinishingThreads::wait(int nMsecs)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    return shared->idle.wait_for(lock, std::chrono::milliseconds(nMsecs),
                                 [this] { return shared->running == 0; });
}
