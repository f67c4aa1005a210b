#ifndef DETACHEDWORK_H
#define DETACHEDWORK_H

// Work that may wait on a folder (a scan, a probe) runs on a thread of its own that nobody
// joins: a share that stopped answering holds neither the window's thread nor the end of
// the program, as Qt's global pool, which the application waits for as it ends, would.
// Such a thread holds no Qt object that dies with the application; what it finds reaches
// an object on the window's thread through a Mailbox, which that object closes before it
// goes.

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

    // By the receiver, on its own thread, before it goes: nothing reaches it afterwards.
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

// Runs the work on a new thread of its own and returns at once.
void start(std::function<void()> work);

// Closes the descriptor on a thread of its own: the close of a file on a share asks its
// server (FUSE, SMB), which may have gone away.
void closeLater(int fd);

// Waits until every work started is done; false when some still runs after the time. For
// tests and tools: the program itself never waits for them.
bool waitForDone(int nMsecs);

} // namespace detachedwork

#endif // DETACHEDWORK_H
