#pragma once

#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// How a backend runs its agent's own login and logout commands against the application's
// credential folder for that agent (AgentAuth).
namespace AgentSignIn {

const Logger& logger();

// How long a login may wait for the person at the browser before the agent is killed.
inline constexpr std::chrono::minutes loginTimeLimit { 10 };

// A login waits for a person at a browser: the agent gets a terminal of its own (no shell in
// between) and its screen output is dropped. A stop, or the time limit on the current clock's
// continuous time, kills the agent and answers false. True when the command ran to its end,
// whatever its exit status.
Task<bool> runLogin(std::vector<std::string> arguments, std::string variable, std::filesystem::path folder, std::stop_token stop = {});

// A logout: no terminal, no input, output dropped; true only for exit status 0.
Task<bool> runLogout(std::vector<std::string> arguments, std::string variable, std::filesystem::path folder, std::stop_token stop = {});

// The folder holds credentials: only its owner may enter it from the start. False (logged)
// when it cannot be made.
bool createPrivateFolder(const std::filesystem::path& folder);

} // namespace AgentSignIn

} // namespace vorlix
