#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Wakeup.h"

#include <atomic>
#include <concepts>
#include <exception>
#include <memory>
#include <stop_token>

namespace vorlix {

// Owns one detached piece of work and the stop source that ends it. The work starts when the
// handle is made and runs on the calling thread's event loop.
//
// Destroying (or assigning over) a handle cancels its work: work that should outlive its
// owner must be handed to an owner that lives long enough, never left unowned. Cancelling only
// requests a stop; the work ends when it next observes its token (a cancellable primitive
// throws CancelledError). A failure other than cancellation is logged when it happens, and is
// also rethrown to whoever awaits result().
class TaskHandle {
public:
    TaskHandle() = default;

    // work(std::stop_token) -> Task<>. The callable is kept alive until the work ends.
    template<typename Fn>
        requires std::invocable<Fn&, std::stop_token>
    explicit TaskHandle(Fn work)
        : m_state(std::make_shared<State>())
    {
        drive(m_state, std::move(work));
    }

    ~TaskHandle() { cancel(); }
    TaskHandle(TaskHandle&& other) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;

    void cancel();
    // True for an empty handle and once the work has returned or thrown.
    bool isFinished() const;
    bool isCancelled() const;

    // Waits for the work to end; rethrows its failure (CancelledError when it stopped so).
    // Returns at once for an empty handle.
    Task<> result() const;

private:
    struct State {
        std::stop_source source;
        std::atomic<bool> finished { false };
        std::exception_ptr error;
        std::shared_ptr<detail::CompletionEvent> done = std::make_shared<detail::CompletionEvent>();
    };

    static void recordFailure(State& state, std::exception_ptr error);

    template<typename Fn>
    static Task<> drive(std::shared_ptr<State> state, Fn work)
    {
        try {
            co_await work(state->source.get_token());
        } catch (...) {
            recordFailure(*state, std::current_exception());
        }
        state->finished = true;
        state->done->set();
    }

    static Task<> awaitResult(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
