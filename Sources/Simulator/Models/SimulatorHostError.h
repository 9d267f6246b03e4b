#pragma once

#include "Base/Core/Error.h"
#include "Base/JSON/JSONRawText.h"
#include "Base/JSON/JSONRecord.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The nine sentences a person is shown for any simulator failure, chosen by its cause.
enum class UserVisibleError {
    operationCanceled,
    simulatorUnavailable,
    noCompatibleSimulator,
    simulatorNotRunning,
    simulatorFailedToStart,
    simulatorDisplayUnavailable,
    failedToInstallApp,
    failedToLaunchApp,
    xcodeRequired,
};

std::string_view errorDescription(UserVisibleError error);

// A failed command and what it wrote to its standard error.
class StdErrError : public Error {
public:
    StdErrError(std::optional<std::string> command, std::string standardError)
        : m_command(std::move(command))
        , m_stderr(std::move(standardError))
    { }

    const std::optional<std::string>& command() const { return m_command; }
    const std::string& standardError() const { return m_stderr; }

    // "COMMAND: TEXT", or the text alone without a command.
    std::string description() const override;

private:
    std::optional<std::string> m_command;
    std::string m_stderr;
};

// The one error of the simulator stack: a coded cause and, where there is one, the lower-level
// failure captured as plain values, so the error compares, hashes and travels as JSON.
class SimulatorHostError : public Error {
public:
    enum class Case {
        cancelled,
        failedToCreateDeviceSetDirectory,
        simulatorContextUnavailable,
        simulatorDeviceSetUnavailable,
        noMatchingDevice,
        deviceNotEmbedded,
        deviceBorrowedByAnotherWindow,
        deviceNoLongerAvailable,
        noMatchingRuntime,
        noDeviceTypesAvailable,
        externalSimulatorUnavailable,
        failedToListSimulators,
        failedToDecodeSimctlList,
        failedToBootSimulatorWithSimctl,
        failedToInstallAppWithSimctl,
        failedToLaunchAppWithSimctl,
        failedToCaptureSimulatorScreenshot,
        displayDescriptorMissing,
        deviceSetNotificationsUnavailable,
        deviceMissingUDID,
        failedToCreateSimulatorDevice,
        failedToDeleteSimulatorDevice,
        failedToBootSimulator,
        failedToShutDownSimulator,
        failedToCreateCoreSimulatorContext,
        coreSimulatorDeviceSetNotFound,
        incompatibleFramework,
        failedToAllocateHIDClient,
        failedToInitializeHIDClient,
        failedToConnectHostView,
        failedToConnectDeviceView,
        failedToPrepareSimulator,
        failedToResolveSimulatorDevice,
        failedToLaunchAppInSimulator,
        deviceNotBooted,
        failedToListRuntimes,
        failedToDeleteRuntime,
        unsupportedRuntimeFormat,
        failedToDownloadRuntime,
        xcodeNotFound,
    };
    using Cause = Case;
    static constexpr std::size_t causeCount = 40;

    // The lower-level failure as it was when the error was made.
    struct UnderlyingError {
        std::optional<std::string> localizedDescription;
        std::optional<std::string> reflectedDescription;
        std::optional<std::string> errorDomain;
        std::optional<std::int64_t> errorCode;
        std::optional<std::string> internalDetails;
        std::optional<std::int64_t> line;

        // Reads the four error fields from `error` (all absent without one).
        static UnderlyingError capture(const std::exception_ptr& error, std::optional<std::string> internalDetails = {},
            std::optional<std::int64_t> line = {});

        // Seven labelled lines, "nil" for what is absent.
        std::string detailedDescription() const;

        bool operator==(const UnderlyingError&) const = default;

        static constexpr auto codingFields()
        {
            return std::tuple {
                jsonField("localizedDescription", &UnderlyingError::localizedDescription),
                jsonField("reflectedDescription", &UnderlyingError::reflectedDescription),
                jsonField("errorDomain", &UnderlyingError::errorDomain),
                jsonField("errorCode", &UnderlyingError::errorCode),
                jsonField("internalDetails", &UnderlyingError::internalDetails),
                jsonField("line", &UnderlyingError::line),
            };
        }
    };

    struct Details {
        std::exception_ptr underlyingError {};
        std::optional<std::string> internalDetails {};
        std::optional<std::int64_t> line {};
        std::optional<std::string> command {};
        // When given, the lower-level error is a StdErrError of `command` and this text, and
        // `underlyingError` is not used.
        std::optional<std::string> stderrText {};
    };

    explicit SimulatorHostError(Case cause);
    SimulatorHostError(Case cause, Details details);
    // A value read back from its coded form: it keeps the record, not the original failure.
    SimulatorHostError(Case cause, std::optional<UnderlyingError> record);

    Case errorCase() const { return m_cause; }
    Case cause() const { return m_cause; }
    const std::optional<UnderlyingError>& underlyingError() const { return m_record; }

