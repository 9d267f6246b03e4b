// The project server as its clients on other machines meet it: the test host runs the real
// server in another process, the test talks to it over TCP as a remote client, and the agents
// are the pinned programs against the fake model providers behind the service's proxy. Whole
// turns, a second client, and the session picker's rows over what the server tells.
#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/Registry/ManifestWriter.h"
#include "HostFixture.h"
#include "Support/Agents/AgentUnderTest.h"

#include <gtest/gtest.h>

namespace vorlix::projectServerEndToEndTests {
namespace {

namespace fs = std::filesystem;
using Program = test::AgentUnderTest::Program;
using test::HostFixture;
using test::awaitTask;
using test::spinUntil;
using Fake = test::FakeMessagesServer;

const std::string greeting = "struct GreetingView {}\n";
const std::string answer = "The greeting view is in place.";
const std::string secondAnswer = "It greets by name now.";

class ProjectServerEndToEnd : public HostFixture, public ::testing::WithParamInterface<Program> {
protected:
    bool codex() const { return GetParam() == Program::Codex; }
    std::optional<AIModel::Family> family() const { return codex() ? std::optional(AIModel::Family::gpt5_5) : std::nullopt; }

    // The first turn writes a file with the agent's own tool and answers; the commit title comes
    // from the title query at the turn's end.
    void scriptFirstTurn()
    {
        const std::string title = "<commit_title>Add greeting view</commit_title>";
        if (codex()) {
            service->responses.enqueue(test::FakeResponsesServer::shellPatchAddingFile("call_greeting", "GreetingView.swift", greeting));
            service->responses.enqueue(test::FakeResponsesServer::text(answer));
            service->responses.enqueue(test::FakeResponsesServer::text(title), test::FakeService::titleMarker);
            service->responses.enqueueStructured(test::FakeResponsesServer::text(R"({"title":"Greeting view"})"));
            return;
        }
        const auto path = (base() / "Projects" / "p1" / "GreetingView.swift").string();
        service->messages.enqueue(Fake::toolUse("toolu_greeting", "Write", JSON { { "file_path", path }, { "content", greeting } }));
        service->messages.enqueue(Fake::text(answer));
        service->messages.enqueue(Fake::text(title), test::FakeService::titleMarker);
    }
    void scriptSecondTurn()
    {
        if (codex())
            service->responses.enqueue(test::FakeResponsesServer::text(secondAnswer));
        else
            service->messages.enqueue(Fake::text(secondAnswer));
    }
    // The body of the last model request of the conversation (the title queries aside).
    std::string lastModelRequest() const
    {
        std::vector<JSON> bodies = codex() ? service->responses.requests() : service->messages.streamedRequests();
        for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
            const auto text = it->dump();
            if (text.find(test::FakeService::titleMarker) == std::string::npos)
                return text;
        }
        return {};
    }
    // The file at "main" of a bare remote; empty until it is there, within the bound.
    std::string remoteFile(const fs::path& remote, const std::string& path, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto text = git(remote, { "show", "main:" + path }, true);
            if (!text.empty() && !text.starts_with("(failed)"))
                return text;
            spinUntil([] { return false; }, std::chrono::milliseconds(250));
        }
        return {};
    }
};

TEST_P(ProjectServerEndToEnd, WholeTurnsAreStreamedCommittedPushedRecordedAndContinued)
{
    test::HostClient client(host->port());
    create(client, "p1");
    ASSERT_TRUE(client.open("p1"));
    scriptFirstTurn();

    ASSERT_TRUE(client.runTurn("p1", "Add a greeting view", family()));
    EXPECT_TRUE(spinUntil([&] { return client.hasFile("GreetingView.swift"); }));
    EXPECT_GE(client.fileTreeChanges, 1);
    EXPECT_TRUE(client.sawStreamingMessage);
    EXPECT_TRUE(spinUntil([&] { return client.turnsCompleted >= 1; }));
    EXPECT_NE(client.transcriptText().find(answer), std::string::npos) << client.transcriptText().substr(0, 2000);
    EXPECT_EQ(service->refusedModelRequests, 0);

    // The commit, titled by the title query, is on the service's "main".
    const auto projectRemote = service->projectRemote("p1");
    EXPECT_TRUE(spinUntil([&] { return git(projectRemote, { "log", "-1", "--format=%s", "main" }, true) == "Add greeting view"; },
        std::chrono::seconds(60)))
        << git(projectRemote, { "log", "--format=%s", "main" }, true);
    EXPECT_EQ(remoteFile(projectRemote, "GreetingView.swift") + "\n", greeting);

    // The registry on disk names the conversation; so do the metadata remote's files.
    const auto& active = client.transcript->state().activeConversationID;
    ASSERT_TRUE(active);
    const auto conversationID = active->rawValue();
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto stored = ManifestWriter::loadProjects(base() / "Projects.json");
            const auto found = stored.find(AgentProject::ID("p1"));
            return found != stored.end() && found->second.conversationID == active && found->second.conversations.size() == 1;
        },
        std::chrono::seconds(30)))
        << test::readFile(base() / "Projects.json");
    const auto metadataRemote = service->metadataRemote("p1");
    EXPECT_NE(remoteFile(metadataRemote, "manifest.json").find(conversationID), std::string::npos);
    EXPECT_NE(remoteFile(metadataRemote, "sessions/" + conversationID + ".json").find(conversationID), std::string::npos);
    EXPECT_NE(remoteFile(metadataRemote, "conversations/" + conversationID + ".jsonl").find("Add a greeting view"), std::string::npos);

    // A second client sees the same list and transcript.
    test::HostClient second(host->port());
    ASSERT_TRUE(second.waitForListed("p1"));
    ASSERT_TRUE(second.open("p1"));
    EXPECT_EQ(second.transcript->state().activeConversationID, active);
    EXPECT_EQ(second.conversationOutline(), client.conversationOutline());
    EXPECT_NE(second.transcriptText().find("Add a greeting view"), std::string::npos);
    EXPECT_EQ(second.list->state().projects.at(AgentProject::ID("p1")).conversationID, active);

    // The second turn continues the conversation; the first client leaves while it runs, and
    // the turn goes on for the other.
    scriptSecondTurn();
    service->onWindow = [&](const std::string& window) {
        if (window == "model" && client.connection)
            client.connection->disconnectInBackground();
    };
    ASSERT_TRUE(second.runTurn("p1", "Make it greet by name", family(), *active));
    service->onWindow = nullptr;
    EXPECT_TRUE(spinUntil([&] { return second.transcriptText().find(secondAnswer) != std::string::npos; }))
        << second.transcriptText().substr(0, 2000);
    EXPECT_EQ(second.transcript->state().activeConversationID, active);
    const auto continued = lastModelRequest();
    EXPECT_NE(continued.find("Add a greeting view"), std::string::npos) << continued.substr(0, 2000);
    EXPECT_NE(continued.find("Make it greet by name"), std::string::npos) << continued.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProjectServerEndToEnd, ::testing::Values(Program::ClaudeCode, Program::Codex),
    [](const ::testing::TestParamInfo<Program>& program) { return test::AgentUnderTest::name(program.param); });

