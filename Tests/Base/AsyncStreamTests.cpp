/*
 * Checks AsyncStream from both ends: producers yield through a continuation without waiting, one
 * consumer at a time pulls with next, and a buffering policy decides what is kept in between. The
 * end can come from either side, and the termination handler is told which. A finish or the loss
 * of the last continuation reads as Finished, while a cancelled, stopped or destroyed consumer
 * reads as Cancelled. TerminationLog records these calls, and drain collects elements until the
 * stream ends.
 */
#include "Base/Async/AsyncStream.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;

namespace {

using IntStream = AsyncStream<int>;

// Holds the stream by reference across suspensions, so the stream must outlive the task.
Task<std::vector<int>> drain(IntStream& stream)
{
    std::vector<int> values;
    // Tests whether there is a value, not what it is: an element of 0 would not end the loop. An
    // error from next leaves through here, and the values collected so far are lost.
    while (auto value = co_await stream.next())
        values.push_back(*value);
    co_return values;
}

struct TerminationLog {
    std::vector<IntStream::Termination> calls;
    // The handler points back at this log, so the log must stay in place and alive until the
    // stream has ended.
    std::function<void(IntStream::Termination)> handler()
    {
        return [this](IntStream::Termination t) { calls.push_back(t); };
    }
};

} // namespace

TEST(AsyncStream, BufferingPolicyDecidesWhatWaitsForTheConsumer)
{
    using R = IntStream::YieldResult;
    struct Case {
        const char* name;
        IntStream::BufferingPolicy policy;
        std::vector<int> delivered;
        std::vector<R> results;
    };
    // With "newest 2", the elements 1 and 2 fill the buffer, 3 pushes out 1, and 4 pushes out 2.
    // Dropped therefore says that some element was lost, not necessarily the one just yielded.
    // With "newest 0" it is the yielded element itself.
    const std::vector<Case> cases {
        { "unbounded", IntStream::BufferingPolicy::unbounded(), { 1, 2, 3, 4 }, { R::Enqueued, R::Enqueued, R::Enqueued, R::Enqueued } },
        { "newest 2", IntStream::BufferingPolicy::bufferingNewest(2), { 3, 4 }, { R::Enqueued, R::Enqueued, R::Dropped, R::Dropped } },
        { "newest 0", IntStream::BufferingPolicy::bufferingNewest(0), {}, { R::Dropped, R::Dropped, R::Dropped, R::Dropped } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, continuation] = IntStream::makeStream(c.policy);
        std::vector<R> results;
        for (int i = 1; i <= 4; ++i)
            results.push_back(continuation.yield(i));
        // Finishing before the drain gives the drain an end to reach, and what is already buffered
        // must survive it.
        continuation.finish();
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(awaitTask(drain(stream)), c.delivered);
        EXPECT_EQ(continuation.yield(5), R::Terminated);
    }
}

TEST(AsyncStream, AWaitingConsumerGetsTheElementEvenWithNoRoomToBuffer)
{
    auto [stream, continuation] = IntStream::makeStream(IntStream::BufferingPolicy::bufferingNewest(0));
    // The read is already waiting when the element comes, so it is handed over directly. The same
    // yield with no reader waiting is Dropped under this policy.
    auto next = stream.next();
    EXPECT_EQ(continuation.yield(9), IntStream::YieldResult::Enqueued);
    EXPECT_EQ(awaitTask(std::move(next)), std::optional<int>(9));
}

TEST(AsyncStream, FinishWithAnErrorDeliversTheBufferThenThrowsOnce)
{
    auto [stream, continuation] = IntStream::makeStream();
    continuation.yield(1);
    continuation.finish(std::make_exception_ptr(GenericError("reader failed")));
    EXPECT_EQ(awaitTask(stream.next()), std::optional<int>(1));
    EXPECT_THROW(awaitTask(stream.next()), GenericError);
    // The error is delivered once, after the buffered element; from then on the stream looks like
    // one that ended normally.
    EXPECT_EQ(awaitTask(stream.next()), std::nullopt);
}

TEST(AsyncStream, TerminationHandlerRunsOnceWithTheReason)
{
    using T = IntStream::Termination;
    {
        TerminationLog log;
        auto [stream, continuation] = IntStream::makeStream();
        continuation.setOnTermination(log.handler());
        continuation.finish();
        // Only the first end counts: neither the second finish nor the later cancel reaches the
        // handler or changes the reason.
        continuation.finish();
        stream.cancel();
        EXPECT_EQ(log.calls, std::vector<T> { T::Finished });
        // Set after the end: called at once with how it ended.
        continuation.setOnTermination(log.handler());
        EXPECT_EQ(log.calls, (std::vector<T> { T::Finished, T::Finished }));
    }
    {
        TerminationLog log;
        auto made = IntStream::makeStream();
        auto continuation = made.second;
        continuation.setOnTermination(log.handler());
        continuation.yield(1);
        {
            // Two continuations are still alive, made.second and its copy, so only the loss of the
            // consumer can end the stream. The unread element in the buffer does not put that off.
            auto consumerGoesAway = std::move(made.first);
        }
        EXPECT_EQ(log.calls, std::vector<T> { T::Cancelled });
        EXPECT_EQ(continuation.yield(2), IntStream::YieldResult::Terminated);
    }
}

