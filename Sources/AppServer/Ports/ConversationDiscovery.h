#pragma once

#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The conversations the agents keep on disk for a project, whatever its record lists.
class ConversationDiscovery {
public:
    virtual ~ConversationDiscovery() = default;

    // The conversations the default agent keeps for the project (conversations found on disk
    // have no model recorded), earliest first, read on a worker; never fails but for a stop. A
    // conversation whose file gives no date is dated now.
    virtual Task<std::vector<Conversation>> discoverStoredConversations(const AgentProject::ID& projectID, std::stop_token stop = {}) const = 0;
    // The identifiers of the conversation files every agent holds where it would look for the
    // project's, read on a worker: a restore leaves these as they are.
    virtual Task<std::set<std::string>> storedConversationIDs(AgentProject::ID projectID, std::stop_token stop = {}) const = 0;
};

} // namespace vorlix
