#pragma once

#include "AI/InApp/AICoder.h"
#include "AI/Model/AIModel.h"
#include "AI/Model/AIUsage.h"
#include "Base/Core/UUID.h"
#include "Base/Core/Data.h"
#include "Service/Account/LoginRequest.h"
#include "Service/Account/User.h"
#include "Service/Cache/ProjectCache.h"
#include "Service/Classic/ClassicProject.h"
#include "Service/Classic/Commit.h"
#include "Service/Classic/ProjectOperation.h"
#include "Service/Endpoints/DeployEndpoints.h"
#include "Service/Endpoints/FeedbackEndpoints.h"
#include "Service/Endpoints/GitHubEndpoints.h"
#include "Service/Endpoints/MCPServerEndpoints.h"
#include "Service/Endpoints/MessageUsage.h"
#include "Service/Endpoints/ResponseFeedbackEndpoints.h"
#include "Service/Records/AgentProject.h"
#include "Service/Records/AppIcon.h"
#include "Service/Records/ContentBlockParam.h"
#include "Service/Records/GitHubImport.h"
#include "Service/Records/ProjectReference.h"
#include "Service/Records/Message.h"
#include "Service/Session/ObservedField.h"
#include "Service/Session/SessionCredentials.h"
#include "Service/Session/SessionMessageCredits.h"
#include "Service/Session/SessionLifetime.h"
#include "Service/Session/SessionMessageSender.h"
#include "Service/Session/SessionProjectActions.h"
#include "Service/Session/SessionRecords.h"
#include "Service/Session/SessionServiceActions.h"
#include "Service/Session/SessionSpeculativeChanges.h"
#include "Service/Session/SessionStorage.h"
#include "Service/Session/VorlixClient.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorlix {

class EditorSocketConnection;

// The signed-in session: everything that needs the session token. Made by the root client at
// sign-in or restore and dropped by it at sign-out; never reused. Holds the authenticated API
// client, the user, and an observable store of the user's projects, messages and commits, over
// which pending project changes are shown (projects(), messages()). Main thread only.
class VorlixClient::Session {
public:
    using Storage = SessionStorage;
    using ProjectMap = Storage::ProjectMap;
    using AgentProjectMap = Storage::AgentProjectMap;
    using MessageMap = Storage::MessageMap;
    using CommitMap = Storage::CommitMap;
    using CommitHistory = Storage::CommitHistory;

    // Names one pending batch of project changes.
    using SpeculativeChangesHandle = SessionSpeculativeChanges::Handle;

    Session(VorlixClient& client, std::string sessionToken, User user);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    VorlixClient& client() const { return m_client; }
    const AuthenticatedAPIClient& apiClient() const { return m_credentials.apiClient(); }
    const User& user() const { return m_credentials.user(); }
    void setUser(User user) { m_credentials.setUser(std::move(user)); }
    const Observable<std::uint64_t>& userChanges() const { return m_credentials.userChanges(); }
    const AIModel& model() const { return m_client.model(); }
    // The in-process agent that runs the turns of classic projects.
    AICoder& aiCoder() const { return m_messageSender.aiCoder(); }
    Analytics& analytics() const { return m_client.analytics(); }
    // Absent when the user's id cannot name a file.
    const std::optional<ProjectCache>& projectCache() const { return m_records.projectCache(); }

    const Storage& storage() const { return m_records.storage(); }
    Storage& storage() { return m_records.storage(); }
    // Puts back a store taken with copy(); the same object again changes nothing.
    void setStorage(std::shared_ptr<Storage> storage) { m_records.setStorage(std::move(storage)); }
    const Observable<std::uint64_t>& storageChanges() const { return m_records.storageChanges(); }
    const Observable<std::uint64_t>& speculativeChangesChanges() const { return m_speculativeChanges.changes(); }

    const AgentProjectMap& agentProjects() const { return storage().agentProjects().value(); }
    // The store's classic projects and messages with the pending changes applied; worked out
    // anew on every read.
    ProjectMap projects() const { return m_speculativeChanges.projects(); }
    MessageMap messages() const { return m_speculativeChanges.messages(); }
    // Newest first by updatedAt.
    std::vector<ClassicProject> sortedProjects() const;

