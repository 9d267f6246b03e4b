#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Handler/HandlerSupport.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/Server/AppServer.h"

namespace vorlix {

namespace {

using ClientMessage = AppServerClientMessage;
using Type = ClientMessage::Type;

template<class Case>
Case take(ClientMessage& message)
{
    return std::get<Case>(std::move(message.value));
}

} // namespace

RequestRouter::RequestRouter(AppServer& server, ProjectRegistry& registry, AppServerConnections& connections,
    const AgentSessionRegistry& agentSessions, MetadataSync& metadataSync, Logger logger)
    : m_server(server)
    , m_registry(registry)
    , m_connections(connections)
    , m_agentSessions(agentSessions)
    , m_metadataSync(metadataSync)
    , m_logger(std::move(logger))
{ }

// Not a coroutine: each case hands back the task of its work, so nothing here runs after the
// server could be gone.
Task<> RequestRouter::handle(ClientMessage message, ConnectionID connectionID, std::stop_token stop)
{
    // A request that was queued while its connection closed is dropped without a word.
    if (!m_connections.contains(connectionID))
        return handler::done();

    switch (message.type()) {
    case Type::createProject: return m_server.createProject(take<ClientMessage::CreateProject>(message), connectionID, std::move(stop));
    case Type::importGitHubProject:
        return m_server.importGitHubProject(take<ClientMessage::ImportGitHubProject>(message), connectionID, std::move(stop));
    case Type::upgradeClassicProject:
        return m_server.upgradeClassicProject(take<ClientMessage::UpgradeClassicProject>(message), connectionID, std::move(stop));
    case Type::deleteProject: return m_server.deleteProject(take<ClientMessage::DeleteProject>(message), connectionID, std::move(stop));
    case Type::updateProject: return m_server.updateProject(take<ClientMessage::UpdateProject>(message), connectionID, std::move(stop));
    case Type::refreshProjects: return m_server.refreshProjects(std::move(stop));
    case Type::refreshGitHubBranchState:
        return m_server.refreshGitHubBranchState(take<ClientMessage::RefreshGitHubBranchState>(message), connectionID, std::move(stop));
    case Type::writeFile: return m_server.writeFile(take<ClientMessage::WriteFile>(message), connectionID, std::move(stop));
    case Type::addLocalFiles: return m_server.addLocalFiles(take<ClientMessage::AddLocalFiles>(message), connectionID, std::move(stop));
    case Type::deleteFiles: return m_server.deleteFiles(take<ClientMessage::DeleteFiles>(message), connectionID, std::move(stop));
    case Type::setActiveConversation:
        return m_server.setActiveConversation(take<ClientMessage::SetActiveConversation>(message), connectionID, std::move(stop));
    case Type::setConversationModel:
        return m_server.setConversationModel(take<ClientMessage::SetConversationModel>(message), connectionID, std::move(stop));
    case Type::sendMessage: return m_server.sendMessage(take<ClientMessage::SendMessage>(message), connectionID, std::move(stop));
    case Type::stopAgent: return m_server.stopAgent(take<ClientMessage::StopAgent>(message), connectionID, std::move(stop));
    case Type::resolveASCSetup: {
        const auto request = take<ClientMessage::ResolveASCSetup>(message);
        m_server.resolveASCSetup(request.projectID, request.approved);
        return handler::done();
    }
    case Type::respondToQuestion:
        return m_server.respondToQuestion(take<ClientMessage::RespondToQuestion>(message), connectionID, std::move(stop));
    case Type::loadTranscriptHistory:
        return m_server.loadTranscriptHistory(take<ClientMessage::LoadTranscriptHistory>(message), connectionID, std::move(stop));
    case Type::startRestorePreview:
        return m_server.startRestorePreview(take<ClientMessage::StartRestorePreview>(message), connectionID, std::move(stop));
    case Type::cancelRestorePreview:
        return m_server.cancelRestorePreview(take<ClientMessage::CancelRestorePreview>(message), connectionID, std::move(stop));
    case Type::applyRestore: return m_server.applyRestore(take<ClientMessage::ApplyRestore>(message), connectionID, std::move(stop));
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
    case Type::simulatorOpenAppSwitcher: return m_server.controlSimulator(std::move(message), connectionID, std::move(stop));
    case Type::requestSimulatorStream:
    case Type::simulatorStreamAnswer:
    case Type::simulatorStreamICECandidate: return m_server.signalSimulatorStream(std::move(message), connectionID, std::move(stop));
    case Type::stopSimulatorStream: {
        auto request = take<ClientMessage::StopSimulatorStream>(message);
        return m_server.stopSimulatorStream(std::move(request.projectID), std::move(request.slotID), connectionID, std::move(stop));
    }
    case Type::subscribeResource: return subscribe(take<ClientMessage::SubscribeResource>(message), connectionID, std::move(stop));
    case Type::unsubscribeResource:
        return unsubscribe(take<ClientMessage::UnsubscribeResource>(message).subscriptionID, connectionID, std::move(stop));
    }
    handler::failNotHandledYet(ClientMessage::typeName(message.type()));
}

} // namespace vorlix
