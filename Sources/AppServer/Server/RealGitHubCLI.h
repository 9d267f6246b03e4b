#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorlix {

// The GitHub command-line tool that the agents' "gh" hands over to: the first "gh" on the
// search path that is an executable file, leaving out the agents' own tools folder (whose "gh"
// is the agent-side tool) and anything else that is the agent-side tool under that name.
// Relative entries of the search path are skipped. None when there is no such program.
std::optional<std::filesystem::path> realGitHubCLI(
    std::string_view searchPath, const std::filesystem::path& agentTools, const std::filesystem::path& agentSideTool);

} // namespace vorlix
