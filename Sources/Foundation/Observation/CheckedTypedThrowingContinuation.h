#pragma once

#include "Base/Async/Task.h"
#include "Base/Async/Event.h"
#include "Base/Logging/Logger.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace vorlix {

// The resuming side of withCheckedTypedThrowingContinuation: resumed exactly once, from any
// thread, with a value of T or an error of E. A second resume is a programming error: it is
// reported as a fault and ignored, so the first outcome stands.
template<class T, class E>
class CheckedTypedThrowingContinuation {
    struct State {
        std::mutex mutex;
        bool resumed = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
        std::optional<E> error;
        Event settled;
        std::string function;
    };

public:
    template<class U = T>
    requires(!std::is_void_v<U>) void resume(U value) const
    {
        settle([&](State& state) { state.value = std::move(value); });
    }

    template<class U = T>
    requires std::is_void_v<U>
    void resume() const
    {
        settle([](State& state) { state.value = true; });
    }

    void resumeThrowing(E error) const
    {
        settle([&](State& state) { state.error = std::move(error); });
    }

private:
    template<class U, class F, class Body>
    friend Task<U> withCheckedTypedThrowingContinuation(std::string function, Body body);

    explicit CheckedTypedThrowingContinuation(std::shared_ptr<State> state) : m_state(std::move(state)) { }

    template<class Store>
    void settle(Store&& store) const
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->resumed) {
                static const Logger logger("vorlix", "Concurrency");
                logger.fault("{} tried to resume its continuation more than once", m_state->function);
                return;
            }
            m_state->resumed = true;
            store(*m_state);
        }
        m_state->settled.set();
    }

    std::shared_ptr<State> m_state;
};

// Bridges a callback-style operation: runs `body` with a continuation and waits until it is
// resumed, then returns its value or throws its error of type E. `function` names the caller
// in misuse reports.
template<class T, class E, class Body>
Task<T> withCheckedTypedThrowingContinuation(std::string function, Body body)
{
    using Continuation = CheckedTypedThrowingContinuation<T, E>;
    auto state = std::make_shared<typename Continuation::State>();
    state->function = std::move(function);
    body(Continuation(state));
    co_await state->settled.wait();
    std::lock_guard lock(state->mutex);
    if (state->error)
        throw E(std::move(*state->error));
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace vorlix
