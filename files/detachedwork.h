#ifndef DETACHEDWORK_H
#define DETACHEDWORK_H

// Work that may wait on a folder (a scan, a probe, a row's start or finish, a sweep) runs on a
// thread of its own that nobody joins: a share that stopped answering holds neither the
// window's thread nor the end of the program, as Qt's global pool, which the application waits
// for as it ends, would. Each job is counted in a Group until it is done, so that its owner
// can wait for it with a bound (the end of a session, the exit) and then let it run on. What a
// job finds reaches an object on the window's thread through a Mailbox, which that object
// closes before it goes.
//
// The rule for a job's captures: they are released on the job's own thread, once the job
// returned and before it counts as done, whether or not its receiver still lives. A Group
// that is idle holds nothing of its jobs, save the calls they posted, which live and die with
// the receiver's events on its thread. So a job may hold copies of Qt values, shared_ptrs and
// QPointers, never a Qt object the exit destroys; and a job still running at exit touches only
// what it holds.

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace detachedwork {

class Mailbox
{
public:
    explicit Mailbox(QObject* pReceiver)
        : receiver(pReceiver)
    {
    }

    // Runs the call on the receiver's thread from its event loop, unless the mailbox was
    // closed; false then. A call the receiver did not get to before it went is dropped.
    template <typename Call>
    bool post(Call&& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!receiver)
            return false;
        QMetaObject::invokeMethod(receiver, std::forward<Call>(call), Qt::QueuedConnection);
        return true;
    }

    // By the receiver, on its own thread, before it goes: nothing reaches it afterwards. A
    // post under way when it is called ends first.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        receiver = nullptr;
    }

    bool isClosed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return receiver == nullptr;
    }

private:
    std::mutex mutex;
    QObject* receiver;
};

using MailboxPtr = std::shared_ptr<Mailbox>;

// The jobs one owner started. Its count lives on with their threads: an owner that goes
// first leaves nothing behind that they touch.
class Group
{
public:
    Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

    // Runs the job on a new thread of its own and returns at once. False when no thread could
    // be made: the job did not run, and what it held went here.
    bool run(std::function<void()> job);
    // Runs the job, then posts done to the mailbox's receiver unless it was closed. The job
    // is released before done is posted; done, when it was not posted, on the job's thread.
    bool run(std::function<void()> job, MailboxPtr mailbox, std::function<void()> done);
    // Runs the job on a new thread of its own, or here when no thread can be made.
    void runOrHere(std::function<void()> job);
    // The jobs under way.
    int running() const;
    // Waits until none is under way; false when some still runs after the time.
    bool wait(int nMsecs) const;

private:
    struct State;
    bool launch(std::function<void()>& job);

    std::shared_ptr<State> state;
};

// Runs the work on a new thread of its own, counted with every other work started so, and
// returns at once. When no thread can be made, runs it here.
void start(std::function<void()> work);

// Closes the descriptor on a thread of its own: the close of a file on a share asks its
// server (FUSE, SMB), which may have gone away.
void closeLater(int fd);

// Waits until every work start() started is done; false when some still runs after the
// time. For tests and tools: the program itself never waits for them.
bool waitForDone(int nMsecs);

// Whether a work of any group runs now, its owner gone or not: the program's end then leaves
// it be (see platform::endIfWorkRuns) rather than destroy what it may use.
bool anyRunning();

} // namespace detachedwork

#endif // DETACHEDWORK_H
