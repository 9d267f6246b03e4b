#pragma once

#include "Base/Async/Task.h"
#include "Base/Core/Date.h"
#include "Service/Account/LoginRequest.h"
#include "Service/Endpoints/DeployEndpoints.h"
#include "Service/Endpoints/FeedbackEndpoints.h"
#include "Service/Endpoints/GitHubEndpoints.h"
#include "Service/Endpoints/MCPServerEndpoints.h"
#include "Service/Endpoints/ResponseFeedbackEndpoints.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Session/SessionLifetime.h"
#include "Service/Session/VorlixClient.h"

#include <QUrl>

#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {

// A session's dealings with the service that leave its store alone: other devices' sign-ins,
// feedback, the account, App Store Connect distribution, GitHub and MCP servers. One service
// call each through the session's service client, whose error is thrown unchanged; each hands
// its request a copy of the client, so none touches this part once it has suspended (deleting
// the account excepted, which checks that the session still lives before it signs out).
// Main thread only.
class SessionServiceActions {
public:
    SessionServiceActions(VorlixClient& client, const AuthenticatedAPIClient& apiClient);
    SessionServiceActions(const SessionServiceActions&) = delete;
    SessionServiceActions& operator=(const SessionServiceActions&) = delete;

    // What the session's operations of the same names do.
    Task<LoginRequest> loginRequest(LoginRequest::ID id, std::stop_token stop = {});
    Task<> verifyLoginRequest(LoginRequest::ID id, std::stop_token stop = {});
    Task<> submitResponseFeedback(
        MessageID messageID, ResponseFeedbackSentiment sentiment, std::optional<std::string> text, std::stop_token stop = {});
    Task<> deleteAccount(std::stop_token stop = {});
    Task<> submitFeedback(std::optional<std::string> title, std::optional<std::string> description, std::vector<FeedbackImage> images,
        std::optional<ProjectReference> project, std::vector<std::string> issues, std::vector<std::string> requestedFrameworks,
        std::optional<std::string> xcodeVersion, std::optional<std::vector<std::string>> installedRuntimes,
        std::optional<std::string> model, bool byosClaudeCode, bool byosCodex, std::stop_token stop = {});

    Task<std::optional<AppStoreAccount>> appStoreAccount(std::stop_token stop = {});
    Task<AppStoreAccount> connectAppStoreAccount(std::string keyID, std::string issuerID, std::string keyData, std::stop_token stop = {});
    Task<> disconnectAppStoreAccount(std::stop_token stop = {});
    Task<std::vector<DeployableApp>> deployableApps(std::stop_token stop = {});
    Task<DeployProject> fetchDeployProject(ProjectReference projectID, std::stop_token stop = {});
    Task<DeployApp> createDeployApp(ProjectReference projectID, std::string bundleID, std::stop_token stop = {});
    Task<DeployApp> connectDeployProject(ProjectReference projectID, std::stop_token stop = {});
    Task<DeployApp> connectExistingDeployApp(
        ProjectReference projectID, std::string id, std::string bundleID, std::string name, std::stop_token stop = {});
    Task<> requestTestFlight(ProjectReference projectID, std::stop_token stop = {});
    Task<> deleteDeployProject(ProjectReference projectID, std::stop_token stop = {});
    Task<DevelopmentSigningCredentials> developmentSigning(std::string deviceUDID, std::string deviceName, std::stop_token stop = {});

    Task<std::pair<QUrl, std::string>> startGitHubConnect(std::stop_token stop = {});
    Task<std::pair<QUrl, std::string>> startGitHubInstall(std::stop_token stop = {});
    Task<GitHubAccount> completeGitHubConnect(std::string handoffCode, std::stop_token stop = {});
    Task<std::optional<GitHubAccount>> gitHubAccount(std::stop_token stop = {});
    Task<std::vector<GitHubRepository>> gitHubRepositories(std::int64_t installationID, std::stop_token stop = {});
    Task<> disconnectGitHub(std::stop_token stop = {});

    Task<std::vector<MCPServer>> mcpServers(std::stop_token stop = {});
    Task<MCPInstallBeginResult> beginMCPInstall(UserMCPServer server, std::stop_token stop = {});
    Task<MCPServer> installMCPServerWithStaticAuth(
        UserMCPServer server, std::map<std::string, std::string> headers, std::stop_token stop = {});
    Task<QUrl> reauthorizeMCPServer(std::string id, std::stop_token stop = {});
    Task<> removeMCPServer(std::string id, std::stop_token stop = {});

private:
    VorlixClient& m_client;
    const AuthenticatedAPIClient& m_apiClient;
    SessionLifetime m_lifetime;
};

} // namespace vorlix
