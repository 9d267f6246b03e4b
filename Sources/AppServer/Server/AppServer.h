#pragma once

#include "AI/ClaudeCode/AgentHandle.h"
#include "AI/ClaudeCode/AgentParameters.h"
#include "AI/Model/AIModel.h"
#include "AppServer/Protocol/AppServerProjectRecord.h"
#include "AppServer/Protocol/ProjectFilePath.h"
#include "AppServer/Server/AppServerEnvironment.h"
#include "AppServer/Server/GitHubInstallationTokenBroker.h"
#include "AppServer/Server/ManifestWriter.h"
#include "AppServer/Server/ServiceSession.h"
#include "AppServer/Protocol/AppServerClientMessage.h"
#include "AppServer/Protocol/AppServerEvent.h"
#include "AppServer/Protocol/AppServerHello.h"
#include "Base/Async/Task.h"
#include "Base/Core/UUID.h"
#include "Base/Logging/Logger.h"
#include "Client/Records/AgentProject.h"
#include "Tools/CommandSocket/MCPCommandServer.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"
#include "AppServer/Connection/AppClient.h"

#include <QObject>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

class AppServerConnection;

// The project server: the one object, made at sign-in, that owns every agent project on this
// machine: the registry, each project's folder and repository, the sessions of projects in
// use, and what coding agents receive (environment, credentials, parameters). It lives on the
// main thread, so its state needs no lock, but every co_await is a point where other work may
// change it: operations look records up afresh after each. Work that outlives one operation
// holds the server through a QPointer and ends, or answers with a failure, once it is gone.
//
// Operations of the message handler and the turn lifecycle that the core calls are virtual
// (rescanProject, refreshProjects, appToolDefinitions): those subsystems provide them.
class AppServer : public QObject {
public:
    using Environment = AppServerEnvironment;
    using Projects = ManifestWriter::Projects;
    class ProjectSession;

    struct ConnectionID {
        UUID rawValue;
        bool operator==(const ConnectionID&) const = default;
    };

    // The fixed one-character user name of the service's git credentials.
    static constexpr std::string_view serviceGitUserName = "x";
    // The GitHub web origin whose credential helper agents of imported projects replace.
    static constexpr std::string_view gitHubWebOrigin = "https://github.com";
    static constexpr double gitHubTokenRefreshLeeway = 300;
    static constexpr std::int64_t iconChunkSize = 65536;
    // The search path an agent gets after the application's tools when we have none.
    static constexpr std::string_view fallbackSearchPath = "/usr/bin:/bin:/usr/local/bin";

    // Only schedules work: the registry writer starts at once, the command socket right after
    // the caller returns to the event loop.
    AppServer(ServiceSession session, std::string commitAuthorEmail, Environment environment, QObject* parent = nullptr);
    ~AppServer() override;

    // Paths for callers without a server: the base folder "Vorlix" in the user's Library
    // folder. Nothing when the identifier is not one path component.
    static std::optional<std::filesystem::path> projectURL(const AgentProject::ID& projectID);
    static std::optional<std::filesystem::path> buildURL(const AgentProject::ID& projectID);
    static std::optional<std::filesystem::path> absolutePath(const ProjectFilePath& path, const AgentProject::ID& projectID);

    // Folders under the base folder; none is created or checked on disk. An identifier that is
    // not exactly one path component is refused with a FileSystemError.
    virtual std::filesystem::path manifestURL() const;
    virtual std::filesystem::path projectDirectoryURL(const AgentProject::ID& projectID) const;
    virtual std::filesystem::path buildsDirectoryURL(const AgentProject::ID& projectID) const;
    virtual std::filesystem::path gitDirectoryURL(const AgentProject::ID& projectID) const;
    virtual std::filesystem::path claudeConfigDirectoryURL() const;
    virtual std::filesystem::path codexConfigDirectoryURL() const;
    std::filesystem::path commandSocketURL() const;

    // A project the server knows that was not imported from GitHub.
    virtual bool isLocalOnlyProject(const AgentProject::ID& projectID) const;
    // The service repository of `path` (a project identifier, written as one percent-encoded
    // URL segment): the API base URL, "repo/", then the segment.
    virtual std::string serviceGitRemoteURL(std::string_view path) const;
    static std::string serviceGitRemoteURL(const QUrl& apiBaseURL, std::string_view path);
    // "Authorization: Basic …" with the session token as it is at this call.
    virtual std::vector<std::string> serviceGitAuthHeaders() const;
    // "Authorization: Basic …" with an installation token; nothing for a project that is not a
    // GitHub import or when no token could be had (logged).
    virtual Task<std::optional<std::vector<std::string>>> gitHubAuthHeaders(AgentProject::ID projectID, std::stop_token stop = {});

    // Agent environment and credentials.
    virtual std::map<std::string, std::string> mcpEnvironment(const std::string& projectID) const;
    virtual std::map<std::string, std::string> agentEnvironment(const std::string& projectID) const;
    virtual Task<std::vector<ResolvedUserMCPServer>> resolvedMCPServers(std::stop_token stop = {});
    virtual Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>> gitHubInstallationToken(
        std::string projectID, std::stop_token stop = {});
    virtual Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>> gitHubUserToken(
        std::string projectID, std::stop_token stop = {});

    // What a turn of a project's agent is given. The family is the conversation's, else the
    // request's, else Sonnet's; the model is the family's current one.
    struct TurnRequest {
        std::optional<AIModel::Family> family {};
        std::optional<std::string> conversationID {};
        std::optional<std::string> customInstructions {};
        std::optional<std::string> additionalSystemPrompt {};
    };
    virtual Task<AgentParameters> agentParameters(AgentProject::ID projectID, TurnRequest request, std::stop_token stop = {});

