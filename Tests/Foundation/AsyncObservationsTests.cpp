/*
 * Drives AsyncObservations on the main thread's event loop and checks when its read reruns and
 * what its streams deliver. Model supplies a read over two observables and counts its runs, so a
 * test can tell a delivered value from a read that merely happened. Values are pulled with
 * nextValue, which waits a bounded time, while runQueuedWork gives an unwanted read its chance to
 * run before a count is checked. Observables are changed between pulls, and whether the event loop
 * gets a turn between two changes decides whether they count as one. The last test covers plain
 * subscriptions, without a stream.
 */
#include "Base/Core/Error.h"
#include "Foundation/Observation/AsyncObservations.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;

// Lets everything already queued on the main thread run: the observation loop wakes through
// queued calls, so once a call posted after a change has run, any read that change caused
// has happened.
void runQueuedWork()
{
    // A queued call may queue another one, which then lands behind the marker already posted in
    // this round. Later rounds post new markers behind such follow-ups, so short chains of calls
    // are run through as well.
    for (int round = 0; round < 3; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
        // A timeout leaves this helper only; the calling test goes on with the failure recorded.
        ASSERT_TRUE(test::spinUntil([&] { return reached; }, 5s));
    }
}

// An ended stream gives nullopt and a failed read throws from here, so callers can compare with a
// plain value, with std::nullopt, or expect the exception.
template<typename T>
std::optional<T> nextValue(AsyncStream<T>& stream)
{
    return awaitTask(stream.next(), 5s);
}

// An observation loop ends on the main thread's event loop after its stream is gone; let it,
// so no test leaves one suspended.
class AsyncObservationsTest : public ::testing::Test {
protected:
    void TearDown() override { runQueuedWork(); }
};

// The read made by sum() captures `this`, so a Model must stay where it is and outlive the streams
// made from it. Tests declare it before the stream, which is therefore destroyed first.
struct Model {
    Observable<int> first { 0 };
    Observable<int> second { 0 };
    Observable<std::string> unrelated { "" };
    int reads = 0;

    AsyncObservations<int> sum(AsyncObservations<int>::BufferingPolicy policy = AsyncObservations<int>::BufferingPolicy::unbounded())
    {
        return AsyncObservations<int>(policy, [this](ObservationTracker& tracker) {
            ++reads;
            // Both observables go through the tracker on each run, so a change to either causes
            // another read. `unrelated` is left out on purpose of the sum, to be changed without
            // effect.
            return tracker.read(first) + tracker.read(second);
        });
    }
};

TEST_F(AsyncObservationsTest, YieldsTheCurrentValueAtOnceThenOneValuePerChange)
{
    Model model;
    model.first.set(5);
    auto values = model.sum().makeAsyncIterator();
    EXPECT_EQ(nextValue(values), 5);

    // The sums run 5 + 0 = 5, then 5 + 2 = 7, then 1 + 2 = 3, with one read for each.
    model.second.set(2);
    EXPECT_EQ(nextValue(values), 7);
    model.first.set(1);
    EXPECT_EQ(nextValue(values), 3);
    EXPECT_EQ(model.reads, 3);
}

TEST_F(AsyncObservationsTest, FoldsChangesMadeBeforeTheNextReadIntoOneValue)
{
    Model model;
    auto values = model.sum().makeAsyncIterator();
    EXPECT_EQ(nextValue(values), 0);

    // These three changes are made without returning to the event loop, so the next read comes
    // after all of them and sees 3 + 2 = 5. The sums in between, 1 and 3, are never delivered.
    model.first.set(1);
    model.second.set(2);
    model.first.set(3);
    EXPECT_EQ(nextValue(values), 5);
    // A leftover wake-up from the other two changes would show here as a third read.
    runQueuedWork();
    EXPECT_EQ(model.reads, 2);
}

