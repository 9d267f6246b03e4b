/*
 * Gives the folder and program paths the agents' sign-in code works with.
 */
#include "AI/Agent/AgentAuth.h"

#include "AI/Agent/AgentResources.h"
#include "Base/Files/AppPaths.h"

namespace vorlix {

std::optional<std::filesystem::path> AgentAuth::configDirectoryURL(std::string_view name)
{
    const auto library = AppPaths::library();
    // An empty library would otherwise yield a path relative to the working directory.
    if (library.empty())
        return std::nullopt;
    return library / "Vorlix" / std::string(name);
}

std::optional<std::filesystem::path> AgentAuth::agentExecutableURL(std::string_view name)
{
    return AgentResources::executableURL(name);
}

} // namespace vorlix
