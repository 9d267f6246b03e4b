/*
 * Checks the back-pressure contract of AsyncChannel: a send stays suspended until a reader takes
 * its element, and a finish, a lost reader or a stop request decides how it ends otherwise.
 * Producers are coroutines that note their progress in a shared log, so a test body can look at
 * one while it is suspended. The bodies start producers, pump the Qt event loop through settle or
 * spinUntil, and read through awaitTask. The logs are plain fields without locks, as no test here
 * starts a thread.
 */
#include "Base/Async/AsyncChannel.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;

namespace {

using IntChannel = AsyncChannel<int>;

// What a producer got to: how many sends returned, and how it ended.
struct ProducerLog {
    int returned = 0;
    bool ended = false;
    std::string failure; // "closed", "cancelled" or empty
};

// Takes everything by value, because the coroutine frame outlives the calling expression:
// references to the braced lists at the call sites would dangle after the first suspension.
Task<> produce(IntChannel::Sender sender, std::vector<int> values, std::shared_ptr<ProducerLog> log, std::stop_token stop = {},
    bool finishWhenDone = false)
{
    try {
        for (int value : values) {
            co_await sender.send(value, stop);
            // Reached only when the send completes, so a suspended or failed send is not counted.
            ++log->returned;
        }
    } catch (const ChannelClosedError&) {
        log->failure = "closed";
    } catch (const CancelledError&) {
        log->failure = "cancelled";
    }
    // Set after a closed or cancelled send too, so a test can wait for the end without knowing
    // which it will be.
    log->ended = true;
    if (finishWhenDone)
        sender.finish();
}

// Lets every posted resumption run, so a test can see that something is still suspended.
void settle()
{
    // One resumption can post another, so a single pass might stop halfway. The number of passes
    // is fixed because the callers want to see that nothing more happens, which leaves no
    // condition to wait for.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(AsyncChannel, EachSendReturnsOnlyOnceItsElementIsTaken)
{
    auto [channel, sender] = IntChannel::make();
    auto log = std::make_shared<ProducerLog>();
    auto producer = produce(std::move(sender), { 1, 2, 3 }, log, {}, true);
    settle();
    EXPECT_EQ(log->returned, 0);

    for (int expected = 1; expected <= 3; ++expected) {
        EXPECT_EQ(awaitTask(channel.next()), std::optional<int>(expected));
        // The reader may have its element before the producer's resumption has run, so the count
        // is waited for. The settle after it gives the producer a chance to overrun: after the
        // first read the count must stay at 1, with the send of 2 suspended.
        ASSERT_TRUE(spinUntil([&] { return log->returned == expected; }));
        settle();
        EXPECT_EQ(log->returned, expected) << "the producer ran ahead of its reader";
    }
    // The producer finished the channel at the end.
    EXPECT_EQ(awaitTask(channel.next()), std::nullopt);
    EXPECT_TRUE(log->ended);
    EXPECT_EQ(log->failure, "");
}

TEST(AsyncChannel, ASenderWaitingOrLaterFailsOnceTheReaderIsGone)
{
    // A case gets the optional rather than the channel, so that it can also end the reader by
    // destroying it.
    struct Case {
        const char* name;
        std::function<void(std::optional<IntChannel>&)> leave;
    };
    const std::vector<Case> cases {
        { "destroyed", [](std::optional<IntChannel>& channel) { channel.reset(); } },
        { "cancelled", [](std::optional<IntChannel>& channel) { channel->cancel(); } },
        { "stopped while reading",
            [](std::optional<IntChannel>& channel) {
                // Take the first element, then stop a read that waits for the second.
                EXPECT_EQ(awaitTask(channel->next()), std::optional<int>(1));
                std::stop_source source;
                auto reading = channel->next(source.get_token());
                // The stop ends only this read directly, but the checks below expect the whole
                // channel to be closed to its senders.
                source.request_stop();
                EXPECT_THROW(awaitTask(std::move(reading)), CancelledError);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [made, sender] = IntChannel::make();
        std::optional<IntChannel> channel(std::move(made));
        auto waiting = std::make_shared<ProducerLog>();
        // The second producer is held back until the reader has gone.
        auto producer = produce(sender, { 1, 2 }, waiting);
        settle();
        c.leave(channel);
        ASSERT_TRUE(spinUntil([&] { return waiting->ended; }));
        // The returned count is left out here, since it depends on how much the case read before
        // leaving.
        EXPECT_EQ(waiting->failure, "closed");

        EXPECT_TRUE(sender.isClosed());
        auto later = std::make_shared<ProducerLog>();
        // No reader is left to resume this send, so awaitTask comes back only because the send
        // fails by itself.
        awaitTask(produce(sender, { 3 }, later));
        EXPECT_EQ(later->failure, "closed");
        EXPECT_EQ(later->returned, 0);
    }
}

TEST(AsyncChannel, AFinishedChannelDeliversWhatWasSentThenEnds)
{
    auto [channel, sender] = IntChannel::make();
    auto first = std::make_shared<ProducerLog>();
    auto second = std::make_shared<ProducerLog>();
    auto a = produce(sender, { 1 }, first);
    auto b = produce(sender, { 2 }, second);
    // No settle is needed first: a task runs at once up to its first suspension, so 1 and 2 are
    // both on offer when the channel finishes. They are still delivered, in the order they were
    // sent.
    sender.finish();
    EXPECT_EQ(awaitTask(channel.next()), std::optional<int>(1));
    EXPECT_EQ(awaitTask(channel.next()), std::optional<int>(2));
    EXPECT_EQ(awaitTask(channel.next()), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return first->ended && second->ended; }));
    EXPECT_EQ(first->failure, "");
    EXPECT_EQ(second->failure, "");

    auto late = std::make_shared<ProducerLog>();
    awaitTask(produce(sender, { 3 }, late));
    EXPECT_EQ(late->failure, "closed") << "a send after finish can never be taken";
}

TEST(AsyncChannel, AStoppedSendWithdrawsItsElement)
{
    auto [channel, sender] = IntChannel::make();
    std::stop_source source;
    auto stopped = std::make_shared<ProducerLog>();
    // Only this send gets the token. Once it is stopped, the reader's first element is 2, although
    // 1 was offered earlier.
    auto a = produce(sender, { 1 }, stopped, source.get_token());
    auto kept = std::make_shared<ProducerLog>();
    auto b = produce(sender, { 2 }, kept);
    settle();
    source.request_stop();
    ASSERT_TRUE(spinUntil([&] { return stopped->ended; }));
    EXPECT_EQ(stopped->failure, "cancelled");
    EXPECT_EQ(awaitTask(channel.next()), std::optional<int>(2));
    ASSERT_TRUE(spinUntil([&] { return kept->ended; }));
    EXPECT_EQ(kept->failure, "");
}

TEST(AsyncChannel, TheLastSenderDroppedFinishesAWaitingReader)
{
    auto [channel, sender] = IntChannel::make();
    auto reading = channel.next();
    settle();
    {
        // The move leaves the outer sender empty, so the last live one dies with this block while
        // the read is suspended. The reader then sees a normal end, not an error.
        auto gone = std::move(sender);
    }
    EXPECT_EQ(awaitTask(std::move(reading)), std::nullopt);
}
