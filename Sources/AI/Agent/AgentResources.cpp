#include "AI/Agent/AgentResources.h"

#include "Foundation/Utilities/BundleResources.h"

#include <fstream>
#include <sstream>
#include <system_error>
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

} // namespace

std::optional<std::filesystem::path> folder()
{
    return BundleResources::folder();
}

std::optional<std::filesystem::path> executableURL(std::string_view name)
{
    const auto resources = folder();
    if (!resources)
        return std::nullopt;
    auto path = *resources / agentsFolder / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || ::access(path.c_str(), X_OK) != 0)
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
