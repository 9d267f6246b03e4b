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

using ClientMessage = AppServerClientMessage;
using Type = ClientMessage::Type;
using Action = SimulatorSlotAction;

using handler::take;

// The work of one request on the simulator sessions (through their port), when they are still
// there once the task runs.
template<class Work>
Task<> onSessions(QPointer<SimulatorSessions> sessions, Work work)
{
    if (sessions)
        co_await work(sessions->port());
}

// A slot request that names a device control, with its value.
struct SlotControl {
    AgentProject::ID projectID;
    PreviewSlotID slotID;
    Action action;
};

template<class Request>
SlotControl control(const Request& request, Action::Value action)
{
    return SlotControl { request.projectID, request.slotID, { std::move(action) } };
}

// None for the requests that are not device controls.
std::optional<SlotControl> slotControl(const ClientMessage& request)
{
    return std::visit(
        [&]<class Case>(const Case& message) -> std::optional<SlotControl> {
            if constexpr (std::is_same_v<Case, ClientMessage::SimulatorToggleAppearance>)
                return control(message, Action::ToggleAppearance {});
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorSetAppearance>)
                return control(message, Action::SetAppearance { message.appearance });
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorSetOrientation>)
                return control(message, Action::SetOrientation { message.orientation });
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorRotate>)
                return control(message, Action::Rotate { message.direction });
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorToggleKeyboard>)
                return control(message, Action::ToggleKeyboard {});
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorSetContentSizeCategory>)
                return control(message, Action::SetContentSizeCategory { message.category });
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorToggleIncreaseContrast>)
                return control(message, Action::ToggleIncreaseContrast {});
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorLock>)
                return control(message, Action::Lock {});
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorActivateSiri>)
                return control(message, Action::ActivateSiri {});
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorPressSideButton>)
                return control(message, Action::PressSideButton {});
            else if constexpr (std::is_same_v<Case, ClientMessage::SimulatorPressActionButton>)
                return control(message, Action::PressActionButton {});
            else
                return std::nullopt;
        },
        request.value);
}

} // namespace

Task<> RequestRouter::controlSimulator(ClientMessage request, ConnectionID, std::stop_token stop)
{
    using Port = SimulatorSessions::Port;
    QPointer<SimulatorSessions> self(&m_simulator.sessions);
    if (const auto control = slotControl(request)) {
        m_simulator.sessions.port().simulatorSlotAction(control->projectID, control->slotID, control->action);
        return handler::done(std::move(stop));
    }
    switch (request.type()) {
    case Type::simulatorRun: {
        const AgentProject::ID projectID = take<ClientMessage::SimulatorRun>(request).projectID;
        // A project without a record has nothing to build: no task at all.
        std::optional<BuildProject> description = m_simulator.buildDescriptions.buildProjectDescription(projectID);
        if (!description)
            break;
        detach(onSessions(self,
                   [projectID, project = std::move(*description)](
                       Port& port) mutable { return port.simulatorRun(projectID, std::move(project), {}); }),
            m_logger);
        break;
    }
    case Type::simulatorActivateSlot: {
        auto slot = take<ClientMessage::SimulatorActivateSlot>(request);
        detach(onSessions(self, [slot](Port& port) { return port.simulatorActivateSlot(slot.projectID, slot.slotID, {}); }),
            m_logger);
        break;
    }
    case Type::simulatorHandleFirstFrame: {
        // Not bound to the sessions: only their weak reference reaches them.
        auto slot = take<ClientMessage::SimulatorHandleFirstFrame>(request);
        if (self)
            self->port().simulatorHandleFirstFrame(slot.projectID, slot.slotID);
        break;
    }
    case Type::simulatorGoHome: {
        auto slot = take<ClientMessage::SimulatorGoHome>(request);
        detach(onSessions(self, [slot](Port& port) { return port.simulatorGoHome(slot.projectID, slot.slotID, {}); }), m_logger);
        break;
    }
    case Type::simulatorOpenAppSwitcher: {
        auto slot = take<ClientMessage::SimulatorOpenAppSwitcher>(request);
        detach(onSessions(self, [slot](Port& port) { return port.simulatorOpenAppSwitcher(slot.projectID, slot.slotID, {}); }),
            m_logger);
        break;
    }
    default: handler::failNotHandledYet(ClientMessage::typeName(request.type()));
    }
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

Task<> RequestRouter::signalSimulatorStream(ClientMessage request, ConnectionID connectionID, std::stop_token stop)
{
    using Port = SimulatorSessions::Port;
    QPointer<SimulatorSessions> self(&m_simulator.sessions);
    switch (request.type()) {
    case Type::requestSimulatorStream: {
        auto slot = take<ClientMessage::RequestSimulatorStream>(request);
        // A stream only ever starts for a connection that watches the project's simulator.
        const auto subscriptionID = simulatorSubscriptionID(connectionID, slot.projectID);
        if (!subscriptionID)
            break;
        detach(onSessions(self,
                   [slot, connectionID, subscriptionID = *subscriptionID](Port& port) {
                       return port.startSimulatorStream(slot.projectID, slot.slotID, connectionID, subscriptionID, {});
                   }),
            m_logger);
        break;
    }
    case Type::simulatorStreamAnswer: {
        auto answer = take<ClientMessage::SimulatorStreamAnswer>(request);
        detach(onSessions(self,
                   [answer = std::move(answer), connectionID](Port& port) mutable {
                       return port.handleSimulatorStreamAnswer(answer.projectID, answer.slotID, std::move(answer.sdp), connectionID, {});
                   }),
            m_logger);
        break;
    }
    case Type::simulatorStreamICECandidate: {
        auto candidate = take<ClientMessage::SimulatorStreamICECandidate>(request);
        detach(onSessions(self,
                   [candidate = std::move(candidate), connectionID](Port& port) mutable {
                       return port.handleSimulatorStreamICECandidate(candidate.projectID, candidate.slotID,
                           std::move(candidate.candidate), candidate.sdpMLineIndex, std::move(candidate.sdpMid), connectionID, {});
                   }),
            m_logger);
        break;
    }
    default: handler::failNotHandledYet(ClientMessage::typeName(request.type()));
    }
    return handler::done(std::move(stop));
}

} // namespace vorlix
