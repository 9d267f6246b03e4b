#pragma once

#include "AppServer/Lifetime/SignOutStep.h"
#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "AppServer/Ports/ConversationMetadataSync.h"
#include "AppServer/Ports/ListedConversations.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

class AgentTurnSetup;
struct AppServerEnvironment;
class ProjectRegistry;
class ProjectSessions;
struct ServiceSession;
class ServiceGitCredentials;

// The conversation-metadata coordinators of the projects, each made on first use for a project
// with a record and kept until sign-out or shutdown, and the syncs run through them. Main
// thread only; a sync under way holds this weakly and ends once it is gone.
class MetadataSync : public QObject, public ConversationMetadataSync, public SignOutStep {
public:
    // What the coordinators are made from, each made before this by the same server and there
    // as long as it is.
    struct Services {
        // Which projects have a record and their conversations.
        const ProjectRegistry& registry;
        // The sessions' repositories.
        const ProjectSessions& sessions;
        // What an agent of each family is given for the project: where its transcripts lie.
        const AgentTurnSetup& agentSetup;
        // The metadata repository's credentials at the service.
        const ServiceGitCredentials& credentials;
        // The base folder, the agent factory and the user's setting of transcript syncing.
        const AppServerEnvironment& environment;
        // The service the metadata remotes lie at.
        const ServiceSession& session;
        std::string commitAuthorEmail;
        Logger logger;
    };

    // One sync over the project's conversations as its record holds them when the sync starts.
    using Operation = std::function<Task<>(MetadataSyncCoordinator&, MetadataSyncCoordinator::ProjectConversations)>;

    explicit MetadataSync(Services services);
    MetadataSync(const MetadataSync&) = delete;
    MetadataSync& operator=(const MetadataSync&) = delete;
    ~MetadataSync() override;

    // Told the conversations a metadata repository lists (the sync, made after this); held
    // weakly.
    template<class Observer>
    void observeListedConversations(Observer* observer)
    {
        m_listedConversations = WeakPort<ListedConversations>(observer);
    }

    // The project's coordinator, kept from the first use on; none for a project without a
    // record.
    std::optional<MetadataSyncCoordinator> coordinator(const AgentProject::ID& projectID);
    bool contains(const AgentProject::ID& projectID) const { return m_coordinators.contains(projectID); }
    std::size_t count() const { return m_coordinators.size(); }
    void remove(const AgentProject::ID& projectID) { m_coordinators.erase(projectID); }
    void clear() { m_coordinators.clear(); }
    // Sign-out syncs the transcripts through the coordinators before it drops them.
    void forgetUser() override { clear(); }

    // Records one conversation in the project's metadata repository after a turn; without a
    // record, a project session or a coordinator it does nothing. Reports nothing.
    Task<> syncConversationMetadata(AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult,
        std::stop_token stop = {}) override;
    // One sync, started now and awaited by nobody; nothing once the record, its coordinator or
    // this is gone. The coordinator logs its own outcome.
    void syncInBackground(const AgentProject::ID& projectID, Operation operation);

private:
    void closeNow() override { clear(); }
    // None when the project's metadata folder or remote cannot be named.
    std::optional<MetadataSyncCoordinator> makeCoordinator(const AgentProject::ID& projectID);

    Services m_services;
    std::unordered_map<AgentProject::ID, MetadataSyncCoordinator> m_coordinators;
    WeakPort<ListedConversations> m_listedConversations;
};

} // namespace vorlix
