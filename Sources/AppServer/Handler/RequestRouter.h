#pragma once

#include "AppServer/Records/AppServerConnectionID.h"
#include "AppServer/Ports/RequestHandler.h"
#include "ProjectProtocol/Protocol/AppServerClientMessage.h"
#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Protocol/AppServerSubscriptionID.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "AppServer/Repository/AgentProjectGitRepository.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

namespace vorlix {

class AgentSessionRegistry;
class AppServerConnections;
struct AppServerEnvironment;
class ASCSetupAnswers;
class AutoRunRequests;
class FanOut;
class GitHubInstallationHeaders;
class GitRemoteAccess;
class IconStreams;
class MetadataSync;
class ProjectBuildDescriptions;
class ProjectFiles;
class ProjectFolders;
class ProjectRemoval;
class ProjectRegistry;
class ProjectSessions;
class ProjectOpening;
class ServiceProjectList;
class SimulatorProjects;
class SessionAgentProjects;
struct ServiceSession;
class SimulatorSessions;
struct SimulatorSlotAction;
class TurnRunner;

// The client requests as the server carries them out (Handler/): each request of a connection
// goes to the operation of its case, the subscriptions are registered and started, and the
// requests whose work is the router's own run here. The requests of turns and conversations go
// straight to the turn runner, those of the previews and their streams straight to the
// simulator sessions, a project's opening straight to the opening, those of the project list,
// classic upgrades and the one-off subscriptions straight to the service's project list, the
// answers to App Store Connect prompts straight to their set-up; the project, file and restore
// requests are the router's own, carried out with the services it is given. Nothing is answered: the client learns the outcome from its
// subscriptions, and a failure ends the request's task with the error. Work that outlives a
// suspension holds the router through a QPointer and ends once it is gone (it goes with the
// server, before the services it was given). Main thread only.
class RequestRouter : public QObject, public RequestHandler {
public:
    using ConnectionID = AppServerConnectionID;
    using ClientMessage = AppServerClientMessage;

    // What the simulator requests and subscriptions are carried out with: the sessions and the
    // build description a run is given.
    struct Simulator {
        SimulatorSessions& sessions;
        const ProjectBuildDescriptions& buildDescriptions;
    };

    // The services the requests are handed to.
    struct Services {
        ProjectRegistry& registry;
        AppServerConnections& connections;
        TurnRunner& turns;
        MetadataSync& metadataSync;
        // A project-content subscription's opening; the project list's refresh and repair, the
        // classic upgrade and the one-off share, remix and GitHub subscriptions.
        ProjectOpening& opening;
        ServiceProjectList& serviceProjectList;
        ASCSetupAnswers& ascSetup;
        FanOut& fanOut;
        ProjectFolders& folders;
        ProjectRemoval& removal;
        // The base folder the project's metadata folder lies in, and the service's session.
        const AppServerEnvironment& environment;
        const ServiceSession& session;
        // Where a project made, renamed or deleted here is made, renamed or deleted on the
        // service, and marked as changed.
        SessionAgentProjects& agentProjects;
        // The release of a project's session once no subscription names it.
        SimulatorProjects& projects;
        Simulator simulator;
        // The project folders' files, reminders, restore states and branch; the icon streams; the
        // sessions of projects in use; the preview's automatic run after a restore.
        ProjectFiles& files;
        IconStreams& icons;
        ProjectSessions& sessions;
        AutoRunRequests& autoRun;
        // The service's remote a restored history is pushed to, the credentials a GitHub import
        // clones with, and the author of the commits in a new project's repository.
        const GitRemoteAccess& remotes;
        GitHubInstallationHeaders& gitHubHeaders;
        std::string commitAuthorEmail;
        Logger logger;
    };

    explicit RequestRouter(Services services);

    // The project files the subscriptions read.
    ProjectFiles& files() { return m_files; }

    // Carries out one request: hands it to the operation of its kind. A request from a
    // connection that is gone is dropped.
    Task<> handle(ClientMessage message, ConnectionID connectionID, std::stop_token stop = {}) override;

