/*
 * Forwards further service calls of the session: copying, importing and sharing classic projects,
 * feedback, account deletion, App Store deployment, signing, GitHub and MCP servers. A plain
 * forward reads apiClient() during the call, moves its arguments into the endpoint's task and
 * returns that task. Where the answer needs reshaping, a helper coroutine in the unnamed namespace
 * awaits it with its own client copy. Copies and imports end in the session's store, and account
 * deletion in a sign-out, so these look at m_alive after the wait and throw CancelledError when
 * the session is gone.
 */
#include "Client/Session/Session.h"

#include "Client/Endpoints/ClassicProjectEndpoints.h"
#include "Client/Endpoints/PathSegment.h"
#include "Client/Endpoints/SignInEndpoints.h"
#include "Client/MCP/MCPServerDisplayNameCache.h"

#include <QPointer>

namespace vorlix {

// Every action hands its request a copy of the session's client, so none touches the session
// once it has suspended.

namespace {

// The values are given by position, so their order must match MCPInstallInput's; a swap of two
// with the same type would compile unnoticed.
MCPInstallInput installInput(const UserMCPServer& server)
{
    // The server's addedAt is the service's to set.
    return MCPInstallInput { server.slug, server.displayName, server.transport, server.url, server.registryName, server.iconURL,
        server.websiteURL, server.repositoryURL };
}

// Shared by the connect and install flows, which differ in path alone. The pair holds the address
// to open first and the state second.
Task<std::pair<QUrl, std::string>> startAuthorization(AuthenticatedAPIClient client, std::string path, std::stop_token stop)
{
    auto start = co_await startGitHubOAuth(std::move(client), std::move(path), stop);
    co_return std::pair { std::move(start.authorizeURL), std::move(start.state) };
}

Task<std::pair<std::string, Date>> cloneToken(AuthenticatedAPIClient client, std::int64_t installationID, std::stop_token stop)
{
    auto token = co_await vorlix::gitHubCloneToken(std::move(client), installationID, stop);
    co_return std::pair { std::move(token.token), token.expiresAt };
}

// Unlike in cloneToken, the date here may be empty, so callers must handle a token with no stated
// expiry.
Task<std::pair<std::string, std::optional<Date>>> userToken(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto token = co_await vorlix::gitHubUserToken(std::move(client), stop);
    co_return std::pair { std::move(token.token), token.expiresAt };
}

Task<std::vector<MCPServer>> listMCPServers(AuthenticatedAPIClient client, std::stop_token stop)
{
    auto servers = co_await vorlix::mcpServers(std::move(client), stop);
    // Built from the whole list before the cache is touched: a failed request leaves the old names
    // in place, and of two servers with one slug the later name wins.
    std::map<std::string, std::string> names;
    for (const auto& server : servers)
        names.insert_or_assign(server.slug, server.displayName);
    MCPServerDisplayNameCache::shared().setDisplayNames(std::move(names));
    co_return servers;
}

// Uses the path as given without checking its segments, so it suits fixed paths; an identifier
// goes through the check in deleteMCPServer instead.
Task<> deleteAt(AuthenticatedAPIClient client, std::string path, std::stop_token stop)
{
    co_await client.delete_(std::move(path), stop);
}

Task<> deleteMCPServer(AuthenticatedAPIClient client, std::string id, std::stop_token stop)
{
    // The identifier is one path segment; "." and ".." are refused before anything is sent.
    const std::string path = "mcp/servers/" + requirePathSegment(id);
    co_await client.delete_(path, stop);
}

// The session may go while the service makes the copy; `alive` says whether `session` still
// points at it, so nothing is stored through a dangling pointer.
Task<ClassicProject::ID> storeCopy(VorlixClient::Session* session, std::weak_ptr<bool> alive, Task<ClassicProjectAndContent> copy)
{
    // The request runs on its own client copy; `session` must not be dereferenced until the check
    // below has passed.
    auto [project, content] = co_await std::move(copy);
    if (alive.expired())
        throw CancelledError();
    // Project, messages and commits go in with one call. The braces copy project, so its id can
    // still be returned.
    session->store(content.messages, content.commits, { project });
    co_return project.id;
}

} // namespace

// Not a coroutine itself: `this`, m_alive and the client are read during the call, and storeCopy
// does the waiting. The three copying methods below work the same way and differ in the endpoint
// they call.
Task<ClassicProject::ID> VorlixClient::Session::remixProject(ClassicProject::ID id, std::stop_token stop)
{
    return storeCopy(this, m_alive, vorlix::remixProject(apiClient(), std::move(id), stop));
}

Task<ClassicProject::ID> VorlixClient::Session::remixSharedProject(std::string shareID, std::stop_token stop)
{
    return storeCopy(this, m_alive, vorlix::remixSharedProject(apiClient(), std::move(shareID), stop));
}

Task<ClassicProject::ID> VorlixClient::Session::duplicateProject(ClassicProject::ID id, std::stop_token stop)
{
    return storeCopy(this, m_alive, vorlix::duplicateProject(apiClient(), std::move(id), stop));
}

Task<ClassicProject::ID> VorlixClient::Session::learnProject(ClassicProject::ID id, std::stop_token stop)
{
    return storeCopy(this, m_alive, vorlix::learnProject(apiClient(), std::move(id), stop));
}

Task<> VorlixClient::Session::importProject(ClassicProject::ID id, std::string code, std::optional<std::string> iconSymbol,
    std::optional<std::string> accentColor, std::optional<std::string> foregroundColor, std::optional<std::string> backgroundColor,
    std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    const std::string path = "projects/" + requirePathSegment(id.base) + "/import";
    const ImportProjectRequest request { std::move(code), std::move(iconSymbol), std::move(accentColor), std::move(foregroundColor),
        std::move(backgroundColor) };
    // A failure throws here, before store() is reached, so the local project, messages and commits
    // stay as they were.
    const auto answer = co_await apiClient().post<ProjectResponse>(path, request, stop);
    if (alive.expired())
        throw CancelledError();
    // The import fills the project named in the content; the top-level one is not used here.
    store(answer.content.messages, answer.content.commits, { answer.content.project });
}

Task<QUrl> VorlixClient::Session::shareURL(ClassicProject::ID projectID, std::stop_token stop)
{
    return vorlix::shareURL(apiClient(), std::move(projectID), stop);
}

Task<> VorlixClient::Session::deleteAccount(std::stop_token stop)
{
    // The client outlives its sessions; this session ends in the sign-out below.
    QPointer<VorlixClient> client(&m_client);
    const std::weak_ptr<bool> alive = m_alive;
    // The service deletes the account first; if that fails, the exception leaves the user signed
    // in.
    co_await vorlix::deleteAccount(apiClient(), stop);
    // Both can vanish during the wait. signOut() is called on the client and not on this session,
    // so without the alive check a late answer could end a session begun in the meantime.
    if (!client || alive.expired())
        throw CancelledError();
    // May destroy this session, so from here on the code uses the local client pointer and no
    // member.
    client->signOut();
    client->analytics().trackDeletedAccount();
}

Task<> VorlixClient::Session::submitFeedback(std::optional<std::string> title, std::optional<std::string> description,
    std::vector<FeedbackImage> images, std::optional<ProjectReference> project, std::vector<std::string> issues,
    std::vector<std::string> requestedFrameworks, std::optional<std::string> xcodeVersion,
    std::optional<std::vector<std::string>> installedRuntimes, std::optional<std::string> model, bool byosClaudeCode, bool byosCodex,
    std::stop_token stop)
{
    return vorlix::submitFeedback(apiClient(), std::move(title), std::move(description), std::move(images), std::move(project),
        std::move(issues), std::move(requestedFrameworks), std::move(xcodeVersion), std::move(installedRuntimes), std::move(model),
        byosClaudeCode, byosCodex, stop);
}

Task<std::optional<AppStoreAccount>> VorlixClient::Session::appStoreAccount(std::stop_token stop)
{
    return vorlix::appStoreAccount(apiClient(), stop);
}

// Three strings in a row, passed on to the endpoint in the same order; swapping two would still
// compile.
Task<AppStoreAccount> VorlixClient::Session::connectAppStoreAccount(
    std::string keyID, std::string issuerID, std::string keyData, std::stop_token stop)
{
    return vorlix::connectAppStoreAccount(apiClient(), std::move(keyID), std::move(issuerID), std::move(keyData), stop);
}

Task<> VorlixClient::Session::disconnectAppStoreAccount(std::stop_token stop)
{
    return vorlix::disconnectAppStoreAccount(apiClient(), stop);
}

Task<std::vector<DeployableApp>> VorlixClient::Session::deployableApps(std::stop_token stop)
{
    return vorlix::deployableApps(apiClient(), stop);
}

// A ProjectReference can be made from an agent or a classic project id, so the deploy calls take
// either kind.
Task<DeployProject> VorlixClient::Session::fetchDeployProject(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::fetchDeployProject(apiClient(), std::move(projectID), stop);
}

Task<DeployApp> VorlixClient::Session::createDeployApp(ProjectReference projectID, std::string bundleID, std::stop_token stop)
{
    return vorlix::createDeployApp(apiClient(), std::move(projectID), std::move(bundleID), stop);
}

Task<DeployApp> VorlixClient::Session::connectDeployProject(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::connectDeployProject(apiClient(), std::move(projectID), stop);
}

// The endpoint has a shorter name but takes the same arguments in the same order; id, bundleID and
// name are all strings, so only their position tells them apart.
Task<DeployApp> VorlixClient::Session::connectExistingDeployApp(
    ProjectReference projectID, std::string id, std::string bundleID, std::string name, std::stop_token stop)
{
    return vorlix::connectExistingApp(apiClient(), std::move(projectID), std::move(id), std::move(bundleID), std::move(name), stop);
}

Task<> VorlixClient::Session::requestTestFlight(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::requestTestFlight(apiClient(), std::move(projectID), stop);
}

Task<> VorlixClient::Session::deleteDeployProject(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::deleteDeployProject(apiClient(), std::move(projectID), stop);
}

// startedAt is text and is not parsed or checked here, so its format is up to the caller. An
// absent buildNumber or errorDescription is passed on as absent.
Task<> VorlixClient::Session::reportBuild(ProjectReference projectID, std::string version, std::optional<std::int64_t> buildNumber,
    std::string status, std::optional<std::string> errorDescription, std::optional<std::string> startedAt, std::stop_token stop)
{
    return vorlix::reportBuild(apiClient(), std::move(projectID), std::move(version), buildNumber, std::move(status),
        std::move(errorDescription), std::move(startedAt), stop);
}

// Development credentials are asked for by device, the distribution ones below by project.
Task<DevelopmentSigningCredentials> VorlixClient::Session::developmentSigning(
    std::string deviceUDID, std::string deviceName, std::stop_token stop)
{
    return vorlix::fetchDevelopmentSigning(apiClient(), std::move(deviceUDID), std::move(deviceName), stop);
}

Task<DevelopmentSigningCredentials> VorlixClient::Session::fetchDistributionSigning(ProjectReference projectID, std::stop_token stop)
{
    return vorlix::fetchDistributionSigning(apiClient(), std::move(projectID), stop);
}

// The session keeps neither the address nor the state, so a caller that needs the state later must
// hold on to it.
Task<std::pair<QUrl, std::string>> VorlixClient::Session::startGitHubConnect(std::stop_token stop)
{
    return startAuthorization(apiClient(), "github/connect/start", stop);
}

Task<std::pair<QUrl, std::string>> VorlixClient::Session::startGitHubInstall(std::stop_token stop)
{
    return startAuthorization(apiClient(), "github/install/start", stop);
}

Task<GitHubAccount> VorlixClient::Session::completeGitHubConnect(std::string handoffCode, std::stop_token stop)
{
    return vorlix::completeGitHubConnect(apiClient(), std::move(handoffCode), stop);
}

Task<std::optional<GitHubAccount>> VorlixClient::Session::gitHubAccount(std::stop_token stop)
{
    return vorlix::gitHubAccount(apiClient(), stop);
}

Task<std::vector<GitHubRepository>> VorlixClient::Session::gitHubRepositories(std::int64_t installationID, std::stop_token stop)
{
    return vorlix::gitHubRepositories(apiClient(), installationID, stop);
}

Task<std::pair<std::string, Date>> VorlixClient::Session::gitHubCloneToken(std::int64_t installationID, std::stop_token stop)
{
    return cloneToken(apiClient(), installationID, stop);
}

Task<std::pair<std::string, std::optional<Date>>> VorlixClient::Session::gitHubUserToken(std::stop_token stop)
{
    return userToken(apiClient(), stop);
}

Task<> VorlixClient::Session::disconnectGitHub(std::stop_token stop)
{
    return deleteAt(apiClient(), "github", stop);
}

// Goes through listMCPServers so that each successful listing also renews the shared display
// names.
Task<std::vector<MCPServer>> VorlixClient::Session::mcpServers(std::stop_token stop)
{
    return listMCPServers(apiClient(), stop);
}

Task<std::vector<ResolvedUserMCPServer>> VorlixClient::Session::resolvedMCPServers(std::stop_token stop)
{
    return vorlix::resolvedMCPServers(apiClient(), stop);
}

// Sends the reduced input, not the server itself; installMCPServerWithStaticAuth builds its input
// the same way, so both ways of installing describe a server alike.
Task<MCPInstallBeginResult> VorlixClient::Session::beginMCPInstall(UserMCPServer server, std::stop_token stop)
{
    return vorlix::beginMCPInstall(apiClient(), installInput(server), stop);
}

Task<MCPServer> VorlixClient::Session::installMCPServerWithStaticAuth(
    UserMCPServer server, std::map<std::string, std::string> headers, std::stop_token stop)
{
    return vorlix::installMCPServerWithStaticAuth(apiClient(), installInput(server), std::move(headers), stop);
}

Task<QUrl> VorlixClient::Session::reauthorizeMCPServer(std::string id, std::stop_token stop)
{
    return vorlix::reauthenticateMCPServer(apiClient(), std::move(id), stop);
}

// The id is checked in deleteMCPServer; one that is not a single path segment fails with no
// request made.
Task<> VorlixClient::Session::removeMCPServer(std::string id, std::stop_token stop)
{
    return deleteMCPServer(apiClient(), std::move(id), stop);
}

} // namespace vorlix
