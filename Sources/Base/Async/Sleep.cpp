/*
 * Suspends a coroutine until a clock alarm or a stop fires the wakeup they share.
 */
#include "Base/Async/Sleep.h"

#include "Base/Async/Wakeup.h"
#include "Base/Core/Error.h"

namespace vorlix {

void checkCancellation(const std::stop_token& stop)
{
    if (stop.stop_requested())
        throw CancelledError();
}

Task<> sleep(Clock::Duration duration, std::stop_token stop, Clock& clock)
{
    checkCancellation(stop);
    auto wakeup = std::make_shared<detail::Wakeup>();
    auto alarm = clock.scheduleAlarm(clock.continuousNow() + duration, [wakeup] { wakeup->fire(); });
    std::stop_callback onStop(stop, [wakeup] { wakeup->fire(); });
    co_await detail::resumption(wakeup);
    alarm.reset();
    // Both causes fire the wakeup alike, so only the token tells a stop from a deadline.
    checkCancellation(stop);
}

} // namespace vorlix
