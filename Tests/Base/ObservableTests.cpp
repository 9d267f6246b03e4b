/*
 * Checks how an observable value tells its observers about changes, by recording what each
 * callback or stream receives and comparing the record with the expected order. Values travel
 * through callbacks that run inside set or mutate, or through a stream that queues them for a
 * coroutine to drain afterwards. Where a stream is drained, the observable is destroyed first,
 * because that ends the stream and lets the drain loop finish. Observers that change the
 * observable from within a callback matter most here, since their nested notification overlaps the
 * one still running.
 */
#include "Base/Observation/Observable.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vorlix;
using vorlix::test::awaitTask;

TEST(Observable, NotifiesOnlyOnARealChange)
{
    Observable<std::string> name("a");
    std::vector<std::string> seen;
    auto id = name.subscribe([&](const std::string& v) { seen.push_back(v); });

    EXPECT_FALSE(name.set("a"));
    EXPECT_TRUE(name.set("b"));
    EXPECT_FALSE(name.set("b"));
    EXPECT_TRUE(name.set("c"));
    EXPECT_EQ(seen, (std::vector<std::string> { "b", "c" }));

    name.unsubscribe(id);
    name.set("d");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(name.value(), "d");
}

TEST(Observable, ObserversMayUnsubscribeOthersDuringANotification)
{
    Observable<int> count(0);
    std::vector<std::string> calls;
    // Declared ahead of the first subscription because that callback captures it by reference; the
    // real ID is filled in before set runs the callback.
    Observable<int>::SubscriptionID second = 0;
    count.subscribe([&](int) {
        calls.push_back("first");
        count.unsubscribe(second);
    });
    second = count.subscribe([&](int) { calls.push_back("second"); });
    count.set(1);
    // The second observer was still subscribed when set(1) began, yet it must not be called once
    // the first has removed it.
    EXPECT_EQ(calls, std::vector<std::string> { "first" });
}

TEST(Observable, ChangesStreamCarriesNewValuesAndEndsWithTheObservable)
{
    auto count = std::make_unique<Observable<int>>(0);
    auto changes = count->changes();
    count->set(0);
    count->set(1);
    count->set(2);
    // The values 1 and 2 are already queued and still come out before next gives an empty
    // optional. With the observable alive, the drain would wait for ever after them.
    count.reset();
    std::vector<int> seen;
    auto drain = [&]() -> Task<> {
        while (auto v = co_await changes.next())
            seen.push_back(*v);
    };
    awaitTask(drain());
    EXPECT_EQ(seen, (std::vector<int> { 1, 2 }));

    // Dropping the stream unsubscribes it.
    Observable<int> other(0);
    {
        auto dropped = other.changes();
    }
    EXPECT_TRUE(other.set(1));
}

TEST(Observable, EveryoneHearsTheNewestValueLastWhenAnObserverSetsItAgain)
{
    auto level = std::make_unique<Observable<int>>(0);
    auto changes = level->changes();
    std::vector<int> first, second;
    level->subscribe([&](int v) {
        first.push_back(v);
        if (v > 5)
            level->set(5); // clamps
    });
    level->subscribe([&](int v) { second.push_back(v); });
    // The first observer hears 9 and sets 5, which runs a nested round telling both observers 5.
    // When the outer round resumes, it skips the second observer, whose last value would otherwise
    // be the stale 9. The stream was opened before both, yet it too carries just the 5.
    EXPECT_TRUE(level->set(9));
    EXPECT_EQ(level->value(), 5);
    EXPECT_EQ(first, (std::vector<int> { 9, 5 }));
    EXPECT_EQ(second, (std::vector<int> { 5 }));

    level.reset();
    std::vector<int> streamed;
    auto drain = [&]() -> Task<> {
        while (auto v = co_await changes.next())
            streamed.push_back(*v);
    };
    awaitTask(drain());
    EXPECT_EQ(streamed, (std::vector<int> { 5 }));
}

TEST(Observable, AThrowingObserverIsLoggedAsAFaultAndTheOthersAreStillTold)
{
    Logger::Capture capture;
    Observable<int> value(0);
    std::vector<int> heard;
    value.subscribe([](const int&) { throw GenericError("observer broke"); });
    value.subscribe([&](const int& v) { heard.push_back(v); });
    bool changed = false;
    // The assignment sits inside the macro so that one call shows both that nothing escapes set
    // and that it still returns true.
    EXPECT_NO_THROW(changed = value.set(1));
    EXPECT_TRUE(changed);
    EXPECT_EQ(heard, std::vector<int> { 1 });
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Logger::Level::Fault);
    EXPECT_NE(records[0].message.find("observer broke"), std::string::npos);
}

