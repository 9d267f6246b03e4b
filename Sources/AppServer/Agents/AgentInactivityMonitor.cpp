/*
 * Turns silence of an agent run into handler calls at set intervals. The output path records
 * activity, while the coroutine started by run() loops: it asks nextAction() what is due, sleeps
 * until that deadline or awaits the handler, then asks again. Both sides share the last activity
 * time and the checkpoint index, which one mutex guards.
 */
#include "AppServer/Agents/AgentInactivityMonitor.h"

#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"

namespace vorlix {

namespace {

const Logger& monitorLogger()
{
    static const Logger logger("VorlixAppServer", "AppServer");
    return logger;
}

} // namespace

std::shared_ptr<AgentInactivityMonitor> AgentInactivityMonitor::make(std::vector<Duration> checkpoints, Clock& clock)
{
    return std::shared_ptr<AgentInactivityMonitor>(new AgentInactivityMonitor(std::move(checkpoints), clock));
}

AgentInactivityMonitor::AgentInactivityMonitor(std::vector<Duration> checkpoints, Clock& clock)
    : m_checkpoints(std::move(checkpoints))
    , m_clock(&clock)
    , m_lastActivity(clock.continuousNow())
{
}

void AgentInactivityMonitor::recordActivity()
{
    const auto now = m_clock->continuousNow();
    std::lock_guard lock(m_mutex);
    m_lastActivity = now;
    m_checkpointIndex = 0;
}

// The threshold is the sum of the intervals up to the index. With 5, 10 and 20 minutes, index 0
// and 16 silent minutes, it grows from 5 to 15, stops short of 35, and Fire carries 15 with the
// index left at 2. The index moves before the handler runs, so a failing handler is not called
// again for the same checkpoint.
AgentInactivityMonitor::Action AgentInactivityMonitor::nextAction()
{
    std::lock_guard lock(m_mutex);
    const auto now = m_clock->continuousNow();
    const auto count = static_cast<std::int64_t>(m_checkpoints.size());
    auto index = m_checkpointIndex;
    if (index >= count)
        return { Action::Exhausted {} };
    Duration threshold { 0 };
    for (std::int64_t i = 0; i <= index; ++i)
        threshold += m_checkpoints[static_cast<std::size_t>(i)];
    if (now < m_lastActivity + threshold)
        return { Action::WaitUntil { m_lastActivity + threshold } };
    // Every checkpoint already passed moves the index on; only the last of them fires.
    for (;;) {
        m_checkpointIndex = ++index;
        if (index == count)
            break;
        const auto next = threshold + m_checkpoints[static_cast<std::size_t>(index)];
        if (now < m_lastActivity + next)
            break;
        threshold = next;
    }
    return { Action::Fire { threshold } };
}

Task<> AgentInactivityMonitor::run(Handler onCheckpoint, std::stop_token stop)
{
    // The coroutine holds its own reference, so the monitor outlives a caller that drops it during
    // a sleep.
    return watch(shared_from_this(), std::move(onCheckpoint), std::move(stop));
}

Task<> AgentInactivityMonitor::watch(std::shared_ptr<AgentInactivityMonitor> self, Handler onCheckpoint, std::stop_token stop)
{
    // Time between making the monitor and starting its run is not silence of the run.
    self->recordActivity();
    while (!stop.stop_requested()) {
        const auto action = self->nextAction();
        if (const auto* wait = std::get_if<Action::WaitUntil>(&action.value)) {
            try {
                co_await sleep(wait->deadline - self->m_clock->continuousNow(), stop, *self->m_clock);
            } catch (const std::exception& error) {
                if (!isCancellation(error))
                    throw;
            }
            // Activity may have moved the deadline during the sleep, so it is worked out afresh;
            // after a cancelled sleep the loop condition decides.
            continue;
        }
        const auto* fire = std::get_if<Action::Fire>(&action.value);
        if (!fire || stop.stop_requested())
            co_return;
        try {
            // Awaited in place, so calls never overlap, and checkpoints passed meanwhile merge
            // into the next one.
            co_await onCheckpoint(fire->idle, stop);
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                logDetachedFailure(monitorLogger(), "inactivity checkpoint handler", std::current_exception());
        }
    }
}

} // namespace vorlix
