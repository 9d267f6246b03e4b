#pragma once

#include "AI/InApp/AICoder.h"
#include "Base/Core/UUID.h"
#include "Client/Account/User.h"
#include "Client/Cache/ProjectCache.h"
#include "Client/Classic/ClassicProject.h"
#include "Client/Classic/Commit.h"
#include "Client/Classic/ProjectOperation.h"
#include "Client/Endpoints/DeployEndpoints.h"
#include "Client/Endpoints/GitHubEndpoints.h"
#include "Client/Endpoints/MCPServerEndpoints.h"
#include "Client/Endpoints/MessageUsage.h"
#include "Client/Records/AgentProject.h"
#include "Client/Records/Message.h"
#include "Client/Session/ObservedField.h"
#include "Client/Session/VorlixClient.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorlix {

// The signed-in session: everything that needs the session token. Made by the root client at
// sign-in or restore and dropped by it at sign-out; never reused. Holds the authenticated API
// client, the user, and an observable store of the user's projects, messages and commits, over
// which pending project changes are shown (projects(), messages()). Main thread only.
class VorlixClient::Session {
public:
    using ProjectMap = std::unordered_map<ClassicProject::ID, ClassicProject>;
    using AgentProjectMap = std::unordered_map<AgentProject::ID, AgentProject>;
    using MessageMap = std::unordered_map<Message::ID, Message>;
    using CommitMap = std::unordered_map<Commit::ID, Commit>;

    // The session's store. Every entry sits under its own id. Writing a value equal to the
    // stored one tells nobody, except for agentProjects (which do not compare): every write
    // of it tells. One entry inserted, replaced or removed in place is one change.
    class Storage {
    public:
        ObservedField<ProjectMap> projects;
        ObservedField<AgentProjectMap, FieldWrites::notifyAlways> agentProjects;
        ObservedField<MessageMap> messages;
        ObservedField<CommitMap> commits;
        ObservedField<std::optional<MessageUsage>> messageUsageCache;

        // A new store with the same five values.
        std::shared_ptr<Storage> copy() const;
    };

    // Names one pending batch of project changes.
    struct SpeculativeChangesHandle {
        UUID id;
        bool operator==(const SpeculativeChangesHandle&) const = default;
    };

    Session(VorlixClient& client, std::string sessionToken, User user);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    VorlixClient& client() const { return m_client; }
    const AuthenticatedAPIClient& apiClient() const { return m_apiClient; }
    const User& user() const { return m_user.value(); }
    void setUser(User user) { m_user.set(std::move(user)); }
    const Observable<std::uint64_t>& userChanges() const { return m_user.changes(); }
    const AIModel& model() const { return m_client.model(); }
    // The in-process agent that runs the turns of classic projects.
    AICoder& aiCoder() const { return *m_aiCoder; }
    Analytics& analytics() const { return m_client.analytics(); }
    // Absent when the user's id cannot name a file.
    const std::optional<ProjectCache>& projectCache() const { return m_projectCache; }

    Storage& storage() const { return *m_storage.value(); }
    // Puts back a store taken with copy(); the same object again changes nothing.
    void setStorage(std::shared_ptr<Storage> storage);
    const Observable<std::uint64_t>& storageChanges() const { return m_storage.changes(); }
    const Observable<std::uint64_t>& speculativeChangesChanges() const { return m_speculativeChanges.changes(); }

    const AgentProjectMap& agentProjects() const { return storage().agentProjects.value(); }
    // The store's classic projects and messages with the pending changes applied; worked out
    // anew on every read.
    ProjectMap projects() const;
    MessageMap messages() const;
    // Newest first by updatedAt.
    std::vector<ClassicProject> sortedProjects() const;
    bool hasNonLearnProject() const;

    Task<> refreshProjects(std::stop_token stop = {});
    Task<> fetchProject(ClassicProject::ID id, std::stop_token stop = {});
    Task<ClassicProject::ID> createProject(std::string name, std::stop_token stop = {});
    // Removes the projects from the store at once, then asks the service; the service's
    // failure does not bring them back.
    Task<> deleteProjects(std::vector<ClassicProject::ID> ids, std::stop_token stop = {});
    // Merges what the service sent; a stored message that ended its turn keeps that.
    void store(const std::vector<Message>& messages, const std::vector<Commit>& commits, const std::vector<ClassicProject>& projects);
    void saveProjectCache() const;
    void signOut();
    // Deletes the account on the service, then signs out (which ends this session) and records
    // "Deleted Account". A failure keeps the user signed in and records nothing.
    Task<> deleteAccount(std::stop_token stop = {});