#ifndef QT_NO_DEBUG
TEST(ObservableDeathTest, UseOffItsThreadStopsADebugBuild)
{
    // This style runs the statement in a freshly started copy of the test program, which suits a
    // statement that starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Observable<int> value(0);
            std::thread other([&] { value.set(1); });
            other.join();
        },
        "Observable");
}
#endif

TEST(Observable, InPlaceChangesAreOneNotificationEach)
{
    // A value without == : in-place changes never compare.
    struct Log {
        std::vector<int> entries;
    };
    Observable<Log> log;
    std::vector<std::size_t> seenSizes;
    const auto observation = log.observe([&](const Log& value) { seenSizes.push_back(value.entries.size()); });
    // Two pushes in one mutate give one notification after the callable has returned, so the
    // observer sees size 2 and not 1.
    log.mutate([](Log& value) {
        value.entries.push_back(1);
        value.entries.push_back(2);
    });
    log.mutate([](Log&) {}); // told even when nothing changed: the caller said it changed
    EXPECT_EQ(seenSizes, (std::vector<std::size_t> { 2, 2 }));
    EXPECT_EQ(log.value().entries, (std::vector<int> { 1, 2 }));
}

namespace {

// A value that counts its copies.
struct Counted {
    int number = 0;
    // Shared by all instances, so a test sets it to 0 after its setup, just before the step it
    // measures. Moves are not counted.
    static inline int copies = 0;
    explicit Counted(int n = 0) : number(n) { }
    Counted(const Counted& other) : number(other.number) { ++copies; }
    Counted(Counted&&) = default;
    Counted& operator=(const Counted& other)
    {
        number = other.number;
        ++copies;
        return *this;
    }
    Counted& operator=(Counted&&) = default;
    bool operator==(const Counted& other) const { return number == other.number; }
};

} // namespace

TEST(Observable, ObserversOfChangesAloneAreToldInOrderWithoutACopy)
{
    Observable<Counted> level(Counted(0));
    std::vector<std::string> calls;
    const auto first = level.observeChanges([&] { calls.push_back("first " + std::to_string(level.value().number)); });
    const auto second = level.observeChanges([&] { calls.push_back("second " + std::to_string(level.value().number)); });
    Counted::copies = 0;
    EXPECT_TRUE(level.set(Counted(1)));
    EXPECT_EQ(Counted::copies, 0);
    EXPECT_EQ(calls, (std::vector<std::string> { "first 1", "second 1" }));

    // Among observers of the value, the value they are told is held still for them, once.
    calls.clear();
    // This observer changes the level while it still holds a reference to the value, so the line
    // after the nested set has to read 9 even though the level is 5 by then.
    const auto told = level.observe([&](const Counted& value) {
        calls.push_back("told " + std::to_string(value.number));
        if (value.number > 5)
            level.set(Counted(5)); // clamps
        calls.push_back("still told " + std::to_string(value.number));
    });
    const auto third = level.observeChanges([&] { calls.push_back("third " + std::to_string(level.value().number)); });
    Counted::copies = 0;
    EXPECT_TRUE(level.set(Counted(9)));
    EXPECT_EQ(Counted::copies, 2); // the 9 and the 5, each held once
    // The round for 9 reaches told, whose nested set takes 5 through all four observers. Back in
    // the outer round, told finishes with its held 9, and third is not called again because it has
    // already heard the newest value.
    EXPECT_EQ(calls,
        (std::vector<std::string> {
            "first 9", "second 9", "told 9", "first 5", "second 5", "told 5", "still told 5", "third 5", "still told 9" }));
    EXPECT_EQ(level.value().number, 5);
}

TEST(Observable, StreamsCarryTheValueWhenOnlyChangesAreObserved)
{
    auto count = std::make_unique<Observable<std::string>>("a");
    auto changes = count->changes();
    int told = 0;
    const auto watch = count->observeChanges([&] { ++told; });
    count->set("b");
    count->set("c");
    count.reset();
    std::vector<std::string> seen;
    auto drain = [&]() -> Task<> {
        while (auto v = co_await changes.next())
            seen.push_back(*v);
    };
    awaitTask(drain());
    EXPECT_EQ(told, 2);
    EXPECT_EQ(seen, (std::vector<std::string> { "b", "c" }));
}
