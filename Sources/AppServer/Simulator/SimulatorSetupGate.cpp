// The simulator setup as the server's simulator work sees it: whether previews may run for a
// project, whether a preview comes up without its automatic run, and the bring-up of every
// watched project once the setup completes.
#include "AppServer/Ports/SimulatorProjects.h"
#include "AppServer/Ports/SimulatorSubscribers.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Foundation/Git/GitOperationError.h"

#include <utility>

namespace vorlix {

namespace {

std::set<RequiredRuntimePlatform> requiredRuntimes(const SupportedPlatforms& platforms)
{
    return SimulatorSetupManager::requiredPlatforms(platforms.watchOS);
}

SimulatorServerMessages::Value readySnapshot(const AppServerSimulatorSession& session)
{
    return SimulatorSnapshotState(SimulatorSnapshotState::Ready { session.previewGroupSnapshot() });
}

} // namespace

SimulatorSetupWait& SimulatorSessions::simulatorSetup()
{
    if (!m_simulatorSetup) {
        m_simulatorSetup = std::make_unique<SimulatorSetupWait>();
        m_simulatorSetup->setCompletionHandler([self = QPointer<SimulatorSessions>(this)] {
            if (self)
                detach(self->broadcastSimulatorSnapshots(), self->m_logger);
        });
    }
    return *m_simulatorSetup;
}

Task<bool> SimulatorSessions::isSimulatorSetupComplete(SupportedPlatforms platforms, std::stop_token stop)
{
    checkCancellation(stop);
    co_return simulatorSetup().allowsSimulatorWork(requiredRuntimes(platforms));
}

void SimulatorSessions::supportedPlatformsDidChange(const AgentProject::ID& projectID, const SupportedPlatforms& platforms)
{
    // A project that needs another runtime may reopen a completed setup: its watchers learn
    // that at once, and the wait brings their previews back once it is done.
    if (!simulatorSetup().allowsSimulatorWork(requiredRuntimes(platforms)))
        m_operations->broadcastSimulator(SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {}), projectID);
}

Task<bool> SimulatorSessions::shouldSuppressAutoRun(AgentProject::ID projectID, std::stop_token stop)
{
    if (const SimulatorSetupManager* manager = simulatorSetup().manager(); manager && !manager->state().isComplete())
        co_return true;
    const Logger logger = m_logger;
    try {
        co_return !(co_await m_projects.hasCommittedHistory(std::move(projectID), stop));
    } catch (const GitOperationError& error) {
        logger.error("Failed to inspect git history for simulator auto-run suppression: {}", error.description());
    }
    co_return false;
}

Task<> SimulatorSessions::broadcastSimulatorSnapshots(std::stop_token stop)
{
    const std::vector<SimulatorSubscribers::WatchedProject> watched = m_subscribers.watchedSimulatorProjects();
    QPointer<SimulatorSessions> self(this);
    for (const auto& [projectID, watchedRemotely] : watched) {
        // Each step looks the session up again: a project may close while another is brought up.
        if (const auto session = simulatorSession(projectID); session && !session->previewController)
            co_await ensurePreviewController(projectID, stop);
        if (!self)
            co_return;
        if (watchedRemotely)
            resumeAllSlots(projectID);
        if (const auto session = simulatorSession(projectID))
            m_operations->broadcastSimulator(readySnapshot(*session), projectID);
    }
}

} // namespace vorlix
