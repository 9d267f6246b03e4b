#include "AgentTool/GitHubCLIWrapper.h"

#include "AgentTool/AgentToolEntry.h"
#include "Base/Process/ExecReplacing.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <cstdlib>
#include <cstring>

namespace vorlix {

Task<int> runGitHubCLIWrapper(std::vector<std::string> arguments, std::stop_token stop)
{
    const char* binary = std::getenv("VORLIX_GH_BINARY");
    if (!binary) {
        writeDiagnosticLine("vorlix: gh is only available in agent sessions for GitHub-imported projects");
        co_return 1;
    }
    const std::string path = binary;
    const MCPCommandClient client;
    if (!client.isConnected()) {
        writeDiagnosticLine("vorlix: VORLIX_MCP_SOCKET is not set; cannot fetch GitHub credentials");
        co_return 1;
    }

    MCPCommandServer::Request::Method method(MCPCommandServer::Request::Method::getGitHubUserToken {});
    auto requesting = requestGitHubCredential(client, std::move(method), "vorlix gh: ", stop);
    const auto answer = co_await std::move(requesting);
    if (!answer)
        co_return 1;
    const auto* token = std::get_if<MCPCommandServer::GitHubUserToken>(&answer->value);
    if (!token) {
        writeDiagnosticLine("vorlix: unexpected response from app");
        co_return 1;
    }
    auto environment = Process::Environment::current();
    environment.set("GH_TOKEN", token->token);
    // An explicit path, never a PATH search: on the agents' PATH "gh" is this wrapper.
    std::vector<std::string> argv { path.find('/') == std::string::npos ? "./" + path : path };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
        execReplacing(argv, environment);
    } catch (const ProcessError& failure) {
        const auto reason = failure.osErrorNumber() ? std::string(std::strerror(*failure.osErrorNumber())) : failure.description();
        writeDiagnosticLine("vorlix gh: failed to exec " + path + ": " + reason);
    }
    co_return 127;
}

} // namespace vorlix
