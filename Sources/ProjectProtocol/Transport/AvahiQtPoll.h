#pragma once

#include <avahi-common/watch.h>

namespace vorlix {

// Runs avahi's sockets and timers on the Qt event loop of the thread that made it, so avahi
// callbacks arrive on that thread like any other Qt event. Must outlive every avahi object
// made with it.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll() = default;
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* poll() const { return &m_poll; }

private:
    AvahiPoll m_poll {};
};

} // namespace vorlix