    // The store's queries of the same names, on the store held now.
    CommitHistory commitHistory(const ClassicProject::ID& projectID) const { return storage().commitHistory(projectID); }
    bool commit(const std::optional<Commit::ID>& later, const std::optional<Commit::ID>& ancestor) const
    {
        return storage().commit(later, ancestor);
    }
    std::optional<double> contextFill(const ClassicProject::ID& projectID) const { return storage().contextFill(projectID); }
    // The usage of every message on the project's line (undone commits included), summed, as
    // the messages read with the pending changes; no model.
    AIUsage totalUsage(const ClassicProject::ID& projectID) const { return m_speculativeChanges.totalUsage(projectID); }
    // The project's messages with the pending changes applied, in no particular order.
    std::vector<Message> messages(const ProjectReference& projectID) const { return m_speculativeChanges.messages(projectID); }
    bool hasNonLearnProject() const;

    Task<> refreshProjects(std::stop_token stop = {}) { return m_projectActions.refreshProjects(std::move(stop)); }
    Task<> fetchProject(ClassicProject::ID id, std::stop_token stop = {})
    {
        return m_projectActions.fetchProject(std::move(id), std::move(stop));
    }
    Task<ClassicProject::ID> createProject(std::string name, std::stop_token stop = {})
    {
        return m_projectActions.createProject(std::move(name), std::move(stop));
    }
    // Removes the projects from the store at once, then asks the service; the service's
    // failure does not bring them back.
    Task<> deleteProjects(std::vector<ClassicProject::ID> ids, std::stop_token stop = {})
    {
        return m_projectActions.deleteProjects(std::move(ids), std::move(stop));
    }
    // Merges what the service sent; a stored message that ended its turn keeps that.
    void store(const std::vector<Message>& messages, const std::vector<Commit>& commits, const std::vector<ClassicProject>& projects)
    {
        m_records.store(messages, commits, projects);
    }
    // The store's project lists to the project cache, written on a worker.
    Task<> saveProjectCache(std::stop_token stop = {}) const { return m_records.saveProjectCache(std::move(stop)); }
    void signOut();
    // Copies made by the service: the new project and its content are merged into the store and
    // the new project's id (not the one passed in) is returned. A failure changes nothing.
    Task<ClassicProject::ID> remixProject(ClassicProject::ID id, std::stop_token stop = {})
    {
        return m_projectActions.remixProject(std::move(id), std::move(stop));
    }
    Task<ClassicProject::ID> remixSharedProject(std::string shareID, std::stop_token stop = {})
    {
        return m_projectActions.remixSharedProject(std::move(shareID), std::move(stop));
    }
    Task<ClassicProject::ID> duplicateProject(ClassicProject::ID id, std::stop_token stop = {})
    {
        return m_projectActions.duplicateProject(std::move(id), std::move(stop));
    }
    Task<ClassicProject::ID> learnProject(ClassicProject::ID id, std::stop_token stop = {})
    {
        return m_projectActions.learnProject(std::move(id), std::move(stop));
    }
    // Fills an existing project from Swift source; the project inside the answer's content is
    // the one stored.
    Task<> importProject(ClassicProject::ID id, std::string code, std::optional<std::string> iconSymbol,
        std::optional<std::string> accentColor, std::optional<std::string> foregroundColor, std::optional<std::string> backgroundColor,
        std::stop_token stop = {})
    {
        return m_projectActions.importProject(std::move(id), std::move(code), std::move(iconSymbol), std::move(accentColor),
            std::move(foregroundColor), std::move(backgroundColor), std::move(stop));
    }
    Task<QUrl> shareURL(ClassicProject::ID projectID, std::stop_token stop = {})
    {
        return m_projectActions.shareURL(std::move(projectID), std::move(stop));
    }
    // Deletes the account on the service, then signs out (which ends this session) and records
    // "Deleted Account". A failure keeps the user signed in and records nothing.
    Task<> deleteAccount(std::stop_token stop = {}) { return m_serviceActions.deleteAccount(std::move(stop)); }

    // Another device's pending sign-in, and its approval.
    Task<LoginRequest> loginRequest(LoginRequest::ID id, std::stop_token stop = {})
    {
        return m_serviceActions.loginRequest(std::move(id), std::move(stop));
    }
    Task<> verifyLoginRequest(LoginRequest::ID id, std::stop_token stop = {})
    {
        return m_serviceActions.verifyLoginRequest(std::move(id), std::move(stop));
    }
    Task<> submitResponseFeedback(
        MessageID messageID, ResponseFeedbackSentiment sentiment, std::optional<std::string> text, std::stop_token stop = {})
    {
        return m_serviceActions.submitResponseFeedback(std::move(messageID), sentiment, std::move(text), std::move(stop));
    }
    // The session then holds the user the service returns.
    Task<> updateInstructions(std::string instructions, std::stop_token stop = {})
    {
        return m_credentials.updateInstructions(std::move(instructions), std::move(stop));
    }
    // A classic project's icon; the stored project, when there is one, shows the new icon once
    // the service took it. The service's attachment id.
    Task<std::int64_t> uploadAppIcon(ClassicProject::ID projectID, AppIcon::MediaType mediaType, Data data, std::stop_token stop = {})
    {
        return m_projectActions.uploadAppIcon(std::move(projectID), mediaType, std::move(data), std::move(stop));
    }
    Task<> removeAppIcon(ClassicProject::ID projectID, std::stop_token stop = {})
    {
        return m_projectActions.removeAppIcon(std::move(projectID), std::move(stop));
    }

