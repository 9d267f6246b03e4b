#pragma once

#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// The commits of a turn's changes to the project's history.
class TurnCommits {
public:
    virtual ~TurnCommits() = default;

    // Commits what the project's working tree holds after a turn, titled by `commitTitle` (in
    // "<commit_title>" tags) or by the model, and pushes it. Never fails; returns once the commit is done.
    virtual Task<> commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
        std::optional<std::string> commitTitle, std::stop_token stop = {})
        = 0;
    // Commits what an interrupted turn left in the project folder under the checkpoint title;
    // nothing during a restore preview or without a project session. Never fails but for a stop.
    virtual Task<> commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop = {}) = 0;
};

} // namespace vorlix
