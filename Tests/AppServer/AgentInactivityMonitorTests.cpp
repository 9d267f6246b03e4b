/*
 * Drives an inactivity monitor on a manual clock and checks at which minutes it calls its handler
 * and with how much silence. `Watch` owns the clock, the monitor and the stop source; moving its
 * clock also drains the event queue, so due calls are recorded before a test compares them.
 * Silence counts from the start of the run, so a test starts the watch before the minutes it wants
 * counted. At the end the watch stops the run and awaits it while the clock still exists.
 */
#include "AppServer/Agents/AgentInactivityMonitor.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

namespace vorlix {
namespace {

using std::chrono::minutes;
using Duration = Clock::Duration;

std::int64_t wholeMinutes(Duration duration)
{
    return std::chrono::duration_cast<minutes>(duration).count();
}

// A call of the handler: the minute of the clock it came at and the silence it carried.
struct Call {
    std::int64_t minute;
    std::int64_t idle;
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of `Call`; a failed
// comparison then prints {at 35, idle 15} and not raw bytes.
void PrintTo(const Call& call, std::ostream* out)
{
    *out << "{at " << call.minute << ", idle " << call.idle << "}";
}

const std::vector<Duration>& agentCheckpoints()
{
    // Each entry is the wait after the previous call, not a total: 5, then 5+10=15, 15+20=35,
    // 35+40=75 and 75+80=155 minutes of silence.
    static const std::vector<Duration> checkpoints { minutes(5), minutes(10), minutes(20), minutes(40), minutes(80) };
    return checkpoints;
}

// One monitor on a clock that moves only when the test says, with every call recorded.
struct Watch {
    test::DrainEventsAtEnd drain;
    ManualClock clock;
    std::shared_ptr<AgentInactivityMonitor> monitor = AgentInactivityMonitor::make(agentCheckpoints(), clock);
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    std::stop_source stop;
    std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    std::optional<Task<>> run;

    std::int64_t now() const { return wholeMinutes(clock.continuousNow()); }

    void start(AgentInactivityMonitor::Handler handler = {})
    {
        // The default handler keeps its own share of `calls` but only the address of the clock,
        // which stays valid because the destructor awaits the run before the members go.
        if (!handler) {
            handler = [calls = calls, clock = &clock](Duration idle, std::stop_token) -> Task<> {
                calls->push_back({ wholeMinutes(clock->continuousNow()), wholeMinutes(idle) });
                co_return;
            };
        }
        run.emplace(observe(monitor, std::move(handler), stop.get_token(), ended));
        test::drainEvents();
    }

    // Moves the clock one minute at a time (as a running machine sees it).
    void pass(int count)
    {
        // Single steps let an alarm be handled at its own minute; one large step would merge the
        // checkpoints it passes into one call.
        for (int i = 0; i < count; ++i) {
            clock.advance(minutes(1));
            test::drainEvents();
        }
    }
    // Moves the clock at once (a machine waking from sleep).
    void jump(int count)
    {
        clock.advance(minutes(count));
        test::drainEvents();
    }

    ~Watch()
    {
        // Without the stop first, a run asleep on this clock would never finish, since nothing
        // moves the clock any more.
        stop.request_stop();
        if (run)
            test::awaitTask(std::move(*run));
    }

