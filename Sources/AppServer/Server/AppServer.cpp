#include "AppServer/Server/AppServer.h"

#include "AI/Agent/AgentResources.h"
#include "AppServer/Connection/AppServerBridge.h"
#include "ProjectProtocol/Connection/AppServerConnection.h"
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Handler/RequestRouter.h"
#include "AppServer/FanOut/FanOut.h"
#include "AppServer/Icons/IconStreams.h"
#include "AppServer/Server/AgentSessionRegistry.h"
#include "AppServer/Server/AppServerHosting.h"
#include "AppServer/Tools/AgentToolCatalog.h"
#include "AppServer/Tools/ProjectBuildDescriber.h"
#include "AppServer/Projects/ProjectFileScan.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/AppStoreConnectSetup.h"
#include "AppServer/Server/MetadataSync.h"
#include "AppServer/Server/RealGitHubCLI.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "AppServer/Server/StartupRecovery.h"
#include "AppServer/Server/ShortProjectID.h"
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Sync/ProjectSync.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/PostTo.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Service/Endpoints/GitHubEndpoints.h"
#include "Service/Endpoints/MCPServerEndpoints.h"
#include "Service/Endpoints/PathSegment.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"

#include <cstdlib>

namespace vorlix {

namespace {

using InstallationTokenResolution = MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>;
using UserTokenResolution = MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>;

// The URL with one more path component, as absolute text.
std::string appendingComponent(const QUrl& base, std::string_view component)
{
    QUrl url = base;
    auto path = url.path(QUrl::FullyEncoded).toStdString();
    if (path.empty() || path.back() != '/')
        path += "/";
    path += component;
    url.setPath(QString::fromStdString(path), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string basicAuthorization(std::string_view user, std::string_view password)
{
    std::string credential = std::string(user) + ":" + std::string(password);
    return "Authorization: Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

const std::string& requireSingleComponent(const AgentProject::ID& projectID)
{
    if (!PathSafety::isSingleComponent(projectID.rawValue()))
        throw FileSystemError("project folder", std::filesystem::path(projectID.rawValue()), "not a single path component");
    return projectID.rawValue();
}

template<typename T>
Task<T> ready(T value)
{
    co_return value;
}

Task<InstallationTokenResolution> awaitInstallationToken(
    Task<GitHubInstallationTokenBroker::CachedToken> mint, Logger logger, std::string projectID)
{
    auto token = co_await loggingFailure(
        std::move(mint), logger, "Failed to mint GitHub installation token for project {}…: {}", AppServer::shortProjectID(projectID));
    if (!token)
        co_return MCPCommandServer::GitHubAuthError::mintFailed;
    co_return MCPCommandServer::GitHubInstallationToken { std::move(token->token), token->expiresAt };
}

Task<UserTokenResolution> awaitUserToken(ServiceSession session, Logger logger, std::string projectID, std::stop_token stop)
{
    auto token = co_await loggingFailure(gitHubUserToken(session.client(), stop), logger,
        "Failed to fetch GitHub user token for project {}…: {}", AppServer::shortProjectID(projectID));
    if (!token)
        co_return MCPCommandServer::GitHubAuthError::mintFailed;
    co_return MCPCommandServer::GitHubUserToken { std::move(token->token), token->expiresAt };
}

Task<std::optional<std::vector<std::string>>> awaitGitHubHeaders(
    Task<GitHubInstallationTokenBroker::CachedToken> mint, Logger logger, std::string projectID)
{
    const auto token = co_await loggingFailure(
        std::move(mint), logger, "Failed to mint GitHub installation token for project {}…: {}", AppServer::shortProjectID(projectID));
    if (!token)
        co_return std::nullopt;
    co_return std::vector<std::string> { basicAuthorization("x-access-token", token->token) };
}

// The command socket's handlers hold the server weakly: once it is gone they answer with an
// empty registry or projectNotFound.
Task<VorlixMCPToolRegistry> provideTools(QPointer<AppServer> server, std::string projectID)
{
    if (!server)
        co_return VorlixMCPToolRegistry {};
    co_return server->appToolDefinitions(projectID);
}

Task<InstallationTokenResolution> resolveInstallationToken(QPointer<AppServer> server, std::string projectID)
{
    if (!server)
        co_return MCPCommandServer::GitHubAuthError::projectNotFound;
    co_return co_await server->gitHubInstallationToken(std::move(projectID));
}

Task<UserTokenResolution> resolveUserToken(QPointer<AppServer> server, std::string projectID)
{
    if (!server)
        co_return MCPCommandServer::GitHubAuthError::projectNotFound;
    co_return co_await server->gitHubUserToken(std::move(projectID));
}

Task<> refreshAfterPush(QPointer<AppServer> server)
{
    if (server)
        co_await server->refreshProjects();
}

// What the connections service asks of the server: its operations, nothing once it is gone.
Task<> handleOn(QPointer<AppServer> server, AppServerClientMessage message, AppServer::ConnectionID connectionID, std::stop_token stop)
{
    if (server)
        co_await server->handle(std::move(message), connectionID, std::move(stop));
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
    , m_anthropicBaseURL(appendingComponent(m_session.environment.apiBaseURL(), "anthropic"))
    , m_openAIBaseURL(appendingComponent(m_session.environment.apiBaseURL(), "openai"))
    , m_sessionToken(m_session.token())
    , m_commitAuthorEmail(std::move(commitAuthorEmail))
    , m_gitHubTokenBroker(m_session, gitHubTokenRefreshLeeway, [] { return Clock::current().wallNow(); })
{
    // Before the registry's first save and before any git command of a project; the registry
    // as the file holds it tells the projects' folders from leftovers.
    m_projectRegistry = std::make_unique<ProjectRegistry>(manifestURL());
    StartupRecovery::run(m_environment.baseDirectoryURL, *m_projectRegistry, m_logger);
    StartupRecovery::adoptUnregisteredProjects(m_environment.baseDirectoryURL, *m_projectRegistry, m_logger);
    QPointer<AppServer> server(this);
    // Made below, after the connections they are given; looked up when a connection closes.
    const auto sessionsOf = [](const QPointer<AppServer>& owner) {
        return QPointer<SimulatorSessions>(owner ? owner->m_simulatorSessions.get() : nullptr);
    };
    m_connections = std::make_unique<AppServerConnections>(AppServerConnections::Host {
        .handle = [server](AppServerClientMessage message, ConnectionID connectionID,
                      std::stop_token stop) { return handleOn(server, std::move(message), connectionID, std::move(stop)); },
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
        .folders = *this,
        .buildDescriptions = *m_buildDescriber,
        .logger = m_logger });
    m_projectSync = std::make_unique<ProjectSync>(*this, *m_projectRegistry, *m_connections);
    // Both callbacks run within a call on this server, never later.
    m_metadataSync = std::make_unique<MetadataSync>([this](const AgentProject::ID& projectID) { return m_projectRegistry->contains(projectID); },
        [this](const AgentProject::ID& projectID) { return makeMetadataCoordinator(projectID); });
    m_ascSetup = std::make_unique<AppStoreConnectSetup>(m_session, [server](const TranscriptServerMessage& message, const AgentProject::ID& projectID) {
        if (server)
            server->broadcastTranscript(message, projectID);
    });
    m_toolCatalog = std::make_unique<AgentToolCatalog>(AgentToolCatalog::Services {
        .registry = *m_projectRegistry, .folders = *this, .ascAuth = *m_ascSetup, .builds = *m_simulatorSessions, .logger = m_logger });
    m_hosting = std::make_unique<AppServerHosting>(server, m_session);
    m_fanOut = std::make_unique<FanOut>(*m_connections, *m_projectRegistry);
    m_projectFiles = std::make_unique<ProjectFiles>(ProjectFiles::Services { .registry = *m_projectRegistry,
        .tracking = *m_projectTracking,
        .fanOut = *m_fanOut,
        .projectList = *this,
        .folders = *this,
        .sessions = *this,
        .autoRun = m_simulatorSessions->autoRunRequests(),
        .simulator = *m_simulatorSessions,
        .metadataSync = *m_metadataSync,
        .gitHubHeaders = *this,
        .gitHubTokens = m_gitHubTokenBroker,
        .session = m_session,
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
        .agentSetup = *this,
        .storedConversations = *this,
        .conversations = *m_projectFiles,
        .metadata = *this,
        .history = *m_projectFiles,
        .commitSteps = *this,
        .ascSetup = *m_ascSetup,
        .autoRun = m_simulatorSessions->autoRunRequests(),
        .logger = m_logger });
    m_requestRouter = std::make_unique<RequestRouter>(*this,
        RequestRouter::Services { .registry = *m_projectRegistry,
            .connections = *m_connections,
            .turns = *m_turnRunner,
            .metadataSync = *m_metadataSync,
            .sync = *m_projectSync,
            .ascSetup = *m_ascSetup,
            .fanOut = *m_fanOut,
            .folders = *this,
            .projectList = *this,
            .removal = *this,
            .environment = m_environment,
            .session = m_session,
            .projects = *this,
            .simulator = { *m_simulatorSessions, *m_projectTracking, *m_buildDescriber },
            .logger = m_logger });
    // Later, from the event loop: once whoever made the server has finished setting it up.
    QPointer<AppServer> self(this);
    postTo(this, [self] {
        if (self)
            self->startMCPCommandServer();
    });
}

AppServer::~AppServer() = default;

ManifestWriter& AppServer::manifestWriter()
{
    return m_projectRegistry->manifestWriter();
}

std::string AppServer::shortProjectID(std::string_view projectID)
{
    return vorlix::shortProjectID(projectID);
}

// MARK: Paths

std::optional<std::filesystem::path> AppServer::buildURL(const AgentProject::ID& projectID)
{
    return ProjectStorage::buildURL(projectID);
}

std::optional<std::filesystem::path> AppServer::lexicalAbsolutePath(const ProjectFilePath& path, const AgentProject::ID& projectID)
{
    return ProjectStorage::lexicalAbsolutePath(path, projectID);
}

std::filesystem::path AppServer::manifestURL() const
{
    return m_environment.baseDirectoryURL / "Projects.json";
}

std::filesystem::path AppServer::projectDirectoryURL(const AgentProject::ID& projectID) const
{
    return m_environment.baseDirectoryURL / "Projects" / requireSingleComponent(projectID);
}

std::filesystem::path AppServer::buildsDirectoryURL(const AgentProject::ID& projectID) const
{
    return m_environment.baseDirectoryURL / "Builds" / requireSingleComponent(projectID);
}

std::filesystem::path AppServer::gitDirectoryURL(const AgentProject::ID& projectID) const
{
    return projectDirectoryURL(projectID) / ".git";
}

std::filesystem::path AppServer::agentConfigurationDirectoryURL(AIModel::Family family) const
{
    return AppServerEnvironment::agentConfigurationFolder(m_environment.baseDirectoryURL, AIModel::currentModel(family));
}

std::filesystem::path AppServer::commandSocketURL() const
{
    return m_environment.baseDirectoryURL / "mcp-server.sock";
}

// MARK: Remotes

bool AppServer::isLocalOnlyProject(const AgentProject::ID& projectID) const
{
    const auto* record = m_projectRegistry->record(projectID);
    return record && !record->githubImport;
}

std::string AppServer::serviceGitRemoteURL(std::string_view path) const
{
    return serviceGitRemoteURL(m_session.environment.apiBaseURL(), path);
}

std::string AppServer::serviceGitRemoteURL(const QUrl& apiBaseURL, std::string_view path)
{
    const auto segment = requirePathSegment(path);
    if (apiBaseURL.isValid() && !apiBaseURL.isRelative()) {
        auto basePath = apiBaseURL.path(QUrl::FullyEncoded).toStdString();
        if (basePath.empty() || basePath.back() != '/')
            basePath += "/";
        QUrl url = apiBaseURL;
        url.setPath(QString::fromStdString(basePath + "repo/" + segment), QUrl::StrictMode);
        if (url.isValid())
            return url.toString(QUrl::FullyEncoded).toStdString();
    }
    return appendingComponent(QUrl(appendingComponent(apiBaseURL, "repo").c_str()), segment);
}

std::vector<std::string> AppServer::serviceGitAuthHeaders() const
{
    return { basicAuthorization(serviceGitUserName, m_session.token()) };
}

Task<std::optional<std::vector<std::string>>> AppServer::gitHubAuthHeaders(AgentProject::ID projectID, std::stop_token stop)
{
    if (m_environment.gitHubAuthHeaders)
        return m_environment.gitHubAuthHeaders(std::move(projectID), std::move(stop));
    const auto* record = m_projectRegistry->record(projectID);
    if (!record || !record->githubImport)
        return ready<std::optional<std::vector<std::string>>>(std::nullopt);
    return gitHubInstallationAuthHeaders(std::move(projectID), record->githubImport->installationID, std::move(stop));
}

Task<std::optional<std::vector<std::string>>> AppServer::gitHubInstallationAuthHeaders(
    AgentProject::ID projectID, std::int64_t installationID, std::stop_token stop)
{
    return awaitGitHubHeaders(m_gitHubTokenBroker.cachedToken(installationID, std::move(stop)), m_logger, projectID.rawValue());
}

// MARK: Agent environment and credentials

std::map<std::string, std::string> AppServer::mcpEnvironment(const std::string& projectID, const std::string& runSecret) const
{
    return { { "VORLIX_PROJECT_ID", projectID }, { "VORLIX_MCP_SOCKET", commandSocketURL().string() },
        { std::string(MCPRunSecrets::environmentVariable), runSecret } };
}

std::map<std::string, std::string> AppServer::agentEnvironment(const std::string& projectID, const std::string& runSecret) const
{
    auto resources = AgentResources::folder();
    if (!resources)
        return {};
    const auto agent = *resources / AgentResources::agentsFolder;
    const char* inherited = std::getenv("PATH");
    const std::string searchPath = inherited ? std::string(inherited) : std::string(fallbackSearchPath);
    std::map<std::string, std::string> environment {
        { "PATH", (agent / "bin").string() + ":" + searchPath },
    };
    const auto* record = m_projectRegistry->record(AgentProject::ID(projectID));
    if (!record || !record->githubImport)
        return environment;

    const std::string helperKey = "credential." + std::string(gitHubWebOrigin) + ".helper";
    // Git runs a helper that starts with "!" through the shell: the path goes in single
    // quotes, each quote of its own closed, escaped and reopened.
    std::string quoted;
    for (char c : (agent / "vorlixMCP").string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    environment.emplace("VORLIX_PROJECT_ID", projectID);
    environment.emplace("VORLIX_MCP_SOCKET", commandSocketURL().string());
    environment.emplace(MCPRunSecrets::environmentVariable, runSecret);
    // The agents' "gh" is the agent-side tool, which hands over to the real one with the
    // project's token; without a real one it says that gh is not available.
    if (const auto gitHubCLI = realGitHubCLI(searchPath, agent / "bin", agent / "vorlixMCP"))
        environment.emplace("VORLIX_GH_BINARY", gitHubCLI->string());
    environment.emplace("GIT_CONFIG_COUNT", "2");
    // The empty value first clears every helper configured elsewhere for the origin.
    environment.emplace("GIT_CONFIG_KEY_0", helperKey);
    environment.emplace("GIT_CONFIG_VALUE_0", "");
    environment.emplace("GIT_CONFIG_KEY_1", helperKey);
    environment.emplace("GIT_CONFIG_VALUE_1", "!'" + quoted + "' credhelper");
    return environment;
}

Task<std::vector<ResolvedUserMCPServer>> AppServer::resolvedMCPServers(std::stop_token stop)
{
    if (m_environment.userMCPServers)
        return m_environment.userMCPServers(std::move(stop));
    return fetchMCPServers(m_session, m_logger, std::move(stop));
}

Task<std::vector<ResolvedUserMCPServer>> AppServer::fetchMCPServers(ServiceSession session, Logger logger, std::stop_token stop)
{
    auto servers = co_await loggingFailure(vorlix::resolvedMCPServers(session.client(), stop), logger, "Failed to resolve MCP servers: {}");
    co_return std::move(servers).value_or(std::vector<ResolvedUserMCPServer> {});
}

Task<InstallationTokenResolution> AppServer::gitHubInstallationToken(std::string projectID, std::stop_token stop)
{
    const auto* record = m_projectRegistry->record(AgentProject::ID(projectID));
    if (!record)
        return ready<InstallationTokenResolution>(MCPCommandServer::GitHubAuthError::projectNotFound);
    if (!record->githubImport)
        return ready<InstallationTokenResolution>(MCPCommandServer::GitHubAuthError::notAGitHubImport);
    return awaitInstallationToken(
        m_gitHubTokenBroker.cachedToken(record->githubImport->installationID, std::move(stop)), m_logger, std::move(projectID));
}

Task<UserTokenResolution> AppServer::gitHubUserToken(std::string projectID, std::stop_token stop)
{
    const auto* record = m_projectRegistry->record(AgentProject::ID(projectID));
    if (!record)
        return ready<UserTokenResolution>(MCPCommandServer::GitHubAuthError::projectNotFound);
    if (!record->githubImport)
        return ready<UserTokenResolution>(MCPCommandServer::GitHubAuthError::notAGitHubImport);
    return awaitUserToken(m_session, m_logger, std::move(projectID), std::move(stop));
}

// MARK: Agent parameters

AgentParameters AppServer::agentBaseParameters(const AgentProject::ID& projectID, AIModel::Family family) const
{
    const auto model = AIModel::currentModel(family);
    // Each program keeps its own configuration folder and talks to its own model service.
    const bool openAI = AppServerEnvironment::modelService(model) == AppServerEnvironment::ModelService::openAI;
    return AgentParameters {
        .projectURL = projectDirectoryURL(projectID),
        .additionalDirectoryURLs = { buildsDirectoryURL(projectID) },
        .configDirectoryURL = AppServerEnvironment::agentConfigurationFolder(m_environment.baseDirectoryURL, model),
        .oauthToken = m_sessionToken,
        .baseURL = openAI ? m_openAIBaseURL : m_anthropicBaseURL,
        .model = model,
    };
}

std::shared_ptr<AgentConnection> AppServer::conversationAgent(
    const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID) const
{
    const auto family = m_turnRunner->storedModelFamily(projectID, conversationID).value_or(Conversation::legacyDefaultModel);
    AgentParameters parameters;
    try {
        parameters = agentBaseParameters(projectID, family);
    } catch (const std::exception&) {
        // No folder can be named for such a project: no agent keeps anything of it.
        return nullptr;
    }
    return m_environment.conversationAgent(std::move(parameters));
}

Task<AgentParameters> AppServer::agentParameters(AgentProject::ID projectID, TurnRequest request, std::stop_token stop)
{
    const auto family = request.family.value_or(AIModel::Family::sonnet);
    const auto runSecret = issueRunSecret(projectID);
    AgentParameters parameters = agentBaseParameters(projectID, family);
    parameters.conversationID = std::move(request.conversationID);
    parameters.mcpEnvironment = mcpEnvironment(projectID.rawValue(), runSecret);
    parameters.additionalEnvironment = agentEnvironment(projectID.rawValue(), runSecret);
    parameters.customInstructions = std::move(request.customInstructions);
    parameters.additionalSystemPrompt = std::move(request.additionalSystemPrompt);
    // The only suspension comes last, so nothing of the server is read after it.
    auto servers = co_await resolvedMCPServers(std::move(stop));
    parameters.userMCPServers = std::move(servers);
    co_return parameters;
}

// MARK: Command socket

void AppServer::startMCPCommandServer()
{
    if (m_mcpCommandServer)
        return;
    QPointer<AppServer> self(this);
    m_mcpCommandServer = std::make_unique<MCPCommandServer>(
        commandSocketURL(), [self](std::string projectID) { return provideTools(self, std::move(projectID)); },
        [self](std::string projectID) { return resolveInstallationToken(self, std::move(projectID)); },
        [self](std::string projectID) { return resolveUserToken(self, std::move(projectID)); }, m_runSecrets);
    m_mcpCommandServer->start();
}

// MARK: Registry

void AppServer::saveManifest()
{
    m_projectRegistry->save();
}

void AppServer::registerProject(const AgentProject::ID& projectID, AppServerProjectRecord record)
{
    m_projectRegistry->registerProject(projectID, std::move(record));
}

bool AppServer::reloadProjectsFromFile()
{
    return m_projectRegistry->reloadFromFile();
}

// MARK: Project sessions

std::shared_ptr<AppServer::ProjectSession> AppServer::projectSession(const AgentProject::ID& projectID)
{
    if (auto existing = m_projectRegistry->session(projectID))
        return existing;
    const auto folder = projectDirectoryURL(projectID);
    const auto* record = m_projectRegistry->record(projectID);
    const bool imported = record && record->githubImport.has_value();
    QPointer<AppServer> self(this);
    const auto remoteURL = serviceGitRemoteURL(projectID.rawValue());
    const QUrl remote(QString::fromStdString(remoteURL));
    GitRepository repository(folder, serviceGitAuthHeaders(), remote.adjusted(QUrl::RemovePath).toString().toStdString());
    // What an agent writes into the project's git configuration sends no turn elsewhere.
    if (!imported)
        repository.pinnedRemote = GitRepository::PinnedRemote { std::string(AgentProjectGitRepository::remoteName), remoteURL };
    auto session = std::make_shared<ProjectSession>(projectID, folder,
        AgentProjectGitRepository(std::move(repository), m_commitAuthorEmail, imported, [self] { return refreshAfterPush(self); }),
        m_projectRegistry->gitChain(projectID));
    // The list later rescans compare against.
    session->fileTree = scanProjectFiles(folder);
    m_projectRegistry->addSession(session);
    session->startMonitoring(m_environment.directoryEvents(folder), self);
    return session;
}

// MARK: Connections

Task<std::shared_ptr<AppServerConnection>> AppServer::openConnection(AppServerConnectionSource source, std::stop_token stop)
{
    return m_connections->openConnection(std::move(source), std::move(stop));
}

Task<std::optional<AppServerEvent>> AppServer::nextEvent(ConnectionID connectionID, std::stop_token stop)
{
    return m_connections->nextEvent(connectionID, std::move(stop));
}

void AppServer::finishConnectionStream(const ConnectionID& connectionID)
{
    m_connections->finishConnectionStream(connectionID);
}

Task<> AppServer::closeConnection(ConnectionID connectionID, std::stop_token stop)
{
    return m_connections->closeConnection(connectionID, std::move(stop));
}

std::optional<Task<>> AppServer::receive(AppServerClientMessage message, const ConnectionID& connectionID, std::stop_token stop)
{
    return m_connections->receive(std::move(message), connectionID, std::move(stop));
}

std::vector<AgentProject::ID> AppServer::fileSubscriptions(const ConnectionID& connectionID) const
{
    return m_connections->fileSubscriptions(connectionID);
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

// MARK: ProjectSession

AppServerProjectSession::AppServerProjectSession(
    AgentProject::ID id, std::filesystem::path url, AgentProjectGitRepository repository, std::shared_ptr<ProjectGitChain> chain)
    : projectID(std::move(id))
    , projectURL(std::move(url))
    , gitRepository(std::move(repository))
    , simulatorSession(std::make_shared<AppServerSimulatorSession>(projectID, projectURL))
    , m_gitChain(std::move(chain))
{
}

AppServerProjectSession::~AppServerProjectSession()
{
    simulatorSession->tearDown();
}

void AppServerProjectSession::startMonitoring(Environment::DirectoryEvents events, QPointer<AppServer> server)
{
    auto shared = std::make_shared<Environment::DirectoryEvents>(std::move(events));
    monitorTask = TaskHandle([shared, server, id = projectID](std::stop_token stop) { return watch(std::move(*shared), server, id, stop); });
}

Task<> AppServerProjectSession::watch(Environment::DirectoryEvents events, QPointer<AppServer> server, AgentProject::ID projectID, std::stop_token stop)
{
    while (auto event = co_await events.next(stop)) {
        if (stop.stop_requested() || !server)
            co_return;
        co_await server->projectFiles().rescanProject(projectID, stop);
    }
}

} // namespace vorlix
