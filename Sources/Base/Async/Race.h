#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

namespace vorlix {

// Work that did not end within its allotted time.
class TimeoutError : public Error {
public:
    enum class Case { timedOut };

    Case errorCase() const { return Case::timedOut; }
    std::string description() const override { return "The operation timed out."; }
};

namespace detail {

enum RaceOutcome : int { Completed = 1, Stopped = 2, TimedOut = 3 };

template<typename T>
struct RaceState : ResultSlot<T> {
    std::shared_ptr<Wakeup> wakeup = std::make_shared<Wakeup>();
};

template<typename T>
Task<> watchRace(std::shared_ptr<RaceState<T>> state, Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->wakeup->fire(Completed);
}

// Keeps the callable (and what it captured) alive for as long as the coroutine it made runs.
template<typename Fn, typename R>
Task<R> callHolding(Fn work, std::stop_token stop)
{
    co_return co_await work(stop);
}

template<typename Fn>
using WorkResult = typename std::invoke_result_t<Fn&, std::stop_token>::value_type;

} // namespace detail

// Awaits `task` unless `stop` is requested first (throws CancelledError) or `timeout` passes
// first (throws TimeoutError). The loser is not stopped by this: a task that lost the race runs
// on detached and its result is dropped, so give it the same stop token (or use withTimeout,
// which hands the work a token that is stopped when it loses).
template<typename T>
Task<T> race(
    Task<T> task, std::optional<Clock::Duration> timeout = std::nullopt, std::stop_token stop = {}, Clock& clock = Clock::current())
{
    auto state = std::make_shared<detail::RaceState<T>>();
    // The watcher catches everything, so letting it run on after a lost race loses nothing.
    static_cast<void>(detail::watchRace<T>(state, std::move(task)));
    std::unique_ptr<Clock::Alarm> alarm;
    if (timeout)
        alarm = clock.scheduleAlarm(clock.continuousNow() + *timeout, [w = state->wakeup] { w->fire(detail::TimedOut); });
    std::stop_callback onStop(stop, [w = state->wakeup] { w->fire(detail::Stopped); });
    const int outcome = co_await detail::resumption(state->wakeup);
    alarm.reset();
    // A stop wins, even over a result that arrived first: the caller asked not to go on.
    if (outcome == detail::Stopped || stop.stop_requested())
        throw CancelledError();
    if (outcome == detail::TimedOut)
        throw TimeoutError();
    if constexpr (std::is_void_v<T>)
        state->take();
    else
        co_return state->take();
}

// Runs work(token) and awaits it for at most `timeout`. When the time passes (TimeoutError)
// or `stop` is requested (CancelledError), the token given to the work is stopped and the
// caller goes on at once, without waiting for the work to notice.
template<typename Fn, typename R = detail::WorkResult<Fn>>
Task<R> withTimeout(Clock::Duration timeout, Fn work, std::stop_token stop = {}, Clock& clock = Clock::current())
{
    std::stop_source inner;
    std::stop_callback forward(stop, [inner]() mutable { inner.request_stop(); });
    auto running = detail::callHolding<Fn, R>(std::move(work), inner.get_token());
    try {
        if constexpr (std::is_void_v<R>) {
            co_await race<R>(std::move(running), timeout, stop, clock);
            co_return;
        } else {
            co_return co_await race<R>(std::move(running), timeout, stop, clock);
        }
    } catch (const TimeoutError&) {
        inner.request_stop();
        throw;
    } catch (const std::exception& error) {
        if (isCancellation(error))
            inner.request_stop();
        throw;
    }
}

} // namespace vorlix
