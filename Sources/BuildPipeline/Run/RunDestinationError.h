#pragma once

#include "Base/Core/Error.h"
#include "Simulator/Models/SimulatorHostError.h"

#include <optional>
#include <string>
#include <variant>

namespace vorlix {

// The one error of every run destination and device action; displayDescription() is the text
// the user sees.
class RunDestinationError : public Error {
public:
    enum class Case { installFailed, launchFailed, simulatorHostError, genericError, cancelled, deviceNotBooted, deviceLocked, screenshotUnavailable };

    static RunDestinationError installFailed(std::string message) { return { Case::installFailed, std::move(message) }; }
    static RunDestinationError launchFailed(std::string message) { return { Case::launchFailed, std::move(message) }; }
    static RunDestinationError genericError(std::string message) { return { Case::genericError, std::move(message) }; }
    static RunDestinationError cancelled() { return { Case::cancelled, {} }; }
    static RunDestinationError deviceNotBooted() { return { Case::deviceNotBooted, {} }; }
    static RunDestinationError deviceLocked() { return { Case::deviceLocked, {} }; }
    static RunDestinationError screenshotUnavailable() { return { Case::screenshotUnavailable, {} }; }
    // A stop inside the simulator stack is a stop here; any other failure is carried as it is.
    explicit RunDestinationError(SimulatorHostError error);

    Case errorCase() const { return m_case; }
    // The message of installFailed, launchFailed and genericError; empty for the others.
    const std::string& message() const { return m_message; }
    bool isCancelled() const { return m_case == Case::cancelled; }
    const std::optional<SimulatorHostError>& hostError() const { return m_hostError; }
    std::optional<SimulatorHostError::UnderlyingError> underlyingError() const;

    std::string description() const override;

    bool operator==(const RunDestinationError& other) const
    {
        return m_case == other.m_case && m_message == other.m_message && m_hostError == other.m_hostError;
    }

private:
    // The stop case carries a CancelledError, so that isCancellation() knows it however it is wrapped.
    RunDestinationError(Case kind, std::string message)
        : Error(kind == Case::cancelled ? std::make_exception_ptr(CancelledError()) : nullptr)
        , m_case(kind)
        , m_message(std::move(message))
    { }
    Case m_case;
    std::string m_message;
    std::optional<SimulatorHostError> m_hostError;
};

} // namespace vorlix
