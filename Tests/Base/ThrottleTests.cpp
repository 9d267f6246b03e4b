/*
 * Drives ThrottledBatches with a clock that is moved by hand, so intervals are exact and no test
 * waits for real time to pass them. A detached reader pulls batches into a shared Reading while
 * values come in through a channel or a stream. spinUntil waits for what must happen; settle gives
 * what must not happen its chance. The reader has only raw pointers to the batches and the clock,
 * so each test sees it end before those go away.
 */
#include "Base/Async/AsyncChannel.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Throttle.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorlix::throttleTests {

using namespace vorlix;
using namespace std::chrono_literals;
using vorlix::test::spinUntil;

namespace {

// Lets every posted call run, so a test can see that something has not happened.
void settle()
{
    // A posted call may post another, so a single pass might not reach the end of such a chain.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// What a reader of the batches saw: each batch with the clock's reading when it came.
struct Reading {
    std::vector<std::vector<int>> batches;
    std::vector<Clock::Duration> times;
    bool ended = false;
    std::string error;
};

// The Reading is held by shared_ptr because the detached coroutine writes to it on its own
// schedule. ended is set after a normal end and after a failure alike; error tells the two apart.
Task<> readAll(ThrottledBatches<int>* batches, Clock* clock, std::shared_ptr<Reading> reading, std::stop_token stop = {})
{
    try {
        while (auto batch = co_await batches->next(stop)) {
            reading->batches.push_back(*batch);
            reading->times.push_back(clock->continuousNow());
        }
    } catch (const CancelledError&) {
        // A stop gets a fixed word of its own, so tests need not depend on the exception's
        // message.
        reading->error = "cancelled";
    } catch (const std::exception& e) {
        reading->error = e.what();
    }
    reading->ended = true;
}

// Sends the values one after another and records how many the channel took.
Task<> sendAll(AsyncChannel<int>::Sender sender, std::vector<int> values, std::shared_ptr<int> sent, std::shared_ptr<std::string> error)
{
    try {
        for (int value : values) {
            co_await sender.send(value);
            // Counted after the co_await, so a value whose send fails is not included.
            ++*sent;
        }
    } catch (const std::exception& e) {
        *error = e.what();
    }
}

} // namespace

TEST(ThrottledBatches, DeliversAtMostOneBatchPerIntervalWithEverythingSinceTheLast)
{
    // Declared before the batches built on it, so it is destroyed after them.
    ManualClock clock;
    auto [channel, sender] = AsyncChannel<int>::make();
    ThrottledBatches<int> batches(std::move(channel), 16ms, clock);
    auto reading = std::make_shared<Reading>();
    detach(readAll(&batches, &clock, reading), asyncLogger());

    auto sent = std::make_shared<int>(0);
    auto sendError = std::make_shared<std::string>();
    detach(sendAll(sender, { 1 }, sent, sendError), asyncLogger());
    // The first batch comes as soon as there is something.
    ASSERT_TRUE(spinUntil([&] { return reading->batches.size() == 1; }));
    EXPECT_EQ(reading->batches[0], std::vector<int> { 1 });

    // A back-pressured producer is not held up while the interval runs.
    detach(sendAll(sender, { 2, 3, 4 }, sent, sendError), asyncLogger());
    // The 1 from before and these three make 4. The clock has not moved, so the values were taken
    // from the channel while the interval was still running.
    ASSERT_TRUE(spinUntil([&] { return *sent == 4; }));
    settle();
    EXPECT_EQ(reading->batches.size(), 1u);

    // 15 ms and then 1 ms make exactly the 16 ms interval, which tests both sides of the boundary.
    clock.advance(15ms);
    settle();
    EXPECT_EQ(reading->batches.size(), 1u) << "a batch came before the interval was over";
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return reading->batches.size() == 2; }));
    EXPECT_EQ(reading->batches[1], (std::vector<int> { 2, 3, 4 }));
    // Both times come from the manual clock, so the difference can be compared exactly.
    EXPECT_EQ(reading->times[1] - reading->times[0], 16ms);

    // Long after the last batch, the next element goes on at once.
    clock.advance(1s);
    detach(sendAll(sender, { 5 }, sent, sendError), asyncLogger());
    // The clock is not advanced after the send: the interval had already run out, so nothing is
    // left to wait for.
    ASSERT_TRUE(spinUntil([&] { return reading->batches.size() == 3; }));
    EXPECT_EQ(reading->batches[2], std::vector<int> { 5 });
    EXPECT_TRUE(sendError->empty()) << *sendError;
    EXPECT_FALSE(reading->ended);
    sender.finish();
    ASSERT_TRUE(spinUntil([&] { return reading->ended; }));
    EXPECT_EQ(reading->error, "");
}

