#include "AppServer/Server/AppServer.h"

#include "AppServer/Server/AgentProvisioning.h"

#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServerHosting.h"
#include "AppServer/Tools/AgentToolCatalog.h"
#include "AppServer/Tools/ProjectBuildDescriber.h"
#include "AppServer/Projects/ProjectFileScan.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Server/AppStoreConnectSetup.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Projects/ProjectRemover.h"
#include "AppServer/Open/StartupRecovery.h"
#include "AppServer/Server/StoredTranscripts.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Sync/ProjectSync.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"

namespace vorlix {

namespace {

// The command socket's tool requests hold the catalog weakly: once it is gone they answer with
// an empty registry.
Task<VorlixMCPToolRegistry> provideTools(QPointer<AgentToolCatalog> catalog, std::string projectID)
{
    if (!catalog)
        co_return VorlixMCPToolRegistry {};
    co_return catalog->appToolDefinitions(projectID);
}

Task<> refreshAfterPush(QPointer<AppServer> server)
{
    if (server)
        co_await server->projectSync().refreshProjects();
}

// What closing a connection asks of the simulator sessions, through their port; nothing once
// they are gone.
Task<> stopSimulatorStreamOn(QPointer<SimulatorSessions> sessions, AgentProject::ID projectID, PreviewSlotID slotID,
    AppServer::ConnectionID connectionID, std::stop_token stop)
{
    if (sessions)
        co_await sessions->port().stopSimulatorStream(std::move(projectID), std::move(slotID), connectionID, std::move(stop));
}

Task<> removeSimulatorSubscriberOn(QPointer<SimulatorSessions> sessions, AgentProject::ID projectID, std::stop_token stop)
{
    if (sessions)
        co_await sessions->port().removeSimulatorSubscriber(std::move(projectID), std::move(stop));
}

Task<> releaseProjectSessionOn(QPointer<AppServer> server, AgentProject::ID projectID, std::stop_token stop)
{
    if (server)
        co_await server->releaseProjectSessionIfUnused(std::move(projectID), std::move(stop));
}

} // namespace

AppServer::AppServer(ServiceSession session, std::string commitAuthorEmail, Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_session(std::move(session))
{
    // Every change of an agent project on the service goes through the session's actions, so
    // that the session's store of them agrees with the registry.
    if (!m_session.agentProjects)
        throw GenericError("A project server needs its session's agent-project actions");
    // Before the registry's first save and before any git command of a project; the registry
    // as the file holds it tells the projects' folders from leftovers.
    m_projectRegistry = std::make_unique<ProjectRegistry>(AgentProvisioning::manifestURL(m_environment.baseDirectoryURL));
    StartupRecovery::run(m_environment.baseDirectoryURL, *m_projectRegistry, m_logger);
    StartupRecovery::adoptUnregisteredProjects(m_environment.baseDirectoryURL, *m_projectRegistry, m_logger);
    QPointer<AppServer> server(this);
    // The catalog is made below, after the simulator sessions its tools build with, which take
    // their folders from the provisioning; it is looked up at each request.
    const auto catalogOf
        = [](const QPointer<AppServer>& owner) { return QPointer<AgentToolCatalog>(owner ? owner->m_toolCatalog.get() : nullptr); };
    m_agentProvisioning = std::make_unique<AgentProvisioning>(
        AgentProvisioning::Services { .environment = m_environment,
            .session = m_session,
            .registry = *m_projectRegistry,
            .tools = [server, catalogOf](std::string projectID) { return provideTools(catalogOf(server), std::move(projectID)); },
            .logger = m_logger },
        std::move(commitAuthorEmail));
    // Made below, after the connections they are given; looked up when a connection closes.
    const auto sessionsOf = [](const QPointer<AppServer>& owner) {
        return QPointer<SimulatorSessions>(owner ? owner->m_simulatorSessions.get() : nullptr);
    };
    m_connections = std::make_unique<AppServerConnections>(AppServerConnections::Host {
        .hasProjectSession = [server](const AgentProject::ID& projectID) { return server && server->m_projectRegistry->hasSession(projectID); },
        .activeStreamSlotIDs =
            [server, sessionsOf](const AgentProject::ID& projectID) {
                const auto sessions = sessionsOf(server);
                return sessions ? sessions->port().activeStreamSlotIDs(projectID) : std::vector<PreviewSlotID> {};
            },
        .stopSimulatorStream =
            [server, sessionsOf](AgentProject::ID projectID, PreviewSlotID slotID, ConnectionID connectionID, std::stop_token stop) {
                return stopSimulatorStreamOn(sessionsOf(server), std::move(projectID), std::move(slotID), connectionID, std::move(stop));
            },
        .removeSimulatorSubscriber =
            [server, sessionsOf](AgentProject::ID projectID, std::stop_token stop) {
                return removeSimulatorSubscriberOn(sessionsOf(server), std::move(projectID), std::move(stop));
            },
        .releaseProjectSessionIfUnused = [server](AgentProject::ID projectID,
                                             std::stop_token stop) { return releaseProjectSessionOn(server, std::move(projectID), std::move(stop)); },
    });
    m_iconStreams = std::make_unique<IconStreams>(*m_connections);
    m_projectTracking = std::make_unique<ProjectTracking>();
    m_buildDescriber = std::make_unique<ProjectBuildDescriber>(*m_projectRegistry, *m_projectTracking);
    m_simulatorSessions = std::make_unique<SimulatorSessions>(SimulatorSessions::Services { .registry = *m_projectRegistry,
        .subscribers = *m_connections,
        .budget = *this,
        .projects = *this,
        .folders = *m_agentProvisioning,
        .buildDescriptions = *m_buildDescriber,
        .logger = m_logger });
    m_storedTranscripts = std::make_unique<StoredTranscripts>(
        StoredTranscripts::Services { .registry = *m_projectRegistry, .agentSetup = *m_agentProvisioning, .agents = m_environment });
    m_metadataSync = std::make_unique<MetadataSync>(MetadataSync::Services { .registry = *m_projectRegistry,
        .recordListedConversations =
            [this](const AgentProject::ID& projectID, std::vector<Conversation> listed) {
                m_projectSync->recordListedConversations(projectID, std::move(listed));
            },
        .agentSetup = *m_agentProvisioning,
        .credentials = *m_agentProvisioning,
        .environment = m_environment,
        .session = m_session,
        .commitAuthorEmail = m_agentProvisioning->commitAuthorEmail(),
        .logger = m_logger });
    m_ascSetup = std::make_unique<AppStoreConnectSetup>(m_session, [server](const TranscriptServerMessage& message, const AgentProject::ID& projectID) {
        if (server)
            server->m_fanOut->broadcastTranscript(message, projectID);
    });
    m_toolCatalog = std::make_unique<AgentToolCatalog>(AgentToolCatalog::Services { .registry = *m_projectRegistry,
        .folders = *m_agentProvisioning,
        .ascAuth = *m_ascSetup,
        .builds = *m_simulatorSessions,
        .logger = m_logger });
    m_hosting = std::make_unique<AppServerHosting>(server, m_session);
    m_fanOut = std::make_unique<FanOut>(*m_connections, *m_projectRegistry);
    m_projectFiles = std::make_unique<ProjectFiles>(ProjectFiles::Services { .registry = *m_projectRegistry,
        .tracking = *m_projectTracking,
        .fanOut = *m_fanOut,
        .projectList = *this,
        .folders = *m_agentProvisioning,
        .sessions = *this,
        .autoRun = m_simulatorSessions->autoRunRequests(),
        .simulator = *m_simulatorSessions,
        .metadataSync = *m_metadataSync,
        .gitHubHeaders = *m_agentProvisioning,
        .gitHubTokens = m_agentProvisioning->gitHubTokenBroker(),
        .session = m_session,
        .agentProjects = *m_session.agentProjects,
        .logger = m_logger });
    m_projectRemover = std::make_unique<ProjectRemover>(ProjectRemover::Services { .registry = *m_projectRegistry,
        .files = *m_projectFiles,
        .tracking = *m_projectTracking,
        .icons = *m_iconStreams,
        .projectList = *this });
    m_projectSync = std::make_unique<ProjectSync>(ProjectSync::Services { .registry = *m_projectRegistry,
        .connections = *m_connections,
        .fanOut = *m_fanOut,
        .tracking = *m_projectTracking,
        .projectFiles = *m_projectFiles,
        .history = *m_projectFiles,
        .icons = *m_iconStreams,
        .metadataSync = *m_metadataSync,
        .simulator = *m_simulatorSessions,
        .folders = *m_agentProvisioning,
        .sessions = *this,
        .remotes = *m_agentProvisioning,
        .credentials = *m_agentProvisioning,
        .folderWatch = *this,
        .projectList = *this,
        .removal = *m_projectRemover,
        .newProjects = *this,
        .turns = *this,
        .conversations = *m_storedTranscripts,
        .environment = m_environment,
        .session = m_session,
        .agentProjects = *m_session.agentProjects,
        .commitAuthorEmail = m_agentProvisioning->commitAuthorEmail(),
        .logger = m_logger });
    // After what it is given: nothing made before it reaches it while it is made.
    m_turnRunner = std::make_unique<TurnRunner>(TurnRunner::Services { .registry = *m_projectRegistry,
        .connections = *m_connections,
        .transcripts = *m_fanOut,
        .reminders = *m_projectFiles,
        .sync = *m_projectSync,
        .tracking = *m_projectTracking,
        .agents = m_environment,
        .session = m_session,
        .agentSetup = *m_agentProvisioning,
        .storedConversations = *m_storedTranscripts,
        .conversations = *m_projectFiles,
        .metadata = *m_metadataSync,
        .history = *m_projectFiles,
        .commitSteps = *this,
        .remotes = *m_agentProvisioning,
        .ascSetup = *m_ascSetup,
        .autoRun = m_simulatorSessions->autoRunRequests(),
        .logger = m_logger });
    m_requestRouter = std::make_unique<RequestRouter>(
        RequestRouter::Services { .registry = *m_projectRegistry,
            .connections = *m_connections,
            .turns = *m_turnRunner,
            .metadataSync = *m_metadataSync,
            .sync = *m_projectSync,
            .ascSetup = *m_ascSetup,
            .fanOut = *m_fanOut,
            .folders = *m_agentProvisioning,
            .projectList = *this,
            .removal = *m_projectRemover,
            .environment = m_environment,
            .session = m_session,
            .agentProjects = *m_session.agentProjects,
            .projects = *this,
            .simulator = { *m_simulatorSessions, *m_buildDescriber },
            .files = *m_projectFiles,
            .icons = *m_iconStreams,
            .sessions = *this,
            .autoRun = m_simulatorSessions->autoRunRequests(),
            .remotes = *m_agentProvisioning,
            .gitHubHeaders = *m_agentProvisioning,
            .commitAuthorEmail = m_agentProvisioning->commitAuthorEmail(),
            .logger = m_logger });
    m_connections->connectRequestHandler(*m_requestRouter);
    // Later, from the event loop: once whoever made the server has finished setting it up.
    QPointer<AgentProvisioning> provisioning(m_agentProvisioning.get());
    postTo(this, [provisioning] {
        if (provisioning)
            provisioning->startMCPCommandServer();
    });
}

AppServer::~AppServer() = default;

// MARK: Project sessions

std::shared_ptr<AppServer::ProjectSession> AppServer::projectSession(const AgentProject::ID& projectID)
{
    if (auto existing = m_projectRegistry->session(projectID))
        return existing;
    const auto folder = m_agentProvisioning->projectDirectoryURL(projectID);
    const auto* record = m_projectRegistry->record(projectID);
    const bool imported = record && record->githubImport.has_value();
    QPointer<AppServer> self(this);
    const auto remoteURL = m_agentProvisioning->serviceGitRemoteURL(projectID.rawValue());
    const QUrl remote(QString::fromStdString(remoteURL));
    GitRepository repository(
        folder, m_agentProvisioning->serviceGitAuthHeaders(), remote.adjusted(QUrl::RemovePath).toString().toStdString());
    // What an agent writes into the project's git configuration sends no turn elsewhere.
    if (!imported)
        repository.pinnedRemote = GitRepository::PinnedRemote { std::string(AgentProjectGitRepository::remoteName), remoteURL };
    auto session = std::make_shared<ProjectSession>(projectID, folder,
        AgentProjectGitRepository(
            std::move(repository), m_agentProvisioning->commitAuthorEmail(), imported, [self] { return refreshAfterPush(self); }),
        m_projectRegistry->gitChain(projectID));
    // The list later rescans compare against.
    session->fileTree = scanProjectFiles(folder);
    m_projectRegistry->addSession(session);
    session->startMonitoring(m_environment.directoryEvents(folder), m_projectFiles->folderWatchRescan(projectID));
    return session;
}

// MARK: Connections

Task<std::shared_ptr<AppServerConnection>> AppServer::openConnection(AppServerConnectionSource source, std::stop_token stop)
{
    return m_connections->openConnection(std::move(source), std::move(stop));
}

Task<> AppServer::releaseProjectSessionIfUnused(AgentProject::ID projectID, std::stop_token stop)
{
    checkCancellation(stop);
    if (m_connections->isProjectInUse(projectID))
        co_return;
    // Its previews wait out their grace period; the end of it asks again.
    if (const auto simulator = m_simulatorSessions->simulatorSession(projectID); simulator && simulator->releaseGracePeriodTask)
        co_return;
    // The watch stops now, even while a task still holds the session; the project's git work
    // is left to run to its end on the project's chain.
    if (const auto session = m_projectRegistry->session(projectID))
        session->monitorTask.cancel();
    m_projectRegistry->removeSession(projectID);
}

// MARK: Hosting

void AppServer::startBonjourListener()
{
    m_hosting->startBonjourListener();
}

void AppServer::stopBonjourListener()
{
    m_hosting->stopBonjourListener();
}

BonjourServerListener* AppServer::bonjourListener() const
{
    return m_hosting->bonjourListener();
}

void AppServer::startRelayHost(std::string deviceName)
{
    m_hosting->startRelayHost(std::move(deviceName));
}

void AppServer::stopRelayHost()
{
    m_hosting->stopRelayHost();
}

void AppServer::startRelayHostUnderHostName()
{
    startRelayHost(AppServerBridge::hostName());
}

bool AppServer::isRelayHostActive()
{
    return AppServerHosting::isRelayHostActive();
}

} // namespace vorlix
