#pragma once

#include "Base/Async/Detach.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <concepts>
#include <exception>
#include <memory>
#include <stop_token>

namespace vorlix {

// Owns one detached piece of work and the stop source that ends it. The work starts when the
// handle is made and runs on the calling thread's event loop.
//
// Rules: destroying (or assigning over) a handle cancels its work, so work that should
// outlive its caller belongs to a handle kept by an owner that lives long enough, never to
// nobody. Work that uses its owner (`this`) names the owner: TaskHandle(owner, work). The
// owner's destruction then requests the stop, and since every house primitive resumes through
// the event loop and throws CancelledError once stopped, work resumed after its owner died
// ends as CancelledError without running another line of its own; the handle reports it so
// even if the work finished otherwise. Cancelling only requests a stop; the work ends when it
// next observes its token. A failure is logged through the Logger when it happens (a stop,
// however wrapped, is an outcome and is not) and is also rethrown to whoever awaits result().
class TaskHandle {
public:
    TaskHandle() = default;

    // work(std::stop_token) -> Task<>. The callable is kept alive until the work ends.
    template<typename Fn>
    requires std::invocable<Fn&, std::stop_token>
    explicit TaskHandle(Fn work) : m_state(std::make_shared<State>()) { detach(drive(m_state, std::move(work)), asyncLogger()); }

    // The same, guarded by `owner`: see above. An owner already gone cancels the work at once.
    template<typename Fn>
    requires std::invocable<Fn&, std::stop_token> TaskHandle(QObject* owner, Fn work) : m_state(std::make_shared<State>())
    {
        guard(owner);
        detach(drive(m_state, std::move(work)), asyncLogger());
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
    // Returns at once for an empty handle. `stop` ends only this wait, not the work.
    Task<> result(std::stop_token stop = {}) const;

private:
    struct State {
        ~State();
        std::stop_source source;
        std::atomic<bool> finished { false };
        std::exception_ptr error;
        Event done;
        bool guarded = false;
        QPointer<QObject> owner;
        QMetaObject::Connection ownerWatch;
    };

    void guard(QObject* owner);
    static void recordOutcome(State& state, std::exception_ptr error);

    template<typename Fn>
    static Task<> drive(std::shared_ptr<State> state, Fn work)
    {
        std::exception_ptr failure;
        try {
            if (state->guarded && !state->owner)
                throw CancelledError();
            co_await work(state->source.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
        recordOutcome(*state, std::move(failure));
    }

    static Task<> awaitResult(std::shared_ptr<State> state, std::stop_token stop);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
