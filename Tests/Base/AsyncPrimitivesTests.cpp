/*
 * Exercises the helpers that wait, race, cancel, detach and order coroutines, mostly on a
 * ManualClock, where time moves only when a test advances it. The usual path is to start a task,
 * leave it suspended, trigger one event such as a clock step, a stop request or the death of an
 * owner, and pump the Qt loop until the outcome shows. Outcomes are held in shared pointers where
 * the coroutine may write them after the starting call has returned. Tests on the system clock
 * wait for real milliseconds, and those about logging keep a Logger::Capture open while the work
 * runs.
 */
#include "Base/Async/Background.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Event.h"
#include "Base/Async/Race.h"
#include "Base/Async/SerialChain.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

using namespace vorlix;
using namespace std::chrono_literals;
using vorlix::test::awaitTask;
using vorlix::test::spinUntil;

namespace {

// Starts a coroutine and records how it ended, so a test can drive the clock meanwhile.
struct Outcome {
    bool done = false;
    std::string error; // "" when it returned normally
};

// Turns the end of a task into plain data. The specific handlers stand before the std::exception
// one because the first match wins, and the tests compare with these fixed words.
Task<> track(std::shared_ptr<Outcome> outcome, Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const CancelledError&) {
        outcome->error = "cancelled";
    } catch (const TimeoutError&) {
        outcome->error = "timeout";
    } catch (const std::exception& e) {
        outcome->error = e.what();
    }
    // Written last, so once a test sees done, the error is final.
    outcome->done = true;
}

// Runs the task up to its first suspension before returning, so a task that never has to wait is
// already done when the caller gets the outcome. The task's std::exception failures end up in the
// outcome and do not reach the logger passed to detach.
std::shared_ptr<Outcome> start(Task<> task)
{
    auto outcome = std::make_shared<Outcome>();
    detach(track(outcome, std::move(task)), asyncLogger());
    return outcome;
}

} // namespace

TEST(Sleep, WakesOnlyWhenTheClockPassesTheDeadline)
{
    ManualClock clock;
    auto outcome = start(sleep(1s, {}, clock));
    // Holds without an event loop pass, since the sleep sets its alarm before start returns.
    EXPECT_EQ(clock.pendingAlarmCount(), 1u);

    clock.advance(999ms);
    // Gives a wrong early wake the chance to show itself; without this pass the check below would
    // prove little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome->done);

    // 999 ms and 1 ms make exactly the 1 s asked for: reaching the deadline is enough, it need not
    // be exceeded.
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "");
}

TEST(Sleep, StopEndsTheWaitWithCancellationAndDropsTheAlarm)
{
    ManualClock clock;
    std::stop_source source;
    auto outcome = start(sleep(1h, source.get_token(), clock));
    source.request_stop();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "cancelled");
    // The clock was never advanced, so the alarm is gone because the stop removed it, not because
    // it fired.
    EXPECT_EQ(clock.pendingAlarmCount(), 0u);

    // Already stopped: fails without waiting at all.
    auto again = start(sleep(1h, source.get_token(), clock));
    // Checked with no event loop pass in between, so the failure has to come about inside start
    // itself.
    EXPECT_TRUE(again->done);
    EXPECT_EQ(again->error, "cancelled");
}

TEST(Sleep, SystemClockSleepEnds)
{
    EXPECT_NO_THROW(awaitTask(sleep(5ms)));
}

TEST(Clock, AThrowingAlarmIsLoggedAsAFaultAndTheLoopGoesOn)
{
    Logger::Capture capture;
    auto& clock = Clock::system();
    bool later = false;
    auto failing = clock.scheduleAlarm(clock.continuousNow() + 1ms, [] { throw GenericError("alarm broke"); });
    // Due 1 ms after the throwing alarm, so that its run shows the loop survived the exception.
    auto after = clock.scheduleAlarm(clock.continuousNow() + 2ms, [&] { later = true; });
    ASSERT_TRUE(spinUntil([&] { return later; }));
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Logger::Level::Fault);
    EXPECT_NE(records[0].message.find("alarm broke"), std::string::npos);
}