    // App Store Connect distribution, GitHub and MCP servers: one service call each, through
    // this session's client; its error is thrown unchanged and nothing of the store changes.
    // The key data, tokens and header values that pass through are never logged here.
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
    // Agent projects only: for a classic project nothing is sent.
    Task<> reportBuild(ProjectReference projectID, std::string version, std::optional<std::int64_t> buildNumber, std::string status,
        std::optional<std::string> errorDescription, std::optional<std::string> startedAt, std::stop_token stop = {});
    Task<DevelopmentSigningCredentials> developmentSigning(std::string deviceUDID, std::string deviceName, std::stop_token stop = {});
    Task<DevelopmentSigningCredentials> fetchDistributionSigning(ProjectReference projectID, std::stop_token stop = {});

    // The authorisation address and the state, as the service sent them.
    Task<std::pair<QUrl, std::string>> startGitHubConnect(std::stop_token stop = {});
    Task<std::pair<QUrl, std::string>> startGitHubInstall(std::stop_token stop = {});
    Task<GitHubAccount> completeGitHubConnect(std::string handoffCode, std::stop_token stop = {});
    // None when no account is linked.
    Task<std::optional<GitHubAccount>> gitHubAccount(std::stop_token stop = {});
    Task<std::vector<GitHubRepository>> gitHubRepositories(std::int64_t installationID, std::stop_token stop = {});
    Task<std::pair<std::string, Date>> gitHubCloneToken(std::int64_t installationID, std::stop_token stop = {});
    Task<std::pair<std::string, std::optional<Date>>> gitHubUserToken(std::stop_token stop = {});
    Task<> disconnectGitHub(std::stop_token stop = {});

    // The user's servers; their display names replace the shared display-name cache (a later
    // duplicate slug wins). A failure leaves the cache as it was.
    Task<std::vector<MCPServer>> mcpServers(std::stop_token stop = {});
    Task<std::vector<ResolvedUserMCPServer>> resolvedMCPServers(std::stop_token stop = {});
    Task<MCPInstallBeginResult> beginMCPInstall(UserMCPServer server, std::stop_token stop = {});
    Task<MCPServer> installMCPServerWithStaticAuth(UserMCPServer server, std::map<std::string, std::string> headers, std::stop_token stop = {});
    Task<QUrl> reauthorizeMCPServer(std::string id, std::stop_token stop = {});
    Task<> removeMCPServer(std::string id, std::stop_token stop = {});

    SpeculativeChangesHandle addSpeculativeChanges(ClassicProject::ID projectID, std::vector<ProjectOperation> operations);
    void removeSpeculativeChanges(const SpeculativeChangesHandle& handle);

    // The status text of the system's language model, for the feedback report.
    static std::string languageModelAvailabilityStatus();

private:
    struct SpeculativeChangesEntry {
        SpeculativeChangesHandle handle;
        ClassicProject::ID projectID;
        std::vector<ProjectOperation> operations;
    };

    static void applyToProjects(ProjectMap& projects, const std::vector<SpeculativeChangesEntry>& entries);
    static void applyToMessages(MessageMap& messages, const std::vector<SpeculativeChangesEntry>& entries);
    // The store this session holds now, kept alive across a suspension.
    std::shared_ptr<Storage> currentStorage() const { return m_storage.value(); }

    VorlixClient& m_client;
    AuthenticatedAPIClient m_apiClient;
    std::unique_ptr<AICoder> m_aiCoder;
    ObservedField<User, FieldWrites::notifyAlways> m_user;
    ObservedField<std::vector<SpeculativeChangesEntry>, FieldWrites::notifyAlways> m_speculativeChanges;
    ObservedField<std::shared_ptr<Storage>> m_storage;
    std::optional<ProjectCache> m_projectCache;
    // Set when the session goes: work that resumes afterwards touches nothing of it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vorlix
