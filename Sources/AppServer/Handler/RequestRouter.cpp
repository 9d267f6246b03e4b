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
{ }

// Not a coroutine: each case hands back the task of its work, so nothing here runs after the
// server could be gone.
Task<> RequestRouter::handle(ClientMessage message, ConnectionID connectionID, std::stop_token stop)
{
    // A request that was queued while its connection closed is dropped without a word.
    if (!m_connections.contains(connectionID))
        return handler::done();

    switch (message.type()) {
    case Type::createProject: return createProject(take<ClientMessage::CreateProject>(message), connectionID, std::move(stop));
    case Type::importGitHubProject:
        return importGitHubProject(take<ClientMessage::ImportGitHubProject>(message), connectionID, std::move(stop));
    case Type::upgradeClassicProject:
        return m_sync.upgradeClassicProject(take<ClientMessage::UpgradeClassicProject>(message), std::move(stop));
    case Type::deleteProject: return deleteProject(take<ClientMessage::DeleteProject>(message), connectionID, std::move(stop));
    case Type::updateProject: return updateProject(take<ClientMessage::UpdateProject>(message), connectionID, std::move(stop));
    case Type::refreshProjects: return m_sync.refreshProjects(std::move(stop));
    case Type::refreshGitHubBranchState:
        return refreshGitHubBranchState(take<ClientMessage::RefreshGitHubBranchState>(message), connectionID, std::move(stop));
    case Type::writeFile: return writeFile(take<ClientMessage::WriteFile>(message), connectionID, std::move(stop));
    case Type::addLocalFiles: return addLocalFiles(take<ClientMessage::AddLocalFiles>(message), connectionID, std::move(stop));
    case Type::deleteFiles: return deleteFiles(take<ClientMessage::DeleteFiles>(message), connectionID, std::move(stop));
    case Type::setActiveConversation:
        return m_turns.setActiveConversation(take<ClientMessage::SetActiveConversation>(message), connectionID, std::move(stop));
    case Type::setConversationModel:
        return m_turns.setConversationModel(take<ClientMessage::SetConversationModel>(message), connectionID, std::move(stop));
    case Type::sendMessage: return m_turns.sendMessage(take<ClientMessage::SendMessage>(message), connectionID, std::move(stop));
    case Type::stopAgent: return m_turns.stopAgent(take<ClientMessage::StopAgent>(message), connectionID, std::move(stop));
    case Type::resolveASCSetup: {
        const auto request = take<ClientMessage::ResolveASCSetup>(message);
        m_ascSetup.resolve(request.projectID, request.approved);
        return handler::done();
    }
    case Type::respondToQuestion:
        return m_turns.respondToQuestion(take<ClientMessage::RespondToQuestion>(message), connectionID, std::move(stop));
    case Type::loadTranscriptHistory:
        return m_turns.loadTranscriptHistory(take<ClientMessage::LoadTranscriptHistory>(message), connectionID, std::move(stop));
    case Type::startRestorePreview:
        return startRestorePreview(take<ClientMessage::StartRestorePreview>(message), connectionID, std::move(stop));
    case Type::cancelRestorePreview:
        return cancelRestorePreview(take<ClientMessage::CancelRestorePreview>(message), connectionID, std::move(stop));
    case Type::applyRestore: return applyRestore(take<ClientMessage::ApplyRestore>(message), connectionID, std::move(stop));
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
    case Type::simulatorOpenAppSwitcher: return controlSimulator(std::move(message), connectionID, std::move(stop));
    case Type::requestSimulatorStream:
    case Type::simulatorStreamAnswer:
    case Type::simulatorStreamICECandidate: return signalSimulatorStream(std::move(message), connectionID, std::move(stop));
    case Type::stopSimulatorStream: {
        auto request = take<ClientMessage::StopSimulatorStream>(message);
        return m_simulator.sessions.port().stopSimulatorStream(
            std::move(request.projectID), std::move(request.slotID), connectionID, std::move(stop));
    }
    case Type::subscribeResource: return subscribe(take<ClientMessage::SubscribeResource>(message), connectionID, std::move(stop));
    case Type::unsubscribeResource:
        return unsubscribe(take<ClientMessage::UnsubscribeResource>(message).subscriptionID, connectionID, std::move(stop));
    }
    handler::failNotHandledYet(ClientMessage::typeName(message.type()));
}

} // namespace vorlix
