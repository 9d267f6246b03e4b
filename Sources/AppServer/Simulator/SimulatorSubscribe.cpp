// A "simulator" subscription: the project counts as watched, and the subscriber learns either
// that the simulator setup is still to be done or the state of the project's preview group,
// brought up for it when it was not.
#include "AppServer/Simulator/SimulatorSessions.h"

#include "AppServer/Ports/ProjectBuildDescriptions.h"
#include "AppServer/Ports/SimulatorSubscribers.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"

#include <utility>

namespace vorlix {

Task<> SimulatorSessions::subscribeSimulator(
    ConnectionID connectionID, AppServerSubscriptionID subscriptionID, SimulatorSubscription parameters, std::stop_token stop)
{
    const AgentProject::ID projectID = std::move(parameters.projectID);
    QPointer<SimulatorSessions> self(this);
    co_await addSimulatorSubscriber(projectID, stop);
    if (!self)
        co_return;

    // Platforms are known once the project was opened or scanned; until then, an iPhone app.
    const SupportedPlatforms platforms = m_buildDescriptions.supportedPlatforms(projectID).value_or(SupportedPlatforms(true, false, false, false));
    const bool complete = co_await isSimulatorSetupComplete(platforms, stop);
    if (!self)
        co_return;
    if (!complete) {
        sendSimulatorMessage(connectionID, subscriptionID, SimulatorSnapshotState(SimulatorSnapshotState::SetupIncomplete {}));
        co_return;
    }

    co_await ensurePreviewController(projectID, stop);
    if (!self)
        co_return;
    // A device elsewhere sees the slots only through their streams, so they run again for it;
    // the local window drives its slots itself.
    if (m_subscribers.isRemoteConnection(connectionID))
        resumeAllSlots(projectID);
    if (const auto session = simulatorSession(projectID))
        sendSimulatorMessage(connectionID, subscriptionID, SimulatorSnapshotState(SimulatorSnapshotState::Ready { session->previewGroupSnapshot() }));
}

} // namespace vorlix
