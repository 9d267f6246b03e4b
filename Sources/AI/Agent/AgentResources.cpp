#include "AI/Agent/AgentResources.h"

#include "Base/Files/AppPaths.h"
#include "Foundation/Utilities/BundleResources.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace vorlix::AgentResources {

namespace {

std::optional<std::string> readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool isPresent(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

bool isAgentProgram(std::string_view name)
{
    return name == "claude" || name == "codex";
}

// Where scripts/setup installs the agent programs for this user.
std::filesystem::path userAgentsFolder()
{
    if (const char* named = std::getenv("VORLIX_AGENTS_DIR")) {
        const std::filesystem::path folder(named);
        if (folder.is_absolute())
            return folder;
    }
    return AppPaths::caches() / "vorlix" / "agents";
}

// The absolute folders of a search path, in order; relative ones would name whatever folder
// the application was started in.
std::vector<std::filesystem::path> searchFolders(std::string_view path)
{
    std::vector<std::filesystem::path> folders;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t colon = path.find(':', start);
        const std::size_t end = colon == std::string_view::npos ? path.size() : colon;
        const std::filesystem::path entry(path.substr(start, end - start));
        if (entry.is_absolute())
            folders.push_back(entry.lexically_normal());
        start = end + 1;
    }
    return folders;
}

} // namespace

std::optional<std::filesystem::path> folder()
{
    return BundleResources::folder();
}

std::optional<std::filesystem::path> agentProgram(std::string_view name)
{
    std::vector<std::filesystem::path> candidates;
    const auto resources = folder();
    if (resources)
        candidates.push_back(*resources / agentsFolder / name);
    candidates.push_back(userAgentsFolder() / "node_modules" / ".bin" / name);
    if (const char* path = std::getenv("PATH")) {
        for (const auto& entry : searchFolders(path))
            candidates.push_back(entry / name);
    }
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> executableURL(std::string_view name)
{
    std::optional<std::filesystem::path> path;
    if (isAgentProgram(name)) {
        path = agentProgram(name);
    } else if (const auto resources = folder()) {
        path = *resources / agentsFolder / name;
    }
    std::error_code error;
    if (!path || !std::filesystem::is_regular_file(*path, error) || ::access(path->c_str(), X_OK) != 0)
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> systemPromptFile()
{
    const auto resources = folder();
    if (!resources)
        return std::nullopt;
    auto path = *resources / "SystemPrompt.md";
    if (!std::filesystem::is_regular_file(path))
        return std::nullopt;
    return path;
}

std::optional<std::string> composeSystemPrompt(
    const std::optional<std::string>& additionalSystemPrompt, const std::optional<std::string>& customInstructions)
{
    std::string text;
    if (const auto path = systemPromptFile())
        text = readText(*path).value_or("");
    if (isPresent(additionalSystemPrompt)) {
        if (!text.empty())
            text += "\n\n";
        text += *additionalSystemPrompt;
    }
    if (isPresent(customInstructions)) {
        if (!text.empty())
            text += "\n\n";
        text += std::string(userInstructionsPreamble) + "\n\n" + *customInstructions;
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace vorlix::AgentResources
