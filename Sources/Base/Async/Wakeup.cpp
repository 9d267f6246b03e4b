/*
 * Passes one coroutine from suspend() to fire() under a mutex, so whichever runs second sees the
 * other: a fire that finds a handle posts its resumption to the anchor, and a suspend that finds
 * the fire declines to suspend.
 */
#include "Base/Async/Wakeup.h"

#include "Base/Async/PostTo.h"

namespace vorlix::detail {

bool Wakeup::fire(int reason)
{
    std::coroutine_handle<> handle;
    QObject* anchor = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_fired)
            return false;
        m_fired = true;
        m_reason = reason;
        handle = std::exchange(m_handle, nullptr);
        anchor = m_anchor;
    }
    // No handle means nothing has suspended yet; suspend() will then return false.
    if (handle) {
        postTo(anchor, [self = shared_from_this(), handle] { handle.resume(); });
    }
    return true;
}

bool Wakeup::hasFired() const
{
    std::lock_guard lock(m_mutex);
    return m_fired;
}

int Wakeup::reason() const
{
    std::lock_guard lock(m_mutex);
    return m_reason;
}

bool Wakeup::suspend(std::coroutine_handle<> handle)
{
    QObject* anchor = currentThreadContext();
    std::lock_guard lock(m_mutex);
    if (m_fired)
        return false;
    m_handle = handle;
    m_anchor = anchor;
    return true;
}

} // namespace vorlix::detail
