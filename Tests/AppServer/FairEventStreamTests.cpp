#include "AppServer/Connection/FairEventStream.h"

#include "Base/JSON/JSONRecord.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using test::awaitTask;

// Stands in for a transcript update: any encodable message will do for the queue.
struct Upsert {
    std::string id;
    std::string text;
    static constexpr auto codingFields() { return std::tuple { jsonField("id", &Upsert::id), jsonField("text", &Upsert::text) }; }
};

// JSON has no form for a number that is not finite: encoding it fails.
struct Reading {
    double value = 0;
    static constexpr auto codingFields() { return std::tuple { jsonField("value", &Reading::value) }; }
};

AppServerSubscriptionID sub(const std::string& name)
{
    return AppServerSubscriptionID(name);
}

AppServerWireEvent wire(const std::string& subscription, const std::string& payload)
{
    return AppServerWireEvent { sub(subscription), AppServerWireEvent::EventType::message, dataFromString(payload) };
}

// Every pending event as its payload text, in the order the consumer would get them.
std::vector<std::string> drainAll(FairEventStream& stream)
{
    std::vector<std::string> out;
    while (auto event = stream.dequeueNext())
        out.push_back(stringFromData(event->wireEvent().payload));
    return out;
}

std::string upsertText(const std::string& id, const std::string& text)
{
    return JSONEncoder().encode(Upsert { id, text });
}

TEST(FairEventStreamTests, ServesSubscriptionsRoundRobinOneEventPerTurn)
{
    FairEventStream stream;
    for (auto name : { "A", "B", "C" })
        stream.addSubscription(sub(name));
    stream.enqueue(wire("A", "A1"), sub("A"));
    stream.enqueue(wire("A", "A2"), sub("A"));
    stream.enqueue(wire("A", "A3"), sub("A"));
    stream.enqueue(wire("B", "B1"), sub("B"));
    stream.enqueue(wire("C", "C1"), sub("C"));
    EXPECT_EQ(drainAll(stream), (std::vector<std::string> { "A1", "B1", "C1", "A2", "A3" }));
    EXPECT_EQ(stream.pendingBytes(), 0u);
}

