/*
 * Takes a client's message, picks the operation for its type and hands back that operation's task.
 * `handle` passes the message to the `handle` port, which is `route` by default, and `route`
 * unpacks the request and calls the port for its type. The ports are callables set up by the
 * constructor and bound by reference to the router, the turn runner or the project sync, so those
 * objects must outlive any call. A few types bypass the ports: a project refresh, an ASC setup
 * answer, the end of a simulator stream, and subscribing or unsubscribing.
 */
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Connection/HandlerSupport.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Ports/ASCSetupAnswers.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Sync/ProjectSync.h"
#include "AppServer/Turns/TurnRunner.h"

namespace vorlix {

namespace {

using ClientMessage = AppServerClientMessage;
using Type = ClientMessage::Type;

using handler::take;

} // namespace

// `defaultPorts` reads `m_turns` and `m_sync`, so both must be initialised before `m_ports`.
// Members are initialised in the order the class declares them, whatever this list says, so moving
// `m_ports` ahead of them in the class would bind the ports to references not yet set.
RequestRouter::RequestRouter(Services services)
    : m_registry(services.registry)
    , m_connections(services.connections)
    , m_turns(services.turns)
    , m_agentSessions(services.turns.agentSessions())
    , m_metadataSync(services.metadataSync)
    , m_sync(services.sync)
    , m_ascSetup(services.ascSetup)
    , m_fanOut(services.fanOut)
    , m_folders(services.folders)
    , m_projectList(services.projectList)
    , m_removal(services.removal)
    , m_environment(services.environment)
    , m_session(services.session)
    , m_agentProjects(services.agentProjects)
    , m_projects(services.projects)
    , m_simulator(services.simulator)
    , m_files(services.files)
    , m_icons(services.icons)
    , m_sessions(services.sessions)
    , m_autoRun(services.autoRun)
    , m_remotes(services.remotes)
    , m_gitHubHeaders(services.gitHubHeaders)
    , m_commitAuthorEmail(std::move(services.commitAuthorEmail))
    , m_logger(std::move(services.logger))
    , m_ports(defaultPorts())
{ }

namespace {

// A port to one of the router's operations or the turn runner's.
template<class Owner, class Request>
RequestRouter::RequestPort<Request> portTo(Owner& owner, Task<> (Owner::*operation)(Request, AppServerConnectionID, std::stop_token))
{
    // The port refers to its owner without keeping it alive. The lambda is no coroutine: it starts
    // the operation and returns its task, so its captures are not needed once the call is over.
    // `Request` is deduced from the operation's own signature, so a port paired with an operation
    // for another request does not compile.
    return [&owner, operation](Request request, AppServerConnectionID connectionID, std::stop_token stop) {
        return (owner.*operation)(std::move(request), connectionID, std::move(stop));
    };
}

template<class Owner, class Parameters>
RequestRouter::SubscriptionPort<Parameters> subscriptionPortTo(
    Owner& owner, Task<> (Owner::*operation)(AppServerConnectionID, AppServerSubscriptionID, Parameters, std::stop_token))
{
    // The same binding for operations that open a subscription. These take the connection and
    // subscription IDs first and the parameters after them, which is why `portTo` does not fit.
    return [&owner, operation](
               AppServerConnectionID connectionID, AppServerSubscriptionID subscriptionID, Parameters parameters, std::stop_token stop) {
        return (owner.*operation)(connectionID, std::move(subscriptionID), std::move(parameters), std::move(stop));
    };
}

} // namespace

RequestRouter::Ports RequestRouter::defaultPorts()
{
    // Local names for the objects behind the members. A lambda that captures `sync` by reference
    // refers to the ProjectSync object itself, not to this local name, so the port stays valid
    // after the function returns.
    TurnRunner& turns = m_turns;
    ProjectSync& sync = m_sync;
    // Designated initialisers have to follow the order in which `Ports` declares its fields, so a
    // new port goes at the matching place here.
    return Ports {
        .handle = portTo(*this, &RequestRouter::route),
        .createProject = portTo(*this, &RequestRouter::createProject),
        .importGitHubProject = portTo(*this, &RequestRouter::importGitHubProject),
        .upgradeClassicProject =
            [&sync](ClientMessage::UpgradeClassicProject request, ConnectionID, std::stop_token stop) {
                // Written out by hand because this operation takes no connection ID, so its
                // signature does not fit `portTo`; the ID is dropped here.
                return sync.upgradeClassicProject(std::move(request), std::move(stop));
            },
        .deleteProject = portTo(*this, &RequestRouter::deleteProject),
        .updateProject = portTo(*this, &RequestRouter::updateProject),
        .refreshGitHubBranchState = portTo(*this, &RequestRouter::refreshGitHubBranchState),
        .writeFile = portTo(*this, &RequestRouter::writeFile),
        .addLocalFiles = portTo(*this, &RequestRouter::addLocalFiles),
        .deleteFiles = portTo(*this, &RequestRouter::deleteFiles),
        .setActiveConversation = portTo(turns, &TurnRunner::setActiveConversation),
        .setConversationModel = portTo(turns, &TurnRunner::setConversationModel),
        .sendMessage = portTo(turns, &TurnRunner::sendMessage),
        .stopAgent = portTo(turns, &TurnRunner::stopAgent),
        .respondToQuestion = portTo(turns, &TurnRunner::respondToQuestion),
        .loadTranscriptHistory = portTo(turns, &TurnRunner::loadTranscriptHistory),
        .startRestorePreview = portTo(*this, &RequestRouter::startRestorePreview),
        .cancelRestorePreview = portTo(*this, &RequestRouter::cancelRestorePreview),
        .applyRestore = portTo(*this, &RequestRouter::applyRestore),
        .controlSimulator = portTo(*this, &RequestRouter::controlSimulator),
        .signalSimulatorStream = portTo(*this, &RequestRouter::signalSimulatorStream),
        .openProjectContent = subscriptionPortTo(sync, &ProjectSync::openProjectContent),
        .subscribeSimulator = subscriptionPortTo(*this, &RequestRouter::subscribeSimulator),
        .startSubscriptionRequest = subscriptionPortTo(sync, &ProjectSync::startSubscriptionRequest),
    };
}

// Goes through the port and does not call `route` directly, so whatever stands in `m_ports.handle`
// sees every message first, including those from closed connections that `route` would drop.
Task<> RequestRouter::handle(ClientMessage message, ConnectionID connectionID, std::stop_token stop)
{
    return m_ports.handle(std::move(message), connectionID, std::move(stop));
}

// Not a coroutine: each case hands back the task of its work, so nothing here runs after the
// server could be gone.
Task<> RequestRouter::route(ClientMessage message, ConnectionID connectionID, std::stop_token stop)
{
    // A request that was queued while its connection closed is dropped without a word.
    if (!m_connections.contains(connectionID))
        return handler::done();

    // The type named in each `take` must be the one its case stands for. One case runs per call,
    // so each may move `stop` and use up the message. There is no default case, which lets a
    // compiler warn when a new message type has no case here.
    switch (message.type()) {
    case Type::createProject: return m_ports.createProject(take<ClientMessage::CreateProject>(message), connectionID, std::move(stop));
    case Type::importGitHubProject:
        return m_ports.importGitHubProject(take<ClientMessage::ImportGitHubProject>(message), connectionID, std::move(stop));
    case Type::upgradeClassicProject:
        return m_ports.upgradeClassicProject(take<ClientMessage::UpgradeClassicProject>(message), connectionID, std::move(stop));
    case Type::deleteProject: return m_ports.deleteProject(take<ClientMessage::DeleteProject>(message), connectionID, std::move(stop));
    case Type::updateProject: return m_ports.updateProject(take<ClientMessage::UpdateProject>(message), connectionID, std::move(stop));
    // The request is not unpacked and the connection ID is not passed on: the refresh depends on
    // neither.
    case Type::refreshProjects: return m_sync.refreshProjects(std::move(stop));
    case Type::refreshGitHubBranchState:
        return m_ports.refreshGitHubBranchState(take<ClientMessage::RefreshGitHubBranchState>(message), connectionID, std::move(stop));
    case Type::writeFile: return m_ports.writeFile(take<ClientMessage::WriteFile>(message), connectionID, std::move(stop));
    case Type::addLocalFiles: return m_ports.addLocalFiles(take<ClientMessage::AddLocalFiles>(message), connectionID, std::move(stop));
    case Type::deleteFiles: return m_ports.deleteFiles(take<ClientMessage::DeleteFiles>(message), connectionID, std::move(stop));
    case Type::setActiveConversation:
        return m_ports.setActiveConversation(take<ClientMessage::SetActiveConversation>(message), connectionID, std::move(stop));
    case Type::setConversationModel:
        return m_ports.setConversationModel(take<ClientMessage::SetConversationModel>(message), connectionID, std::move(stop));
    case Type::sendMessage: return m_ports.sendMessage(take<ClientMessage::SendMessage>(message), connectionID, std::move(stop));
    case Type::stopAgent: return m_ports.stopAgent(take<ClientMessage::StopAgent>(message), connectionID, std::move(stop));
    case Type::resolveASCSetup: {
        // The answer is delivered during this call, before any task is returned, so there is
        // nothing left to wait for or to stop. It is matched by project and carries no connection
        // ID.
        const auto request = take<ClientMessage::ResolveASCSetup>(message);
        m_ascSetup.resolve(request.projectID, request.approved);
        return handler::done();
    }
    case Type::respondToQuestion:
        return m_ports.respondToQuestion(take<ClientMessage::RespondToQuestion>(message), connectionID, std::move(stop));
    case Type::loadTranscriptHistory:
        return m_ports.loadTranscriptHistory(take<ClientMessage::LoadTranscriptHistory>(message), connectionID, std::move(stop));
    case Type::startRestorePreview:
        return m_ports.startRestorePreview(take<ClientMessage::StartRestorePreview>(message), connectionID, std::move(stop));
    case Type::cancelRestorePreview:
        return m_ports.cancelRestorePreview(take<ClientMessage::CancelRestorePreview>(message), connectionID, std::move(stop));
    case Type::applyRestore: return m_ports.applyRestore(take<ClientMessage::ApplyRestore>(message), connectionID, std::move(stop));
    // These share one port, which gets the whole message and not an unpacked request, because the
    // receiver still needs the type to tell them apart. A new simulator control needs its case in
    // this group as well as its handling there.
    case Type::simulatorRun:
    case Type::simulatorActivateSlot:
    case Type::simulatorHandleFirstFrame:
    case Type::simulatorToggleAppearance:
    case Type::simulatorSetAppearance:
    case Type::simulatorSetOrientation:
    case Type::simulatorRotate:
    case Type::simulatorToggleKeyboard:
    case Type::simulatorSetContentSizeCategory:
    case Type::simulatorToggleIncreaseContrast:
    case Type::simulatorGoHome:
    case Type::simulatorLock:
    case Type::simulatorActivateSiri:
    case Type::simulatorPressSideButton:
    case Type::simulatorPressActionButton:
    case Type::simulatorOpenAppSwitcher: return m_ports.controlSimulator(std::move(message), connectionID, std::move(stop));
    // The messages that set up a stream are also passed on whole, to a port of their own. Ending a
    // stream is not among them and has its own case below.
    case Type::requestSimulatorStream:
    case Type::simulatorStreamAnswer:
    case Type::simulatorStreamICECandidate: return m_ports.signalSimulatorStream(std::move(message), connectionID, std::move(stop));
    case Type::stopSimulatorStream: {
        // Not const, unlike the setup answer above, so that the project and slot IDs can be moved
        // into the call. The connection ID goes along to say whose stream is to stop.
        auto request = take<ClientMessage::StopSimulatorStream>(message);
        return m_simulator.sessions.port().stopSimulatorStream(
            std::move(request.projectID), std::move(request.slotID), connectionID, std::move(stop));
    }
    // Subscribing hands over the whole request, with its parameters; unsubscribing needs only the
    // subscription ID, taken together with the connection it belongs to.
    case Type::subscribeResource: return subscribe(take<ClientMessage::SubscribeResource>(message), connectionID, std::move(stop));
    case Type::unsubscribeResource:
        return unsubscribe(take<ClientMessage::UnsubscribeResource>(message).subscriptionID, connectionID, std::move(stop));
    }
    // Reached by a type without a case above. The call must not come back, as no task is left to
    // return after it. Since `route` is not a coroutine, the failure leaves the call itself and is
    // not stored in a task, so a caller has to expect it before awaiting anything.
    handler::failNotHandledYet(ClientMessage::typeName(message.type()));
}

} // namespace vorlix
