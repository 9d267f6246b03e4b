/*
 * Builds the run error from a simulator failure and words each case for the user, keeping stops
 * apart from real failures.
 */
#include "BuildPipeline/Run/RunDestinationError.h"

namespace vorlix {

RunDestinationError::RunDestinationError(SimulatorHostError error)
    : m_case(error.cause() == SimulatorHostError::Case::cancelled ? Case::cancelled : Case::simulatorHostError)
{
    // A stop drops the host error, so the result equals cancelled() and hostError() is empty; the
    // CancelledError underneath marks it as a cancellation.
    if (m_case == Case::cancelled)
        setUnderlying(std::make_exception_ptr(CancelledError()));
    else
        m_hostError = std::move(error);
}

std::optional<SimulatorHostError::UnderlyingError> RunDestinationError::underlyingError() const
{
    if (!m_hostError)
        return std::nullopt;
    return m_hostError->underlyingError();
}

std::string RunDestinationError::description() const
{
    switch (m_case) {
    case Case::installFailed: return "Failed to install app: " + m_message;
    case Case::launchFailed: return "Failed to launch app: " + m_message;
    // Only the constructor above sets this case, and it fills m_hostError with it, so the
    // dereference holds.
    case Case::simulatorHostError: return m_hostError->displayDescription();
    case Case::genericError: return m_message;
    case Case::cancelled: return "Operation canceled.";
    case Case::deviceNotBooted: return "Simulator device is not booted.";
    case Case::deviceLocked: return "Your device is locked. Unlock it and try again.";
    case Case::screenshotUnavailable: return "No simulator is currently running.";
    }
    return m_message;
}

} // namespace vorlix
