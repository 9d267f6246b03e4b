#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The application's own sign-ins of the two command-line agents, kept apart from any login the
// user made with their own copies: Claude Code's configuration folder "ClaudeConfig" and
// Codex's home "CodexConfig" in the application's base folder, and the agents' login and logout
// commands run against them. Nothing here fails its caller: every failure is false or no value.
// Who is signed in is what the agents' own credential files say; their e-mail addresses are
// unverified and only ever shown.
//
// What both agents share is here; each agent's backend adds its own operations to this
// namespace (AI/ClaudeCode/ClaudeCodeAuth.h, AI/Codex/CodexAuth.h).
namespace AgentAuth {

// <user Library folder>/Vorlix/<name>; not created.
std::optional<std::filesystem::path> configDirectoryURL(std::string_view name);

// A shipped agent program ("claude", "codex") when it is there and executable.
std::optional<std::filesystem::path> agentExecutableURL(std::string_view name);

inline constexpr std::string_view claudeConfigName = "ClaudeConfig";
inline constexpr std::string_view codexConfigName = "CodexConfig";

} // namespace AgentAuth

} // namespace vorlix
