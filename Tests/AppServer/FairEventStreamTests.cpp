#include "AppServer/Connection/FairEventStream.h"

#include "Base/JSON/JSONRecord.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <random>
#include <algorithm>
#include <memory>
#include <stdexcept>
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

// A transcript update as the fan-out queues it: written when a queue hands it out, and counted
// at its written size until then.
void upsert(FairEventStream& stream, const std::string& id, const std::string& text, const std::string& subscription = "T")
{
    const std::string written = upsertText(id, text);
    stream.enqueueDeferredTranscriptUpsert(
        std::make_shared<DeferredPayload>([written] { return dataFromString(written); }, written.size(), id), id, sub(subscription));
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
    upsert(stream, "M", "one");
    upsert(stream, "N", "other");
    upsert(stream, "M", "two");
    upsert(stream, "M", "three");
    EXPECT_EQ(stream.pendingEventCount(), 2u);
    EXPECT_EQ(drainAll(stream), (std::vector<std::string> { upsertText("M", "three"), upsertText("N", "other") }));
    // Once taken, the next update of M queues afresh at the end.
    stream.enqueue(wire("T", "plain"), sub("T"));
    upsert(stream, "M", "four");
    EXPECT_EQ(drainAll(stream), (std::vector<std::string> { "plain", upsertText("M", "four") }));
    // An unregistered subscription takes no update.
    upsert(stream, "M", "five", "U");
    EXPECT_EQ(stream.pendingEventCount(), 0u);
}

// A streamed message updated faster than its readers take it: an update is written only when
// a queue hands it out, once for every queue that holds it, and one replaced unread never is.
TEST(FairEventStreamTests, DeferredUpdatesAreWrittenOnlyWhenTakenAndOnceForEveryQueue)
{
    FairEventStream first;
    FairEventStream second;
    first.addSubscription(sub("T"));
    second.addSubscription(sub("T"));
    std::vector<std::string> written;
    const auto deferred = [&](const std::string& id, const std::string& text, std::size_t estimate) {
        return std::make_shared<DeferredPayload>(
            [&written, id, text] {
                written.push_back(id + " " + text);
                return dataFromString(upsertText(id, text));
            },
            estimate, id);
    };
    for (int i = 1; i <= 3; ++i) {
        const auto update = deferred("M", std::to_string(i), 100);
        first.enqueueDeferredTranscriptUpsert(update, "M", sub("T"));
        second.enqueueDeferredTranscriptUpsert(update, "M", sub("T"));
    }
    first.enqueue(wire("T", "plain"), sub("T"));
    // Counted at the estimate while they wait.
    EXPECT_EQ(first.pendingBytes(), 100u + 5u);
    EXPECT_EQ(second.pendingBytes(), 100u);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(drainAll(first), (std::vector<std::string> { upsertText("M", "3"), "plain" }));
    EXPECT_EQ(drainAll(second), std::vector<std::string> { upsertText("M", "3") });
    EXPECT_EQ(written, std::vector<std::string> { "M 3" });
    EXPECT_EQ(first.pendingBytes(), 0u);
    EXPECT_EQ(second.pendingBytes(), 0u);

    // A newer update takes the place and the count of the one it replaces unread.
    first.enqueueDeferredTranscriptUpsert(deferred("N", "deferred", 50), "N", sub("T"));
    EXPECT_EQ(first.pendingBytes(), 50u);
    first.enqueueDeferredTranscriptUpsert(deferred("N", "again", 70), "N", sub("T"));
    EXPECT_EQ(first.pendingBytes(), 70u);
    EXPECT_EQ(drainAll(first), std::vector<std::string> { upsertText("N", "again") });

    // One that cannot be written is dropped when its turn comes, and says so; the next goes instead.
    Logger::Capture capture;
    auto failing = std::make_shared<DeferredPayload>([]() -> Data { throw std::runtime_error("no form"); }, 10, "F");
    first.enqueueDeferredTranscriptUpsert(failing, "F", sub("T"));
    first.enqueue(wire("T", "after"), sub("T"));
    EXPECT_EQ(drainAll(first), std::vector<std::string> { "after" });
    EXPECT_TRUE(capture.contains("Dropped an update of transcript message F"));
    EXPECT_EQ(first.pendingBytes(), 0u);

    // An unregistered subscription takes none; a removed one gives its bytes back.
    first.enqueueDeferredTranscriptUpsert(deferred("U", "x", 10), "U", sub("U"));
    first.enqueueDeferredTranscriptUpsert(deferred("R", "x", 40), "R", sub("T"));
    first.removeSubscription(sub("T"));
    EXPECT_EQ(first.pendingBytes(), 0u);
    EXPECT_EQ(first.pendingEventCount(), 0u);
}

