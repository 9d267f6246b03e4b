/*
 * Condenses slot statuses into one group status, builds the comparison key of an embedded slot,
 * writes companion pairing failures to the log and lets a coroutine wait for the next event-loop
 * turn. The fold is fed through add and read through result: add records which cases it has met,
 * and result applies the priority among them once the statuses are in.
 */
#include "BuildPipeline/Preview/PreviewGroupSupport.h"

#include "Base/Async/PostTo.h"
#include "Base/Async/Resumption.h"
#include "Base/Async/Sleep.h"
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

void GroupStatusFold::add(const RunStatus& status)
{
    switch (status.statusCase()) {
    case RunStatus::Case::building: m_building = true; break;
    case RunStatus::Case::preparingDevice: m_preparing = true; break;
    case RunStatus::Case::running: m_running = true; break;
    case RunStatus::Case::limitedByBudget: m_limited = true; break;
    case RunStatus::Case::idle: break;
    case RunStatus::Case::error:
        m_anyBuildError = m_anyBuildError || status.isBuildError();
        // Keeps a pointer to the caller's status, not a copy, so a status passed to add must stay
        // alive and in place until result has been read. Later errors are compared with this first
        // one.
        if (!m_firstError)
            m_firstError = &status;
        else if (!m_errorsDiffer && !(status == *m_firstError))
            m_errorsDiffer = true;
        break;
    }
}

RunStatus GroupStatusFold::result() const
{
    if (m_building)
        return RunStatus::building();
    if (m_preparing)
        return RunStatus::preparingDevice();
    if (m_running)
        return RunStatus::running();
    if (m_limited)
        return RunStatus::limitedByBudget();
    if (!m_firstError)
        return RunStatus::idle();
    if (!m_errorsDiffer)
        return *m_firstError;
    // Reached with differing errors, where a single build error picks the build text: one runtime
    // failure plus one build failure gives multipleBuildFailures.
    if (m_anyBuildError)
        return RunStatus::error(std::string(multipleBuildFailures), RunStatus::ErrorKind::build);
    return RunStatus::error(std::string(multipleRunFailures), RunStatus::ErrorKind::runtime);
}

std::string embeddedSlotKey(const ResolvedPreviewTarget& target, Device::Family family)
{
    std::string key = "embedded:";
    // Without a bundle identifier, a target built as Demo gets a key that starts with
    // embedded:Demo| instead.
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

Task<> nextTurn(std::stop_token stop)
{
    const Resumption turn;
    postTo(currentThreadContext(), [turn] { turn.fire(); });
    co_await turn;
    // Checked after the wait, so a stop requested while the turn was pending also ends the
    // caller's work.
    checkCancellation(stop);
}

} // namespace vorlix::preview_group