TEST(ThrottledBatches, WhatIsCollectedWhenTheSourceEndsIsTheLastBatchThenItsFailure)
{
    struct Case {
        const char* name;
        bool fails;
        std::string error;
    };
    const Case cases[] = {
        { "finished", false, "" },
        { "failed", true, "source broke" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        auto [stream, continuation] = AsyncStream<int>::makeStream();
        ThrottledBatches<int> batches(std::move(stream), 16ms, clock);
        auto reading = std::make_shared<Reading>();
        static_cast<void>(continuation.yield(1));
        detach(readAll(&batches, &clock, reading), asyncLogger());
        ASSERT_TRUE(spinUntil([&] { return reading->batches.size() == 1; }));

        static_cast<void>(continuation.yield(2));
        static_cast<void>(continuation.yield(3));
        if (c.fails)
            continuation.finish(std::make_exception_ptr(GenericError(c.error)));
        else
            continuation.finish();
        // The end of the source does not cut the interval short: 2 and 3 stay collected until the
        // clock has moved on by 16 ms.
        settle();
        EXPECT_EQ(reading->batches.size(), 1u);
        clock.advance(16ms);
        ASSERT_TRUE(spinUntil([&] { return reading->ended; }));
        // The reader stops at the first exception, so finding the second batch here shows that it
        // was delivered ahead of the failure.
        ASSERT_EQ(reading->batches.size(), 2u);
        EXPECT_EQ(reading->batches[1], (std::vector<int> { 2, 3 }));
        EXPECT_EQ(reading->error, c.error);
    }
}

TEST(ThrottledBatches, AnEmptySourceEndsWithoutABatch)
{
    ManualClock clock;
    auto [channel, sender] = AsyncChannel<int>::make();
    ThrottledBatches<int> batches(std::move(channel), 16ms, clock);
    sender.finish();
    auto reading = std::make_shared<Reading>();
    detach(readAll(&batches, &clock, reading), asyncLogger());
    // The clock never moves in this test, so the end must come through without waiting for an
    // interval.
    ASSERT_TRUE(spinUntil([&] { return reading->ended; }));
    EXPECT_TRUE(reading->batches.empty());
    EXPECT_EQ(reading->error, "");
}

TEST(ThrottledBatches, GoingAwayTellsTheProducerAndAStopEndsTheWait)
{
    ManualClock clock;
    auto [channel, sender] = AsyncChannel<int>::make();
    // Held by pointer so that the test can destroy it while the sender is still alive.
    auto batches = std::make_unique<ThrottledBatches<int>>(std::move(channel), 16ms, clock);
    std::stop_source stop;
    auto reading = std::make_shared<Reading>();
    detach(readAll(batches.get(), &clock, reading, stop.get_token()), asyncLogger());
    stop.request_stop();
    // Nothing was ever sent, so only the stop can end the reader. It must have ended before the
    // reset below, since it uses the raw pointer.
    ASSERT_TRUE(spinUntil([&] { return reading->ended; }));
    EXPECT_EQ(reading->error, "cancelled");

    batches.reset();
    auto sent = std::make_shared<int>(0);
    auto sendError = std::make_shared<std::string>();
    detach(sendAll(sender, { 1 }, sent, sendError), asyncLogger());
    // With the receiving side gone, the send has to fail with the channel's closed error instead
    // of waiting for a reader, and the value is not counted as sent.
    ASSERT_TRUE(spinUntil([&] { return !sendError->empty(); }));
    EXPECT_EQ(*sendError, ChannelClosedError().description());
    EXPECT_EQ(*sent, 0);
}

} // namespace vorlix::throttleTests
