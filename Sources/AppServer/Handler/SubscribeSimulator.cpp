// A "simulator" subscription: the project counts as watched, and the subscriber learns either
// that the simulator setup is still to be done or the state of the project's preview group,
// brought up for it when it was not.
#include "AppServer/Handler/RequestRouter.h"

#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"

#include <utility>

namespace vorlix {

Task<> RequestRouter::subscribeSimulator(
    ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SimulatorSubscription parameters, std::stop_token stop)
{
    const AgentProject::ID projectID = std::move(parameters.projectID);
    QPointer<AppServer> self(&m_server);
    co_await m_server.addSimulatorSubscriber(projectID, stop);
    if (!self)
        co_return;

    // Platforms are known once the project was opened or scanned; until then, an iPhone app.
    const SupportedPlatforms platforms
        = m_server.projectTracking().supportedPlatforms(projectID).value_or(SupportedPlatforms(true, false, false, false));
    const bool complete = co_await m_server.isSimulatorSetupComplete(platforms, stop);
    if (!self)
        co_return;
    if (!complete) {
        m_server.sendSimulatorMessage(connectionID, subscriptionID, SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {}));
        co_return;
    }

    co_await m_server.ensurePreviewController(projectID, stop);
    if (!self)
        co_return;
    // A device elsewhere sees the slots only through their streams, so they run again for it;
    // the local window drives its slots itself.
    const auto connection = m_connections.state(connectionID);
    if (connection && std::holds_alternative<AppServerConnectionSource::Remote>(connection->source.value)) {
        m_server.resumeAllSlots(projectID);
    }
    if (const auto session = m_server.simulatorSession(projectID))
        m_server.sendSimulatorMessage(
            connectionID, subscriptionID, SimulatorSnapshotState(SimulatorSnapshotState::Ready { session->previewGroupSnapshot() }));
}

} // namespace vorlix
