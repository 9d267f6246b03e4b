#include "AppServerTestSupport.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "Base/Async/Sleep.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Tools/CommandSocket/MCPCommandClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>
#include <variant>

namespace vorlix {
namespace {

using test::awaitTask;
using test::HttpResponse;
using test::HttpTestServer;
using test::ScopedVariable;
using test::ServerFixture;

Data bytesOf(std::string_view text)
{
    return Data(text.begin(), text.end());
}

constexpr const char* longID = "0123456789abcdef";

template<class T>
bool failedWith(const MCPCommandServer::Resolution<T>& answer, MCPCommandServer::GitHubAuthError error)
{
    return std::holds_alternative<MCPCommandServer::GitHubAuthError>(answer) && std::get<MCPCommandServer::GitHubAuthError>(answer) == error;
}

struct ServiceFixture {
    HttpTestServer service;
    ServerFixture f { VorlixClientEnvironment::makeLocal(service.port()) };
    ServiceFixture()
    {
        f.server->registerProject(AgentProject::ID("local"), ServerFixture::localProject());
        f.server->registerProject(AgentProject::ID(longID), ServerFixture::gitHubProject(77));
    }
};

TEST(AppServerCredentials, AnswerWithResultsAndNeverLogATokenOrAskTheServiceForNothing)
{
    using Error = MCPCommandServer::GitHubAuthError;
    ServiceFixture s;
    Logger::Capture log;
    auto& server = *s.f.server;
    EXPECT_TRUE(failedWith(awaitTask(server.gitHubInstallationToken("missing")), Error::projectNotFound));
    EXPECT_TRUE(failedWith(awaitTask(server.gitHubInstallationToken("local")), Error::notAGitHubImport));
    EXPECT_TRUE(failedWith(awaitTask(server.gitHubUserToken("missing")), Error::projectNotFound));
    EXPECT_TRUE(failedWith(awaitTask(server.gitHubUserToken("local")), Error::notAGitHubImport));
    EXPECT_EQ(s.service.requestCount(), 0u);

    s.service.enqueue(HttpResponse::json(500, R"({"error":"boom"})"));
    s.service.enqueue(HttpResponse::json(500, R"({"error":"boom"})"));
    EXPECT_TRUE(failedWith(awaitTask(server.gitHubInstallationToken(longID)), Error::mintFailed));
    EXPECT_TRUE(failedWith(awaitTask(server.gitHubUserToken(longID)), Error::mintFailed));
    EXPECT_TRUE(log.contains("Failed to mint GitHub installation token for project 01234567…: "));
    EXPECT_TRUE(log.contains("Failed to fetch GitHub user token for project 01234567…: "));
    EXPECT_FALSE(log.contains(longID));

    s.service.enqueue(HttpResponse::json(200, R"({"token":"ghs_secret_install","expires_at":"2030-01-01T00:00:00Z"})"));
    s.service.enqueue(HttpResponse::json(200, R"({"token":"ghu_secret_user","expires_at":null})"));
    const auto installation = awaitTask(server.gitHubInstallationToken(longID));
    ASSERT_TRUE(std::holds_alternative<MCPCommandServer::GitHubInstallationToken>(installation));
    EXPECT_EQ(std::get<MCPCommandServer::GitHubInstallationToken>(installation).token, "ghs_secret_install");
    const auto user = awaitTask(server.gitHubUserToken(longID));
    ASSERT_TRUE(std::holds_alternative<MCPCommandServer::GitHubUserToken>(user));
    EXPECT_EQ(std::get<MCPCommandServer::GitHubUserToken>(user).token, "ghu_secret_user");
    EXPECT_FALSE(std::get<MCPCommandServer::GitHubUserToken>(user).expiresAt);
    // The installation token is cached: the header needs no further request.
    EXPECT_EQ(awaitTask(server.gitHubAuthHeaders(AgentProject::ID(longID))),
        std::vector<std::string> { "Authorization: Basic " + base64Encode(bytesOf("x-access-token:ghs_secret_install")) });
    EXPECT_EQ(s.service.requestCount(), 4u);
    EXPECT_EQ(s.service.request(0).target, "/github/clone-token");

    for (const auto& record : log.records()) {
        EXPECT_EQ(record.message.find("ghs_secret"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("ghu_secret"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("session-token"), std::string::npos) << record.message;
    }
}

TEST(AppServerCredentials, MCPServersComeFromTheServiceAndAFailureGivesNone)
{
    ServiceFixture s;
    Logger::Capture log;
    s.service.enqueue(HttpResponse::json(500, R"({"error":"boom"})"));
    EXPECT_TRUE(awaitTask(s.f.server->resolvedMCPServers()).empty());
    EXPECT_TRUE(log.contains("Failed to resolve MCP servers: "));
    EXPECT_EQ(s.service.requestCount(), 1u);
}

// An agent's git asks the real agent-side tool for GitHub credentials; it reaches the server
// through the command socket, and the server's broker mints through the scripted service.
TEST(AppServerCredentials, GitCredentialFillGetsTheInstallationTokenThroughTheAgentTool)
{
    ServiceFixture s;
    const auto resources = test::temporaryRoot() / "it's resources";
    std::filesystem::create_directories(resources / "riviza-zover");
    std::filesystem::copy_file(VORLIX_MCP_PATH, resources / "riviza-zover" / "vorlixMCP");
    ScopedVariable resourcesVariable("VORLIX_RESOURCES_DIR", resources.string());
    s.service.enqueue(HttpResponse::json(200, R"({"token":"ghs_fill_token","expires_at":"2030-01-01T00:00:00Z"})"));

    // The server starts its command socket from the event loop.
    awaitTask([](AppServer* server) -> Task<> {
        while (!server->mcpCommandServer() || !server->mcpCommandServer()->isListening())
            co_await sleep(std::chrono::milliseconds(1));
    }(s.f.server.get()));
    EXPECT_EQ(s.f.server->mcpCommandServer()->socketPath(), s.f.base / "mcp-server.sock");

    const auto runSecret = s.f.server->issueRunSecret(AgentProject::ID(longID));
    const auto fill = [&](const std::string& namedProject) {
        auto environment = Process::Environment::current();
        for (const auto& [name, value] : s.f.server->agentEnvironment(longID, runSecret))
            environment.set(name, value);
        environment.set("VORLIX_PROJECT_ID", namedProject);
        environment.set("GIT_TERMINAL_PROMPT", "0");
        Process::Configuration configuration { .arguments = { "git", "credential", "fill" }, .environment = environment };
        configuration.standardInput = Process::Stdin::Pipe;
        auto process = Process::start(configuration);
        process->writeStandardInput("protocol=https\nhost=github.com\n\n");
        process->closeStandardInput();
        return awaitTask(process->result());
    };

    // The run's secret is this project's: naming another GitHub project gets neither its token
    // nor its tools, and the service is not asked.
    const char* otherID = "fedcba9876543210";
    s.f.server->registerProject(AgentProject::ID(otherID), ServerFixture::gitHubProject(88));
    const auto refused = fill(otherID);
    EXPECT_FALSE(refused.status.isSuccess());
    EXPECT_EQ(refused.standardOutput.find("password="), std::string::npos) << refused.standardOutput;
    const MCPCommandClient otherProjectsTools(s.f.server->mcpCommandServer()->socketPath().string(), otherID, runSecret);
    try {
        awaitTask(otherProjectsTools.listTools());
        ADD_FAILURE() << "another project's tools were listed";
    } catch (const MCPCommandClientError& error) {
        EXPECT_EQ(error.message(), MCPCommandServer::unknownRunMessage);
    }
    EXPECT_EQ(s.service.requestCount(), 0u);

    const auto result = fill(longID);
    EXPECT_TRUE(result.status.isSuccess()) << result.standardError;
    EXPECT_NE(result.standardOutput.find("username=x-access-token\n"), std::string::npos) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("password=ghs_fill_token\n"), std::string::npos) << result.standardOutput;
    EXPECT_EQ(s.service.requestCount(), 1u);
}

TEST(AppServerFiles, TrashingSkipsWhatCannotMoveAndMovesTheRest)
{
    const auto project = test::temporaryRoot() / "project";
    std::filesystem::create_directories(project / "Views");
    std::ofstream(project / "a.swift") << "a";
    std::ofstream(project / "Views" / "b.swift") << "b";
    ProjectFiles::trashItems({ ProjectFilePath("gone.swift"), ProjectFilePath("a.swift"), ProjectFilePath("Views/b.swift") }, project);
    EXPECT_FALSE(std::filesystem::exists(project / "a.swift"));
    EXPECT_FALSE(std::filesystem::exists(project / "Views" / "b.swift"));
    EXPECT_TRUE(std::filesystem::exists(project / "Views"));
}

TEST(AppServerEnvironmentIntegration, TwoWatchesOfOneFolderAreIndependent)
{
    const auto folder = test::temporaryRoot() / "watched";
    std::filesystem::create_directories(folder);
    const auto environment = AppServerEnvironment::live();
    auto first = environment.directoryEvents(folder);
    auto second = environment.directoryEvents(folder);
    std::ofstream(folder / "a.txt") << "a";
    EXPECT_TRUE(awaitTask(first.next()));
    EXPECT_TRUE(awaitTask(second.next()));
    first.cancel();
    std::ofstream(folder / "b.txt") << "b";
    EXPECT_TRUE(awaitTask(second.next()));
    // The readers end through the event loop once their consumers are gone.
    second.cancel();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace vorlix