TEST_F(AsyncObservationsTest, DeliversNothingForChangesTheReadDidNotSee)
{
    struct Case {
        const char* name;
        std::function<void(Model&)> change;
    };
    // Neither change may cause a read: the first sets the value already held, the second really
    // changes an observable that the sum does not touch.
    const Case cases[] = {
        { "equal value", [](Model& m) { m.first.set(m.first.value()); } },
        { "untouched observable", [](Model& m) { m.unrelated.set("changed"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        auto values = model.sum().makeAsyncIterator();
        EXPECT_EQ(nextValue(values), 0);
        c.change(model);
        runQueuedWork();
        EXPECT_EQ(model.reads, 1);
        // A change that does count shows the loop is still watching, so the steady read count
        // above was not that of a loop that had ended.
        model.second.set(4);
        EXPECT_EQ(nextValue(values), 4);
    }
}

TEST_F(AsyncObservationsTest, WatchesOnlyWhatTheLatestReadTouched)
{
    Observable<bool> useFirst(true);
    Observable<int> first(1);
    Observable<int> second(2);
    int reads = 0;
    AsyncObservations<int> chosen(AsyncObservations<int>::BufferingPolicy::unbounded(), [&](ObservationTracker& tracker) {
        ++reads;
        // The flag decides which number is read, so the watched set is the flag plus one of the
        // two numbers and differs from read to read.
        return tracker.read(useFirst) ? tracker.read(first) : tracker.read(second);
    });
    auto values = chosen.makeAsyncIterator();
    EXPECT_EQ(nextValue(values), 1);

    second.set(20); // not read yet
    runQueuedWork();
    EXPECT_EQ(reads, 1);

    // The new read goes to `second` and finds the 20 set earlier, although that change woke
    // nothing at the time.
    useFirst.set(false);
    EXPECT_EQ(nextValue(values), 20);
    first.set(10); // no longer read
    runQueuedWork();
    EXPECT_EQ(reads, 2);
    second.set(30);
    EXPECT_EQ(nextValue(values), 30);
}

TEST_F(AsyncObservationsTest, ASlowConsumerWithNewestOneBufferingSeesOnlyTheLatestValue)
{
    Model model;
    auto values = model.sum(AsyncObservations<int>::BufferingPolicy::bufferingNewest(1)).makeAsyncIterator();
    runQueuedWork(); // the first value, 0, is read and waits unconsumed
    // Running the queue after each change gives each its own read: 0, 1, 2 and 3 make four. The
    // buffer holds one value and keeps the newest, so 3 is what remains.
    for (int value : { 1, 2, 3 }) {
        model.first.set(value);
        runQueuedWork();
    }
    EXPECT_EQ(model.reads, 4);
    EXPECT_EQ(nextValue(values), 3);
}

TEST_F(AsyncObservationsTest, EachStreamHasItsOwnLoop)
{
    Model model;
    auto observations = model.sum();
    auto one = observations.makeAsyncIterator();
    auto two = observations.makeAsyncIterator();
    EXPECT_EQ(nextValue(one), 0);
    EXPECT_EQ(nextValue(two), 0);
    model.first.set(1);
    EXPECT_EQ(nextValue(one), 1);
    EXPECT_EQ(nextValue(two), 1);
    // Two streams read twice each, once at the start and once after the change, which makes four
    // runs of the shared callback.
    EXPECT_EQ(model.reads, 4);
}

// How the consumer goes away: dropping the stream, cancelling it, or stopping a pending next.
TEST_F(AsyncObservationsTest, EndsWithItsConsumerAndLeavesNothingBehind)
{
    enum class Ending { Dropped, Cancelled, StoppedWhileWaiting };
    for (auto ending : { Ending::Dropped, Ending::Cancelled, Ending::StoppedWhileWaiting }) {
        SCOPED_TRACE(static_cast<int>(ending));
        Observable<int> count(0);
        int reads = 0;
        // The callback keeps a copy of this pointer, so the weak pointer expires when the callback
        // itself is destroyed.
        auto alive = std::make_shared<int>(0);
        std::weak_ptr<int> held = alive;
        auto values = std::make_unique<AsyncStream<int>>(
            AsyncObservations<int>(AsyncObservations<int>::BufferingPolicy::unbounded(), [&, alive](ObservationTracker& tracker) {
                ++reads;
                return tracker.read(count);
            }).makeAsyncIterator());
        // Without this the test's own reference would keep `held` from ever expiring.
        alive.reset();
        EXPECT_EQ(nextValue(*values), 0);

        switch (ending) {
        case Ending::Dropped: values.reset(); break;
        case Ending::Cancelled: values->cancel(); break;
        case Ending::StoppedWhileWaiting: {
            std::stop_source stop;
            // The first value has been taken and nothing has changed since, so this call is left
            // waiting when the stop is requested.
            auto pending = values->next(stop.get_token());
            stop.request_stop();
            EXPECT_THROW(awaitTask(std::move(pending), 5s), CancelledError);
            break;
        }
        }
        // The loop lets go of the read once it has ended.
        EXPECT_TRUE(test::spinUntil([&] { return held.expired(); }, 5s));
        count.set(1);
        runQueuedWork();
        EXPECT_EQ(reads, 1);
        // A dropped stream cannot be asked any more; the other two must report their end instead
        // of waiting for a value.
        if (values) {
            EXPECT_EQ(nextValue(*values), std::nullopt);
        }
    }
}

TEST_F(AsyncObservationsTest, DroppedBeforeItsFirstReadNeverReads)
{
    Model model;
    // The temporary stream is destroyed at the end of this statement, before the event loop gets a
    // turn to start the first read.
    model.sum().makeAsyncIterator();
    runQueuedWork();
    EXPECT_EQ(model.reads, 0);
}

TEST_F(AsyncObservationsTest, KeepsGoingWhenAWatchedObservableIsDestroyed)
{
    auto doomed = std::make_unique<Observable<int>>(1);
    Observable<int> lasting(10);
    AsyncObservations<int> values(AsyncObservations<int>::BufferingPolicy::unbounded(),
        [&](ObservationTracker& tracker) { return (doomed ? tracker.read(*doomed) : 0) + tracker.read(lasting); });
    auto stream = values.makeAsyncIterator();
    EXPECT_EQ(nextValue(stream), 11);

    // The read checks the pointer on each run, so the next one skips the destroyed observable and
    // gives 0 + 20.
    doomed.reset();
    lasting.set(20);
    EXPECT_EQ(nextValue(stream), 20);
    auto replacement = std::make_unique<Observable<int>>(2);
    // Nothing watches the new observable until a read touches it. The change to `lasting` brings
    // that read, 2 + 30 = 32, and from then on a change to `doomed` wakes the loop by itself.
    doomed = std::move(replacement);
    lasting.set(30);
    EXPECT_EQ(nextValue(stream), 32);
    doomed->set(3);
    EXPECT_EQ(nextValue(stream), 33);
}

TEST_F(AsyncObservationsTest, AFailingReadEndsTheStreamWithItsError)
{
    Observable<int> count(0);
    AsyncObservations<int> values(AsyncObservations<int>::BufferingPolicy::unbounded(), [&](ObservationTracker& tracker) {
        if (tracker.read(count) > 0)
            throw std::runtime_error("read failed");
        return 0;
    });
    auto stream = values.makeAsyncIterator();
    EXPECT_EQ(nextValue(stream), 0);
    count.set(1);
    // The error is delivered once, in place of a value; after it the stream counts as ended.
    EXPECT_THROW(nextValue(stream), std::runtime_error);
    EXPECT_EQ(nextValue(stream), std::nullopt);
}

TEST(ObservableSubscription, EndsWhenDroppedAndMayOutliveTheObservable)
{
    auto count = std::make_unique<Observable<int>>(0);
    int seen = 0;
    auto subscription = count->observe([&](const int&) { ++seen; });
    count->set(1);
    {
        // This subscription ends with its block, before the next change, so its 100 is never added
        // and `seen` goes from 1 to 2.
        auto second = count->observe([&](const int&) { seen += 100; });
    }
    count->set(2);
    EXPECT_EQ(seen, 2);
    subscription.reset();
    count->set(3);
    EXPECT_EQ(seen, 2);

    auto outliving = count->observe([&](const int&) { ++seen; });
    count.reset();
    // Dropping a subscription after its observable is gone must do nothing, and neither observing
    // nor destroying calls the callback.
    outliving.reset();
    EXPECT_EQ(seen, 2);
}

} // namespace
} // namespace vorlix
