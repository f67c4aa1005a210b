#include "detachedwork.h"

#include <chrono>
#include <condition_variable>
#include <thread>

#include <unistd.h>

namespace detachedwork {

namespace {

// Never destroyed: its threads may run on as the program ends.
struct Running
{
    std::mutex mutex;
    std::condition_variable done;
    int nRunning = 0;
};

Running& running()
{
    static Running* all = new Running;
    return *all;
}

} // namespace

void start(std::function<void()> work)
{
    Running& all = running();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        ++all.nRunning;
    }
    std::thread([&all, work = std::move(work)]() mutable {
        work();
        // What the work holds goes before it counts as done.
        work = nullptr;
        std::lock_guard<std::mutex> lock(all.mutex);
        --all.nRunning;
        all.done.notify_all();
    }).detach();
}

void closeLater(int fd)
{
    if (fd >= 0)
        start([fd] { ::close(fd); });
}

bool waitForDone(int nMsecs)
{
    Running& all = running();
    std::unique_lock<std::mutex> lock(all.mutex);
    return all.done.wait_for(lock, std::chrono::milliseconds(nMsecs),
                             [&all] { return all.nRunning == 0; });
}

} // namespace detachedwork
