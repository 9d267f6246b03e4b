#include "BuildPipeline/Preview/PreviewGroupSupport.h"

#include "Base/Async/PostTo.h"
#include "Base/Async/Resumption.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/JSON/JSONRawText.h"
#include "Simulator/Models/LogMetadata.h"
#include "Simulator/Models/SimulatorHostError.h"

namespace vorlix::preview_group {

const Logger& logger()
{
    static const Logger instance("BuildPipeline", "PreviewGroupController");
    return instance;
}

RunStatus foldedStatus(std::span<const RunStatus* const> statuses)
{
    bool preparing = false;
    bool running = false;
    bool limited = false;
    const RunStatus* firstError = nullptr;
    bool errorsDiffer = false;
    bool anyBuildError = false;
    for (const RunStatus* status : statuses) {
        switch (status->statusCase()) {
        case RunStatus::Case::building: return RunStatus::building();
        case RunStatus::Case::preparingDevice: preparing = true; break;
        case RunStatus::Case::running: running = true; break;
        case RunStatus::Case::limitedByBudget: limited = true; break;
        case RunStatus::Case::idle: break;
        case RunStatus::Case::error:
            anyBuildError = anyBuildError || status->isBuildError();
            if (!firstError)
                firstError = status;
            else if (!errorsDiffer && !(*status == *firstError))
                errorsDiffer = true;
            break;
        }
    }
    if (preparing)
        return RunStatus::preparingDevice();
    if (running)
        return RunStatus::running();
    if (limited)
        return RunStatus::limitedByBudget();
    if (!firstError)
        return RunStatus::idle();
    if (!errorsDiffer)
        return *firstError;
    if (anyBuildError)
        return RunStatus::error(std::string(multipleBuildFailures), RunStatus::ErrorKind::build);
    return RunStatus::error(std::string(multipleRunFailures), RunStatus::ErrorKind::runtime);
}

std::string embeddedSlotKey(const ResolvedPreviewTarget& target, Device::Family family)
{
    std::string key = "embedded:";
    key += target.bundleIdentifier.empty() ? target.buildTargetName : target.bundleIdentifier;
    key += "|";
    key += rawValue(family);
    return key;
}

void reportPairingFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SimulatorHostError& error) {
        if (error.cause() == SimulatorHostError::Case::cancelled)
            return;
        LogMetadata metadata;
        metadata.errorDescription = error.displayDescription();
        logger().error("Failed to pair companion simulators: {}", *metadata.errorDescription);
    } catch (const std::exception& error) {
        if (!isCancellation(error))
            logger().debug("Companion pairing ended: {}", describeFailure(failure));
    } catch (...) {
        logger().debug("Companion pairing ended: {}", describeFailure(failure));
    }
}

Task<> nextTurn()
{
    const Resumption turn;
    postTo(currentThreadContext(), [turn] { turn.fire(); });
    co_await turn;
}

} // namespace vorlix::preview_group
