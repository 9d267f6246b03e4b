/*
 * Passes a session's account, feedback, deployment, GitHub and MCP requests to the service's
 * endpoints. Most methods are not coroutines: they move their arguments into an endpoint's task
 * and return it, so results and failures reach the caller unchanged. Small coroutines above the
 * class reshape an answer, build a checked path or fill the shared name cache. Deleting the
 * account is the exception, as it acts on the client after the answer and must first check that
 * client and session are still there.
 */
#include "Service/Session/SessionServiceActions.h"

#include "Service/Endpoints/LoginRequestEndpoints.h"
#include "Service/Endpoints/PathSegment.h"
#include "Service/Endpoints/SignInEndpoints.h"
#include "Service/MCP/MCPServerDisplayNameCache.h"

#include <QPointer>

namespace vorlix {

// Every action hands its request a copy of the session's client, so none touches this part
// once it has suspended.

namespace {

// Filled by position, so the order must follow the fields of `MCPInstallInput`. The result holds
// no reference to `server`, which is a parameter of the calling method and is gone once that
// method returns its task.
MCPInstallInput installInput(const UserMCPServer& server)
{
    // The server's addedAt is the service's to set.
    return MCPInstallInput { server.slug, server.displayName, server.transport, server.url, server.registryName, server.iconURL,
        server.websiteURL, server.repositoryURL };
}

// Shared by connecting and installing, which differ only in the path. The pair holds the address
// to open first and the state second.
Task<std::pair<QUrl, std::string>> startAuthorization(AuthenticatedAPIClient client, std::string path, std::stop_token stop)
{
    auto start = co_await startGitHubOAuth(std::move(client), std::move(path), stop);
    co_return std::pair { std::move(start.authorizeURL), std::move(start.state) };
}

Task<std::vector<MCPServer>> listMCPServers(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto servers = co_await vorlix::mcpServers(std::move(client), stop);
    // Keyed by slug; if two servers share one, the later name stays. The names are copied, because
    // the list itself is still to be returned.
    std::map<std::string, std::string> names;
    for (const auto& server : servers)
        names.insert_or_assign(server.slug, server.displayName);
    // Done before the list is returned, so a caller that has the servers can count on their names
    // having been handed to the cache. An empty list hands over an empty map.
    MCPServerDisplayNameCache::shared().setDisplayNames(std::move(names));
    co_return servers;
}

// Sends the path as it is given, so it suits fixed paths; one built from an identifier needs the
// check made in `deleteMCPServer`.
Task<> deleteAt(AuthenticatedAPIClient client, std::string path, std::stop_token stop)
{
    co_await client.delete_(std::move(path), stop);
}

// The check runs inside the coroutine, so a refused identifier reaches the caller through the
// task, like any other failure.
Task<> deleteMCPServer(AuthenticatedAPIClient client, std::string id, std::stop_token stop)
{
    // The identifier is one path segment; "." and ".." are refused before anything is sent.
    const std::string path = "mcp/servers/" + requirePathSegment(id);
    co_await client.delete_(path, stop);
}

} // namespace

// Both references must outlive this object; the client is used directly only for deleting the
// account.
SessionServiceActions::SessionServiceActions(VorlixClient& client, const AuthenticatedAPIClient& apiClient)
    : m_client(client)
    , m_apiClient(apiClient)
{
}

Task<LoginRequest> SessionServiceActions::loginRequest(LoginRequest::ID id, std::stop_token stop)
{
    return vorlix::loginRequest(m_apiClient, std::move(id), stop);
}

Task<> SessionServiceActions::verifyLoginRequest(LoginRequest::ID id, std::stop_token stop)
{
    return vorlix::verifyLoginRequest(m_apiClient, std::move(id), stop);
}

Task<> SessionServiceActions::submitResponseFeedback(
    MessageID messageID, ResponseFeedbackSentiment sentiment, std::optional<std::string> text, std::stop_token stop)
{
    return vorlix::submitResponseFeedback(m_apiClient, std::move(messageID), sentiment, std::move(text), stop);
}

// Deletes the account on the service, then signs out and records the event. If the request fails,
// the exception leaves before the sign-out and the user stays signed in.
Task<> SessionServiceActions::deleteAccount(std::stop_token stop)
{
    // The client outlives its sessions; this session ends in the sign-out below.
    QPointer<VorlixClient> client(&m_client);
    // Two separate guards: the pointer turns null when the client is destroyed, the token expires
    // when this part goes.
    const std::weak_ptr<bool> alive = m_lifetime.token();
    co_await vorlix::deleteAccount(m_apiClient, stop);
    // The service has already answered at this point, so a cancellation thrown here does not mean
    // that the account still exists.
    if (!client || alive.expired())
        throw CancelledError();
    // From here on only the local pointer may be used, not `m_client` or another member, because
    // signing out ends the session that owns this object.
    client->signOut();
    client->analytics().trackDeletedAccount();
}

// Title and description share a type, as do the two flags at the end, so a swapped pair would
// compile; keep the order when adding a field.
Task<> SessionServiceActions::submitFeedback(std::optional<std::string> title, std::optional<std::string> description,
    std::vector<FeedbackImage> images, std::optional<ProjectReference> project, std::vector<std::string> issues,
    std::vector<std::string> requestedFrameworks, std::optional<std::string> xcodeVersion,
    std::optional<std::vector<std::string>> installedRuntimes, std::optional<std::string> model, bool byosClaudeCode, bool byosCodex,
    std::stop_token stop)
{
    return vorlix::submitFeedback(m_apiClient, std::move(title), std::move(description), std::move(images), std::move(project),
        std::move(issues), std::move(requestedFrameworks), std::move(xcodeVersion), std::move(installedRuntimes), std::move(model),
        byosClaudeCode, byosCodex, stop);
}

// An empty optional is an ordinary answer here, not a failure.
Task<std::optional<AppStoreAccount>> SessionServiceActions::appStoreAccount(std::stop_token stop)
{
    return vorlix::appStoreAccount(m_apiClient, stop);
}

// Three strings in a row: key identifier, issuer identifier, key data. The compiler cannot notice
// a mix-up.
Task<AppStoreAccount> SessionServiceActions::connectAppStoreAccount(
    std::string keyID, std::string issuerID, std::string keyData, std::stop_token stop)
{
    return vorlix::connectAppStoreAccount(m_apiClient, std::move(keyID), std::move(issuerID), std::move(keyData), stop);
}

Task<> SessionServiceActions::disconnectAppStoreAccount(std::stop_token stop)
{
    return vorlix::disconnectAppStoreAccount(m_apiClient, stop);
}

Task<std::vector<DeployableApp>> SessionServiceActions::deployableApps(std::stop_token stop)
{
    return vorlix::deployableApps(m_apiClient, stop);
}

Task<DeployProject> SessionServiceActions::fetchDeployProject(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::fetchDeployProject(m_apiClient, std::move(projectID), stop);
}

Task<DeployApp> SessionServiceActions::createDeployApp(ProjectReference projectID, std::string bundleID, std::stop_token stop)
{
    return vorlix::createDeployApp(m_apiClient, std::move(projectID), std::move(bundleID), stop);
}

Task<DeployApp> SessionServiceActions::connectDeployProject(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::connectDeployProject(m_apiClient, std::move(projectID), stop);
}

// Takes the app's identifier, bundle identifier and name from the caller, where
// `connectDeployProject` sends only the project.
Task<DeployApp> SessionServiceActions::connectExistingDeployApp(
    ProjectReference projectID, std::string id, std::string bundleID, std::string name, std::stop_token stop)
{
    return vorlix::connectExistingApp(m_apiClient, std::move(projectID), std::move(id), std::move(bundleID), std::move(name), stop);
}

Task<> SessionServiceActions::requestTestFlight(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::requestTestFlight(m_apiClient, std::move(projectID), stop);
}

Task<> SessionServiceActions::deleteDeployProject(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::deleteDeployProject(m_apiClient, std::move(projectID), stop);
}

// The device's UDID comes before its name; both are plain strings.
Task<DevelopmentSigningCredentials> SessionServiceActions::developmentSigning(
    std::string deviceUDID, std::string deviceName, std::stop_token stop)
{
    return vorlix::fetchDevelopmentSigning(m_apiClient, std::move(deviceUDID), std::move(deviceName), stop);
}

// Only begins the connection; `completeGitHubConnect` takes the handoff code that finishes it.
Task<std::pair<QUrl, std::string>> SessionServiceActions::startGitHubConnect(std::stop_token stop)
{
    return startAuthorization(m_apiClient, "github/connect/start", stop);
}

Task<std::pair<QUrl, std::string>> SessionServiceActions::startGitHubInstall(std::stop_token stop)
{
    return startAuthorization(m_apiClient, "github/install/start", stop);
}

Task<GitHubAccount> SessionServiceActions::completeGitHubConnect(std::string handoffCode, std::stop_token stop)
{
    return vorlix::completeGitHubConnect(m_apiClient, std::move(handoffCode), stop);
}

Task<std::optional<GitHubAccount>> SessionServiceActions::gitHubAccount(std::stop_token stop)
{
    return vorlix::gitHubAccount(m_apiClient, stop);
}

Task<std::vector<GitHubRepository>> SessionServiceActions::gitHubRepositories(std::int64_t installationID, std::stop_token stop)
{
    return vorlix::gitHubRepositories(m_apiClient, installationID, stop);
}

// The path is fixed and names no account, so nothing needs checking before it is sent.
Task<> SessionServiceActions::disconnectGitHub(std::stop_token stop)
{
    return deleteAt(m_apiClient, "github", stop);
}

// Goes through the local helper and not straight to the endpoint, so that each listing also
// updates the display names.
Task<std::vector<MCPServer>> SessionServiceActions::mcpServers(std::stop_token stop)
{
    return listMCPServers(m_apiClient, stop);
}

// `installInput` runs before this returns, while `server` is still alive.
Task<MCPInstallBeginResult> SessionServiceActions::beginMCPInstall(UserMCPServer server, std::stop_token stop)
{
    return vorlix::beginMCPInstall(m_apiClient, installInput(server), stop);
}

// Sends the same server details as `beginMCPInstall`, together with the headers the caller
// supplies.
Task<MCPServer> SessionServiceActions::installMCPServerWithStaticAuth(
    UserMCPServer server, std::map<std::string, std::string> headers, std::stop_token stop)
{
    return vorlix::installMCPServerWithStaticAuth(m_apiClient, installInput(server), std::move(headers), stop);
}

Task<QUrl> SessionServiceActions::reauthorizeMCPServer(std::string id, std::stop_token stop)
{
    return vorlix::reauthenticateMCPServer(m_apiClient, std::move(id), stop);
}

// Goes through the helper that checks the identifier, and leaves the display names as the last
// listing set them.
Task<> SessionServiceActions::removeMCPServer(std::string id, std::stop_token stop)
{
    return deleteMCPServer(m_apiClient, std::move(id), stop);
}

} // namespace vorlix
