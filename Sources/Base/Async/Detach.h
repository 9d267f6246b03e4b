#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace vorlix {

// The logger of Base's async machinery ("vorlix.Async"): failures of detached work and of
// callbacks caught at a Qt boundary are reported here.
const Logger& asyncLogger();

// A failure as one line of text for a log: what() of a std::exception, else a placeholder.
std::string describeFailure(const std::exception_ptr& failure);

// Logs a failure of work nobody awaits, at error level; a stop (however wrapped) is an
// outcome and is not logged.
void logDetachedFailure(const Logger& logger, std::string_view what, const std::exception_ptr& failure);

namespace detail {
template<typename T>
Task<> runDetached(Task<T> task, Logger logger)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logDetachedFailure(logger, "detached task", std::current_exception());
    }
}
} // namespace detail

// Gives up a task on purpose: it runs on, nobody awaits it, and if it fails the failure is
// logged through `logger` (a stop is not). The only way to drop a Task; work that must be
// stoppable or tied to its owner belongs to a TaskHandle instead.
template<typename T>
void detach(Task<T> task, Logger logger)
{
    // The wrapper catches everything, so dropping it loses nothing.
    static_cast<void>(detail::runDetached<T>(std::move(task), std::move(logger)));
}

} // namespace vorlix