    // Agent projects: the service's answer is stored under its own id. The refresh replaces them
    // all (a later duplicate wins) and writes the project cache.
    Task<> refreshAgentProjects(std::stop_token stop = {}) { return m_projectActions.refreshAgentProjects(std::move(stop)); }
    Task<AgentProject> createAgentProject(std::optional<AgentProject::ID> id, std::string name,
        std::optional<GitHubImport::CreateRequest> githubImport, std::stop_token stop = {})
    {
        return m_projectActions.createAgentProject(std::move(id), std::move(name), std::move(githubImport), std::move(stop));
    }
    Task<AgentProject> updateAgentProject(AgentProject::ID id, std::optional<std::string> name, std::optional<std::string> githubBranch,
        std::optional<std::string> githubDefaultBranch, std::stop_token stop = {})
    {
        return m_projectActions.updateAgentProject(
            std::move(id), std::move(name), std::move(githubBranch), std::move(githubDefaultBranch), std::move(stop));
    }
    Task<> deleteAgentProject(AgentProject::ID id, std::stop_token stop = {})
    {
        return m_projectActions.deleteAgentProject(std::move(id), std::move(stop));
    }
    Task<AgentProject> uploadAgentProjectAppIcon(AgentProject::ID projectID, AppIcon icon, std::stop_token stop = {})
    {
        return m_projectActions.uploadAgentProjectAppIcon(std::move(projectID), std::move(icon), std::move(stop));
    }
    Task<AgentProject> approveFirstRun(AgentProject::ID projectID, std::stop_token stop = {})
    {
        return m_projectActions.approveFirstRun(std::move(projectID), std::move(stop));
    }
    // Marks a stored project as changed now; sends nothing.
    void touchAgentProject(const AgentProject::ID& id) { m_projectActions.touchAgentProject(id); }
    Task<QUrl> agentProjectShareURL(AgentProject::ID projectID, std::stop_token stop = {})
    {
        return m_projectActions.agentProjectShareURL(std::move(projectID), std::move(stop));
    }
    // The new project's id.
    Task<AgentProject::ID> remixSharedAgentProject(std::string shareID, bool forceCopy, std::stop_token stop = {})
    {
        return m_projectActions.remixSharedAgentProject(std::move(shareID), forceCopy, std::move(stop));
    }
    // An agent share, or when there is none under that identifier, a classic project shared by code.
    Task<SharedProjectPreview> sharedProjectPreview(std::string identifier, std::stop_token stop = {})
    {
        return m_projectActions.sharedProjectPreview(std::move(identifier), std::move(stop));
    }
    // Remixes an agent share, or when there is none, the classic project shared by code
    // (forceCopy does not apply to that one).
    Task<ProjectReference> openSharedProject(std::string identifier, bool forceCopy, std::stop_token stop = {})
    {
        return m_projectActions.openSharedProject(std::move(identifier), forceCopy, std::move(stop));
    }

    // The user's feedback report; the version, build, platform and system facts are the
    // running application's.
    Task<> submitFeedback(std::optional<std::string> title, std::optional<std::string> description, std::vector<FeedbackImage> images,
        std::optional<ProjectReference> project, std::vector<std::string> issues, std::vector<std::string> requestedFrameworks,
        std::optional<std::string> xcodeVersion, std::optional<std::vector<std::string>> installedRuntimes, std::optional<std::string> model,
        bool byosClaudeCode, bool byosCodex, std::stop_token stop = {})
    {
        return m_serviceActions.submitFeedback(std::move(title), std::move(description), std::move(images), std::move(project),
            std::move(issues), std::move(requestedFrameworks), std::move(xcodeVersion), std::move(installedRuntimes), std::move(model),
            byosClaudeCode, byosCodex, std::move(stop));
    }
    // The App Store Connect account linked for distribution; none when there is none.
    Task<std::optional<AppStoreAccount>> appStoreAccount(std::stop_token stop = {})
    {
        return m_serviceActions.appStoreAccount(std::move(stop));
    }