    // Listens on "<base>/mcp-server.sock" unless already set up.
    virtual void startMCPCommandServer();
    MCPCommandServer* mcpCommandServer() const { return m_mcpCommandServer.get(); }

    // Encodes the registry and queues it for the writer; an encoding failure is thrown and
    // nothing is queued.
    virtual void saveManifest();

    // The session of a project in use, made on first use: repository, folder watch, git chain.
    virtual std::shared_ptr<ProjectSession> projectSession(const AgentProject::ID& projectID);

    // Moves each path of the project folder to the Trash; a path that cannot be moved is skipped.
    static void trashItems(const std::set<ProjectFilePath>& paths, const std::filesystem::path& projectURL);

    // Operations of the message handler and turn lifecycle.
    virtual Task<> rescanProject(AgentProject::ID projectID, std::stop_token stop = {});
    virtual Task<> refreshProjects(std::stop_token stop = {});
    virtual VorlixMCPToolRegistry appToolDefinitions(const std::string& projectID);

    // Files the window brought into a project (AppServerFileImport.cpp).
    using FileSystemInfo = AppServerFileSystemInfo;
    // The turn lifecycle commits what the user added or moved and reminds the agent of it.
    // Moved paths come in pairs: each item's old project-relative path, then its new one.
    virtual void noteFilesAdded(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths);
    virtual void noteFilesMoved(const AgentProject::ID& projectID, std::vector<ProjectFilePath> paths, ProjectFilePath directory);

    // Client connections (Connection/AppServerConnections.cpp). Each client, in-process or
    // bridged from another machine, gets one connection: its requests are carried out strictly
    // one after another, its events leave through its fair queue.
    struct ConnectionState;
    Task<std::shared_ptr<AppServerConnection>> openConnection(AppServerConnectionSource source, std::stop_token stop = {});
    // The connection's next event; none when it is gone, finished and drained, or the wait stopped.
    Task<std::optional<AppServerEvent>> nextEvent(ConnectionID connectionID, std::stop_token stop = {});
    // Wakes a waiting consumer with nothing; the connection and its queue stay.
    void finishConnectionStream(const ConnectionID& connectionID);
    Task<> closeConnection(ConnectionID connectionID, std::stop_token stop = {});
    // Queues the request behind the connection's earlier ones; none for an unknown connection.
    std::optional<Task<>> receive(AppServerClientMessage message, const ConnectionID& connectionID);
    // Carries out one request; only receive() calls it. Until the message handler exists it
    // records and forgets subscriptions and fails every other request.
    virtual Task<> handle(AppServerClientMessage message, ConnectionID connectionID, std::stop_token stop = {});
    // Queues one message for every subscription of the kind whose parameters match, encoded
    // with each connection's encoder; a subscriber it cannot be written for is skipped.
    template<class Message>
    void publish(std::string_view kind, const Message& message, const std::function<bool(const JSON& parameters)>& matches = {});

    struct ConnectionIDHash {
        std::size_t operator()(const ConnectionID& id) const noexcept { return std::hash<UUID> {}(id.rawValue); }
    };
    std::unordered_map<ConnectionID, std::shared_ptr<ConnectionState>, ConnectionIDHash> connections;

    const Logger& logger() const { return m_logger; }
    const Environment& environment() const { return m_environment; }
    const ServiceSession& session() const { return m_session; }
    const std::string& anthropicBaseURL() const { return m_anthropicBaseURL; }
    const std::string& openAIBaseURL() const { return m_openAIBaseURL; }
    const std::string& sessionToken() const { return m_sessionToken; }
    const std::string& commitAuthorEmail() const { return m_commitAuthorEmail; }
    GitHubInstallationTokenBroker& gitHubTokenBroker() { return m_gitHubTokenBroker; }
    ManifestWriter& manifestWriter() { return m_manifestWriter; }

    Projects projects;
    std::unordered_map<AgentProject::ID, std::shared_ptr<ProjectSession>> projectSessions;
    std::optional<bool> hostGitHubIsConnected;

    // A project named in logs by its first eight characters.
    static std::string shortProjectID(std::string_view projectID);

    // Agent sessions, conversation transcripts, sign-out and shutdown
    // (AppServerAgentSession.*, AppServerTranscripts.cpp, AppServerSignOut.cpp).
    class AgentSession;
    // The running turn of a project, at most one each.
    std::unordered_map<AgentProject::ID, std::shared_ptr<AgentSession>> agentSessions;

private:
    static Task<std::vector<ResolvedUserMCPServer>> fetchMCPServers(ServiceSession session, Logger logger, std::stop_token stop);

    Logger m_logger { "VorlixAppServer", "AppServer" };
    Environment m_environment;
    ServiceSession m_session;
    std::string m_anthropicBaseURL;
    std::string m_openAIBaseURL;
    std::string m_sessionToken;
    std::string m_commitAuthorEmail;
    GitHubInstallationTokenBroker m_gitHubTokenBroker;
    ManifestWriter m_manifestWriter;
    std::unique_ptr<MCPCommandServer> m_mcpCommandServer;
};

} // namespace vorlix

template<>
struct std::hash<vorlix::AppServer::ConnectionID> {
    std::size_t operator()(const vorlix::AppServer::ConnectionID& id) const noexcept { return std::hash<vorlix::UUID> {}(id.rawValue); }
};
