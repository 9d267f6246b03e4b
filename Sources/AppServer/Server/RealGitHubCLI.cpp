/*
 * Walks the search path from left to right, rejecting entries by folder first and then by the file
 * found there, and answers the first "gh" left.
 */
#include "AppServer/Server/RealGitHubCLI.h"

#include <system_error>

#include <unistd.h>

namespace vorlix {

namespace fs = std::filesystem;

namespace {

bool sameFile(const fs::path& a, const fs::path& b)
{
    // With an error code, a path that does not exist gives false instead of an exception.
    std::error_code error;
    return fs::equivalent(a, b, error);
}

} // namespace

std::optional<fs::path> realGitHubCLI(std::string_view searchPath, const fs::path& agentTools, const fs::path& agentSideTool)
{
    std::size_t start = 0;
    // For "/a:/b" start goes 0, 3, 6, and 6 is past the size of 5, which ends the loop. An empty
    // entry gives an empty path, skipped as not absolute.
    while (start <= searchPath.size()) {
        const std::size_t colon = searchPath.find(':', start);
        const std::size_t end = colon == std::string_view::npos ? searchPath.size() : colon;
        const fs::path folder(searchPath.substr(start, end - start));
        start = end + 1;
        if (!folder.is_absolute() || sameFile(folder, agentTools) || folder.lexically_normal() == agentTools.lexically_normal())
            continue;
        const fs::path candidate = folder / "gh";
        std::error_code error;
        if (!fs::is_regular_file(candidate, error) || ::access(candidate.c_str(), X_OK) != 0)
            continue;
        // Handing over to ourselves would only ask for the token again, for ever.
        if (sameFile(candidate, agentSideTool))
            continue;
        return candidate;
    }
    return std::nullopt;
}

} // namespace vorlix
