#include "Base/Async/Background.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Race.h"
#include "Base/Async/SerialChain.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/TaskHandle.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vorlix;
using namespace std::chrono_literals;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;

namespace {

// Starts a coroutine and records how it ended, so a test can drive the clock meanwhile.
struct Outcome {
    bool done = false;
    std::string error; // "" when it returned normally
};

Task<> track(std::shared_ptr<Outcome> outcome, Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const CancelledError&) {
        outcome->error = "cancelled";
    } catch (const TimeoutError&) {
        outcome->error = "timeout";
    } catch (const std::exception& e) {
        outcome->error = e.what();
    }
    outcome->done = true;
}

std::shared_ptr<Outcome> start(Task<> task)
{
    auto outcome = std::make_shared<Outcome>();
    track(outcome, std::move(task));
    return outcome;
}

} // namespace

TEST(Sleep, WakesOnlyWhenTheClockPassesTheDeadline)
{
    ManualClock clock;
    auto outcome = start(sleep(1s, {}, clock));
    EXPECT_EQ(clock.pendingAlarmCount(), 1u);

    clock.advance(999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome->done);

    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "");
}

TEST(Sleep, StopEndsTheWaitWithCancellationAndDropsTheAlarm)
{
    ManualClock clock;
    std::stop_source source;
    auto outcome = start(sleep(1h, source.get_token(), clock));
    source.request_stop();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "cancelled");
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);

    // Already stopped: fails without waiting at all.
    auto again = start(sleep(1h, source.get_token(), clock));
    EXPECT_TRUE(again->done);
    EXPECT_EQ(again->error, "cancelled");
}

TEST(Sleep, SystemClockSleepEnds)
{
    EXPECT_NO_THROW(awaitTask(sleep(5ms)));
}

TEST(Clock, OverrideReplacesTheCurrentClockForItsLifetime)
{
    ManualClock clock(Date { 100 });
    {
        Clock::Override scope(clock);
        EXPECT_EQ(&Clock::current(), &clock);
        clock.advance(2s);
        EXPECT_EQ(Clock::current().wallNow(), Date { 102 });
        EXPECT_EQ(Clock::current().continuousNow(), 2s);
    }
    EXPECT_EQ(&Clock::current(), &Clock::system());
}

namespace {
Task<int> valueAfter(std::chrono::seconds delay, int value, Clock& clock, std::stop_token stop = {})
{
    co_await sleep(delay, stop, clock);
    co_return value;
}

Task<int> failAfter(std::chrono::seconds delay, Clock& clock)
{
    co_await sleep(delay, {}, clock);
    throw GenericError("broken");
}

Task<> discard(Task<int> task)
{
    co_await std::move(task);
}
} // namespace

TEST(Race, TheFirstOfResultStopAndDeadlineDecides)
{
    struct Case {
        const char* name;
        bool fails;
        bool stopFirst;
        std::chrono::seconds workTakes;
        std::optional<Clock::Duration> timeout;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "work first", false, false, 1s, 5s, "" },
        { "work fails first", true, false, 1s, 5s, "broken" },
        { "deadline first", false, false, 10s, 5s, "timeout" },
        { "stop first", false, true, 10s, std::nullopt, "cancelled" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        std::stop_source source;
        auto work = c.fails ? failAfter(c.workTakes, clock) : valueAfter(c.workTakes, 7, clock);
        auto outcome = start(discard(race(std::move(work), source.get_token(), c.timeout, clock)));
        // Move time only to the first event, so the other cannot fire before the loop has run.
        if (c.stopFirst)
            source.request_stop();
        else
            clock.advance(std::min<Clock::Duration>(c.workTakes, c.timeout.value_or(c.workTakes)));
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->error, c.expected);
        // Let the losing work run out so nothing stays suspended.
        clock.advance(20s);
        EXPECT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 0; }));
        QCoreApplication::processEvents();
    }
}

TEST(Race, HandsBackTheValue)
{
    ManualClock clock;
    auto racing = race(valueAfter(1s, 42, clock), {}, 5s, clock);
    clock.advance(1s);
    EXPECT_EQ(awaitTask(std::move(racing)), 42);
}

TEST(WithTimeout, StopsTheWorkWhenTimeRunsOut)
{
    ManualClock clock;
    auto workStop = std::make_shared<std::stop_token>();
    auto work = [&clock, workStop](std::stop_token stop) -> Task<int> {
        *workStop = stop;
        co_return co_await valueAfter(60s, 1, clock, stop);
    };
    auto outcome = start(discard(withTimeout(5s, work, {}, clock)));
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "timeout");
    EXPECT_TRUE(workStop->stop_requested());
    // The stopped work ends on its own instead of lingering.
    EXPECT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 0; }));
}

