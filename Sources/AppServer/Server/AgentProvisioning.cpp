/*
 * Assembles what an agent run needs: folders, git credentials, environment variables, model
 * service parameters and the command socket. agentParameters is the main path: it issues a run
 * secret, fills in the base parameters and both environments with it, and awaits the list of MCP
 * servers last. Requests for tokens arrive through the command socket, are checked against the
 * project registry and end in the token broker or the service. The methods that look up a project
 * are plain functions that read the registry at the call and hand copies to free coroutines, so no
 * record pointer is held across a suspension.
 */
#include "AppServer/Server/AgentProvisioning.h"

#include "AI/Agent/AgentResources.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Server/RealGitHubCLI.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Clock.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Core/Data.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/PathSafety.h"
#include "Service/Endpoints/GitHubEndpoints.h"
#include "Service/Endpoints/MCPServerEndpoints.h"
#include "Service/Endpoints/PathSegment.h"

#include <QPointer>

#include <cstdlib>

namespace vorlix {

namespace {

using InstallationTokenResolution = MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>;
using UserTokenResolution = MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>;

// The URL with one more path component, as absolute text.
std::string appendingComponent(const QUrl& base, std::string_view component)
{
    // The component must already be percent-encoded, as strict mode does not encode it. A slash is
    // added only when the base path lacks one, so "/v1" and "/v1/" both give "/v1/openai".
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
    // Basic authentication splits at the first colon, so the user name must not contain one; the
    // password may. User "t" with password "abc" gives "dDphYmM=".
    std::string credential = std::string(user) + ":" + std::string(password);
    return "Authorization: Basic " + base64Encode(Data(credential.begin(), credential.end()));
}

const std::string& requireSingleComponent(const AgentProject::ID& projectID)
{
    // An identifier such as "../other" would otherwise lead out of the folder it is appended to.
    if (!PathSafety::isSingleComponent(projectID.rawValue()))
        throw FileSystemError("project folder", std::filesystem::path(projectID.rawValue()), "not a single path component");
    return projectID.rawValue();
}

// Wraps an answer known at once in a Task, so that a plain function can return it beside the
// result of a real coroutine.
template<typename T>
Task<T> ready(T value)
{
    co_return value;
}

// Receives the mint as a task and the rest by value, so this body does not touch the provisioning
// object. A failure is logged with the shortened project identifier and becomes mintFailed, which
// the agent's side gets as an answer instead of an exception.
Task<InstallationTokenResolution> awaitInstallationToken(
    Task<GitHubInstallationTokenBroker::CachedToken> mint, Logger logger, std::string projectID)
{
    auto token = co_await loggingFailure(
        std::move(mint), logger, "Failed to mint GitHub installation token for project {}…: {}", shortProjectID(projectID));
    if (!token)
        co_return MCPCommandServer::GitHubAuthError::mintFailed;
    co_return MCPCommandServer::GitHubInstallationToken { std::move(token->token), token->expiresAt };
}

// Holds its own copy of the session, so the client it asks does not depend on the caller's object.
// Unlike the installation token, this one is fetched from the service at each call and not taken
// from the broker.
Task<UserTokenResolution> awaitUserToken(ServiceSession session, Logger logger, std::string projectID, std::stop_token stop)
{
    auto token = co_await loggingFailure(gitHubUserToken(session.client(), stop), logger,
        "Failed to fetch GitHub user token for project {}…: {}", shortProjectID(projectID));
    if (!token)
        co_return MCPCommandServer::GitHubAuthError::mintFailed;
    co_return MCPCommandServer::GitHubUserToken { std::move(token->token), token->expiresAt };
}

Task<std::optional<std::vector<std::string>>> awaitGitHubHeaders(
    Task<GitHubInstallationTokenBroker::CachedToken> mint, Logger logger, std::string projectID)
{
    const auto token = co_await loggingFailure(
        std::move(mint), logger, "Failed to mint GitHub installation token for project {}…: {}", shortProjectID(projectID));
    if (!token)
        co_return std::nullopt;
    // GitHub expects "x-access-token" as the user name when the password is an installation token.
    co_return std::vector<std::string> { basicAuthorization("x-access-token", token->token) };
}

// The command socket's token handlers hold the provisioning weakly: once it is gone they
// answer projectNotFound.
Task<InstallationTokenResolution> resolveInstallationToken(QPointer<AgentProvisioning> provisioning, std::string projectID)
{
    // A QPointer turns null when its object is destroyed, so this test covers the time between the
    // request's arrival and this body's start.
    if (!provisioning)
        co_return MCPCommandServer::GitHubAuthError::projectNotFound;
    co_return co_await provisioning->gitHubInstallationToken(std::move(projectID));
}

Task<UserTokenResolution> resolveUserToken(QPointer<AgentProvisioning> provisioning, std::string projectID)
{
    if (!provisioning)
        co_return MCPCommandServer::GitHubAuthError::projectNotFound;
    co_return co_await provisioning->gitHubUserToken(std::move(projectID));
}

} // namespace

AgentProvisioning::AgentProvisioning(Services services, std::string commitAuthorEmail)
    : m_services(std::move(services))
    , m_anthropicBaseURL(appendingComponent(m_services.session.environment.apiBaseURL(), "anthropic"))
    , m_openAIBaseURL(appendingComponent(m_services.session.environment.apiBaseURL(), "openai"))
    , m_sessionToken(m_services.session.token())
    , m_commitAuthorEmail(std::move(commitAuthorEmail))
    , m_gitHubTokenBroker(m_services.session, gitHubTokenRefreshLeeway, [] { return Clock::current().wallNow(); })
{ }

AgentProvisioning::~AgentProvisioning() = default;

// MARK: Paths

std::filesystem::path AgentProvisioning::manifestURL(const std::filesystem::path& baseDirectoryURL)
{
    return baseDirectoryURL / "Projects.json";
}

std::filesystem::path AgentProvisioning::projectDirectoryURL(const AgentProject::ID& projectID) const
{
    return m_services.environment.baseDirectoryURL / "Projects" / requireSingleComponent(projectID);
}

std::filesystem::path AgentProvisioning::buildsDirectoryURL(const AgentProject::ID& projectID) const
{
    return m_services.environment.baseDirectoryURL / "Builds" / requireSingleComponent(projectID);
}

std::filesystem::path AgentProvisioning::agentConfigurationDirectoryURL(AIModel::Family family) const
{
    return AppServerEnvironment::agentConfigurationFolder(m_services.environment.baseDirectoryURL, AIModel::currentModel(family));
}

std::filesystem::path AgentProvisioning::commandSocketURL() const
{
    return m_services.environment.baseDirectoryURL / "mcp-server.sock";
}

// MARK: Remotes

std::string AgentProvisioning::serviceGitRemoteURL(std::string_view path) const
{
    return serviceGitRemoteURL(m_services.session.environment.apiBaseURL(), path);
}

std::string AgentProvisioning::serviceGitRemoteURL(const QUrl& apiBaseURL, std::string_view path)
{
    // Encoded before anything is joined, so a slash in the path cannot add a URL level.
    const auto segment = requirePathSegment(path);
    if (apiBaseURL.isValid() && !apiBaseURL.isRelative()) {
        auto basePath = apiBaseURL.path(QUrl::FullyEncoded).toStdString();
        if (basePath.empty() || basePath.back() != '/')
            basePath += "/";
        QUrl url = apiBaseURL;
        // A base path "/api" and a segment "p1" give "/api/repo/p1".
        url.setPath(QString::fromStdString(basePath + "repo/" + segment), QUrl::StrictMode);
        if (url.isValid())
            return url.toString(QUrl::FullyEncoded).toStdString();
    }
    // Reached for a base that is invalid or relative, or when the joined URL is invalid; "repo"
    // and the segment are then appended one after the other.
    return appendingComponent(QUrl(appendingComponent(apiBaseURL, "repo").c_str()), segment);
}

std::vector<std::string> AgentProvisioning::serviceGitAuthHeaders() const
{
    return { basicAuthorization(serviceGitUserName, m_services.session.token()) };
}

Task<std::optional<std::vector<std::string>>> AgentProvisioning::gitHubAuthHeaders(AgentProject::ID projectID, std::stop_token stop)
{
    // A provider set in the environment wins before the registry is consulted, so it also answers
    // for projects that have no record.
    if (m_services.environment.gitHubAuthHeaders)
        return m_services.environment.gitHubAuthHeaders(std::move(projectID), std::move(stop));
    const auto* record = m_services.registry.record(projectID);
    if (!record || !record->githubImport)
        return ready<std::optional<std::vector<std::string>>>(std::nullopt);
    // The installation number is copied out of the record here, so the task does not depend on the
    // record staying in place.
    return gitHubInstallationAuthHeaders(std::move(projectID), record->githubImport->installationID, std::move(stop));
}

Task<std::optional<std::vector<std::string>>> AgentProvisioning::gitHubInstallationAuthHeaders(
    AgentProject::ID projectID, std::int64_t installationID, std::stop_token stop)
{
    return awaitGitHubHeaders(m_gitHubTokenBroker.cachedToken(installationID, std::move(stop)), m_services.logger, projectID.rawValue());
}

Task<InstallationTokenResolution> AgentProvisioning::gitHubInstallationToken(std::string projectID, std::stop_token stop)
{
    const auto* record = m_services.registry.record(AgentProject::ID(projectID));
    // The two refusals are kept apart: an unknown project gives projectNotFound, a known one
    // without import data gives notAGitHubImport.
    if (!record)
        return ready<InstallationTokenResolution>(MCPCommandServer::GitHubAuthError::projectNotFound);
    if (!record->githubImport)
        return ready<InstallationTokenResolution>(MCPCommandServer::GitHubAuthError::notAGitHubImport);
    return awaitInstallationToken(
        m_gitHubTokenBroker.cachedToken(record->githubImport->installationID, std::move(stop)), m_services.logger, std::move(projectID));
}

Task<UserTokenResolution> AgentProvisioning::gitHubUserToken(std::string projectID, std::stop_token stop)
{
    const auto* record = m_services.registry.record(AgentProject::ID(projectID));
    if (!record)
        return ready<UserTokenResolution>(MCPCommandServer::GitHubAuthError::projectNotFound);
    if (!record->githubImport)
        return ready<UserTokenResolution>(MCPCommandServer::GitHubAuthError::notAGitHubImport);
    return awaitUserToken(m_services.session, m_services.logger, std::move(projectID), std::move(stop));
}

// MARK: Agent environment and credentials

std::map<std::string, std::string> AgentProvisioning::mcpEnvironment(const std::string& projectID, const std::string& runSecret) const
{
    // The socket's path tells the tool where to connect and the secret which run is asking;
    // agentEnvironment sets the same three for imported projects.
    return { { "VORLIX_PROJECT_ID", projectID }, { "VORLIX_MCP_SOCKET", commandSocketURL().string() },
        { std::string(MCPRunSecrets::environmentVariable), runSecret } };
}

std::map<std::string, std::string> AgentProvisioning::agentEnvironment(const std::string& projectID, const std::string& runSecret) const
{
    auto resources = AgentResources::folder();
    // Without the resources folder there are no tools to put on the search path, and the result is
    // empty even for an imported project.
    if (!resources)
        return {};
    const auto agent = *resources / AgentResources::agentsFolder;
    // getenv returns null when PATH is not set, and a string must not be built from null.
    const char* inherited = std::getenv("PATH");
    const std::string searchPath = inherited ? std::string(inherited) : std::string(fallbackSearchPath);
    std::map<std::string, std::string> environment {
        { "PATH", (agent / "bin").string() + ":" + searchPath },
    };
    const auto* record = m_services.registry.record(AgentProject::ID(projectID));
    // Other projects get the search path alone; the socket variables and the git helper below are
    // for GitHub imports.
    if (!record || !record->githubImport)
        return environment;

    // The origin inside the key limits the helper to that site; credentials for other remotes,
    // such as the service's own, are not affected.
    const std::string helperKey = "credential." + std::string(gitHubWebOrigin) + ".helper";
    // Git runs a helper that starts with "!" through the shell: the path goes in single
    // quotes, each quote of its own closed, escaped and reopened.
    std::string quoted;
    // A folder named "it's" becomes "it'\''s" here, and the outer quotes are added where the value
    // is set below.
    for (char c : (agent / "vorlixMCP").string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    environment.emplace("VORLIX_PROJECT_ID", projectID);
    environment.emplace("VORLIX_MCP_SOCKET", commandSocketURL().string());
    environment.emplace(MCPRunSecrets::environmentVariable, runSecret);
    // The agents' "gh" is the agent-side tool, which hands over to the real one with the
    // project's token; without a real one it says that gh is not available.
    if (const auto gitHubCLI = realGitHubCLI(searchPath, agent / "bin", agent / "vorlixMCP"))
        environment.emplace("VORLIX_GH_BINARY", gitHubCLI->string());
    // Git reads exactly this many KEY and VALUE pairs, numbered from 0. Adding a pair means
    // raising the count, or git ignores it.
    environment.emplace("GIT_CONFIG_COUNT", "2");
    // The empty value first clears every helper configured elsewhere for the origin.
    environment.emplace("GIT_CONFIG_KEY_0", helperKey);
    environment.emplace("GIT_CONFIG_VALUE_0", "");
    // The same key again: git keeps helpers as a list in order, so this entry must follow the
    // empty one or be cleared with the rest.
    environment.emplace("GIT_CONFIG_KEY_1", helperKey);
    // Git runs this through the shell and appends the operation, such as "get", as the last
    // argument.
    environment.emplace("GIT_CONFIG_VALUE_1", "!'" + quoted + "' credhelper");
    return environment;
}

Task<std::vector<ResolvedUserMCPServer>> AgentProvisioning::resolvedMCPServers(std::stop_token stop)
{
    if (m_services.environment.userMCPServers)
        return m_services.environment.userMCPServers(std::move(stop));
    return fetchMCPServers(m_services.session, m_services.logger, std::move(stop));
}

Task<std::vector<ResolvedUserMCPServer>> AgentProvisioning::fetchMCPServers(ServiceSession session, Logger logger, std::stop_token stop)
{
    // Qualified because the member of the same name hides the free function here. As a static
    // coroutine with its own copies it needs no live provisioning while it waits.
    auto servers = co_await loggingFailure(vorlix::resolvedMCPServers(session.client(), stop), logger, "Failed to resolve MCP servers: {}");
    // A failed fetch gives an empty list, so a turn can still start without the user's servers.
    co_return std::move(servers).value_or(std::vector<ResolvedUserMCPServer> {});
}

// MARK: Agent parameters

AgentParameters AgentProvisioning::agentBaseParameters(const AgentProject::ID& projectID, AIModel::Family family) const
{
    const auto model = AIModel::currentModel(family);
    // Each program keeps its own configuration folder and talks to its own model service.
    const bool openAI = AppServerEnvironment::modelService(model) == AppServerEnvironment::ModelService::openAI;
    return AgentParameters {
        .projectURL = projectDirectoryURL(projectID),
        .additionalDirectoryURLs = { buildsDirectoryURL(projectID) },
        .configDirectoryURL = agentConfigurationDirectoryURL(family),
        .oauthToken = m_sessionToken,
        .baseURL = openAI ? m_openAIBaseURL : m_anthropicBaseURL,
        .model = model,
    };
}

Task<AgentParameters> AgentProvisioning::agentParameters(AgentProject::ID projectID, TurnRequest request, std::stop_token stop)
{
    // A request that names no family runs on sonnet.
    const auto family = request.family.value_or(AIModel::Family::sonnet);
    // One secret goes into both environments, so the MCP tools and the command-line tools of a run
    // identify themselves alike. It is registered under this project before any program can
    // present it.
    const auto runSecret = issueRunSecret(projectID);
    AgentParameters parameters = agentBaseParameters(projectID, family);
    parameters.conversationID = std::move(request.conversationID);
    parameters.mcpEnvironment = mcpEnvironment(projectID.rawValue(), runSecret);
    parameters.additionalEnvironment = agentEnvironment(projectID.rawValue(), runSecret);
    parameters.customInstructions = std::move(request.customInstructions);
    parameters.additionalSystemPrompt = std::move(request.additionalSystemPrompt);
    // The only suspension comes last, so nothing of the provisioning is read after it.
    auto servers = co_await resolvedMCPServers(std::move(stop));
    parameters.userMCPServers = std::move(servers);
    co_return parameters;
}

// MARK: Command socket

void AgentProvisioning::startMCPCommandServer()
{
    // A second start keeps the running server, since replacing it would drop the connected agents.
    if (m_mcpCommandServer)
        return;
    // Each handler copies this weak pointer and passes it by value into a coroutine of its own, so
    // an unfinished answer refers neither to the handler nor to a destroyed provisioning.
    QPointer<AgentProvisioning> self(this);
    m_mcpCommandServer = std::make_unique<MCPCommandServer>(
        commandSocketURL(), m_tools,
        [self](std::string projectID) { return resolveInstallationToken(self, std::move(projectID)); },
        [self](std::string projectID) { return resolveUserToken(self, std::move(projectID)); }, m_runSecrets);
    m_mcpCommandServer->start();
}

void AgentProvisioning::stopMCPCommandServer()
{
    if (!m_mcpCommandServer)
        return;
    m_mcpCommandServer->stop();
    // Clearing the pointer is what lets a later start pass its check and build a new server.
    m_mcpCommandServer.reset();
}

} // namespace vorlix
