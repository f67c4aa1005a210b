#ifndef FINISHINGTHREADS_H
#define FINISHINGTHREADS_H

#include "detachedwork.h"

#include <QObject>

#include <functional>

// Runs the file work of starting and finished rows, each on a thread of its own
// (detachedwork::Group): an output folder on a share can stop answering for minutes, and
// neither the window's thread nor Qt's global pool may wait on it. What a work found is handed
// to its receiver's thread; a receiver gone by then gets nothing, and a work still blocked in a
// folder when the program ends is left to the sweep of a later run.
class FinishingThreads
{
public:
    explicit FinishingThreads(QObject* receiver);
    // Waits a little for the works under way (their files are then in place or gone), then lets
    // the rest run on without a receiver.
    ~FinishingThreads();
    FinishingThreads(const FinishingThreads&) = delete;
    FinishingThreads& operator=(const FinishingThreads&) = delete;

    // Runs work() on a new thread, then done() on the receiver's thread. False when no thread
    // could be made: the caller runs the work itself.
    bool run(std::function<void()> work, std::function<void()> done);
    // The works under way.
    int running() const;
    // Waits until none is under way; false when some still runs after the time.
    bool wait(int nMsecs);
    // Whether a work of any of them runs, its owner gone or not.
    static bool anyRunning();

private:
    detachedwork::MailboxPtr mailbox;
    detachedwork::Group threads;
};

#endif // FINISHINGTHREADS_H