    // Message credits. The charge, the refund and the refresh replace the cached usage with the
    // service's answer (observers hear only of a different one); the checks never touch it.
    // The checks that send the application information fail with missingPlatformInfo, before
    // anything is sent, when the bundle lacks it.
    Task<bool> canSendMessage(bool isSubscribed, std::int64_t amount, std::stop_token stop = {})
    {
        return m_credits.canSendMessage(isSubscribed, amount, std::move(stop));
    }
    Task<> attemptSendMessage(bool isSubscribed, std::int64_t amount, AIUsage usage, MessageID messageID, AIModel::Family modelFamily,
        std::stop_token stop = {})
    {
        return m_credits.attemptSendMessage(isSubscribed, amount, std::move(usage), std::move(messageID), modelFamily, std::move(stop));
    }
    Task<std::pair<bool, std::optional<std::string>>> canRefundMessage(MessageID messageID, std::stop_token stop = {})
    {
        return m_credits.canRefundMessage(std::move(messageID), std::move(stop));
    }
    // Whether the service refunded the message.
    Task<bool> attemptRefund(MessageID messageID, std::stop_token stop = {}) { return m_credits.attemptRefund(std::move(messageID), std::move(stop)); }
    Task<> refreshMessageUsage(std::stop_token stop = {}) { return m_credits.refreshMessageUsage(std::move(stop)); }
    // The cached usage, or before any has arrived a subscriber's with no lots and no free allowance.
    MessageUsage messageUsage() const { return m_credits.messageUsage(); }

    // App Store Connect distribution, GitHub and MCP servers: one service call each, through
    // this session's client; its error is thrown unchanged and nothing of the store changes.
    // The key data, tokens and header values that pass through are never logged here.
    Task<AppStoreAccount> connectAppStoreAccount(std::string keyID, std::string issuerID, std::string keyData, std::stop_token stop = {})
    {
        return m_serviceActions.connectAppStoreAccount(std::move(keyID), std::move(issuerID), std::move(keyData), std::move(stop));
    }
    Task<> disconnectAppStoreAccount(std::stop_token stop = {}) { return m_serviceActions.disconnectAppStoreAccount(std::move(stop)); }
    Task<std::vector<DeployableApp>> deployableApps(std::stop_token stop = {}) { return m_serviceActions.deployableApps(std::move(stop)); }
    Task<DeployProject> fetchDeployProject(ProjectReference projectID, std::stop_token stop = {})
    {
        return m_serviceActions.fetchDeployProject(std::move(projectID), std::move(stop));
    }
    Task<DeployApp> createDeployApp(ProjectReference projectID, std::string bundleID, std::stop_token stop = {})
    {
        return m_serviceActions.createDeployApp(std::move(projectID), std::move(bundleID), std::move(stop));
    }
    Task<DeployApp> connectDeployProject(ProjectReference projectID, std::stop_token stop = {})
    {
        return m_serviceActions.connectDeployProject(std::move(projectID), std::move(stop));
    }
    Task<DeployApp> connectExistingDeployApp(
        ProjectReference projectID, std::string id, std::string bundleID, std::string name, std::stop_token stop = {})
    {
        return m_serviceActions.connectExistingDeployApp(
            std::move(projectID), std::move(id), std::move(bundleID), std::move(name), std::move(stop));
    }
    Task<> requestTestFlight(ProjectReference projectID, std::stop_token stop = {})
    {
        return m_serviceActions.requestTestFlight(std::move(projectID), std::move(stop));
    }
    Task<> deleteDeployProject(ProjectReference projectID, std::stop_token stop = {})
    {
        return m_serviceActions.deleteDeployProject(std::move(projectID), std::move(stop));
    }
    Task<DevelopmentSigningCredentials> developmentSigning(std::string deviceUDID, std::string deviceName, std::stop_token stop = {})
    {
        return m_serviceActions.developmentSigning(std::move(deviceUDID), std::move(deviceName), std::move(stop));
    }

