/*
 * Exercises BatchQueue from both ends: producers push single values, and one consumer at a time
 * awaits nextBatch() for what has gathered. A batch arrives as a vector inside an optional, and an
 * empty optional means the wait ended without values. The tests cover handing over, weighing,
 * recycling, finishing and giving up a wait on one thread, then let several threads push while a
 * coroutine consumes. That last test needs finish() to come after the final push.
 */
#include "Base/Async/BatchQueue.h"
#include "Base/Core/Error.h"
#include "Support/AwaitTask.h"

#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;

namespace {

using Texts = std::vector<std::string>;

} // namespace

TEST(BatchQueue, AWaitingConsumerGetsOneValueAndABusyOneGetsEverythingGatheredInOrder)
{
    // The function gives each value's weight, here its length, so "bb" and "ccc" pending together
    // weigh 2 + 3 = 5.
    BatchQueue<std::string> queue([](const std::string& text) { return text.size(); });
    // The wait counts from this call, not from awaitTask(): the first push completes it with "a"
    // alone, although the result is collected after "bb" was pushed.
    auto waiting = queue.nextBatch();
    queue.push("a");
    queue.push("bb"); // after the waiter took its batch: gathered for the next one
    EXPECT_EQ(awaitTask(std::move(waiting)), Texts { "a" });
    queue.push("ccc");
    EXPECT_EQ(queue.pendingWeight(), 5u);
    auto batch = awaitTask(queue.nextBatch());
    EXPECT_EQ(batch, (Texts { "bb", "ccc" }));
    EXPECT_EQ(queue.pendingWeight(), 0u);

    // A recycled batch lends its room to what comes next.
    const auto room = batch->capacity();
    // Hands the vector back for its storage. Its values do not return: the next batch holds just
    // "d", with at least the old capacity.
    queue.recycle(std::move(*batch));
    queue.push("d");
    auto next = awaitTask(queue.nextBatch());
    EXPECT_EQ(next, Texts { "d" });
    EXPECT_GE(next->capacity(), room);
}

TEST(BatchQueue, FinishHandsOutWhatIsGatheredOnceThenNothingAndRefusesMore)
{
    struct Case {
        const char* name;
        Texts before;
        bool waitFirst;
        std::vector<std::optional<Texts>> expected;
    };
    const std::vector<Case> cases {
        { "finished while waiting", {}, true, { std::nullopt, std::nullopt } },
        { "finished with values gathered", { "1", "2" }, false, { Texts { "1", "2" }, std::nullopt } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchQueue<std::string> queue;
        for (const auto& text : c.before)
            queue.push(text);
        // Optional because a wait exists in just one case; in the other, nextBatch() is first
        // called after finish().
        std::optional<Task<std::optional<Texts>>> waiting;
        if (c.waitFirst)
            waiting.emplace(queue.nextBatch());
        queue.finish();
        EXPECT_FALSE(queue.push("late"));
        EXPECT_TRUE(queue.isFinished());
        std::vector<std::optional<Texts>> got;
        if (waiting)
            got.push_back(awaitTask(std::move(*waiting)));
        // Asks again past the end, to show that a finished queue answers at once with an empty
        // optional instead of waiting.
        while (got.size() < c.expected.size())
            got.push_back(awaitTask(queue.nextBatch()));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(BatchQueue, AReleasedStoppedOrReplacedWaitGetsNothingAndKeepsWhatComesLater)
{
    {
        BatchQueue<std::string> queue;
        auto waiting = queue.nextBatch();
        queue.cancelWaiter();
        EXPECT_EQ(awaitTask(std::move(waiting)), std::nullopt);
        queue.push("1");
        EXPECT_EQ(awaitTask(queue.nextBatch()), Texts { "1" });
    }
    {
        BatchQueue<std::string> queue;
        std::stop_source stop;
        auto waiting = queue.nextBatch(stop.get_token());
        stop.request_stop();
        EXPECT_EQ(awaitTask(std::move(waiting)), std::nullopt);
        // The stopped waiter no longer counts: the value waits for the next consumer.
        queue.push("1");
        EXPECT_EQ(awaitTask(queue.nextBatch()), Texts { "1" });
    }
    {
        BatchQueue<std::string> queue;
        auto first = queue.nextBatch();
        // One waiter is kept at a time. A second call ends the first wait with nothing, and the
        // value goes to the newer one.
        auto second = queue.nextBatch();
        queue.push("1");
        EXPECT_EQ(awaitTask(std::move(first)), std::nullopt);
        EXPECT_EQ(awaitTask(std::move(second)), Texts { "1" });
    }
    {
        // The queue may go while its consumer waits.
        auto queue = std::make_unique<BatchQueue<std::string>>();
        auto waiting = queue->nextBatch();
        queue.reset();
        EXPECT_EQ(awaitTask(std::move(waiting)), std::nullopt);
    }
}

TEST(BatchQueue, ValuesPushedFromOtherThreadsAllArriveInEachProducersOrderOnTheConsumersThread)
{
    constexpr int producers = 4;
    constexpr int perProducer = 2000;
    BatchQueue<std::pair<int, int>> queue;
    auto* consumerThread = QThread::currentThread();
    // Queue and thread come in as parameters, which are copied into the coroutine's frame.
    // Captures would live in the lambda object instead.
    auto consume = [](BatchQueue<std::pair<int, int>>* source, QThread* expected) -> Task<std::vector<int>> {
        std::vector<int> next(producers, 0);
        while (auto batch = co_await source->nextBatch()) {
            if (QThread::currentThread() != expected)
                throw GenericError("resumed on another thread");
            for (const auto& [producer, index] : *batch) {
                // next[producer] is the index due from that producer. Values of different
                // producers may interleave freely, but a gap, a repeat or a swap within one
                // producer throws.
                if (index != next[producer])
                    throw GenericError("out of order");
                ++next[producer];
            }
            source->recycle(std::move(*batch));
        }
        co_return next;
    };
    auto consumer = consume(&queue, consumerThread);
    std::vector<std::thread> threads;
    for (int producer = 0; producer < producers; ++producer)
        threads.emplace_back([&queue, producer] {
            for (int index = 0; index < perProducer; ++index)
                queue.push({ producer, index });
        });
    // Joining the producers first ensures that no push meets a finished queue and is refused. This
    // needs a thread of its own, since the test's thread is busy in awaitTask() running the
    // consumer.
    std::thread finisher([&threads, &queue] {
        for (auto& thread : threads)
            thread.join();
        queue.finish();
    });
    auto counts = awaitTask(std::move(consumer));
    finisher.join();
    // Each of the 4 counters has to reach 2000, so none of the 8000 values was lost.
    EXPECT_EQ(counts, std::vector<int>(producers, perProducer));
}
