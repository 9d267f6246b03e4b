#pragma once

#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorlix {

// A one-shot event that any number of coroutines on the owning thread can await, each with
// its own stop token. Waiters are always resumed from the event loop (never from inside
// set() or from the thread that requested the stop), so whoever sets the event may be torn
// down by the code it wakes without pulling the ground from under itself.
class CompletionEvent {
    struct Waiter {
        std::coroutine_handle<> handle;
        bool pending = true;
    };

    struct State {
        QObject context; // lives on the creating thread; queued resumptions die with it
        bool isSet = false;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

public:
    CompletionEvent() : m_state(std::make_shared<State>()) {}

    bool isSet() const { return m_state->isSet; }
    void set();

    // Copies share one pending wait, so it does not matter how often the compiler copies
    // or moves the awaiter around a co_await.
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, std::stop_token stop);

        bool await_ready() const { return m_operation->state->isSet || m_operation->stop.stop_requested(); }
        void await_suspend(std::coroutine_handle<> handle);
        // True when the event was set; false when the stop was requested first.
        bool await_resume();

    private:
        struct Operation {
            std::shared_ptr<State> state;
            std::stop_token stop;
            std::shared_ptr<Waiter> waiter;
            std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;
            ~Operation() { detach(); }
            void detach();
        };
        std::shared_ptr<Operation> m_operation;
    };

    Awaiter wait(std::stop_token stop = {}) const { return Awaiter(m_state, std::move(stop)); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vorlix
