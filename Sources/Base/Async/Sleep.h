#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"

#include <stop_token>

namespace vorlix {

// Suspends for `duration` of the clock's continuous time. Throws CancelledError when `stop` is
// requested before or during the wait (a stop wins over a deadline reached at the same moment).
Task<> sleep(Clock::Duration duration, std::stop_token stop = {}, Clock& clock = Clock::current());

// Throws CancelledError if `stop` has been requested: the check long loops make between steps.
void checkCancellation(const std::stop_token& stop);

} // namespace vorlix