    static Task<> observe(std::shared_ptr<AgentInactivityMonitor> monitor, AgentInactivityMonitor::Handler handler, std::stop_token stop,
        std::shared_ptr<bool> ended)
    {
        co_await monitor->run(std::move(handler), stop);
        *ended = true;
    }
};

TEST(AgentInactivityMonitor, CallsAfterEachGrowingSilenceAndThenStops)
{
    Watch watch;
    watch.start();
    watch.pass(160);
    EXPECT_EQ(*watch.calls, (std::vector<Call> { { 5, 5 }, { 15, 15 }, { 35, 35 }, { 75, 75 }, { 155, 155 } }));
    EXPECT_TRUE(*watch.ended);
    EXPECT_EQ(watch.clock.pendingAlarmCount(), 0u);
}

TEST(AgentInactivityMonitor, ActivityStartsTheSeriesAgain)
{
    struct Step {
        int passMinutes;
        bool activityAfter;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Call> calls;
    } cases[] = {
        { "activity at minute 3 moves the first call to minute 8", { { 3, true }, { 20, false } }, { { 8, 5 }, { 18, 15 } } },
        { "activity at minute 20, after two calls, then silence", { { 20, true }, { 40, false } }, { { 5, 5 }, { 15, 15 }, { 35, 15 }, { 55, 35 } } },
        { "output every four minutes never calls", { { 4, true }, { 4, true }, { 4, true }, { 4, true }, { 4, true }, { 4, true } }, {} },
    };
    // In the second case activity at minute 20 is followed by no call at 25: at minute 15 the next
    // checkpoint lay at 15+20=35, and there the silence is 35-20=15, so one call carries 15; the
    // next comes at 20+35=55. In the third the gaps of 4 minutes never reach 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watch watch;
        watch.start();
        for (const auto& step : c.steps) {
            watch.pass(step.passMinutes);
            if (step.activityAfter)
                watch.monitor->recordActivity();
        }
        EXPECT_EQ(*watch.calls, c.calls);
    }
}

TEST(AgentInactivityMonitor, WakingFromSleepGivesOneCallForEveryCheckpointPassed)
{
    Watch watch;
    watch.start();
    watch.jump(61);
    // A silence of 61 minutes has passed 5, 15 and 35, so the single call carries 35, the highest
    // checkpoint reached and not the 61 minutes themselves. The next one, 75, is 14 minutes away.
    EXPECT_EQ(*watch.calls, (std::vector<Call> { { 61, 35 } }));
    watch.pass(14);
    EXPECT_EQ(*watch.calls, (std::vector<Call> { { 61, 35 }, { 75, 75 } }));
    // Past the last checkpoint in one jump: one call, and the watch is over.
    watch.jump(200);
    EXPECT_EQ(watch.calls->back(), (Call { 275, 155 }));
    EXPECT_TRUE(*watch.ended);
}

TEST(AgentInactivityMonitor, TimeBeforeTheRunStartsIsNotSilence)
{
    Watch watch;
    watch.jump(10);
    watch.start();
    watch.pass(5);
    EXPECT_EQ(*watch.calls, (std::vector<Call> { { 15, 5 } }));
}

TEST(AgentInactivityMonitor, CancellingWhileAsleepEndsWithoutACall)
{
    Watch watch;
    watch.start();
    watch.pass(4);
    EXPECT_EQ(watch.clock.pendingAlarmCount(), 1u);
    watch.stop.request_stop();
    test::drainEvents();
    EXPECT_TRUE(*watch.ended);
    EXPECT_TRUE(watch.calls->empty());
    watch.pass(200);
    EXPECT_TRUE(watch.calls->empty());
}

TEST(AgentInactivityMonitor, CancellingDuringTheHandlerWaitsForItAndCallsNoMore)
{
    Watch watch;
    auto entered = std::make_shared<int>(0);
    auto returned = std::make_shared<bool>(false);
    // The handler waits an hour on the monitor's stop: only the cancellation ends it.
    watch.start([entered, returned, clock = &watch.clock](Duration, std::stop_token stop) -> Task<> {
        ++*entered;
        try {
            co_await sleep(std::chrono::hours(1), stop, *clock);
        } catch (const CancelledError&) {
            *returned = true;
            throw;
        }
    });
    watch.pass(5);
    EXPECT_EQ(*entered, 1);
    EXPECT_FALSE(*watch.ended);
    watch.stop.request_stop();
    test::drainEvents();
    EXPECT_TRUE(*returned);
    EXPECT_TRUE(*watch.ended);
    watch.pass(30);
    EXPECT_EQ(*entered, 1);
}

TEST(AgentInactivityMonitor, AFailingHandlerDoesNotEndTheWatch)
{
    Watch watch;
    auto calls = watch.calls;
    watch.start([calls, clock = &watch.clock](Duration idle, std::stop_token) -> Task<> {
        calls->push_back({ wholeMinutes(clock->continuousNow()), wholeMinutes(idle) });
        throw GenericError("the report could not be sent");
        // Never reached, yet it makes the lambda a coroutine, so the error is raised inside the
        // task the monitor awaits and not by the call itself.
        co_return;
    });
    watch.pass(15);
    EXPECT_EQ(*watch.calls, (std::vector<Call> { { 5, 5 }, { 15, 15 } }));
}

TEST(AgentInactivityMonitor, WithoutCheckpointsTheRunReturnsAtOnce)
{
    ManualClock clock;
    auto monitor = AgentInactivityMonitor::make({}, clock);
    bool called = false;
    // Nothing moves this clock, so the await can end only if the run returns without sleeping.
    test::awaitTask(monitor->run([&called](Duration, std::stop_token) -> Task<> {
        called = true;
        co_return;
    }));
    EXPECT_FALSE(called);
}

} // namespace
} // namespace vorlix
