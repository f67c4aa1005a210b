// Detached work: jobs on threads of their own, counted in a group its owner waits for with a
// bound, their results delivered only while the receiver lives, their captures released on
// the job's thread once it returned.

#include "detachedwork.h"
#include "finishingthreads.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QObject>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Holds a job until the test lets it go; bounded, so that a fault fails rather than hangs.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [this] { return open; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Where and whether the last copy of a capture went.
struct Release
{
    std::mutex mutex;
    bool releasing = false;
    bool released = false;
    std::thread::id where;

    bool releasedOn(std::thread::id thread)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return released && where == thread;
    }
    bool isReleased()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return released;
    }
    bool isReleasing()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return releasing;
    }
};

// A capture that notes where it goes; held in its destructor by the gate, if any.
struct Token
{
    explicit Token(std::shared_ptr<Release> to, Gate* pHold = nullptr)
        : release(std::move(to))
        , hold(pHold)
    {
    }
    ~Token()
    {
        {
            std::lock_guard<std::mutex> lock(release->mutex);
            release->releasing = true;
        }
        if (hold)
            hold->wait();
        std::lock_guard<std::mutex> lock(release->mutex);
        release->released = true;
        release->where = std::this_thread::get_id();
    }
    std::shared_ptr<Release> release;
    Gate* hold;
};

} // namespace

class TestDetachedWork : public QObject
{
    Q_OBJECT

private slots:
    void resultOnlyWhileTheReceiverLives_data();
    void resultOnlyWhileTheReceiverLives();
    void countedUntilItsCapturesAreReleased();
    void groupGoneBeforeItsJobs();
    void finishingThreadsLetABlockedWorkRunOn();
};

void TestDetachedWork::resultOnlyWhileTheReceiverLives_data()
{
    QTest::addColumn<QString>("receiverGoes");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<bool>("resultGoesOnJobThread");

    QTest::newRow("receiver lives") << "never" << true << false;
    QTest::newRow("receiver gone before the result") << "before" << false << true;
    // Posted, then the receiver went before its event loop got to the call.
    QTest::newRow("receiver gone with the result queued") << "queued" << false << false;
}

void TestDetachedWork::resultOnlyWhileTheReceiverLives()
{
    QFETCH(QString, receiverGoes);
    QFETCH(bool, delivered);
    QFETCH(bool, resultGoesOnJobThread);

    auto receiver = std::make_unique<QObject>();
    auto mailbox = std::make_shared<detachedwork::Mailbox>(receiver.get());
    auto jobRelease = std::make_shared<Release>();
    auto resultRelease = std::make_shared<Release>();
    auto jobThread = std::make_shared<std::thread::id>();
    Gate gate;
    bool bRan = false;
    {
        auto jobToken = std::make_shared<Token>(jobRelease);
        auto resultToken = std::make_shared<Token>(resultRelease);
        detachedwork::Group group;
        QVERIFY(group.run(
            [&gate, jobToken, jobThread] {
                *jobThread = std::this_thread::get_id();
                gate.wait();
            },
            mailbox, [&bRan, resultToken] { bRan = true; }));
        jobToken.reset();
        resultToken.reset();
        if (receiverGoes == "before") {
            mailbox->close();
            receiver.reset();
        }
        gate.letGo();
        QVERIFY(group.wait(30000));
        QCOMPARE(group.running(), 0);
    }
    // Once the group is idle, nothing the job held lives on, receiver or none.
    QVERIFY(jobRelease->releasedOn(*jobThread));
    if (receiverGoes == "queued") {
        QVERIFY(!resultRelease->isReleased());
        mailbox->close();
        receiver.reset();
    }
    QCoreApplication::processEvents();
    QCOMPARE(bRan, delivered);
    const std::thread::id resultThread =
        resultGoesOnJobThread ? *jobThread : std::this_thread::get_id();
    QVERIFY(resultRelease->releasedOn(resultThread));
}

void TestDetachedWork::countedUntilItsCapturesAreReleased()
{
    // A job counts as under way until it returned and what it held went: an owner whose
    // bounded wait ended may take down what those captures touch as they go.
    detachedwork::Group group;
    Gate working;
    Gate releasing;
    auto release = std::make_shared<Release>();
    auto token = std::make_shared<Token>(release, &releasing);
    QVERIFY(group.run([&working, token] { working.wait(); }));
    token.reset();
    QVERIFY(!group.wait(50));
    QCOMPARE(group.running(), 1);

    working.letGo();
    QTRY_VERIFY_WITH_TIMEOUT(release->isReleasing(), 30000);
    QVERIFY(!group.wait(0));
    QCOMPARE(group.running(), 1);

    releasing.letGo();
    QVERIFY(group.wait(30000));
    QCOMPARE(group.running(), 0);
    QVERIFY(release->isReleased());
}

void TestDetachedWork::groupGoneBeforeItsJobs()
{
    // The owner goes (the exit) while its job is blocked: the job ends later into a count
    // of its own, and what it holds still goes once it returned.
    auto gate = std::make_shared<Gate>();
    auto release = std::make_shared<Release>();
    {
        detachedwork::Group group;
        auto token = std::make_shared<Token>(release);
        QVERIFY(group.run([gate, token] { gate->wait(); }));
    }
    QVERIFY(!release->isReleased());
    gate->letGo();
    QTRY_VERIFY_WITH_TIMEOUT(release->isReleased(), 30000);
}

void TestDetachedWork::finishingThreadsLetABlockedWorkRunOn()
{
    // The queue's threads at its end: a work blocked in a folder is waited for a little,
    // then runs on with no receiver, and its result reaches nothing.
    auto gate = std::make_shared<Gate>();
    auto release = std::make_shared<Release>();
    auto receiver = std::make_unique<QObject>();
    auto bRan = std::make_shared<std::atomic<bool>>(false);
    {
        auto threads = std::make_unique<FinishingThreads>(receiver.get());
        auto token = std::make_shared<Token>(release);
        QVERIFY(threads->run([gate, token] { gate->wait(); }, [bRan] { bRan->store(true); }));
        token.reset();
        QCOMPARE(threads->running(), 1);
        QVERIFY(!threads->wait(0));
        threads.reset();
    }
    receiver.reset();
    gate->letGo();
    QTRY_VERIFY_WITH_TIMEOUT(release->isReleased(), 30000);
    QCoreApplication::processEvents();
    QVERIFY(!bRan->load());
}

SONQUILL_TEST_CORE_MAIN(TestDetachedWork)
#include "tst_detachedwork.moc"
