#pragma once

#include "Base/Async/Task.h"

#include <memory>
#include <stop_token>

namespace vorlix {

namespace detail {
class Wakeup;
}

// Set once, from any thread; every waiter, past and future, goes on. A waiter resumes on its
// own thread through that thread's event loop, never inside set(), so whoever sets the event
// may be torn down by the code it wakes. Copies share one event, and a wait holds the event's
// state, so the Event object may go away while someone waits on it.
//
// wait(stop) is stop-aware like every house primitive: once the stop is requested the wait
// ends with CancelledError, even when the event was set meanwhile. A stop always wins on
// resumption, so work whose owner died (TaskHandle) never runs on past a wait.
class Event {
public:
    Event();

    void set();
    bool isSet() const;
    Task<> wait(std::stop_token stop = {}) const;

private:
    struct State;
    static Task<> waitOn(std::shared_ptr<State> state, std::stop_token stop);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