TEST(Clock, OverrideReplacesTheCurrentClockForItsLifetime)
{
    ManualClock clock(Date { 100 });
    {
        Clock::Override scope(clock);
        EXPECT_EQ(&Clock::current(), &clock);
        clock.advance(2s);
        EXPECT_EQ(Clock::current().wallNow(), Date { 102 });
        // The wall clock starts at the given date, 100 + 2 = 102, while the continuous clock
        // starts at zero and shows only the 2 s advanced.
        EXPECT_EQ(Clock::current().continuousNow(), 2s);
    }
    EXPECT_EQ(&Clock::current(), &Clock::system());
}

namespace {
// Keeps a reference to the clock across the suspension, so the clock must outlive the task.
Task<int> valueAfter(std::chrono::seconds delay, int value, Clock& clock, std::stop_token stop = {})
{
    co_await sleep(delay, stop, clock);
    co_return value;
}

// Never returns a value, but has the same type as valueAfter so that the race test can choose
// between the two in one expression.
Task<int> failAfter(std::chrono::seconds delay, Clock& clock)
{
    co_await sleep(delay, {}, clock);
    throw GenericError("broken");
}

// Fits a Task<int> to start, which takes a Task<>. Only the value is lost; an exception still
// passes through to track.
Task<> discard(Task<int> task)
{
    co_await std::move(task);
}
} // namespace

TEST(Race, TheFirstOfResultStopAndDeadlineDecides)
{
    struct Case {
        const char* name;
        bool fails;
        bool stopFirst;
        std::chrono::seconds workTakes;
        // Empty means that the race has no deadline.
        std::optional<Clock::Duration> timeout;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "work first", false, false, 1s, 5s, "" },
        { "work fails first", true, false, 1s, 5s, "broken" },
        { "deadline first", false, false, 10s, 5s, "timeout" },
        { "stop first", false, true, 10s, std::nullopt, "cancelled" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        std::stop_source source;
        auto work = c.fails ? failAfter(c.workTakes, clock) : valueAfter(c.workTakes, 7, clock);
        // The stop token goes to the race and not to the work, so in the stop case the work keeps
        // sleeping after the race has ended.
        auto outcome = start(discard(race(std::move(work), c.timeout, source.get_token(), clock)));
        // Move time only to the first event, so the other cannot fire before the loop has run.
        if (c.stopFirst)
            source.request_stop();
        else
            clock.advance(std::min<Clock::Duration>(c.workTakes, c.timeout.value_or(c.workTakes)));
        // For "work first" the step was min(1s, 5s) = 1s. For "deadline first" it was min(10s, 5s)
        // = 5s, which leaves the work's own alarm at 10 s pending.
        ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->error, c.expected);
        // Let the losing work run out so nothing stays suspended.
        clock.advance(20s);
        // The clock dies with this iteration and the losing coroutine refers to it. The 20 s step
        // is past the longest work of 10 s, and the extra event pass lets a resumption that is
        // already posted finish.
        EXPECT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 0; }));
        QCoreApplication::processEvents();
    }
}

TEST(Race, HandsBackTheValue)
{
    ManualClock clock;
    auto racing = race(valueAfter(1s, 42, clock), 5s, {}, clock);
    // The race is decided before anyone awaits it; its value has to be kept until awaitTask asks.
    clock.advance(1s);
    EXPECT_EQ(awaitTask(std::move(racing)), 42);
}

TEST(WithTimeout, StopsTheWorkWhenTimeRunsOut)
{
    ManualClock clock;
    // Lets the test look at the token the work was given after the work itself has ended.
    auto workStop = std::make_shared<std::stop_token>();
    auto work = [&clock, workStop](std::stop_token stop) -> Task<int> {
        *workStop = stop;
        co_return co_await valueAfter(60s, 1, clock, stop);
    };
    // The outer token is empty and can never be stopped, so a stop seen by the work must come from
    // the timeout. The work would take 60 s against a limit of 5 s.
    auto outcome = start(discard(withTimeout(5s, work, {}, clock)));
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "timeout");
    EXPECT_TRUE(workStop->stop_requested());
    // The stopped work ends on its own instead of lingering.
    EXPECT_TRUE(spinUntil([&] { return clock.pendingAlarmCount() == 0; }));
}

