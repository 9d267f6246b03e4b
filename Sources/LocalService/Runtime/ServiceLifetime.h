#pragma once

#include "Base/Async/Clock.h"

#include <QObject>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace vorlix {

// How long a service that a start of the app made lives: as long as an app of this user uses
// it. An app holds a lease on it for as long as it runs. A start whose app has yet to come is
// awaited as well, until a lease begins: the start that made the service, for `startWait`, and
// each start that found it running (the challenge it answered). Such a start's app hands its
// request to the app already there and ends, or, when that app quits meanwhile, becomes the
// app; it is given `nextAppWait` from the moment the last lease ends, or `startWait` when no
// app held the service when it was found. The service stops once no lease is held and no start
// is awaited.
class ServiceLifetime {
public:
    static constexpr std::chrono::seconds startWait { 60 };
    static constexpr std::chrono::seconds nextAppWait { 20 };

    // `stop` is called once, on this thread.
    explicit ServiceLifetime(std::function<void()> stop, Clock& clock = Clock::current());
    ~ServiceLifetime();
    ServiceLifetime(const ServiceLifetime&) = delete;
    ServiceLifetime& operator=(const ServiceLifetime&) = delete;

    void leasesChanged(std::size_t leases);
    void proofAnswered();

private:
    void awaitUntil(Clock::Duration deadline);
    void check();

    std::function<void()> m_stop;
    Clock& m_clock;
    std::size_t m_leases = 0;
    bool m_awaiting = true;
    Clock::Duration m_awaitedUntil { 0 };
    bool m_stopped = false;
    QObject m_context;
    std::unique_ptr<Clock::Alarm> m_alarm;
};

} // namespace vorlix
