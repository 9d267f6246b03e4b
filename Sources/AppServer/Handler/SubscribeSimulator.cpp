// A "simulator" subscription: the project counts as watched, and the subscriber learns either
// that the simulator setup is still to be done or the state of the project's preview group,
// brought up for it when it was not.
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"

#include <utility>

namespace vorlix {

Task<> RequestRouter::subscribeSimulator(
    ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SimulatorSubscription parameters, std::stop_token stop)
{
    const AgentProject::ID projectID = std::move(parameters.projectID);
    SimulatorSessions& sessions = m_simulator.sessions;
    QPointer<SimulatorSessions> self(&sessions);
    co_await sessions.addSimulatorSubscriber(projectID, stop);
    if (!self)
        co_return;

    // Platforms are known once the project was opened or scanned; until then, an iPhone app.
    const SupportedPlatforms platforms
        = m_simulator.tracking.supportedPlatforms(projectID).value_or(SupportedPlatforms(true, false, false, false));
    const bool complete = co_await sessions.isSimulatorSetupComplete(platforms, stop);
    if (!self)
        co_return;
    if (!complete) {
        sessions.sendSimulatorMessage(connectionID, subscriptionID, SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {}));
        co_return;
    }

    co_await sessions.ensurePreviewController(projectID, stop);
    if (!self)
        co_return;
    // A device elsewhere sees the slots only through their streams, so they run again for it;
    // the local window drives its slots itself.
    const auto connection = m_connections.state(connectionID);
    if (connection && std::holds_alternative<AppServerConnectionSource::Remote>(connection->source.value)) {
        sessions.resumeAllSlots(projectID);
    }
    if (const auto session = sessions.simulatorSession(projectID))
        sessions.sendSimulatorMessage(
            connectionID, subscriptionID, SimulatorSnapshotState(SimulatorSnapshotState::Ready { session->previewGroupSnapshot() }));
}

} // namespace vorlix
