#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Sleep.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace vorlix {

// Hands on what a source yields in batches, at most one batch per interval of the clock's
// continuous time, however fast the source yields:
//
//     ThrottledBatches<Output> batches(std::move(channel), std::chrono::milliseconds(16));
//     while (auto batch = co_await batches.next(stop)) …   // every element since the last batch
//
// The source is anything with `Task<std::optional<T>> next(std::stop_token)` (a channel, a
// stream). It is read from the start, in a task of its own, as fast as it yields: a
// back-pressured producer is never held up by the interval. A batch holds every element that
// arrived since the previous one, in arrival order; the first comes as soon as there is
// something, each later one no sooner than an interval after the one before. What is still
// collected when the source ends forms the last batch; then next() rethrows the source's
// failure, if it had one, and gives nullopt after that.
//
// Main thread (the thread that made it) only. Destroying it stops reading the source, which
// for a channel tells its producer that the reader has gone.
template<typename T>
class ThrottledBatches {
public:
    template<typename Source>
    ThrottledBatches(Source source, Clock::Duration interval, Clock& clock = Clock::current())
        : m_state(std::make_shared<State>()), m_interval(interval), m_clock(&clock)
    {
        m_pump = TaskHandle([state = m_state, source = std::make_shared<Source>(std::move(source))](std::stop_token stop) {
            return pump(state, source, std::move(stop));
        });
    }
    ThrottledBatches(ThrottledBatches&&) noexcept = default;
    ThrottledBatches& operator=(ThrottledBatches&&) noexcept = default;
    ThrottledBatches(const ThrottledBatches&) = delete;
    ThrottledBatches& operator=(const ThrottledBatches&) = delete;

    // The next batch (never empty), or nullopt once the source has ended and everything was
    // handed on. One call at a time.
    Task<std::optional<std::vector<T>>> next(std::stop_token stop = {}) { return nextOn(m_state, m_interval, m_clock, std::move(stop)); }

private:
    struct State {
        std::vector<T> collected;
        bool ended = false;
        std::exception_ptr failure;
        std::shared_ptr<detail::Wakeup> reader;
        std::optional<Clock::Duration> lastDelivery;

        void wakeReader()
        {
            if (auto waiting = std::move(reader))
                waiting->fire();
        }
    };

    template<typename Source>
    static Task<> pump(std::shared_ptr<State> state, std::shared_ptr<Source> source, std::stop_token stop)
    {
        try {
            while (auto element = co_await source->next(stop)) {
                state->collected.push_back(std::move(*element));
                state->wakeReader();
            }
        } catch (...) {
            // A stop means the reader went: nobody is left to tell.
            if (!isCancellation(std::current_exception()))
                state->failure = std::current_exception();
        }
        state->ended = true;
        state->wakeReader();
    }

    static Task<std::optional<std::vector<T>>> nextOn(
        std::shared_ptr<State> state, Clock::Duration interval, Clock* clock, std::stop_token stop)
    {
        while (state->collected.empty() && !state->ended) {
            auto wakeup = std::make_shared<detail::Wakeup>();
            state->reader = wakeup;
            {
                std::stop_callback onStop(stop, [wakeup] { wakeup->fire(); });
                co_await detail::resumption(wakeup);
            }
            checkCancellation(stop);
        }
        if (state->collected.empty()) {
            if (auto failure = std::exchange(state->failure, nullptr))
                std::rethrow_exception(failure);
            co_return std::nullopt;
        }
        if (state->lastDelivery) {
            const Clock::Duration due = *state->lastDelivery + interval;
            const Clock::Duration now = clock->continuousNow();
            // Whatever arrives meanwhile joins this batch.
            if (now < due)
                co_await sleep(due - now, stop, *clock);
        }
        state->lastDelivery = clock->continuousNow();
        co_return std::exchange(state->collected, {});
    }

    std::shared_ptr<State> m_state;
    Clock::Duration m_interval;
    Clock* m_clock;
    TaskHandle m_pump;
};

} // namespace vorlix
