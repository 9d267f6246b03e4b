// The simulator requests: each hands its work to the project's simulator session in a task of
// its own and returns at once, so the connection's next request need not wait for a simulator.
// Nothing is answered; what a request changes reaches clients through their simulator
// subscriptions.
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Ports/ProjectBuildDescriptions.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Simulator/SimulatorSlotAction.h"
#include "Base/Async/Detach.h"

#include <QPointer>

namespace vorlix {

namespace {

using Operations = SimulatorOperations;

// The work of one request on the simulator sessions (through their operations()), when they are still
// there once the task runs.
template<class Work>
Task<> onSessions(QPointer<SimulatorSessions> sessions, Work work)
{
    if (sessions)
        co_await work(sessions->operations());
}

// Starts that work in a task of its own; a failure is logged.
template<class Work>
void detachOnSessions(SimulatorSessions& sessions, const Logger& logger, Work work)
{
    detach(onSessions(QPointer<SimulatorSessions>(&sessions), std::move(work)), logger);
}

} // namespace

Task<> RequestRouter::simulatorSlotAction(
    AgentProject::ID projectID, PreviewSlotID slotID, SimulatorSlotAction action, std::stop_token stop)
{
    m_simulator.sessions.operations().simulatorSlotAction(projectID, slotID, action);
    return handler::done(std::move(stop));
}

Task<> RequestRouter::simulatorRun(ClientMessage::SimulatorRun request, std::stop_token stop)
{
    // A project without a record has nothing to build: no task at all.
    std::optional<BuildProject> description = m_simulator.buildDescriptions.buildProjectDescription(request.projectID);
    if (description) {
        detachOnSessions(m_simulator.sessions, m_logger,
            [projectID = std::move(request.projectID), project = std::move(*description)](
                Operations& operations) mutable { return operations.simulatorRun(projectID, std::move(project), {}); });
    }
    return handler::done(std::move(stop));
}

Task<> RequestRouter::simulatorActivateSlot(ClientMessage::SimulatorActivateSlot slot, std::stop_token stop)
{
    detachOnSessions(m_simulator.sessions, m_logger,
        [slot](Operations& operations) { return operations.simulatorActivateSlot(slot.projectID, slot.slotID, {}); });
    return handler::done(std::move(stop));
}

Task<> RequestRouter::simulatorHandleFirstFrame(ClientMessage::SimulatorHandleFirstFrame slot, std::stop_token stop)
{
    m_simulator.sessions.operations().simulatorHandleFirstFrame(slot.projectID, slot.slotID);
    return handler::done(std::move(stop));
}

Task<> RequestRouter::simulatorGoHome(ClientMessage::SimulatorGoHome slot, std::stop_token stop)
{
    detachOnSessions(m_simulator.sessions, m_logger,
        [slot](Operations& operations) { return operations.simulatorGoHome(slot.projectID, slot.slotID, {}); });
    return handler::done(std::move(stop));
}

Task<> RequestRouter::simulatorOpenAppSwitcher(ClientMessage::SimulatorOpenAppSwitcher slot, std::stop_token stop)
{
    detachOnSessions(m_simulator.sessions, m_logger,
        [slot](Operations& operations) { return operations.simulatorOpenAppSwitcher(slot.projectID, slot.slotID, {}); });
    return handler::done(std::move(stop));
}

std::optional<AppServerSubscriptionID> RequestRouter::simulatorSubscriptionID(
    const ConnectionID& connectionID, const AgentProject::ID& projectID) const
{
    const auto state = m_connections.state(connectionID);
    if (!state)
        return std::nullopt;
    std::optional<AppServerSubscriptionID> found;
    for (const auto& [id, parameters] : state->simulatorSubscriptions) {
        if (parameters.projectID == projectID && (!found || id < *found))
            found = id;
    }
    return found;
}

Task<> RequestRouter::requestSimulatorStream(ClientMessage::RequestSimulatorStream slot, ConnectionID connectionID, std::stop_token stop)
{
    // A stream only ever starts for a connection that watches the project's simulator.
    if (const auto subscriptionID = simulatorSubscriptionID(connectionID, slot.projectID)) {
        detachOnSessions(m_simulator.sessions, m_logger, [slot, connectionID, subscriptionID = *subscriptionID](Operations& operations) {
            return operations.startSimulatorStream(slot.projectID, slot.slotID, connectionID, subscriptionID, {});
        });
    }
    return handler::done(std::move(stop));
}

Task<> RequestRouter::simulatorStreamAnswer(ClientMessage::SimulatorStreamAnswer answer, ConnectionID connectionID, std::stop_token stop)
{
    detachOnSessions(m_simulator.sessions, m_logger, [answer = std::move(answer), connectionID](Operations& operations) mutable {
        return operations.handleSimulatorStreamAnswer(answer.projectID, answer.slotID, std::move(answer.sdp), connectionID, {});
    });
    return handler::done(std::move(stop));
}

Task<> RequestRouter::simulatorStreamICECandidate(
    ClientMessage::SimulatorStreamICECandidate candidate, ConnectionID connectionID, std::stop_token stop)
{
    detachOnSessions(m_simulator.sessions, m_logger, [candidate = std::move(candidate), connectionID](Operations& operations) mutable {
        return operations.handleSimulatorStreamICECandidate(candidate.projectID, candidate.slotID, std::move(candidate.candidate),
            candidate.sdpMLineIndex, std::move(candidate.sdpMid), connectionID, {});
    });
    return handler::done(std::move(stop));
}

} // namespace vorlix
