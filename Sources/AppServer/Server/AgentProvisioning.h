#pragma once

#include "AppServer/Lifetime/SignOutStep.h"
#include "AI/Agent/AgentParameters.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/UserMCPServer.h"
#include "AppServer/Ports/AgentTurnSetup.h"
#include "AppServer/Ports/GitRemoteAccess.h"
#include "AppServer/Ports/ProjectFolders.h"
#include "AppServer/Ports/GitHubInstallationHeaders.h"
#include "AppServer/Ports/ServiceGitCredentials.h"
#include "AppServer/Repository/GitHubInstallationTokenBroker.h"
#include "AppServer/Records/ServiceSession.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "Service/Records/AgentProject.h"
#include "Tools/CommandSocket/MCPCommandServer.h"
#include "Tools/CommandSocket/MCPRunSecrets.h"

#include <QObject>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

class ProjectRegistry;
struct AppServerEnvironment;

// What every coding agent run is given, and where the server keeps its folders: the paths
// under the base folder, the credentials of the service's and GitHub's git remotes, each run's
// environment and parameters, and the command socket through which agents reach their tools
// and tokens. Main thread only; the command socket's handlers hold it weakly and answer with
// an empty registry or projectNotFound once it is gone.
class AgentProvisioning : public QObject,
                          public ProjectFolders,
                          public AgentTurnSetup,
                          public GitRemoteAccess,
                          public ServiceGitCredentials,
                          public GitHubInstallationHeaders,
                          public SignOutStep {
public:
    // What it reads, each of which outlives it.
    struct Services {
        const AppServerEnvironment& environment;
        const ServiceSession& session;
        // The records that tell a GitHub import from a project the service hosts.
        const ProjectRegistry& registry;
        Logger logger;
    };

    // The fixed one-character user name of the service's git credentials; the service refuses
    // the session token under any other.
    static constexpr std::string_view serviceGitUserName = "t";
    // The GitHub web origin whose credential helper agents of imported projects replace.
    static constexpr std::string_view gitHubWebOrigin = "https://github.com";
    static constexpr double gitHubTokenRefreshLeeway = 300;
    // The search path an agent gets after the application's tools when we have none.
    static constexpr std::string_view fallbackSearchPath = "/usr/bin:/bin:/usr/local/bin";

    // The model services' URLs and the session token are read once, here: agents get those of
    // the server's start, and each driver asks, as it starts its program, whether the service
    // they name has proved itself and where it listens now (AgentServiceAddress).
    AgentProvisioning(Services services, std::string commitAuthorEmail);
    ~AgentProvisioning() override;
    AgentProvisioning(const AgentProvisioning&) = delete;
    AgentProvisioning& operator=(const AgentProvisioning&) = delete;

    // Folders under the base folder; none is created or checked on disk. An identifier that is
    // not exactly one path component is refused with a FileSystemError.
    static std::filesystem::path manifestURL(const std::filesystem::path& baseDirectoryURL);
    std::filesystem::path projectDirectoryURL(const AgentProject::ID& projectID) const override;
    std::filesystem::path buildsDirectoryURL(const AgentProject::ID& projectID) const override;
    // The configuration folder of the agent program the family runs on.
    std::filesystem::path agentConfigurationDirectoryURL(AIModel::Family family) const;
    std::filesystem::path commandSocketURL() const;

    // The service repository of `path` (a project identifier, written as one percent-encoded
    // URL segment): the API base URL, "repo/", then the segment.
    std::string serviceGitRemoteURL(std::string_view path) const override;
    static std::string serviceGitRemoteURL(const QUrl& apiBaseURL, std::string_view path);
    // "Authorization: Basic …" with the session token as it is at this call.
    std::vector<std::string> serviceGitAuthHeaders() const override;
    // "Authorization: Basic …" with an installation token; nothing for a project that is not a
    // GitHub import or when no token could be had (logged). The environment's when it gives them.
    Task<std::optional<std::vector<std::string>>> gitHubAuthHeaders(AgentProject::ID projectID, std::stop_token stop = {}) override;
    // The same for an installation the project is not yet recorded with (an import).
    Task<std::optional<std::vector<std::string>>> gitHubInstallationAuthHeaders(
        AgentProject::ID projectID, std::int64_t installationID, std::stop_token stop = {}) override;
    GitHubInstallationTokenBroker& gitHubTokenBroker() { return m_gitHubTokenBroker; }
    // What the command socket answers an agent's request for a token with.
    Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>> gitHubInstallationToken(
        std::string projectID, std::stop_token stop = {});
    Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>> gitHubUserToken(std::string projectID, std::stop_token stop = {});

    // Agent environment and credentials. Each run gets a secret of its own (issueRunSecret) in
    // both: the command socket serves the project the secret was issued for, and only that one.
    std::map<std::string, std::string> mcpEnvironment(const std::string& projectID, const std::string& runSecret) const;
    std::map<std::string, std::string> agentEnvironment(const std::string& projectID, const std::string& runSecret) const override;
    std::string issueRunSecret(const AgentProject::ID& projectID) override { return m_runSecrets->issue(projectID.rawValue()); }
    void revokeRunSecret(const std::string& runSecret) override { m_runSecrets->revoke(runSecret); }
    // The user's MCP servers as the environment gives them, else the service's list (none when
    // it cannot be fetched, logged).
    Task<std::vector<ResolvedUserMCPServer>> resolvedMCPServers(std::stop_token stop = {});

    // What a turn of a project's agent is given (TurnRequest).
    Task<AgentParameters> agentParameters(AgentProject::ID projectID, TurnRequest request, std::stop_token stop = {}) override;
    // What every agent of the family is given for the project, turn or not: its folders, its
    // model service with the session token, and the family's current model.
    AgentParameters agentBaseParameters(const AgentProject::ID& projectID, AIModel::Family family) const override;

    // The tools the command socket hands a project's agents: the tool catalog's, which is made
    // after what its tools build with, connected once before the socket listens.
    void connectTools(MCPCommandServer::ToolProvider tools) { m_tools = std::move(tools); }
    // Listens on "<base>/mcp-server.sock" unless already set up.
    void startMCPCommandServer();
    // Stops listening and drops the command server (a sign-out); a later start listens anew.
    void stopMCPCommandServer();
    void forgetUser() override { stopMCPCommandServer(); }
    MCPCommandServer* mcpCommandServer() const { return m_mcpCommandServer.get(); }

    const std::string& anthropicBaseURL() const { return m_anthropicBaseURL; }
    const std::string& openAIBaseURL() const { return m_openAIBaseURL; }
    const std::string& sessionToken() const { return m_sessionToken; }
    const std::string& commitAuthorEmail() const { return m_commitAuthorEmail; }

private:
    // Tests reach the service's list itself while their environment gives a list of its own.
    friend struct AppServerTestAccess;

    static Task<std::vector<ResolvedUserMCPServer>> fetchMCPServers(ServiceSession session, Logger logger, std::stop_token stop);

    Services m_services;
    MCPCommandServer::ToolProvider m_tools;
    std::string m_anthropicBaseURL;
    std::string m_openAIBaseURL;
    std::string m_sessionToken;
    std::string m_commitAuthorEmail;
    GitHubInstallationTokenBroker m_gitHubTokenBroker;
    std::shared_ptr<MCPRunSecrets> m_runSecrets = std::make_shared<MCPRunSecrets>();
    std::unique_ptr<MCPCommandServer> m_mcpCommandServer;
};

} // namespace vorlix
