/*
 * Implements a one-shot event as a mutex-guarded flag plus a list of wakeups, in a state shared by
 * copies and running waits. A wait either finds the flag set and returns, or registers a wakeup
 * that set() or a stop fires later.
 */
#include "Base/Async/Event.h"

#include "Base/Async/Sleep.h"
#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vorlix {

struct Event::State {
    std::mutex mutex;
    bool isSet = false;
    std::vector<std::shared_ptr<detail::Wakeup>> waiters;
};

Event::Event() : m_state(std::make_shared<State>())
{ }

void Event::set()
{
    std::vector<std::shared_ptr<detail::Wakeup>> waiters;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->isSet)
            return;
        m_state->isSet = true;
        waiters.swap(m_state->waiters);
    }
    // Fired after the lock is released, on a list no other thread can reach any more.
    for (auto& waiter : waiters)
        waiter->fire();
}

bool Event::isSet() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->isSet;
}

Task<> Event::wait(std::stop_token stop) const
{
    return waitOn(m_state, std::move(stop));
}

Task<> Event::waitOn(std::shared_ptr<State> state, std::stop_token stop)
{
    checkCancellation(stop);
    auto wakeup = std::make_shared<detail::Wakeup>();
    {
        // Check and registration share one lock: a set() between them would miss this wakeup and
        // leave the wait suspended.
        std::lock_guard lock(state->mutex);
        if (state->isSet)
            co_return;
        state->waiters.push_back(wakeup);
    }
    {
        // If the stop came after the check above, the constructor runs the callback at once, so it
        // isn't lost.
        std::stop_callback onStop(stop, [wakeup] { wakeup->fire(); });
        co_await detail::resumption(wakeup);
    }
    if (!stop.stop_requested())
        co_return;
    // Stopped: leave no waiter behind, so repeated stopped waits don't pile up.
    {
        std::lock_guard lock(state->mutex);
        auto& waiters = state->waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), wakeup), waiters.end());
    }
    throw CancelledError();
}

} // namespace vorlix
