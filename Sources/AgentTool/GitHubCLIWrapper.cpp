#include "AgentTool/GitHubCLIWrapper.h"

#include "AgentTool/AgentToolEntry.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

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
    ::setenv("GH_TOKEN", token->token.c_str(), 1);

    std::vector<std::string> argv { path };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    // The real CLI expects the default disposition of SIGPIPE, whatever ours was.
    ::signal(SIGPIPE, SIG_DFL);
    // An explicit path, never a PATH search: on the agents' PATH "gh" is this wrapper.
    ::execv(path.c_str(), pointers.data());
    const int error = errno;
    writeDiagnosticLine("vorlix gh: failed to exec " + path + ": " + std::strerror(error));
    co_return 127;
}

} // namespace vorlix
