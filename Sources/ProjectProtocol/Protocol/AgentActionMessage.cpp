/*
 * Builds the request sentences for two git actions by putting the branch name after "origin/":
 * "main" gives "Merge origin/main into the current branch".
 */
#include "ProjectProtocol/Protocol/AgentActionMessage.h"

namespace vorlix::AgentActionMessage {

std::string mergeDefaultBranch(std::string_view branch)
{
    return "Merge origin/" + std::string(branch) + " into the current branch";
}

std::string pullLatestChanges(std::string_view branch)
{
    return "Pull the latest changes from origin/" + std::string(branch);
}

} // namespace vorlix::AgentActionMessage
