#pragma once

#include "AI/Agent/AgentAuth.h"
#include "Base/Async/Task.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix::AgentAuth {

// Claude Code's sign-in in the application's "ClaudeConfig" folder.
bool hasClaudeCodeAuth();
std::optional<std::string> claudeCodeAccountEmail();
// The user's own login: ~/.claude.json.
bool hasSystemClaudeCodeAuth();

// Runs Claude Code's browser login on a terminal of its own; true when the folder holds
// credentials once it has ended, whatever its exit status. It waits for a person and may
// never end: stopping kills the agent and answers false.
Task<bool> signInToClaudeCode(std::stop_token stop = {});
Task<bool> signOutOfClaudeCode(std::stop_token stop = {});
// The first word the shipped Claude Code prints for "--version".
Task<std::optional<std::string>> claudeCodeVersion(std::stop_token stop = {});

} // namespace vorlix::AgentAuth
