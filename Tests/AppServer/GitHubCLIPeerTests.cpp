// The agents' "gh", as the pinned Claude Code reaches it through its shell tool in a real turn:
// the resources folder as the build lays it out puts the agent-side tool first on the agent's
// PATH under that name, and for a project imported from GitHub it hands the command to the
// real GitHub command-line tool with the user's GitHub token for the project. The real tool's
// "gh auth token" prints the token it was handed without reaching any host.
#include "AI/Agent/AgentResources.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/FakeMessagesServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vorlix::gitHubCLIPeerTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;
using test::ScopedVariable;

const AgentProject::ID projectID("p1");
constexpr const char* userToken = "gho_token-of-the-user-4d2e91";

class GitHubCLIPeer : public test::ProjectOpenFixture {
protected:
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        const fs::path agents = fs::path(VORLIX_APP_RESOURCES) / AgentResources::agentsFolder;
        ASSERT_TRUE(fs::exists(agents / "claude")) << "Claude Code is missing beside the built program: run scripts/setup";
        ASSERT_TRUE(fs::exists(agents / "bin" / "gh")) << "the build laid out no gh for the agents";

        answerService = [this](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path == "/github/user-token")
                return HttpResponse::json(200, std::string(R"({"token":")") + userToken + R"(","expires_at":"2030-01-01T00:00:00Z"})");
            return answeredByModel(messages, request);
        };
        serveClonedProject("p1", { { "README.md", "# Road\n" } });
        server().projectRegistry().registerProject(projectID, test::ServerFixture::localProject());
    }

    void TearDown() override
    {
        test::agentSessions(server()).forceStopAll();
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }

    std::unique_ptr<test::ObservedAppServer> makeServer(
        ServiceSession session, std::string email, AppServer::Environment environment) override
    {
        startsRealAgents(environment);
        auto made = std::make_unique<test::OpeningServer>(std::move(session), std::move(email), std::move(environment));
        made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
        return made;
    }

    // The app's own resources as the build laid them out, and an environment that holds no
    // credential of the test's own: the agent's model and the real gh see only what the turn
    // gives them.
    ScopedVariable m_resources { AgentResources::variable, VORLIX_APP_RESOURCES };
    ScopedVariable m_apiKey { "ANTHROPIC_API_KEY", std::nullopt };
    ScopedVariable m_ghToken { "GH_TOKEN", std::nullopt };
    ScopedVariable m_gitHubToken { "GITHUB_TOKEN", std::nullopt };
    ScopedVariable m_quiet { "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1" };
    test::FakeMessagesServer messages;
};

TEST_F(GitHubCLIPeer, TheAgentsGhHandsTheRealOneTheUsersTokenForAGitHubProjectOnly)
{
    using Fake = test::FakeMessagesServer;
    ASSERT_TRUE(hasSnapshot(open("p1")));
    const struct {
        const char* name;
        bool imported;
        std::string answered;
    } cases[] = {
        { "imported from GitHub", true, userToken },
        { "hosted by the service", false, "vorlix: gh is only available in agent sessions for GitHub-imported projects" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().projectRegistry().registerProject(
            projectID, c.imported ? test::ServerFixture::gitHubProject() : test::ServerFixture::localProject());
        const std::size_t before = messages.streamedRequests().size();
        messages.enqueue(Fake::toolUse("toolu_gh", "Bash", JSON { { "command", "gh auth token" }, { "description", "Show the GitHub token" } }));
        messages.enqueue(Fake::text("That is what gh says."));
        messages.enqueue(Fake::text("<commit_title>Ask gh</commit_title>"), "Write a git commit title");
        awaitTask(subscriber.connection->send(AppServerClientMessage::SendMessage {
            projectID, std::nullopt, { ContentPart::text("Which GitHub token do you have?") }, std::nullopt, std::nullopt }));
        // The tool's answer goes to the model with its next request; then the turn ends.
        ASSERT_TRUE(test::spinUntil(
            [&] { return messages.streamedRequests().size() >= before + 2 && !test::agentSessions(server()).session(projectID); },
            std::chrono::seconds(240)));
        const JSON afterTool = messages.streamedRequests()[before + 1];
        const std::string sent = afterTool.dump();
        EXPECT_NE(sent.find("toolu_gh"), std::string::npos) << sent;
        EXPECT_NE(sent.find(c.answered), std::string::npos) << sent;
        if (!c.imported) {
            EXPECT_EQ(sent.find(userToken), std::string::npos) << "a project not imported never gets the token";
        }
        for (auto& text : subscriber.take())
            otherEvents.push_back(std::move(text));
    }
}

} // namespace
} // namespace vorlix::gitHubCLIPeerTests