TEST(WithTimeout, PassesTheValueAndTheOuterStopThrough)
{
    ManualClock clock;
    auto quick = [&clock](std::stop_token stop) { return valueAfter(1s, 5, clock, stop); };
    auto racing = withTimeout(5s, quick, {}, clock);
    clock.advance(1s);
    EXPECT_EQ(awaitTask(std::move(racing)), 5);

    std::stop_source source;
    auto outcome = start(discard(withTimeout(5s, quick, source.get_token(), clock)));
    // The clock does not move after this second call, so neither the value nor the timeout can
    // come first.
    source.request_stop();
    ASSERT_TRUE(spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "cancelled");
}

TEST(TaskHandle, CancelStopsTheWorkAndResultReportsIt)
{
    ManualClock clock;
    TaskHandle handle([&clock](std::stop_token stop) -> Task<> { co_await sleep(1h, stop, clock); });
    EXPECT_FALSE(handle.isFinished());
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_THROW(awaitTask(handle.result()), CancelledError);
    // Asked only after the result was awaited, because the cancelled coroutine may need the event
    // loop to unwind.
    EXPECT_TRUE(handle.isFinished());
}

TEST(TaskHandle, DestroyingTheHandleCancelsTheWork)
{
    ManualClock clock;
    // Shared rather than a local of the block, as the work may note its stop only after the handle
    // is gone; the destructor is not expected to wait for it.
    auto stopped = std::make_shared<bool>(false);
    {
        TaskHandle handle([&clock, stopped](std::stop_token stop) -> Task<> {
            try {
                co_await sleep(1h, stop, clock);
            } catch (const CancelledError&) {
                *stopped = true;
            }
        });
    }
    EXPECT_TRUE(spinUntil([&] { return *stopped; }));

    // Assigning over a handle cancels the work it held.
    auto replaced = std::make_shared<bool>(false);
    TaskHandle holder([&clock, replaced](std::stop_token stop) -> Task<> {
        try {
            co_await sleep(1h, stop, clock);
        } catch (const CancelledError&) {
            *replaced = true;
        }
    });
    holder = TaskHandle([](std::stop_token) -> Task<> { co_return; });
    EXPECT_TRUE(spinUntil([&] { return *replaced; }));
    // This is about the new work, which has no suspension and so ends as soon as it is started.
    EXPECT_TRUE(holder.isFinished());
}

TEST(TaskHandle, ResultCarriesTheValueOrFailure)
{
    TaskHandle failing([](std::stop_token) -> Task<> {
        // The short sleep makes the failure happen after the handle exists, not during its
        // construction.
        co_await sleep(1ms);
        throw GenericError("no disk");
    });
    try {
        awaitTask(failing.result());
        FAIL() << "expected a failure";
    } catch (const GenericError& e) {
        EXPECT_EQ(e.description(), "no disk");
    }

    // A handle without work counts as finished, and awaiting its result returns at once with no
    // error.
    TaskHandle empty;
    EXPECT_TRUE(empty.isFinished());
    EXPECT_NO_THROW(awaitTask(empty.result()));
}