    // The authorisation address and the state, as the service sent them.
    Task<std::pair<QUrl, std::string>> startGitHubConnect(std::stop_token stop = {})
    {
        return m_serviceActions.startGitHubConnect(std::move(stop));
    }
    Task<std::pair<QUrl, std::string>> startGitHubInstall(std::stop_token stop = {})
    {
        return m_serviceActions.startGitHubInstall(std::move(stop));
    }
    Task<GitHubAccount> completeGitHubConnect(std::string handoffCode, std::stop_token stop = {})
    {
        return m_serviceActions.completeGitHubConnect(std::move(handoffCode), std::move(stop));
    }
    // None when no account is linked.
    Task<std::optional<GitHubAccount>> gitHubAccount(std::stop_token stop = {}) { return m_serviceActions.gitHubAccount(std::move(stop)); }
    Task<std::vector<GitHubRepository>> gitHubRepositories(std::int64_t installationID, std::stop_token stop = {})
    {
        return m_serviceActions.gitHubRepositories(installationID, std::move(stop));
    }
    Task<> disconnectGitHub(std::stop_token stop = {}) { return m_serviceActions.disconnectGitHub(std::move(stop)); }

    // The user's servers; their display names replace the shared display-name cache (a later
    // duplicate slug wins). A failure leaves the cache as it was.
    Task<std::vector<MCPServer>> mcpServers(std::stop_token stop = {}) { return m_serviceActions.mcpServers(std::move(stop)); }
    Task<MCPInstallBeginResult> beginMCPInstall(UserMCPServer server, std::stop_token stop = {})
    {
        return m_serviceActions.beginMCPInstall(std::move(server), std::move(stop));
    }
    Task<MCPServer> installMCPServerWithStaticAuth(
        UserMCPServer server, std::map<std::string, std::string> headers, std::stop_token stop = {})
    {
        return m_serviceActions.installMCPServerWithStaticAuth(std::move(server), std::move(headers), std::move(stop));
    }
    Task<QUrl> reauthorizeMCPServer(std::string id, std::stop_token stop = {})
    {
        return m_serviceActions.reauthorizeMCPServer(std::move(id), std::move(stop));
    }
    Task<> removeMCPServer(std::string id, std::stop_token stop = {})
    {
        return m_serviceActions.removeMCPServer(std::move(id), std::move(stop));
    }

    // Sends a message of a classic project to the in-app agent. The user's message and its
    // commit (under commitID) are stored at once; each batch of the agent's output (at most one
    // per 16 ms of the current clock) is stored as it comes; when the turn ends its operations
    // go up through the connection in one request. Returns the user message's id and the
    // usage of the turn's finished messages. Throws VorlixClientError: clientError for a project
    // the store lacks (nothing done), aiCoderError for the agent's error (the send's own writes
    // taken back, nothing uploaded), networking for an upload that failed or that the service
    // refused (the turn's records kept). The caller keeps the connection until this returns.
    // onStatus hears what the send is doing ("Thinking…", "Updating code…", "Saving changes…"),
    // and none once it is done.
    Task<std::pair<Message::ID, AIUsage>> sendMessage(ClassicProject::ID projectID, std::vector<ContentBlockParam> content,
        AISnapshotContent snapshot, AIInstructions instructions, bool startsNewConversation, Commit::ID commitID,
        EditorSocketConnection* connection, AIModel model, SessionMessageSender::StatusCallback onStatus = {}, std::stop_token stop = {})
    {
        return m_messageSender.sendMessage(std::move(projectID), std::move(content), std::move(snapshot), std::move(instructions),
            startsNewConversation, std::move(commitID), connection, std::move(model), std::move(onStatus), std::move(stop));
    }
    // Asks the agent to end the project's turn; the send then ends as any other.
    void stopMessage(const ClassicProject::ID& projectID) { m_messageSender.stopMessage(projectID); }

    SpeculativeChangesHandle addSpeculativeChanges(ClassicProject::ID projectID, std::vector<ProjectOperation> operations)
    {
        return m_speculativeChanges.add(std::move(projectID), std::move(operations));
    }
    void removeSpeculativeChanges(const SpeculativeChangesHandle& handle) { m_speculativeChanges.remove(handle); }

    // Expires as the session goes (sign-out, quit): what may outlive the session, such as a
    // classic project's stream still held by a send, checks it before touching the session.
    std::weak_ptr<bool> lifetimeToken() const { return m_lifetime.token(); }

private:
    VorlixClient& m_client;
    SessionCredentials m_credentials;
    SessionRecords m_records;
    SessionSpeculativeChanges m_speculativeChanges;
    SessionMessageSender m_messageSender;
    SessionMessageCredits m_credits;
    SessionProjectActions m_projectActions;
    SessionServiceActions m_serviceActions;
    // Last, so that it expires first.
    SessionLifetime m_lifetime;
};

} // namespace vorlix
