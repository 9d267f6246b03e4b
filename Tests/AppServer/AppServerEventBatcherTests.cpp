/*
 * Drives the batcher through waiting, gathering, finishing and cancelling, and compares what comes
 * out as plain strings. event() wraps a string into a subscription event and texts() unwraps a
 * batch again, keeping "no batch" (nullopt) apart from a list of texts. Each block builds its own
 * batcher, since finishing or cancelling changes what later calls return.
 */
#include "AppServer/Connection/AppServerEventBatcher.h"

#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;

AppServerEvent event(const std::string& payload)
{
    return AppServerEvent::SubscriptionEvent {
        AppServerWireEvent { AppServerSubscriptionID("S"), AppServerWireEvent::EventType::message, dataFromString(payload) }
    };
}

std::optional<std::vector<std::string>> texts(const std::optional<std::vector<AppServerEvent>>& batch)
{
    if (!batch)
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *batch)
        out.push_back(stringFromData(e.wireEvent().payload));
    return out;
}

using Texts = std::vector<std::string>;

TEST(AppServerEventBatcherTests, AWaitingConsumerGetsOneEventAndABusyOneGetsEverythingGatheredInOrder)
{
    AppServerEventBatcher batcher;
    // The wait has to count from this call, not from the await below; otherwise "1" and "2" would
    // both be gathered and come out as one batch.
    auto waiting = batcher.nextBatch();
    batcher.append(event("1"));
    batcher.append(event("2")); // after the waiter took its batch: gathered for the next one
    EXPECT_EQ(texts(awaitTask(std::move(waiting))), Texts { "1" });
    batcher.append(event("3"));
    batcher.append(event("4"));
    // "2", "3" and "4" are one byte each; "1" is not counted because it went straight to the
    // waiter.
    EXPECT_EQ(batcher.pendingBytes(), 3u);
    EXPECT_EQ(texts(awaitTask(batcher.nextBatch())), (Texts { "2", "3", "4" }));
    EXPECT_EQ(batcher.pendingBytes(), 0u);
}

TEST(AppServerEventBatcherTests, FinishHandsOutWhatIsGatheredOnceThenNothing)
{
    {
        AppServerEventBatcher batcher;
        auto waiting = batcher.nextBatch();
        batcher.finish();
        EXPECT_EQ(texts(awaitTask(std::move(waiting))), std::nullopt);
        EXPECT_EQ(texts(awaitTask(batcher.nextBatch())), std::nullopt);
    }
    {
        AppServerEventBatcher batcher;
        batcher.append(event("1"));
        batcher.append(event("2"));
        // Finishing keeps what was gathered: one more batch comes out, and nullopt marks the end
        // after it.
        batcher.finish();
        EXPECT_EQ(texts(awaitTask(batcher.nextBatch())), (Texts { "1", "2" }));
        EXPECT_EQ(texts(awaitTask(batcher.nextBatch())), std::nullopt);
    }
}

TEST(AppServerEventBatcherTests, ACancelledOrStoppedWaitReturnsNothingAndLaterEventsWait)
{
    {
        AppServerEventBatcher batcher;
        auto waiting = batcher.nextBatch();
        // Cancelling ends this one wait, not the batcher, so an event appended later is kept for
        // the next call.
        batcher.cancelWaiter();
        EXPECT_EQ(texts(awaitTask(std::move(waiting))), std::nullopt);
        batcher.append(event("1"));
        EXPECT_EQ(texts(awaitTask(batcher.nextBatch())), Texts { "1" });
    }
    {
        AppServerEventBatcher batcher;
        std::stop_source stop;
        auto waiting = batcher.nextBatch(stop.get_token());
        stop.request_stop();
        EXPECT_EQ(texts(awaitTask(std::move(waiting))), std::nullopt);
        batcher.append(event("1"));
        EXPECT_EQ(texts(awaitTask(batcher.nextBatch())), Texts { "1" });
    }
}

} // namespace
} // namespace vorlix
