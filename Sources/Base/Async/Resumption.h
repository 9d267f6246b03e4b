#pragma once

#include "Base/Async/Wakeup.h"

#include <memory>

namespace vorlix {

// One wake-up of one suspended coroutine, for code that waits on something no house
// primitive covers (a callback, a Qt signal, a completion from another thread). fire() may
// be called from any thread, any number of times: the first call wins and its reason is what
// `co_await resumption` yields. The coroutine resumes on the thread it suspended on, through
// that thread's event loop and never inside fire(), so whoever fires may be torn down by the
// code it wakes. Copies share one state: the firing side (a callback, a stop callback) keeps a
// copy while the waiting side awaits, and either may outlive the other. Awaited once.
class Resumption {
public:
    Resumption() : m_wakeup(std::make_shared<detail::Wakeup>()) { }

    // Returns whether this call was the first.
    bool fire(int reason = 0) const { return m_wakeup->fire(reason); }
    bool hasFired() const { return m_wakeup->hasFired(); }
    // The first fire's reason; 0 until then.
    int reason() const { return m_wakeup->reason(); }

    // Goes on at once when already fired; yields the reason.
    detail::WakeupAwaiter operator co_await() const { return detail::WakeupAwaiter(m_wakeup); }

    // Copies of one resumption are equal.
    bool operator==(const Resumption&) const = default;

private:
    std::shared_ptr<detail::Wakeup> m_wakeup;
};

} // namespace vorlix
