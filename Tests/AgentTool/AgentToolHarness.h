#pragma once

#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"
#include "Tools/CommandSocket/MCPCommandServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlix::test {

// The vorlix-mcp built with these tests.
inline std::string agentToolPath()
{
    return VORLIX_MCP_PATH;
}

struct ToolRun {
    Process::ExitStatus status = Process::ExitStatus::exited(-1);
    std::string standardOutput;
    std::string standardError;
};

// Our environment without any VORLIX_ variable or GH_TOKEN, plus `variables`.
inline Process::Environment agentEnvironment(const std::map<std::string, std::string>& variables)
{
    auto environment = Process::Environment::current();
    environment.unsetIf([](const std::string& name) { return name.starts_with("VORLIX_") || name == "GH_TOKEN"; });
    for (const auto& [name, value] : variables)
        environment.set(name, value);
    return environment;
}

// Runs the tool to its end with the input written and closed.
inline ToolRun runAgentTool(std::vector<std::string> arguments, const std::map<std::string, std::string>& variables, std::string input = {})
{
    Process::Configuration configuration;
    configuration.arguments = std::move(arguments);
    configuration.environment = agentEnvironment(variables);
    configuration.standardInput = Process::Stdin::Pipe;
    auto process = Process::start(std::move(configuration));
    process->writeStandardInput(input);
    process->closeStandardInput();
    auto result = awaitTask(process->result(), std::chrono::seconds(30));
    return { result.status, result.standardOutput, result.standardError };
}

// The app's end of the socket, with a registry of one echoing tool and scripted resolvers;
// counts what reached it.
struct FakeApp {
    struct Seen {
        std::vector<std::string> projects;
        std::vector<std::optional<JSON>> arguments;
        int credentialRequests = 0;
        int userTokenRequests = 0;
    };

    std::filesystem::path socket = temporaryRoot() / "app" / "mcp-server.sock";
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>> installation
        = std::make_shared<MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>>(
            MCPCommandServer::GitHubInstallationToken { "installation-token", Date { 1 } });
    std::shared_ptr<MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>> user
        = std::make_shared<MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>>(
            MCPCommandServer::GitHubUserToken { "user-token", std::nullopt });
    std::shared_ptr<MCPRunSecrets> secrets = std::make_shared<MCPRunSecrets>();
    std::unique_ptr<MCPCommandServer> server;

    // The tools of every registry the app hands out; made with what they should record into.
    using Tools = std::function<std::vector<std::shared_ptr<const Tool>>(std::shared_ptr<Seen>)>;

    // With no tools named, one tool "echo" that answers with its arguments.
    explicit FakeApp(Tools tools = {});
    // What the app gives a run of the project's agent, with a run secret of its own.
    std::map<std::string, std::string> environment(std::string projectID = "project-1") const
    {
        auto secret = secrets->issue(projectID);
        return { { "VORLIX_MCP_SOCKET", socket.string() }, { "VORLIX_PROJECT_ID", std::move(projectID) },
            { std::string(MCPRunSecrets::environmentVariable), std::move(secret) } };
    }
};

namespace detail {

// Answers with the arguments it was given; fails when asked to.
class EchoTool : public TypedTool<EchoTool> {
public:
    struct Arguments {
        std::optional<JSON> raw;
        static Arguments make(const std::optional<JSON>& arguments) { return { arguments }; }
    };
    explicit EchoTool(std::shared_ptr<FakeApp::Seen> seen) : m_seen(std::move(seen)) { }
    std::string name() const override { return "echo"; }
    std::string description() const override { return "Echoes its arguments."; }
    JSON inputSchema() const override
    {
        return JSON { { "type", "object" }, { "properties", JSON::object() }, { "additionalProperties", false } };
    }
    Task<MCPCallToolResult> call(Arguments arguments, std::stop_token) const
    {
        m_seen->arguments.push_back(arguments.raw);
        if (arguments.raw && arguments.raw->contains("fail"))
            throw GenericError("asked to fail");
        co_return MCPCallToolResult::text(arguments.raw ? arguments.raw->dump() : "absent");
    }

private:
    std::shared_ptr<FakeApp::Seen> m_seen;
};

} // namespace detail

inline FakeApp::FakeApp(Tools tools)
{
    auto seen = this->seen;
    auto installation = this->installation;
    auto user = this->user;
    if (!tools)
        tools = [](std::shared_ptr<Seen> recorder) -> std::vector<std::shared_ptr<const Tool>> {
            return { std::make_shared<detail::EchoTool>(std::move(recorder)) };
        };
    server = std::make_unique<MCPCommandServer>(
        socket,
        [seen, tools](std::string projectID) -> Task<VorlixMCPToolRegistry> {
            seen->projects.push_back(projectID);
            co_return VorlixMCPToolRegistry { tools(seen) };
        },
        [seen, installation](std::string projectID) -> Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken>> {
            seen->projects.push_back(projectID);
            ++seen->credentialRequests;
            // A copy: every request gets the same answer.
            MCPCommandServer::Resolution<MCPCommandServer::GitHubInstallationToken> answer = *installation;
            co_return answer;
        },
        [seen, user](std::string projectID) -> Task<MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken>> {
            seen->projects.push_back(projectID);
            ++seen->userTokenRequests;
            MCPCommandServer::Resolution<MCPCommandServer::GitHubUserToken> answer = *user;
            co_return answer;
        },
        secrets);
    server->start();
    EXPECT_TRUE(server->isListening());
}

} // namespace vorlix::test
