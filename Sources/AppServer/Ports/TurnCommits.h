#pragma once

#include "Base/Async/Task.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "Service/Records/AgentProject.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// What a turn's coming commit started ahead of time (its title query's program): used by the
// commit of the turn's changes, ended once its last holder lets it go.
class PreparedTurnCommit {
public:
    explicit PreparedTurnCommit(Conversation::ID conversationID)
        : conversationID(std::move(conversationID))
    { }
    virtual ~PreparedTurnCommit() = default;

    // The conversation whose commit it was started for.
    const Conversation::ID conversationID;
};

// The commits of a turn's changes to the project's history.
class TurnCommits {
public:
    virtual ~TurnCommits() = default;

    // Starts now what the commit of the running turn of the conversation will ask (the title
    // query's program), for the next commitTurnChanges of the project that asks for a title;
    // it is handed its question only then. None when nothing is started.
    virtual std::shared_ptr<PreparedTurnCommit> prepareTurnCommit(const AgentProject::ID& /*projectID*/, const Conversation::ID& /*conversationID*/)
    {
        return nullptr;
    }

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
