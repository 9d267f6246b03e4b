#pragma once

#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"

#include <stop_token>
#include <string>

namespace vorlix {

class AgentProjectGitRepository;

// What follows a change of a project's history or branch: its watchers told, the branch read
// again, the GitHub state refreshed, a conversation's branch checked out.
class ProjectHistoryUpdates {
public:
    virtual ~ProjectHistoryUpdates() = default;

    // Reads the history once and sends it to every restore-timeline subscription of the project.
    virtual Task<> broadcastRestoreTimeline(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop = {}) = 0;
    // Reads the checked-out branch and records a change (broadcast, GitHub state reset and
    // refreshed). A failed read is thrown.
    virtual Task<> refreshCurrentBranch(AgentProject::ID projectID, AgentProjectGitRepository repository, std::stop_token stop = {}) = 0;
    // Starts a new refresh of the pull request and default-branch state, ending the one before.
    virtual void scheduleGitHubBranchRefresh(const AgentProject::ID& projectID) = 0;
    // Queues a checkout of the conversation's branch on the project's git chain.
    virtual void checkOutConversationBranch(const AgentProject::ID& projectID, std::string branch) = 0;
};

} // namespace vorlix