TEST(FairEventStreamTests, RemovingASubscriptionKeepsTheNextTurnWhereItWas)
{
    struct Case {
        const char* name;
        int takenBefore;       // events taken before the removal
        const char* removed;
        std::vector<std::string> rest;
    };
    const std::vector<Case> cases {
        // Taking A1 leaves the cursor on B; removing A (before it) must not skip B.
        { "before the cursor", 1, "A", { "B1", "C1", "B2", "C2" } },
        // Taking A1 and B1 leaves the cursor on C, the last; removing C wraps to A.
        { "at the end under the cursor", 2, "C", { "A2", "B2" } },
        { "never registered", 1, "Z", { "B1", "C1", "A2", "B2", "C2" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FairEventStream stream;
        for (auto name : { "A", "B", "C" }) {
            stream.addSubscription(sub(name));
            stream.enqueue(wire(name, std::string(name) + "1"), sub(name));
            stream.enqueue(wire(name, std::string(name) + "2"), sub(name));
        }
        for (int i = 0; i < c.takenBefore; ++i)
            ASSERT_TRUE(stream.dequeueNext());
        stream.removeSubscription(sub(c.removed));
        EXPECT_EQ(drainAll(stream), c.rest);
    }
}

TEST(FairEventStreamTests, DropsEventsOfUnknownSubscriptionsAndKeepsOneEntryPerIdentifier)
{
    FairEventStream stream;
    stream.enqueue(wire("X", "lost"), sub("X"));
    stream.addSubscription(sub("A"));
    stream.enqueue(wire("A", "A1"), sub("A"));
    stream.addSubscription(sub("A"));
    stream.enqueue(wire("A", "A2"), sub("A"));
    stream.removeSubscription(sub("B"));
    EXPECT_EQ(drainAll(stream), (std::vector<std::string> { "A1", "A2" }));
    stream.addSubscription(sub("A"));
    stream.enqueue(wire("A", "A3"), sub("A"));
    stream.removeSubscription(sub("A"));
    EXPECT_EQ(stream.pendingEventCount(), 0u);
    EXPECT_EQ(stream.pendingBytes(), 0u);
}

TEST(FairEventStreamTests, TranscriptUpdatesOfOneMessageCollapseIntoItsOldestPlace)
{
    FairEventStream stream;
    stream.addSubscription(sub("T"));
    stream.enqueueTranscriptUpsert(Upsert { "M", "one" }, "M", sub("T"));
    stream.enqueueTranscriptUpsert(Upsert { "N", "other" }, "N", sub("T"));
    stream.enqueueTranscriptUpsert(Upsert { "M", "two" }, "M", sub("T"));
    stream.enqueueTranscriptUpsert(Upsert { "M", "three" }, "M", sub("T"));
    EXPECT_EQ(stream.pendingEventCount(), 2u);
    EXPECT_EQ(drainAll(stream), (std::vector<std::string> { upsertText("M", "three"), upsertText("N", "other") }));
    // Once taken, the next update of M queues afresh at the end.
    stream.enqueue(wire("T", "plain"), sub("T"));
    stream.enqueueTranscriptUpsert(Upsert { "M", "four" }, "M", sub("T"));
    EXPECT_EQ(drainAll(stream), (std::vector<std::string> { "plain", upsertText("M", "four") }));
    // An unregistered subscription takes no update.
    stream.enqueueTranscriptUpsert(Upsert { "M", "five" }, "M", sub("U"));
    EXPECT_EQ(stream.pendingEventCount(), 0u);
    // An update that cannot be encoded queues nothing, and says so.
    Logger::Capture capture;
    stream.enqueueTranscriptUpsert(Reading { std::numeric_limits<double>::quiet_NaN() }, "M", sub("T"));
    EXPECT_EQ(stream.pendingEventCount(), 0u);
    EXPECT_TRUE(capture.contains("Dropped an update of transcript message M")) << "the drop is logged";
}

TEST(FairEventStreamTests, AQueueThatNeverEmptiesKeepsItsOrderBytesAndUpdatePlaces)
{
    // A slow client of a busy transcript: events are taken while more arrive, so the queue's
    // storage is reused and compacted under the pending updates.
    FairEventStream stream;
    stream.addSubscription(sub("T"));
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i)
        stream.enqueueTranscriptUpsert(Upsert { "m" + std::to_string(i), "first" }, "m" + std::to_string(i), sub("T"));
    std::vector<std::string> taken;
    for (int i = 0; i < 250; ++i) {
        taken.push_back(stringFromData(stream.dequeueNext()->wireEvent().payload));
        stream.enqueueTranscriptUpsert(Upsert { "n" + std::to_string(i), "later" }, "n" + std::to_string(i), sub("T"));
    }
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(taken[std::size_t(i)], i < 100 ? upsertText("m" + std::to_string(i), "first") : upsertText("n" + std::to_string(i - 100), "later"));
    // A pending update is replaced where it waits; a taken one queues afresh at the end.
    stream.enqueueTranscriptUpsert(Upsert { "n200", "second" }, "n200", sub("T"));
    stream.enqueueTranscriptUpsert(Upsert { "n100", "second" }, "n100", sub("T"));
    stream.enqueueTranscriptUpsert(Upsert { "m3", "again" }, "m3", sub("T"));
    for (int i = 150; i < 250; ++i)
        expected.push_back(upsertText("n" + std::to_string(i), i == 200 ? "second" : "later"));
    expected.push_back(upsertText("n100", "second"));
    expected.push_back(upsertText("m3", "again"));
    std::size_t bytes = 0;
    for (const auto& text : expected)
        bytes += text.size();
    EXPECT_EQ(stream.pendingBytes(), bytes);
    EXPECT_EQ(stream.pendingEventCount(), expected.size());
    EXPECT_EQ(drainAll(stream), expected);
    EXPECT_EQ(stream.pendingBytes(), 0u);
}

TEST(FairEventStreamTests, AWaitingConsumerIsReleasedByEventsFinishCancelAndStop)
{
    {
        FairEventStream stream;
        stream.addSubscription(sub("A"));
        auto next = stream.nextEvent();
        EXPECT_TRUE(stream.hasWaiter());
        stream.enqueue(wire("A", "A1"), sub("A"));
        auto event = awaitTask(std::move(next));
        ASSERT_TRUE(event);
        EXPECT_EQ(stringFromData(event->wireEvent().payload), "A1");
    }
    {
        FairEventStream stream;
        auto next = stream.nextEvent();
        stream.finish();
        EXPECT_FALSE(awaitTask(std::move(next)));
        EXPECT_FALSE(awaitTask(stream.nextEvent()));
    }
    {
        FairEventStream stream;
        stream.addSubscription(sub("A"));
        stream.enqueue(wire("A", "A1"), sub("A"));
        stream.finish();
        // Finished streams hand out what is pending, then nothing; enqueue still works.
        EXPECT_TRUE(awaitTask(stream.nextEvent()));
        EXPECT_FALSE(awaitTask(stream.nextEvent()));
    }
    {
        FairEventStream stream;
        stream.addSubscription(sub("A"));
        auto next = stream.nextEvent();
        stream.cancelWaiter();
        EXPECT_FALSE(awaitTask(std::move(next)));
        EXPECT_FALSE(stream.hasWaiter());
        stream.enqueue(wire("A", "A1"), sub("A"));
        EXPECT_TRUE(awaitTask(stream.nextEvent()));
    }
    {
        FairEventStream stream;
        stream.addSubscription(sub("A"));
        std::stop_source stop;
        auto next = stream.nextEvent(stop.get_token());
        stop.request_stop();
        EXPECT_FALSE(awaitTask(std::move(next)));
        // The stopped wait took nothing: the event is there for the next consumer.
        stream.enqueue(wire("A", "A1"), sub("A"));
        EXPECT_TRUE(awaitTask(stream.nextEvent()));
    }
}

TEST(FairEventStreamTests, PassingThePendingByteBudgetIsReportedOnce)
{
    FairEventStream stream;
    int reports = 0;
    stream.setPendingByteBudget(10, [&] { ++reports; });
    stream.addSubscription(sub("A"));
    stream.enqueue(wire("A", "12345"), sub("A"));
    stream.enqueue(wire("A", "12345"), sub("A"));
    EXPECT_EQ(reports, 0);
    stream.enqueue(wire("A", "1"), sub("A"));
    stream.enqueue(wire("A", "1"), sub("A"));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(stream.pendingBytes(), 12u);
}

} // namespace
} // namespace vorlix
