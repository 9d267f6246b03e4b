/*
 * Checks an event that coroutines wait on and the helper that posts calls to a Qt object's thread.
 * The common rule is that nothing resumes or runs on the caller's stack: setting, stopping and
 * posting only queue work, and the thread's event loop carries it out. The tests therefore look at
 * the state first, then spin the loop until a flag changes.
 */
#include "Base/Async/Event.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stop_token>
#include <thread>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;

namespace {

// Shared between a waiting coroutine and the test, so either may end first without leaving the
// other a dangling reference.
struct WaitOutcome {
    bool done = false;
    bool cancelled = false;
    QThread* resumedOn = nullptr;
};

// The event and the token are taken by value and so live in the coroutine frame; references could
// dangle once the caller's objects are gone. The task makes progress without being awaited.
Task<> waitAndRecord(Event event, std::stop_token stop, std::shared_ptr<WaitOutcome> outcome)
{
    try {
        co_await event.wait(std::move(stop));
    } catch (const CancelledError&) {
        outcome->cancelled = true;
    }
    outcome->resumedOn = QThread::currentThread();
    outcome->done = true;
}

} // namespace

TEST(Event, WaitersGoOnOnceSetAndAStopEndsOnlyItsOwnWait)
{
    Event event;
    std::stop_source stopped;
    auto plain = std::make_shared<WaitOutcome>();
    auto stoppable = std::make_shared<WaitOutcome>();
    auto first = waitAndRecord(event, {}, plain);
    auto second = waitAndRecord(event, stopped.get_token(), stoppable);
    // One turn of the loop gives a waiter that was wrongly resumed the chance to show it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(plain->done);
    EXPECT_FALSE(stoppable->done);

    stopped.request_stop();
    // Resumed through the event loop, never inside request_stop().
    EXPECT_FALSE(stoppable->done);
    ASSERT_TRUE(spinUntil([&] { return stoppable->done; }));
    EXPECT_TRUE(stoppable->cancelled);
    EXPECT_FALSE(plain->done);

    event.set();
    EXPECT_FALSE(plain->done) << "set() must not run the waiter on its own stack";
    ASSERT_TRUE(spinUntil([&] { return plain->done; }));
    EXPECT_FALSE(plain->cancelled);
    EXPECT_TRUE(event.isSet());

    // Set before the wait, the wait does not suspend; a stop already requested still wins.
    EXPECT_NO_THROW(awaitTask(event.wait()));
    // awaitTask passes on the error that ended the task, so the stop is seen here as an exception.
    EXPECT_THROW(awaitTask(event.wait(stopped.get_token())), CancelledError);
    EXPECT_THROW(awaitTask(Event().wait(stopped.get_token())), CancelledError);
    awaitTask(std::move(first));
    awaitTask(std::move(second));
}

TEST(Event, SetOnAnotherThreadResumesTheWaiterOnItsOwnThread)
{
    Event event;
    auto outcome = std::make_shared<WaitOutcome>();
    auto waiting = waitAndRecord(event, {}, outcome);
    // The setter is joined before this thread turns its loop, so the resumption has to wait in the
    // queue. Running the waiter inside set() would record the setter's thread instead.
    std::thread setter([event]() mutable { event.set(); });
    setter.join();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->resumedOn, QThread::currentThread());
    awaitTask(std::move(waiting));
}

TEST(Event, OutlivesTheObjectAWaiterWasGiven)
{
    auto outcome = std::make_shared<WaitOutcome>();
    std::optional<Task<>> waiting;
    Event keep;
    {
        // A copy refers to the same event: setting keep must wake the waiter that was handed gone,
        // after gone is destroyed.
        Event gone = keep;
        waiting.emplace(waitAndRecord(gone, {}, outcome));
    }
    keep.set();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    awaitTask(std::move(*waiting));
}

TEST(PostTo, RunsLaterOnTheContextsThreadAndDropsCallsForAGoneContext)
{
    auto ran = std::make_shared<std::atomic<int>>(0);
    QThread* ranOn = nullptr;
    std::thread worker([&, ran] {
        postTo(QCoreApplication::instance(), [&, ran] {
            ranOn = QThread::currentThread();
            ++*ran;
        });
    });
    worker.join();
    ASSERT_TRUE(spinUntil([&] { return *ran == 1; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());

    int inline_ = 0;
    postTo(currentThreadContext(), [&] { ++inline_; });
    EXPECT_EQ(inline_, 0) << "a posted call never runs inline";
    ASSERT_TRUE(spinUntil([&] { return inline_ == 1; }));

    // The context is destroyed between posting and delivery, so the call is dropped and the count
    // stays at 1. The call holds its own reference to the counter.
    auto context = std::make_unique<QObject>();
    postTo(context.get(), [ran] { ++*ran; });
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(*ran, 1);
}

TEST(PostTo, AThrowingCallIsLoggedAsAFaultAndTheLoopGoesOn)
{
    Logger::Capture capture;
    bool after = false;
    postTo(currentThreadContext(), [] { throw GenericError("bad state"); });
    postTo(currentThreadContext(), [] { throw CancelledError(); });
    postTo(currentThreadContext(), [&] { after = true; });
    // Calls for one thread run in the order posted, so once the third has run, both throwing calls
    // have too and the log can be judged.
    ASSERT_TRUE(spinUntil([&] { return after; }));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u) << "a stop is not a fault";
    EXPECT_EQ(records[0].level, Logger::Level::Fault);
    EXPECT_NE(records[0].message.find("bad state"), std::string::npos);
}