// The session picker over a controller of the host, as another machine's window builds it.
class SessionRowsOverHost : public HostFixture {
protected:
    void TearDown() override
    {
        if (controller && controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        controller.reset();
        HostFixture::TearDown();
    }

    void startController()
    {
        auto transport = BonjourTransport::connectTo("127.0.0.1", "", host->port(), 0);
        AppServerHello hello;
        hello.deviceName = "Window";
        hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.test", "1", "1.0", Platform::macOS } };
        controller = AgentProjectController::make(std::make_shared<RemoteAppClient>(transport, hello), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value(); }, std::chrono::seconds(60)));
    }

    std::shared_ptr<AgentProjectController> controller;
};

TEST_F(SessionRowsOverHost, AfterATurnOneActiveConversationRowAndTwoImportsGiveTwoSiblingRows)
{
    // A conversation named by the agent's first turn.
    service->messages.enqueue(Fake::text("Hello."));
    service->messages.enqueue(Fake::text("<commit_title>Say hello</commit_title>"), test::FakeService::titleMarker);
    {
        test::HostClient client(host->port());
        create(client, "p1");
        ASSERT_TRUE(client.open("p1"));
        ASSERT_TRUE(client.runTurn("p1", "Say hello", std::nullopt));
        ASSERT_TRUE(spinUntil([&] { return !client.transcript->state().conversations.empty(); }));
    }
    startController();
    ASSERT_TRUE(spinUntil([&] { return !controller->projectList().conversationSessionRows(AgentProject::ID("p1")).empty(); }, std::chrono::seconds(30)));
    const auto rows = controller->projectList().conversationSessionRows(AgentProject::ID("p1"));
    ASSERT_EQ(rows.size(), 1u);
    const auto conversation = controller->conversation().conversations(AgentProject::ID("p1")).at(0);
    EXPECT_EQ(rows[0].id(), "conversation:" + conversation.id.rawValue());
    EXPECT_TRUE(rows[0].isActive);
    EXPECT_EQ(rows[0].name, conversation.name.empty() ? "New Conversation" : conversation.name);
    EXPECT_EQ(rows[0].lastMessageAt, conversation.lastMessageAt);
    EXPECT_FALSE(controller->projectList().isOnFeatureBranch(AgentProject::ID("p1")));

    // Two imports of one GitHub repository: two projects of one import, the newest first.
    const auto remote = service->gitHubRemote("app");
    git(m_root, { "init", "-q", "--bare", "-b", "main", remote.string() });
    const auto work = m_root / "work-app";
    git(m_root, { "clone", "-q", remote.string(), work.string() });
    test::writeFile(work / "App.swift", "print(1)\n");
    git(work, { "add", "-A" });
    git(work, { "-c", "user.name=Tester", "-c", "user.email=tester@example.com", "commit", "-q", "-m", "Add App.swift" });
    git(work, { "push", "-q", "origin", "HEAD:main" });
    const auto cloneURL = service->gitHub.url("/octo/app.git");
    for (const auto* id : { "import-a", "import-b" }) {
        awaitTask(controller->connection.value()->send(
                      AppServerClientMessage::ImportGitHubProject { AgentProject::ID(id), "App", cloneURL, "octo/app", 77 }),
            std::chrono::seconds(60));
        ASSERT_TRUE(spinUntil([&] { return controller->projectList().githubImportID(AgentProject::ID(id)).has_value(); }, std::chrono::seconds(60))) << id;
    }
    const auto importID = *controller->projectList().githubImportID(AgentProject::ID("import-a"));
    EXPECT_EQ(controller->projectList().githubImportID(AgentProject::ID("import-b")), importID);
    const auto siblings = controller->projectList().siblingSessionRows(importID, AgentProject::ID("import-b"));
    ASSERT_EQ(siblings.size(), 2u);
    std::set<std::string> ids;
    for (const auto& row : siblings) {
        ids.insert(row.id());
        EXPECT_EQ(row.name, "New Session");
        EXPECT_EQ(row.isActive, row.id() == "sibling:import-b");
    }
    EXPECT_EQ(ids, (std::set<std::string> { "sibling:import-a", "sibling:import-b" }));
}

} // namespace
} // namespace vorlix::projectServerEndToEndTests
