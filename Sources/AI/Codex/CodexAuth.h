#pragma once

#include "AI/Agent/AgentAuth.h"
#include "Base/Async/Task.h"

#include <optional>
#include <stop_token>
#include <string>

namespace vorlix::AgentAuth {

// Codex's sign-in in the application's "CodexConfig" home.
bool hasCodexAuth();
std::optional<std::string> codexAccountEmail();
// The user's own login: ~/.codex/auth.json.
bool hasSystemCodexAuth();

// True at once, running nothing, when the folder already holds credentials. With
// `linkExistingCredentials` and a login of the user's own, links to it instead of running
// the login.
Task<bool> signInToCodex(bool linkExistingCredentials, std::stop_token stop = {});
// A linked credential file is removed (never its target) and no command is run.
Task<bool> signOutOfCodex(std::stop_token stop = {});

} // namespace vorlix::AgentAuth
