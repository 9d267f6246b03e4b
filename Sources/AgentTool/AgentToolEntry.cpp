#include "AgentTool/AgentToolEntry.h"

#include "AgentTool/CredentialHelper.h"
#include "AgentTool/GitHubCLIWrapper.h"
#include "AgentTool/MCPRelayServer.h"
#include "Base/Core/Error.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <unistd.h>

namespace vorlix {

std::string invocationName(std::string_view argument0)
{
    while (!argument0.empty() && argument0.back() == '/')
        argument0.remove_suffix(1);
    const auto slash = argument0.rfind('/');
    return std::string(slash == std::string_view::npos ? argument0 : argument0.substr(slash + 1));
}

AgentToolInvocation AgentToolInvocation::choose(const std::vector<std::string>& processArguments)
{
    const std::string name = processArguments.empty() ? std::string() : invocationName(processArguments.front());
    std::vector<std::string> remaining;
    if (processArguments.size() > 1)
        remaining.assign(processArguments.begin() + 1, processArguments.end());
    if (name == "gh")
        return { Mode::gitHubCLIWrapper, std::move(remaining) };
    if (!remaining.empty() && remaining.front() == "credhelper")
        return { Mode::credentialHelper, std::vector<std::string>(remaining.begin() + 1, remaining.end()) };
    return { Mode::mcpRelayServer, {} };
}

std::string describeGitHubAuthFailure(std::string_view message)
{
    constexpr std::string_view prefix = "gitHubAuth:";
    if (!message.starts_with(prefix))
        return std::string(message);
    const std::string_view code = message.substr(prefix.size());
    if (code == "unsupportedHost")
        return std::string(MCPCommandServer::gitHubHost) + " is the only supported host";
    if (code == "projectNotFound")
        return "the agent's project ID does not match any known project";
    if (code == "notAGitHubImport")
        return "this project was not imported from GitHub; GitHub auth is unavailable";
    if (code == "mintFailed")
        return "could not mint a GitHub installation token (check that Vorlix is signed in and the GitHub App is still installed)";
    return std::string(message);
}

std::string gitHubCredentialFailureLine(std::string_view prefix, const std::exception_ptr& failure)
{
    std::string text = "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const MCPCommandClientError& error) {
        if (error.errorCase() == MCPCommandClientError::Case::toolError)
            return std::string(prefix) + describeGitHubAuthFailure(error.message());
        text = error.caseName();
    } catch (const Error& error) {
        text = error.description();
    } catch (const std::exception& error) {
        text = error.what();
    } catch (...) { }
    return std::string(prefix) + "failed to fetch GitHub credentials (" + text + ")";
}

Task<std::optional<MCPCommandServer::Response::Method>> requestGitHubCredential(
    MCPCommandClient client, MCPCommandServer::Request::Method method, std::string prefix, std::stop_token stop)
{
    std::exception_ptr failure;
    try {
        auto performing = client.perform(std::move(method), stop);
        co_return co_await std::move(performing);
    } catch (...) {
        failure = std::current_exception();
    }
    writeDiagnosticLine(gitHubCredentialFailureLine(prefix, failure));
    co_return std::nullopt;
}

void writeDiagnosticLine(std::string_view line)
{
    std::string bytes(line);
    bytes += '\n';
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

Task<int> runAgentTool(AgentToolInvocation invocation, std::stop_token stop)
{
    switch (invocation.mode) {
    case AgentToolInvocation::Mode::gitHubCLIWrapper: {
        auto running = runGitHubCLIWrapper(std::move(invocation.arguments), stop);
        co_return co_await std::move(running);
    }
    case AgentToolInvocation::Mode::credentialHelper: {
        auto running = runCredentialHelper(std::move(invocation.arguments), stop);
        co_return co_await std::move(running);
    }
    case AgentToolInvocation::Mode::mcpRelayServer: {
        auto running = runMCPRelayServer(stop);
        co_return co_await std::move(running);
    }
    }
    co_return 0;
}

} // namespace vorlix
