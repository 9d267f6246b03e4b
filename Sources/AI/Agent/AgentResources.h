#pragma once

#include "Foundation/Utilities/BundleResources.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The application's resources as every agent finds them: the shipped agent programs and the
// system prompt that both drivers hand their agent.
namespace AgentResources {

// Names the resources folder (an absolute path) in place of "Resources" beside the program. It
// holds "riviza-zover" with the agent programs and the agent-side tool, and "SystemPrompt.md".
inline constexpr const char* variable = BundleResources::variable;
inline constexpr std::string_view agentsFolder = "riviza-zover";
inline constexpr std::string_view userInstructionsPreamble
    = "User instructions are shown below. Be sure to adhere to these instructions. IMPORTANT: These instructions "
      "OVERRIDE any default behavior and you MUST follow them exactly as written.";

// The application's resources folder (BundleResources::folder()); always present, though it
// need not exist on disk.
std::optional<std::filesystem::path> folder();
// The agent programs ("claude", "codex") are the user's own: found where this user set them up
// when the application ships none. In order: the agent folder of the resources; the folder
// scripts/setup installs them into for this user ($VORLIX_AGENTS_DIR when absolute, else
// $XDG_CACHE_HOME/vorlix/agents, then node_modules/.bin); the absolute folders of $PATH. The
// first that exists (a link is followed); none otherwise.
std::optional<std::filesystem::path> agentProgram(std::string_view name);
// A program of the agent folder when it is there and executable: an agent program where
// agentProgram() finds it, the application's own tools ("vorlixMCP") in the resources only.
std::optional<std::filesystem::path> executableURL(std::string_view name);
// The shipped "SystemPrompt.md", when it is a file.
std::optional<std::filesystem::path> systemPromptFile();

// The shipped prompt, then the additional prompt, then the user's instructions after their
// preamble, separated by blank lines; absent when all three are missing or empty.
std::optional<std::string> composeSystemPrompt(
    const std::optional<std::string>& additionalSystemPrompt, const std::optional<std::string>& customInstructions);

} // namespace AgentResources

} // namespace vorlix