TEST(WithTimeout, PassesTheValueAndTheOuterStopThrough)
{
    ManualClock clock;
    auto quick = [&clock](std::stop_token stop) { return valueAfter(1s, 5, clock, stop); };
    auto racing = withTimeout(5s, quick, {}, clock);
    clock.advance(1s);
    EXPECT_EQ(awaitTask(std::move(racing)), 5);

    std::stop_source source;
    auto outcome = start(discard(withTimeout(5s, quick, source.get_token(), clock)));
    source.request_stop();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "cancelled");
}

TEST(TaskHandle, CancelStopsTheWorkAndResultReportsIt)
{
    ManualClock clock;
    TaskHandle handle([&clock](std::stop_token stop) -> Task<> { co_await sleep(1h, stop, clock); });
    EXPECT_FALSE(handle.isFinished());
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_THROW(awaitTask(handle.result()), CancelledError);
    EXPECT_TRUE(handle.isFinished());
}

TEST(TaskHandle, DestroyingTheHandleCancelsTheWork)
{
    ManualClock clock;
    auto stopped = std::make_shared<bool>(false);
    {
        TaskHandle handle([&clock, stopped](std::stop_token stop) -> Task<> {
            try {
                co_await sleep(1h, stop, clock);
            } catch (const CancelledError&) {
                *stopped = true;
            }
        });
    }
    EXPECT_TRUE(spinUntil([&] { return *stopped; }));

    // Assigning over a handle cancels the work it held.
    auto replaced = std::make_shared<bool>(false);
    TaskHandle holder([&clock, replaced](std::stop_token stop) -> Task<> {
        try {
            co_await sleep(1h, stop, clock);
        } catch (const CancelledError&) {
            *replaced = true;
        }
    });
    holder = TaskHandle([](std::stop_token) -> Task<> { co_return; });
    EXPECT_TRUE(spinUntil([&] { return *replaced; }));
    EXPECT_TRUE(holder.isFinished());
}

TEST(TaskHandle, ResultCarriesTheValueOrFailure)
{
    TaskHandle failing([](std::stop_token) -> Task<> {
        co_await sleep(1ms);
        throw GenericError("no disk");
    });
    try {
        awaitTask(failing.result());
        FAIL() << "expected a failure";
    } catch (const GenericError& e) {
        EXPECT_EQ(e.description(), "no disk");
    }

    TaskHandle empty;
    EXPECT_TRUE(empty.isFinished());
    EXPECT_NO_THROW(awaitTask(empty.result()));
}

TEST(RunInBackground, RunsOnAWorkerAndComesBackToTheCaller)
{
    auto* mainThread = QThread::currentThread();
    auto body = [mainThread]() -> Task<bool> {
        auto workerThread = co_await runInBackground([] { return QThread::currentThread(); });
        co_return workerThread != mainThread && QThread::currentThread() == mainThread;
    };
    EXPECT_TRUE(awaitTask(body()));

    EXPECT_THROW(awaitTask(runInBackground([]() -> int { throw GenericError("bad input"); })), GenericError);
    EXPECT_EQ(awaitTask(runInBackground([] { return std::string("moved"); })), "moved");
}

TEST(SerialChain, RunsJobsInOrderAndGoesOnAfterAFailure)
{
    ManualClock clock;
    SerialChain chain;
    auto log = std::make_shared<std::vector<std::string>>();
    auto first = start(chain.run([&clock, log]() -> Task<> {
        log->push_back("first starts");
        co_await sleep(1s, {}, clock);
        log->push_back("first fails");
        throw GenericError("first failed");
    }));
    auto second = start(chain.run([log]() -> Task<> {
        log->push_back("second runs");
        co_return;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(*log, std::vector<std::string> { "first starts" });

    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return second->done; }));
    EXPECT_EQ(first->error, "first failed");
    EXPECT_EQ(second->error, "");
    EXPECT_EQ(*log, (std::vector<std::string> { "first starts", "first fails", "second runs" }));

    // With nothing before it, a job runs at once and its value comes back.
    auto value = chain.run([]() -> Task<int> { co_return 3; });
    EXPECT_EQ(awaitTask(std::move(value)), 3);
}
