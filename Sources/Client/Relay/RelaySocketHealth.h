#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"

#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace vorlix {

class WebSocketTask;

// What the long-lived relay sockets (host and discovery) share to stay healthy: a ping timer,
// pings with a bounded wait for the pong, wake checks and back-off waits.
namespace relaySocketHealth {

// A callback for the loops below that runs `body` with its owner while the owner lives and
// otherwise tells the loop to end.
template<class Owner, class Body>
std::function<bool()> whileAlive(std::weak_ptr<Owner> weak, Body body)
{
    return [weak = std::move(weak), body = std::move(body)] {
        auto owner = weak.lock();
        if (!owner)
            return false;
        body(owner);
        return true;
    };
}

// Calls `tick` each `interval` on the clock until stopped, or until `tick` says to end (its
// owner is gone).
Task<> everyInterval(Clock::Duration interval, Clock* clock, std::function<bool()> tick, std::stop_token stop = {});

// How a ping went: its failure, or none when the pong came.
struct PingOutcome {
    std::exception_ptr failure;
};

// Pings and waits at most `timeout` for the pong. QWebSocket reports no failed ping, so a pong
// missing for that long is the failure.
Task<PingOutcome> ping(std::shared_ptr<WebSocketTask> socket, Clock::Duration timeout, Clock* clock, std::stop_token stop = {});

// Calls `onWake` each time the machine wakes (logind on the bus at `busAddress`, the system
// bus when empty) until stopped, or until `onWake` says to end.
Task<> everyWake(std::string busAddress, std::function<bool()> onWake, std::stop_token stop = {});

// Waits a back-off delay; false when stopped first.
Task<bool> waitSeconds(double seconds, Clock* clock, std::stop_token stop = {});

} // namespace relaySocketHealth

} // namespace vorlix
