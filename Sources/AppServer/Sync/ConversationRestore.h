#pragma once

#include "AppServer/Ports/ListedConversations.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <QObject>

#include <stop_token>
#include <vector>

namespace vorlix {

struct AppServerEnvironment;
class ConversationDiscovery;
class MetadataSync;
class ProjectRegistry;

// A project's conversations brought back from its metadata repository: all of them when an
// opened project's record lists none, and those a metadata sync found listed there that the
// record lacks. The transcripts the agents hold here are never overwritten.
//
// Owned by the server and gone with it; main thread only. A restore that awaits holds the
// service through a QPointer and ends as CancelledError once it is gone.
class ConversationRestore : public QObject, public ListedConversations {
public:
    // What the restore uses, each the server's and outliving it.
    struct Services {
        ProjectRegistry& registry;
        // The project's metadata coordinator, and the news of what a sync found listed.
        MetadataSync& metadataSync;
        // The conversations the agents hold here, which a restore leaves alone.
        ConversationDiscovery& conversations;
        // The transcript-syncing setting.
        const AppServerEnvironment& environment;
        Logger logger;
    };

    explicit ConversationRestore(Services services);
    ConversationRestore(const ConversationRestore&) = delete;
    ConversationRestore& operator=(const ConversationRestore&) = delete;

    // The stage of opening a project that brings its conversations back, when transcript syncing
    // is on and its record lists none: merged into the record by identifier, saved whatever came
    // of it, the project list told only of a restored record.
    Task<> restoreConversationsIfNeeded(AgentProject::ID projectID, std::stop_token stop = {});
    // Conversations the project's metadata repository lists and its record lacks, as a metadata
    // sync found them: they join the record ahead of its own, which keeps its active one.
    void recordListedConversations(const AgentProject::ID& projectID, std::vector<Conversation> listed) override;

private:
    Services m_services;
    ProjectRegistry& m_registry;
    Logger m_logger;
};

} // namespace vorlix
