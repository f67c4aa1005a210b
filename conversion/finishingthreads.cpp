/*
 * Forwards to a detachedwork::Group, giving each work the one shared mailbox that its done() goes
 * through.
 */
#include "finishingthreads.h"

#include <memory>
#include <utility>

FinishingThreads::FinishingThreads(QObject* receiver)
    : mailbox(std::make_shared<detachedwork::Mailbox>(receiver))
{
}

FinishingThreads::~FinishingThreads()
{
    threads.wait(1000);
    // Closed only after the wait, so a work ending within that second still finds the mailbox
    // open.
    mailbox->close();
}

bool FinishingThreads::run(std::function<void()> work, std::function<void()> done)
{
    return threads.run(std::move(work), mailbox, std::move(done));
}

int FinishingThreads::running() const
{
    return threads.running();
}

bool FinishingThreads::anyRunning()
{
    return detachedwork::anyRunning();
}

bool FinishingThreads::wait(int nMsecs)
{
    return threads.wait(nMsecs);
}