TEST(AsyncStream, StoppingAWaitingConsumerCancelsTheStream)
{
    TerminationLog log;
    auto [stream, continuation] = IntStream::makeStream();
    continuation.setOnTermination(log.handler());
    std::stop_source source;
    auto next = stream.next(source.get_token());
    source.request_stop();
    EXPECT_THROW(awaitTask(std::move(next)), CancelledError);
    EXPECT_EQ(log.calls, std::vector<IntStream::Termination> { IntStream::Termination::Cancelled });
    // The stop does more than end the one read: the whole stream is over, and the producer can see
    // it.
    EXPECT_TRUE(continuation.isTerminated());
}

TEST(AsyncStream, RefusesASecondConcurrentConsumer)
{
    auto [stream, continuation] = IntStream::makeStream();
    auto first = stream.next();
    EXPECT_THROW(awaitTask(stream.next()), std::logic_error);
    // The refused read must not disturb the first one, which still gets its element.
    continuation.yield(1);
    EXPECT_EQ(awaitTask(std::move(first)), std::optional<int>(1));
}

TEST(AsyncStream, ProducersOnOtherThreadsReachTheConsumerOnItsThread)
{
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    auto [stream, continuation] = IntStream::makeStream();
    auto* mainThread = QThread::currentThread();
    // Both captures are used after suspensions and live in the closure, so consume has to stay in
    // scope until the task is done.
    auto consume = [&stream = stream, mainThread]() -> Task<std::pair<long, bool>> {
        long sum = 0;
        bool alwaysOnMain = true;
        while (auto value = co_await stream.next()) {
            sum += *value;
            alwaysOnMain = alwaysOnMain && QThread::currentThread() == mainThread;
        }
        co_return std::make_pair(sum, alwaysOnMain);
    };
    auto consuming = consume();

    std::vector<std::thread> threads;
    // The threads use this by reference, which is valid because they are joined before the test
    // returns.
    std::atomic<int> running = producers;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([c = continuation, &running] {
            for (int i = 1; i <= perProducer; ++i)
                c.yield(i);
            // The decrement yields the new value, so exactly one thread sees 0, and only after all
            // the others have yielded everything. A finish from each thread would cut off the
            // slower ones.
            if (--running == 0)
                c.finish();
        });
    }
    // Comes before the joins, since the consumer needs this thread's event loop to run.
    auto [sum, alwaysOnMain] = awaitTask(std::move(consuming));
    for (auto& t : threads)
        t.join();
    // Each thread sends 1 to 2000, which adds up to 2,001,000, so four give 8,004,000. A lost or
    // doubled element would change the sum.
    EXPECT_EQ(sum, long(producers) * perProducer * (perProducer + 1) / 2);
    EXPECT_TRUE(alwaysOnMain);
}

TEST(AsyncStream, DroppingTheLastContinuationFinishesTheStream)
{
    std::optional<IntStream> stream;
    TerminationLog log;
    // Declared after the stream and so destroyed before it, because the drain inside refers to the
    // stream.
    std::optional<Task<std::vector<int>>> values;
    {
        auto [made, continuation] = IntStream::makeStream();
        stream.emplace(std::move(made));
        continuation.setOnTermination(log.handler());
        auto copy = continuation;
        continuation.yield(1);
        values.emplace(drain(*stream));
        {
            // Ends the original continuation while the copy lives on. The copy goes at the end of
            // the outer block, and only then may the handler be called.
            auto dropped = std::move(continuation);
        }
        copy.yield(2);
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.calls.empty()) << "a copy still produces";
    }
    EXPECT_EQ(log.calls, std::vector<IntStream::Termination> { IntStream::Termination::Finished });
    EXPECT_EQ(awaitTask(std::move(*values)), (std::vector<int> { 1, 2 }));
}

TEST(AsyncStream, AThrowingTerminationHandlerIsLoggedAsAFaultAndTheStreamStillEnds)
{
    Logger::Capture capture;
    auto [stream, continuation] = IntStream::makeStream();
    continuation.setOnTermination([](IntStream::Termination) { throw GenericError("cleanup broke"); });
    auto next = stream.next();
    // The handler's exception must not reach the producer that calls finish, nor keep the waiting
    // read from getting its normal end.
    EXPECT_NO_THROW(continuation.finish());
    EXPECT_EQ(awaitTask(std::move(next)), std::nullopt);
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Logger::Level::Fault);
    EXPECT_NE(records[0].message.find("cleanup broke"), std::string::npos);
}
