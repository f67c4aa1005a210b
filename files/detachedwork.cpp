#include "detachedwork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace detachedwork {

namespace {

std::atomic<int> nAllRunning{0}; // the works of every group

// GCC 12's ThreadSanitizer runtime may give two threads made at the same moment one slot of
// its own and crash as it readies that slot a second time: under it, threads are made one
// at a time. Elsewhere the turn holds nothing.
std::unique_lock<std::mutex> creationTurn()
{
#if defined(__SANITIZE_THREAD__)
    // Never destroyed: threads are made as the program ends.
    static auto* turns = new std::mutex;
    return std::unique_lock<std::mutex>(*turns);
#else
    return {};
#endif
}

} // namespace

// Held by every thread as well as by the group. The standard library's locks, which
// ThreadSanitizer follows through a wait.
struct Group::State
{
    std::mutex mutex;
    std::condition_variable idle;
    int nRunning = 0;

    void ended()
    {
        std::lock_guard<std::mutex> lock(mutex);
        --nRunning;
        --nAllRunning;
        idle.notify_all();
    }
};

Group::Group()
    : state(std::make_shared<State>())
{
}

// The job is handed back when no thread could be made.
bool Group::launch(std::function<void()>& job)
{
    const std::shared_ptr<State> shared = state;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        ++shared->nRunning;
        ++nAllRunning;
    }
    auto held = std::make_unique<std::function<void()>>(std::move(job));
    std::function<void()>* pJob = held.get();
    try {
        const std::unique_lock<std::mutex> turn = creationTurn();
        std::thread([shared, pJob] {
            std::unique_ptr<std::function<void()>> owned(pJob);
            (*owned)();
            // What the job holds goes before it counts as done.
            owned.reset();
            shared->ended();
        }).detach();
    } catch (const std::system_error&) {
        job = std::move(*held);
        shared->ended();
        return false;
    }
    held.release();
    return true;
}

bool Group::run(std::function<void()> job)
{
    return launch(job);
}

bool Group::run(std::function<void()> job, MailboxPtr mailbox, std::function<void()> done)
{
    return run(
        [job = std::move(job), mailbox = std::move(mailbox), done = std::move(done)]() mutable {
            job();
            job = nullptr;
            mailbox->post(std::move(done));
        });
}

void Group::runOrHere(std::function<void()> job)
{
    if (!launch(job))
        job();
}

int Group::running() const
{
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->nRunning;
}

bool Group::wait(int nMsecs) const
{
    State& shared = *state;
    std::unique_lock<std::mutex> lock(shared.mutex);
    return shared.idle.wait_for(lock, std::chrono::milliseconds(nMsecs),
                                [&shared] { return shared.nRunning == 0; });
}

namespace {

// Never destroyed: its threads may run on as the program ends.
Group& detached()
{
    static Group* all = new Group;
    return *all;
}

} // namespace

void start(std::function<void()> work)
{
    detached().runOrHere(std::move(work));
}

void closeLater(int fd)
{
    if (fd >= 0)
        start([fd] { ::close(fd); });
}

bool waitForDone(int nMsecs)
{
    return detached().wait(nMsecs);
}

bool anyRunning()
{
    return nAllRunning.load() > 0;
}

} // namespace detachedwork
