#pragma once

#include "AI/Model/StoredConversationLoadResult.h"
#include "AppServer/Ports/ConversationDiscovery.h"
#include "AppServer/Ports/StoredConversations.h"
#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class AgentConnection;
class AgentTurnSetup;
struct AppServerEnvironment;
class ProjectRegistry;

// The conversations the agents keep of each project in their own transcript files, read back
// on a worker. Nothing here runs an agent: each read makes one of the conversation's family
// from the environment's factory and asks what it stored. Main thread only, made and owned by
// the server.
class StoredTranscripts : public StoredConversations, public ConversationDiscovery {
public:
    // What the reads use, each made before this by the same server and there as long as it is.
    struct Services {
        // The model family each recorded conversation was held with.
        const ProjectRegistry& registry;
        // What an agent of a family is given for the project: its folders above all.
        const AgentTurnSetup& agentSetup;
        // The agent factory.
        const AppServerEnvironment& agents;
    };

    explicit StoredTranscripts(Services services);

    // An agent of the conversation's family (the legacy default when none is recorded), never
    // run: what it stored and what it can be asked. Null when no folder can be named for the project.
    std::shared_ptr<AgentConnection> conversationAgent(
        const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID) const;

    // A conversation's stored messages read back from its agent's transcript; empty when the
    // file is missing or unreadable, or the identifier cannot be one file name. Never fails.
    Task<StoredConversationLoadResult> loadConversationMessages(
        AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {}) override;
    // The last `turnLoadLimit` turns of a conversation's stored messages, as the transcript
    // window cuts them, with the whole conversation's outcome and title. A transcript the agent
    // can read from its end is parsed only as far as those turns go. Empty as
    // loadConversationMessages is.
    Task<StoredConversationTail> loadConversationTail(
        AgentProject::ID projectID, Conversation::ID conversationID, std::int64_t turnLoadLimit, std::stop_token stop = {}) override;
    // The conversations the default agent keeps for the project (conversations found on disk
    // have no model recorded), earliest first, read on a worker; never fails but for a stop. A
    // conversation whose file gives no date is dated now.
    Task<std::vector<Conversation>> discoverStoredConversations(const AgentProject::ID& projectID, std::stop_token stop = {}) const override;
    // The identifiers of the conversation files every agent holds where it would look for the
    // project's, read on a worker: a restore leaves these as they are.
    Task<std::set<std::string>> storedConversationIDs(AgentProject::ID projectID, std::stop_token stop = {}) const override;

private:
    Services m_services;
};

} // namespace vorlix