    Task<> createProject(ClientMessage::CreateProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> importGitHubProject(ClientMessage::ImportGitHubProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> deleteProject(ClientMessage::DeleteProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> updateProject(ClientMessage::UpdateProject request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> refreshGitHubBranchState(ClientMessage::RefreshGitHubBranchState request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> writeFile(ClientMessage::WriteFile request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> addLocalFiles(ClientMessage::AddLocalFiles request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> deleteFiles(ClientMessage::DeleteFiles request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> startRestorePreview(ClientMessage::StartRestorePreview request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> cancelRestorePreview(ClientMessage::CancelRestorePreview request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> applyRestore(ClientMessage::ApplyRestore request, ConnectionID connectionID, std::stop_token stop = {});
    // The requests that drive the preview group and its slots (Handler/SimulatorRequests.cpp),
    // the device controls of a slot among them, and those of a slot's stream signalling.
    Task<> simulatorRun(ClientMessage::SimulatorRun request, std::stop_token stop = {});
    Task<> simulatorActivateSlot(ClientMessage::SimulatorActivateSlot request, std::stop_token stop = {});
    Task<> simulatorHandleFirstFrame(ClientMessage::SimulatorHandleFirstFrame request, std::stop_token stop = {});
    Task<> simulatorGoHome(ClientMessage::SimulatorGoHome request, std::stop_token stop = {});
    Task<> simulatorOpenAppSwitcher(ClientMessage::SimulatorOpenAppSwitcher request, std::stop_token stop = {});
    Task<> simulatorSlotAction(AgentProject::ID projectID, PreviewSlotID slotID, SimulatorSlotAction action, std::stop_token stop = {});
    Task<> requestSimulatorStream(ClientMessage::RequestSimulatorStream request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> simulatorStreamAnswer(ClientMessage::SimulatorStreamAnswer request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> simulatorStreamICECandidate(
        ClientMessage::SimulatorStreamICECandidate request, ConnectionID connectionID, std::stop_token stop = {});

    // The subscription kinds, one operation each (Handler/SubscribeResource.cpp,
    // Handler/UnsubscribeResource.cpp).
    Task<> subscribe(ClientMessage::SubscribeResource request, ConnectionID connectionID, std::stop_token stop = {});
    Task<> unsubscribe(AppServerSubscriptionID subscriptionID, ConnectionID connectionID, std::stop_token stop = {});
    // The connection's simulator subscription of the project (the least identifier, should it
    // hold several); none for a connection that does not watch the project's simulator.
    std::optional<AppServerSubscriptionID> simulatorSubscriptionID(
        const ConnectionID& connectionID, const AgentProject::ID& projectID) const;

private:
    // Whether the project identifier of a subscription can name the project's folder; a
    // subscription whose identifier cannot is refused (logged) before anything is made of it.
    bool namesProjectFolder(const AgentProject::ID& projectID, const ClientMessage::SubscribeResource& request) const;

    ProjectRegistry& m_registry;
    AppServerConnections& m_connections;
    TurnRunner& m_turns;
    const AgentSessionRegistry& m_agentSessions;
    MetadataSync& m_metadataSync;
    ProjectOpening& m_opening;
    ServiceProjectList& m_serviceProjectList;
    ASCSetupAnswers& m_ascSetup;
    FanOut& m_fanOut;
    ProjectFolders& m_folders;
    ProjectRemoval& m_removal;
    const AppServerEnvironment& m_environment;
    const ServiceSession& m_session;
    SessionAgentProjects& m_agentProjects;
    SimulatorProjects& m_projects;
    Simulator m_simulator;
    ProjectFiles& m_files;
    IconStreams& m_icons;
    ProjectSessions& m_sessions;
    AutoRunRequests& m_autoRun;
    const GitRemoteAccess& m_remotes;
    GitHubInstallationHeaders& m_gitHubHeaders;
    std::string m_commitAuthorEmail;
    Logger m_logger;
};

} // namespace vorlix