TEST(TaskHandle, WorkResumedAfterItsOwnerDiedEndsAsCancelledAndTouchesNothing)
{
    struct Owner : QObject {
        int touched = 0;
    };
    Event go;
    auto owner = std::make_unique<Owner>();
    auto ranPastTheWait = std::make_shared<bool>(false);
    TaskHandle handle(owner.get(), [owner = owner.get(), go, ranPastTheWait](std::stop_token stop) -> Task<> {
        co_await go.wait(stop);
        *ranPastTheWait = true;
        ++owner->touched; // a use after free under ASan if it ever runs
    });
    // Makes sure that the work is suspended on the event before its owner dies. The event is then
    // set after the death, so the work has a real reason to resume and only the guard keeps it
    // from going on.
    QCoreApplication::processEvents();
    owner.reset();
    go.set();
    EXPECT_THROW(awaitTask(handle.result()), CancelledError);
    EXPECT_FALSE(*ranPastTheWait);

    // An owner already gone cancels the work before it starts.
    auto started = std::make_shared<bool>(false);
    // The cast gives the null pointer the owner's type. A null owner is treated like one that has
    // died: the work never starts and the result reports a cancellation.
    TaskHandle late(static_cast<QObject*>(nullptr), [started](std::stop_token) -> Task<> {
        *started = true;
        co_return;
    });
    EXPECT_THROW(awaitTask(late.result()), CancelledError);
    EXPECT_FALSE(*started);

    // A living owner changes nothing.
    QObject alive;
    TaskHandle guarded(&alive, [](std::stop_token) -> Task<> { co_return; });
    EXPECT_NO_THROW(awaitTask(guarded.result()));
}

TEST(TaskHandle, LogsAFailureThroughTheLoggerButNeverAStop)
{
    class Wrapping : public Error {
    public:
        // Carries the original exception as its cause, so that a stop can arrive dressed up as
        // another error.
        explicit Wrapping(std::exception_ptr inner) : Error(std::move(inner)) { }
        std::string description() const override { return "request failed"; }
    };
    Logger::Capture capture;
    TaskHandle wrappedStop([](std::stop_token) -> Task<> {
        co_await sleep(std::chrono::milliseconds(1));
        throw Wrapping(std::make_exception_ptr(CancelledError()));
    });
    // Whoever awaits still gets the wrapper unchanged; only the logging looks through it to the
    // stop inside.
    EXPECT_THROW(awaitTask(wrappedStop.result()), Wrapping);
    EXPECT_TRUE(capture.records().empty());

    TaskHandle failing([](std::stop_token) -> Task<> {
        co_await sleep(std::chrono::milliseconds(1));
        throw GenericError("no disk");
    });
    EXPECT_THROW(awaitTask(failing.result()), GenericError);
    const auto records = capture.records();
    // The same capture has been open since the first handle, so a count of 1 also shows that the
    // wrapped stop added nothing later.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Logger::Level::Error);
    EXPECT_EQ(records[0].category, "vorlix.Async");
    EXPECT_NE(records[0].message.find("no disk"), std::string::npos);
}

TEST(Detach, LogsAFailureOfTheDroppedTaskThroughTheGivenLoggerButNotAStop)
{
    Logger::Capture capture;
    const Logger logger("vorlix.test", "Detached");
    auto finished = std::make_shared<int>(0);
    // The counter is read after the suspension, and captures live in the closure, not in the
    // coroutine frame, so this lambda must stay in scope until both tasks have run. The failure is
    // a parameter and is kept in the frame.
    auto failAfter = [finished](std::exception_ptr failure) -> Task<int> {
        co_await sleep(std::chrono::milliseconds(1));
        // Counted before the throw, so a count of 2 means that both tasks are about to fail, not
        // that the failures have been handled. Hence the extra event pass before the records are
        // read.
        ++*finished;
        std::rethrow_exception(failure);
    };
    detach(failAfter(std::make_exception_ptr(GenericError("lost write"))), logger);
    detach(failAfter(std::make_exception_ptr(CancelledError())), logger);
    ASSERT_TRUE(spinUntil([&] { return *finished == 2; }));
    QCoreApplication::processEvents();
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    // The category is the logger's two names joined by a dot.
    EXPECT_EQ(records[0].category, "vorlix.test.Detached");
    EXPECT_EQ(records[0].level, Logger::Level::Error);
    EXPECT_NE(records[0].message.find("lost write"), std::string::npos);
}