TEST(FairEventStreamTests, AQueueThatNeverEmptiesKeepsItsOrderBytesAndUpdatePlaces)
{
    // A slow client of a busy transcript: events are taken while more arrive, so the queue's
    // storage is reused and compacted under the pending updates.
    FairEventStream stream;
    stream.addSubscription(sub("T"));
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i)
        upsert(stream, "m" + std::to_string(i), "first");
    std::vector<std::string> taken;
    for (int i = 0; i < 250; ++i) {
        taken.push_back(stringFromData(stream.dequeueNext()->wireEvent().payload));
        upsert(stream, "n" + std::to_string(i), "later");
    }
    for (int i = 0; i < 250; ++i)
        ASSERT_EQ(taken[std::size_t(i)], i < 100 ? upsertText("m" + std::to_string(i), "first") : upsertText("n" + std::to_string(i - 100), "later"));
    // A pending update is replaced where it waits; a taken one queues afresh at the end.
    upsert(stream, "n200", "second");
    upsert(stream, "n100", "second");
    upsert(stream, "m3", "again");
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

// Many subscriptions, most of them quiet, added and removed across the stream's word-sized
// groups: the turns must stay exactly those of a plain walk over every subscription in order.
TEST(FairEventStreamTests, ThousandsOfQuietSubscriptionsKeepTheTurnsOfAPlainWalk)
{
    struct Entry {
        std::string name;
        std::deque<std::string> events;
    };
    std::vector<Entry> model;
    std::size_t cursor = 0;
    const auto modelNext = [&]() -> std::optional<std::string> {
        for (std::size_t turn = 0; turn < model.size(); ++turn) {
            if (cursor >= model.size())
                cursor = 0;
            Entry& entry = model[cursor++];
            if (entry.events.empty())
                continue;
            auto event = entry.events.front();
            entry.events.pop_front();
            return event;
        }
        return std::nullopt;
    };
    const auto modelRemove = [&](std::size_t index) {
        model.erase(model.begin() + std::ptrdiff_t(index));
        if (index < cursor)
            --cursor;
        else if (index == cursor && index >= model.size())
            cursor = 0;
    };

    FairEventStream stream;
    std::mt19937 random(7);
    int made = 0;
    int sent = 0;
    for (int step = 0; step < 30000; ++step) {
        const auto roll = random() % 100;
        if (roll < 10 || model.empty()) {
            const std::string name = "s" + std::to_string(made++);
            stream.addSubscription(sub(name));
            model.push_back({ name, {} });
        } else if (roll < 16) {
            // Often at or beside a group's edge, where bits move from one word to the next.
            std::size_t index = random() % model.size();
            if (random() % 2)
                index = std::min(model.size() - 1, (index / 64) * 64 + (random() % 2 ? 63 : 0));
            stream.removeSubscription(sub(model[index].name));
            modelRemove(index);
        } else if (roll < 60) {
            const std::size_t index = (random() % 4 == 0) ? random() % model.size() : model.size() - 1 - random() % std::min<std::size_t>(model.size(), 3);
            const std::string payload = "e" + std::to_string(sent++);
            stream.enqueue(wire(model[index].name, payload), sub(model[index].name));
            model[index].events.push_back(payload);
        } else {
            auto expected = modelNext();
            auto event = stream.dequeueNext();
            ASSERT_EQ(event.has_value(), expected.has_value()) << "step " << step;
            if (event) {
                ASSERT_EQ(stringFromData(event->wireEvent().payload), *expected) << "step " << step << " of " << model.size() << " cursor " << cursor;
            }
        }
    }
    std::vector<std::string> rest;
    while (auto expected = modelNext())
        rest.push_back(*expected);
    EXPECT_EQ(drainAll(stream), rest);
    EXPECT_GT(model.size(), 1000u);
}

} // namespace
} // namespace vorlix
