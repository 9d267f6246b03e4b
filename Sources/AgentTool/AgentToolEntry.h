#pragma once

#include "Base/Async/Task.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// What vorlix-mcp does this run, chosen from how it was invoked.
struct AgentToolInvocation {
    enum class Mode { gitHubCLIWrapper, credentialHelper, mcpRelayServer };

    Mode mode = Mode::mcpRelayServer;
    // For the wrapper: everything after argument 0. For the credential helper: everything
    // after "credhelper". Empty for the relay.
    std::vector<std::string> arguments;

    // Argument 0 named "gh" (its last path component) wins over a first argument "credhelper".
    static AgentToolInvocation choose(const std::vector<std::string>& processArguments);
};

// The last path component of argument 0, trailing "/" ignored.
std::string invocationName(std::string_view argument0);

// The user's text for a refused GitHub credential ("gitHubAuth:" and a code); any other
// message unchanged.
std::string describeGitHubAuthFailure(std::string_view message);

// The one diagnostic line (without its newline) for a failed credential request.
std::string gitHubCredentialFailureLine(std::string_view prefix, const std::exception_ptr& failure);

// Sends one GitHub credential request. A failure is reported on standard error with the
// prefix and gives nothing (the mode then exits with status 1).
Task<std::optional<MCPCommandServer::Response::Method>> requestGitHubCredential(
    MCPCommandClient client, MCPCommandServer::Request::Method method, std::string prefix, std::stop_token stop = {});

// Writes the line and a newline to standard error in one piece.
void writeDiagnosticLine(std::string_view line);

// Runs the chosen mode to its end and gives the exit status. The wrapper only returns on
// failure: on success the process has become the real GitHub CLI.
Task<int> runAgentTool(AgentToolInvocation invocation, std::stop_token stop = {});

} // namespace vorlix