TEST(Task, WorksWithQCorosOwnHelpers)
{
    auto answer = []() -> Task<int> {
        co_await sleep(std::chrono::milliseconds(1));
        co_return 42;
    };
    // Awaited once as a temporary and once as a named task, since QCoro takes the two through
    // different overloads.
    EXPECT_EQ(QCoro::waitFor(answer()), 42);
    auto task = answer();
    EXPECT_EQ(QCoro::waitFor(task), 42);

    QObject context;
    int received = 0;
    // The callback writes to a local by reference, so the test has to wait for it before it
    // returns.
    QCoro::connect(answer(), &context, [&](int value) { received = value; });
    EXPECT_TRUE(spinUntil([&] { return received == 42; }));
}

TEST(RunInBackground, RunsOnAWorkerAndComesBackToTheCaller)
{
    auto* mainThread = QThread::currentThread();
    auto body = [mainThread]() -> Task<bool> {
        // The lambda's result is the thread the job ran on. The second comparison comes after the
        // co_await and so tells where the coroutine was resumed.
        auto workerThread = co_await runInBackground([] { return QThread::currentThread(); });
        co_return workerThread != mainThread&& QThread::currentThread() == mainThread;
    };
    EXPECT_TRUE(awaitTask(body()));

    // A stop before the job starts keeps it from running at all.
    std::stop_source stopped;
    stopped.request_stop();
    // Atomic because the job, if it did run, would write from a worker thread.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_THROW(awaitTask(runInBackground([ran] { *ran = true; }, stopped.get_token())), CancelledError);
    EXPECT_FALSE(*ran);

    // An exception thrown on the worker has to cross back and be rethrown to the one who awaits.
    EXPECT_THROW(awaitTask(runInBackground([]() -> int { throw GenericError("bad input"); })), GenericError);
    EXPECT_EQ(awaitTask(runInBackground([] { return std::string("moved"); })), "moved");
}

TEST(SerialChain, RunsJobsInOrderAndGoesOnAfterAFailure)
{
    ManualClock clock;
    SerialChain chain;
    auto log = std::make_shared<std::vector<std::string>>();
    // Starts at once because the chain is empty, then holds it for 1 s while the second job queues
    // behind it.
    auto first = start(chain.run([&clock, log]() -> Task<> {
        log->push_back("first starts");
        co_await sleep(1s, {}, clock);
        log->push_back("first fails");
        throw GenericError("first failed");
    }));
    auto second = start(chain.run([log]() -> Task<> {
        log->push_back("second runs");
        co_return;
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(*log, std::vector<std::string> { "first starts" });

    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return second->done; }));
    // The failure reaches only the caller of the job that failed; the next job neither sees it nor
    // is skipped.
    EXPECT_EQ(first->error, "first failed");
    EXPECT_EQ(second->error, "");
    EXPECT_EQ(*log, (std::vector<std::string> { "first starts", "first fails", "second runs" }));

    // A job stopped while it waits for its turn ends as stopped when the turn comes, without
    // running, and the chain goes on in order.
    std::stop_source stopThird;
    log->clear();
    // Keeps the chain busy, so that the third job is still waiting for its turn when its token is
    // stopped.
    auto blocker = start(chain.run([&clock, log]() -> Task<> {
        co_await sleep(1s, {}, clock);
        log->push_back("blocker ends");
    }));
    auto third = start(chain.run(
        [log]() -> Task<> {
            log->push_back("third runs");
            co_return;
        },
        stopThird.get_token()));
    auto fourth = start(chain.run([log]() -> Task<> {
        log->push_back("fourth runs");
        co_return;
    }));
    stopThird.request_stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->empty());
    // The blocker ends here, then the third job's turn passes without running it, and the fourth
    // runs. The log therefore holds two entries for three jobs.
    clock.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return fourth->done; }));
    EXPECT_EQ(third->error, "cancelled");
    EXPECT_EQ(*log, (std::vector<std::string> { "blocker ends", "fourth runs" }));

    // With nothing before it, a job runs at once and its value comes back.
    auto value = chain.run([]() -> Task<int> { co_return 3; });
    EXPECT_EQ(awaitTask(std::move(value)), 3);
}
