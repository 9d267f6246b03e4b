/*
 * Exercises three coroutine helpers from the main thread: an executor that runs jobs on a thread
 * of its own, a wrapper that holds a task's outcome until it is taken, and a one-shot resumption
 * shared by its copies. awaitTask gives back a task's value or rethrows its failure, so plain
 * expectations can check both. What other threads write is either atomic or read only after the
 * jobs writing it have been awaited.
 */
#include "Base/Async/Resumption.h"
#include "Base/Async/SerialExecutor.h"
#include "Base/Async/Settled.h"
#include "Base/Core/Error.h"
#include "Support/AwaitTask.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vorlix;
using namespace std::chrono_literals;
using vorlix::test::awaitTask;

TEST(SerialExecutor, RunsJobsOneAtATimeInOrderOnItsOwnThreadAndComesBackToTheCaller)
{
    SerialExecutor executor;
    auto* mainThread = QThread::currentThread();
    auto running = std::make_shared<std::atomic<int>>(0);
    auto overlapped = std::make_shared<std::atomic<bool>>(false);
    auto order = std::make_shared<std::vector<int>>(); // written on the executor's thread only
    auto job = [running, overlapped, order, &executor](int index) {
        return [running, overlapped, order, index, &executor] {
            // fetch_add returns the count before the increment, so anything but 0 means another
            // job is still between its own increment and decrement.
            if (running->fetch_add(1) != 0)
                *overlapped = true;
            // Holding the job open for a moment gives a second job time to overlap, if the
            // executor let it.
            std::this_thread::sleep_for(1ms);
            order->push_back(index);
            running->fetch_sub(1);
            return executor.isCurrent();
        };
    };
    auto body = [](SerialExecutor* on, auto makeJob, QThread* caller) -> Task<bool> {
        // All three jobs are handed in before the first co_await, so they compete for the
        // executor; awaiting each in turn would keep them apart by itself.
        auto first = on->run(makeJob(0));
        auto second = on->run(makeJob(1));
        auto third = on->run(makeJob(2));
        const bool firstOnExecutor = co_await std::move(first);
        const bool secondOnExecutor = co_await std::move(second);
        const bool thirdOnExecutor = co_await std::move(third);
        // The caller's thread is looked at after the last co_await: the jobs ran elsewhere, but
        // the coroutine must have been resumed here.
        co_return firstOnExecutor && secondOnExecutor && thirdOnExecutor && QThread::currentThread() == caller && !on->isCurrent();
    };
    EXPECT_TRUE(awaitTask(body(&executor, job, mainThread)));
    EXPECT_FALSE(*overlapped);
    EXPECT_EQ(*order, (std::vector<int> { 0, 1, 2 }));
}

TEST(SerialExecutor, HandsBackValuesAndFailuresAndAStopBeforeTheJobKeepsItFromRunning)
{
    SerialExecutor executor;
    EXPECT_EQ(awaitTask(executor.run([] { return std::string("moved"); })), "moved");
    EXPECT_THROW(awaitTask(executor.run([]() -> int { throw GenericError("bad input"); })), GenericError);
    awaitTask(executor.run([] { }));

    std::stop_source stopped;
    stopped.request_stop();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_THROW(awaitTask(executor.run([ran] { *ran = true; }, stopped.get_token())), CancelledError);
    // The executor goes on with later jobs, and the stopped one never ran.
    EXPECT_EQ(awaitTask(executor.run([] { return 7; })), 7);
    // Jobs run in order, so once the later job has returned 7, the stopped one can no longer be
    // waiting for its turn.
    EXPECT_FALSE(*ran);
}

TEST(SerialExecutor, DestroyingItRunsTheJobsAlreadyHandedInFirst)
{
    auto count = std::make_shared<std::atomic<int>>(0);
    // The tasks live outside the block, so they are still held when the executor is destroyed.
    std::vector<Task<>> pending;
    {
        SerialExecutor executor;
        for (int i = 0; i < 5; ++i)
            pending.push_back(executor.run([count] {
                std::this_thread::sleep_for(1ms);
                ++*count;
            }));
    }
    // No task has been awaited yet, so only the executor's destructor can have waited for the five
    // jobs.
    EXPECT_EQ(*count, 5);
    for (auto& task : pending)
        awaitTask(std::move(task));
}

TEST(Settled, KeepsTheValueOrTheFailureUntilTaken)
{
    auto ok = []() -> Task<int> { co_return 4; };
    // The co_return is never reached, but it makes the lambda a coroutine: the exception is then
    // kept in the task instead of leaving the call bad() itself.
    auto bad = []() -> Task<int> { throw GenericError("no"); co_return 0; };
    auto badVoid = []() -> Task<> { throw GenericError("none"); co_return; };
    auto body = [](Task<int> first, Task<int> second, Task<> third) -> Task<std::string> {
        auto a = co_await settled(std::move(first));
        auto b = co_await settled(std::move(second));
        auto c = co_await settled(std::move(third));
        std::string seen = std::to_string(std::move(a).take());
        seen += b.failed() ? " b failed" : " b ok";
        seen += c.failed() ? " c failed" : " c ok";
        try {
            // take() rethrows the failure with its own type, which appends " no". The failure in c
            // is only asked about, so "none" never shows up in the text.
            std::move(b).take();
        } catch (const GenericError& error) {
            seen += std::string(" ") + error.what();
        }
        co_return seen;
    };
    EXPECT_EQ(awaitTask(body(ok(), bad(), badVoid())), "4 b failed c failed no");
}

TEST(Resumption, TheFirstFireFromAnyThreadWinsAndResumesTheWaiterOnItsOwnThread)
{
    Resumption resumption;
    auto* mainThread = QThread::currentThread();
    auto wait = [](Resumption awaited, QThread* caller) -> Task<int> {
        const int fired = co_await awaited;
        // No thread fires with -1, so that result can only mean the waiter was resumed on the
        // wrong thread.
        co_return QThread::currentThread() == caller ? fired : -1;
    };
    auto waiting = wait(resumption, mainThread);
    std::vector<std::thread> firers;
    std::atomic<int> firsts = 0;
    // Each thread adds 1 only if its own fire was the winning one, so a sum of 1 proves there was
    // a single winner, whichever it was.
    for (int reason = 1; reason <= 4; ++reason)
        firers.emplace_back([resumption, reason, &firsts] { firsts += resumption.fire(reason) ? 1 : 0; });
    for (auto& thread : firers)
        thread.join();
    const int reason = awaitTask(std::move(waiting));
    EXPECT_EQ(firsts, 1);
    EXPECT_GE(reason, 1);
    EXPECT_EQ(reason, resumption.reason());

    // Already fired: an await goes on at once with the same reason.
    EXPECT_EQ(awaitTask(wait(resumption, mainThread)), reason);
    EXPECT_TRUE(Resumption(resumption) == resumption);
    EXPECT_FALSE(Resumption() == resumption);
}
