#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// The requests of the one-click git actions, sent to the agent as ordinary user messages: the
// agent does the git work with its own tools. Branch names go in unchanged.
namespace AgentActionMessage {

inline constexpr std::string_view openPullRequest = "Open a pull request for the current branch on GitHub";

std::string mergeDefaultBranch(std::string_view branch);
std::string pullLatestChanges(std::string_view branch);

} // namespace AgentActionMessage

} // namespace vorlix
