#include "BuildPipeline/Preview/PreviewSlotSupport.h"

#include "Base/Core/Error.h"
#include "Base/Logging/Console.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <array>

namespace vorlix::preview_slot {

const Logger& logger()
{
    static const Logger instance("BuildPipeline", "PreviewSlotController");
    return instance;
}

RunDestinationError asRunDestinationError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RunDestinationError& error) {
        return error;
    } catch (const std::exception& error) {
        if (isCancellation(error))
            return RunDestinationError::cancelled();
        return RunDestinationError::genericError(displayDescription(error));
    } catch (...) {
        return RunDestinationError::genericError("Unknown error");
    }
}

void captureHostErrorOfStatus(const RunStatus& previous, const RunStatus& current)
{
    const auto& failure = current.failure();
    if (!failure || !failure->simulatorHostError)
        return;
    const auto& before = previous.failure();
    if (before && before->simulatorHostError == failure->simulatorHostError)
        return;
    const std::exception_ptr error = std::make_exception_ptr(*failure->simulatorHostError);
    if (isUnexpectedError(error))
        CrashReporter::captureError(error);
}

std::string printedForm(const RunDestinationError& error)
{
    using C = RunDestinationError::Case;
    const auto quoted = [&](std::string_view name) { return std::string(name) + "(\"" + error.message() + "\")"; };
    switch (error.errorCase()) {
    case C::installFailed: return quoted("installFailed");
    case C::launchFailed: return quoted("launchFailed");
    case C::genericError: return quoted("genericError");
    case C::simulatorHostError: return "simulatorHostError(" + (error.hostError() ? error.hostError()->description() : std::string()) + ")";
    case C::cancelled: return "cancelled";
    case C::deviceNotBooted: return "deviceNotBooted";
    case C::deviceLocked: return "deviceLocked";
    case C::screenshotUnavailable: return "screenshotUnavailable";
    }
    return error.description();
}

std::string_view caseName(DeviceOrientation orientation)
{
    static constexpr std::array<std::string_view, 4> names { "portrait", "landscapeLeft", "portraitUpsideDown", "landscapeRight" };
    return names.at(static_cast<std::size_t>(orientation));
}

std::string_view caseName(ContentSizeCategory category)
{
    static constexpr std::array<std::string_view, 12> names { "extraSmall", "small", "medium", "large", "extraLarge", "extraExtraLarge",
        "extraExtraExtraLarge", "accessibilityMedium", "accessibilityLarge", "accessibilityExtraLarge", "accessibilityExtraExtraLarge",
        "accessibilityExtraExtraExtraLarge" };
    return names.at(static_cast<std::size_t>(category) - 1);
}

std::string_view caseName(Appearance appearance)
{
    return rawValue(appearance);
}

void reportActionFailure(std::string_view operation, const std::exception_ptr& failure)
{
    const RunDestinationError error = asRunDestinationError(failure);
    if (error.isCancelled())
        return;
    Console::line("Unexpected error during " + std::string(operation) + ": " + printedForm(error));
}

} // namespace vorlix::preview_slot