    // The cause's technical message, with the internal details when there are some.
    std::string description() const override;
    // The sentence of the cause's category.
    std::string displayDescription() const override;

    bool operator==(const SimulatorHostError& other) const { return m_cause == other.m_cause && m_record == other.m_record; }

private:
    Case m_cause;
    std::optional<UnderlyingError> m_record;
};

// `failedToPrepareSimulator`, with what went wrong in words and the failure beneath, if any.
SimulatorHostError simulatorPreparationFailure(std::string details, std::exception_ptr error = nullptr);

constexpr auto rawTexts(SimulatorHostError::Case)
{
    using C = SimulatorHostError::Case;
    return std::to_array<RawText<C>>({
        { C::cancelled, "cancelled" },
        { C::failedToCreateDeviceSetDirectory, "failedToCreateDeviceSetDirectory" },
        { C::simulatorContextUnavailable, "simulatorContextUnavailable" },
        { C::simulatorDeviceSetUnavailable, "simulatorDeviceSetUnavailable" },
        { C::noMatchingDevice, "noMatchingDevice" },
        { C::deviceNotEmbedded, "deviceNotEmbedded" },
        { C::deviceBorrowedByAnotherWindow, "deviceBorrowedByAnotherWindow" },
        { C::deviceNoLongerAvailable, "deviceNoLongerAvailable" },
        { C::noMatchingRuntime, "noMatchingRuntime" },
        { C::noDeviceTypesAvailable, "noDeviceTypesAvailable" },
        { C::externalSimulatorUnavailable, "externalSimulatorUnavailable" },
        { C::failedToListSimulators, "failedToListSimulators" },
        { C::failedToDecodeSimctlList, "failedToDecodeSimctlList" },
        { C::failedToBootSimulatorWithSimctl, "failedToBootSimulatorWithSimctl" },
        { C::failedToInstallAppWithSimctl, "failedToInstallAppWithSimctl" },
        { C::failedToLaunchAppWithSimctl, "failedToLaunchAppWithSimctl" },
        { C::failedToCaptureSimulatorScreenshot, "failedToCaptureSimulatorScreenshot" },
        { C::displayDescriptorMissing, "displayDescriptorMissing" },
        { C::deviceSetNotificationsUnavailable, "deviceSetNotificationsUnavailable" },
        { C::deviceMissingUDID, "deviceMissingUDID" },
        { C::failedToCreateSimulatorDevice, "failedToCreateSimulatorDevice" },
        { C::failedToDeleteSimulatorDevice, "failedToDeleteSimulatorDevice" },
        { C::failedToBootSimulator, "failedToBootSimulator" },
        { C::failedToShutDownSimulator, "failedToShutDownSimulator" },
        { C::failedToCreateCoreSimulatorContext, "failedToCreateCoreSimulatorContext" },
        { C::coreSimulatorDeviceSetNotFound, "coreSimulatorDeviceSetNotFound" },
        { C::incompatibleFramework, "incompatibleFramework" },
        { C::failedToAllocateHIDClient, "failedToAllocateHIDClient" },
        { C::failedToInitializeHIDClient, "failedToInitializeHIDClient" },
        { C::failedToConnectHostView, "failedToConnectHostView" },
        { C::failedToConnectDeviceView, "failedToConnectDeviceView" },
        { C::failedToPrepareSimulator, "failedToPrepareSimulator" },
        { C::failedToResolveSimulatorDevice, "failedToResolveSimulatorDevice" },
        { C::failedToLaunchAppInSimulator, "failedToLaunchAppInSimulator" },
        { C::deviceNotBooted, "deviceNotBooted" },
        { C::failedToListRuntimes, "failedToListRuntimes" },
        { C::failedToDeleteRuntime, "failedToDeleteRuntime" },
        { C::unsupportedRuntimeFormat, "unsupportedRuntimeFormat" },
        { C::failedToDownloadRuntime, "failedToDownloadRuntime" },
        { C::xcodeNotFound, "xcodeNotFound" },
    });
}

// The technical message of a cause, for logs.
std::string_view message(SimulatorHostError::Case cause);
UserVisibleError userVisibleError(SimulatorHostError::Case cause);

// {"cause": "…"} with "underlyingError" only when there is one.
template<>
struct JSONCodec<SimulatorHostError> {
    static constexpr std::string_view typeName = "SimulatorHostError";
    static JSON encode(const SimulatorHostError& error, const Encoding& e);
    static SimulatorHostError decode(const Decoding& d);
};

} // namespace vorlix

template<>
struct std::hash<vorlix::SimulatorHostError::UnderlyingError> {
    std::size_t operator()(const vorlix::SimulatorHostError::UnderlyingError& record) const noexcept;
};

template<>
struct std::hash<vorlix::SimulatorHostError> {
    std::size_t operator()(const vorlix::SimulatorHostError& error) const noexcept;
};
