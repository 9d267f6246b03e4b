/*
 * Runs the waiting side of a relay socket as coroutines: two loops that call back on a timer or on
 * a machine wake, and two single waits, one for a pong and one for a back-off delay. Both loops
 * end once their callback returns false or a stop is seen. A cancelled sleep ends quietly, while
 * ping hands its failures back as a value.
 */
#include "Client/Relay/RelaySocketHealth.h"

#include "Base/Async/Race.h"
#include "Base/Async/Sleep.h"
#include "Net/WebSocket/WebSocketTask.h"
#include "Platform/Host/WakeNotifications.h"

namespace vorlix::relaySocketHealth {

Task<> everyInterval(Clock::Duration interval, Clock* clock, std::function<bool()> tick, std::stop_token stop)
{
    for (;;) {
        try {
            co_await sleep(interval, stop, *clock);
        } catch (const std::exception& error) {
            if (!isCancellation(error))
                throw;
            co_return;
        }
        // A stop can arrive just as the sleep completes, so it is tested before tick runs.
        if (stop.stop_requested() || !tick())
            co_return;
    }
}

Task<PingOutcome> ping(std::shared_ptr<WebSocketTask> socket, Clock::Duration timeout, Clock* clock, std::stop_token stop)
{
    try {
        auto sending = [socket](std::stop_token pingStop) { return socket->sendPing(pingStop); };
        auto bounded = withTimeout(timeout, std::move(sending), std::move(stop), *clock);
        co_await std::move(bounded);
    } catch (...) {
        // Timeout and cancellation land here too, so the caller must look at failure.
        co_return PingOutcome { std::current_exception() };
    }
    co_return PingOutcome {};
}

Task<> everyWake(std::string busAddress, std::function<bool()> onWake, std::stop_token stop)
{
    WakeNotifications notifications(busAddress);
    auto wakes = notifications.wakes();
    while (co_await wakes.next(stop)) {
        if (stop.stop_requested() || !onWake())
            co_return;
    }
}

Task<bool> waitSeconds(double seconds, Clock* clock, std::stop_token stop)
{
    try {
        co_await sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)), stop, *clock);
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            throw;
        co_return false;
    }
    co_return !stop.stop_requested();
}

} // namespace vorlix::relaySocketHealth
