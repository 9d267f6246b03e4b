#pragma once

#include "Base/Async/Task.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace vorlix::test {

class DeadlineExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
struct LastingChildProcesses {
    std::mutex mutex;
    std::set<std::int64_t> pids;
};

inline LastingChildProcesses& lastingChildProcesses()
{
    static LastingChildProcesses lasting;
    return lasting;
}

template<typename T>
struct AwaitState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
};

template<typename T>
Task<> driveTask(std::shared_ptr<AwaitState<T>> state, Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}
} // namespace detail

// Runs the Qt event loop until the task finishes and hands back its value or rethrows its
// exception. Past the deadline it throws DeadlineExceeded; the task is left running detached.
template<typename T>
T awaitTask(Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto driver = detail::driveTask<T>(state, std::move(task));
    if (!state->done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &state->loop, &QEventLoop::quit);
        timer.start(deadline);
        state->loop.exec();
    }
    if (!state->done)
        throw DeadlineExceeded("awaitTask: the task did not finish within " + std::to_string(deadline.count()) + " ms");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// The error of type E that a task fails with; a failure of another kind or none at all fails the
// test and gives nothing.
template<class E, class T>
std::optional<E> failureAs(Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    try {
        awaitTask(std::move(task), deadline);
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed otherwise: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "did not fail";
    return std::nullopt;
}

// Runs what the event loop has queued (work that ends after its owner went resumes there).
inline void drainEvents()
{
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Child processes a test's environment keeps for the whole test (SecretServiceHarness's bus
// and keyring), which hasChildProcesses passes over.
inline void setLastingChildProcess(std::int64_t pid, bool lasting)
{
    auto& processes = detail::lastingChildProcesses();
    std::lock_guard lock(processes.mutex);
    if (lasting)
        processes.pids.insert(pid);
    else
        processes.pids.erase(pid);
}

// Whether any thread of this process has a child process still running (or not yet reaped),
// other than the lasting ones.
inline bool hasChildProcesses()
{
    auto& processes = detail::lastingChildProcesses();
    std::lock_guard lock(processes.mutex);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        std::int64_t pid = 0;
        while (children >> pid) {
            if (!processes.pids.contains(pid))
                return true;
        }
    }
    return false;
}

// Drains the event loop when it goes: declared first in a test, it lets the work its objects
// ended finish before the next test, or the leak check at exit, looks.
struct DrainEventsAtEnd {
    DrainEventsAtEnd() = default;
    DrainEventsAtEnd(const DrainEventsAtEnd&) = delete;
    DrainEventsAtEnd& operator=(const DrainEventsAtEnd&) = delete;
    ~DrainEventsAtEnd() { drainEvents(); }
};

// Runs the event loop until the predicate holds or the deadline passes; returns the predicate.
template<typename Predicate>
bool spinUntil(Predicate predicate, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (predicate())
        return true;
    poll.start(5);
    timeout.start(deadline);
    loop.exec();
    return predicate();
}

// Runs the event loop until this process has no child processes left (its environment's lasting
// ones aside), or the deadline passes, then drains it: work stopped while a tool it ran was
// still going resumes only once the child is gone, and the leak check at exit would find its
// frames otherwise. Never fails.
inline void awaitChildProcessesEnded(std::chrono::milliseconds deadline = std::chrono::seconds(30))
{
    spinUntil([] { return !hasChildProcesses(); }, deadline);
    drainEvents();
}

} // namespace vorlix::test
