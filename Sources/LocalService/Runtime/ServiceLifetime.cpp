/*
 * Decides when the service stops, from the number of leases and one deadline for an awaited start.
 * Every event updates those and then calls check, which stops, waits or sets a fresh alarm.
 */
#include "LocalService/Runtime/ServiceLifetime.h"

#include "Base/Async/PostTo.h"

#include <algorithm>

namespace vorlix {

ServiceLifetime::ServiceLifetime(std::function<void()> stop, Clock& clock) : m_stop(std::move(stop)), m_clock(clock)
{
    awaitUntil(clock.continuousNow() + startWait);
    check();
}

ServiceLifetime::~ServiceLifetime()
{
    m_alarm.reset();
}

void ServiceLifetime::leasesChanged(std::size_t leases)
{
    const std::size_t before = std::exchange(m_leases, leases);
    // The start that was awaited has come: what it was given no longer counts.
    if (leases > before) {
        // Clearing both keeps an old deadline from prolonging the wait after this lease ends.
        m_awaiting = false;
        m_awaitedUntil = Clock::Duration::zero();
    }
    if (leases == 0 && m_awaiting)
        awaitUntil(m_clock.continuousNow() + nextAppWait);
    check();
}

void ServiceLifetime::proofAnswered()
{
    m_awaiting = true;
    // While leases are held only the flag is set; leasesChanged starts the 20 seconds when the
    // last one ends.
    if (m_leases == 0)
        awaitUntil(m_clock.continuousNow() + startWait);
    check();
}

void ServiceLifetime::awaitUntil(Clock::Duration deadline)
{
    // A deadline only moves later: with 50 seconds left, a 20-second wait changes nothing.
    m_awaitedUntil = std::max(m_awaitedUntil, deadline);
}

void ServiceLifetime::check()
{
    m_alarm.reset();
    if (m_stopped || m_leases > 0)
        return;
    if (!m_awaiting || m_clock.continuousNow() >= m_awaitedUntil) {
        // Set before the call, so a check made from within m_stop returns early.
        m_stopped = true;
        m_stop();
        return;
    }
    QObject* context = &m_context;
    m_alarm = m_clock.scheduleAlarm(m_awaitedUntil, [this, context] { postTo(context, [this] { check(); }); });
}

} // namespace vorlix
