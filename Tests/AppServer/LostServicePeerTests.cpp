// The local service going while the app runs, as a user meets it: this user's local service in
// the test's process, held by the app's lease, the project server the app makes for it, the
// pinned Claude Code for its agent, and real git to its project's repository. The service is
// killed during a turn and another program takes its port, recording all it receives; a message
// sent then starts nothing against it. Once a service of this user's has proved itself again,
// at another port, the next turn runs against that one, commits and pushes. Claude Code and
// Codex alike.
#include "AppServer/Turns/TurnRunner.h"
#include "Base/Process/ProvenService.h"
#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"
#include "LocalService/LocalService.h"
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "Net/LocalService/LocalServiceLease.h"
#include "Net/LocalService/LocalServiceRuntime.h"
#include "ProjectOpenTestSupport.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/Agents/AgentUnderTest.h"
#include "Support/AppServer/RegistryAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace vorlix::lostServicePeerTests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::spinUntil;
using Program = test::AgentUnderTest::Program;

constexpr auto turnDeadline = std::chrono::seconds(180);
// The account's token, as an earlier run of the service left it in its data folder: the one
// the fixture's server is signed in with (ServerFixture).
const std::string token = "session-token-1";
const std::string projectName = LocalService::projectID;
const AgentProject::ID projectID(projectName);


class LostService : public test::GitProjectFixture, public ::testing::WithParamInterface<Program> {
protected:
    void SetUp() override
    {
        GitProjectFixture::SetUp();
        programs.emplace(m_root);
        // The account the service keeps in its data folder, as a first run of it leaves it.
        const fs::path data = m_root / "service";
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_all);
        test::writeFile(data / "account.json",
            R"({"id":"test-user","email":"test-user@example.com","session_token":")" + token + "\"}");
        fs::permissions(data / "account.json", fs::perms::owner_read | fs::perms::owner_write);
        startService(0);
        // The app holds the service its launcher started, as its entry does.
        lease.emplace(m_service->port());
        ASSERT_TRUE(spinUntil([&] { return lease->isProven(); })) << "the service did not prove itself";

        f = std::make_unique<test::ServerFixture>(VorlixClientEnvironment::makeLocal(m_service->port()),
            [](ServiceSession session, std::string email, AppServer::Environment environment) -> std::unique_ptr<test::ObservedAppServer> {
                environment.directoryEvents = [](fs::path watched) {
                    return AppServer::Environment::eventsPerBatch(DirectoryMonitor(watched, 0.05).events());
                };
                environment.createAgent = [](AgentParameters parameters) { return AppServer::Environment::createStandardAgent(std::move(parameters)); };
                return std::make_unique<test::OpeningServer>(std::move(session), std::move(email), std::move(environment));
            });
        if (codex())
            test::writeOfflineCodexConfiguration(f->base / "CodexConfig");
        subscriber.open(*f->server);
        test::settle();

        // The service's sample project, cloned as an earlier open leaves it.
        fs::create_directories(folder().parent_path());
        git(folder().parent_path(), { "clone", "-q", m_service->sampleRepository().string(), folder().string() });
        f->server->projectRegistry().registerProject(projectID, test::ServerFixture::localProject());
    }

    void TearDown() override
    {
        if (f) {
            test::agentSessions(*f->server).forceStopAll();
            for (const auto& session : test::projectSessions(*f->server).takeSessions()) {
                awaitTask(session->waitForGitWork(), std::chrono::seconds(60));
                session->monitorTask.cancel();
                EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
            }
            subscriber.close();
            f.reset();
        }
        test::drainEvents();
        lease.reset();
        m_service.reset();
        GitProjectFixture::TearDown();
    }

    // This user's service at the port (0: one the system chooses), named in the runtime file.
    void startService(quint16 port)
    {
        m_service = std::make_unique<LocalService>(m_root / "service", port, 0);
        m_service->setRuntimeSecret(LocalServiceRuntime::publish(m_service->port(), m_service->webPort()).secret);
        // While the test holds the model, its first answer stays open; else the user's words go
        // into NOTES.md with the program's own tool.
        m_service->setScript([this](const LocalService::ModelTurn& turn) {
            ++modelRequests;
            if (holdsModel)
                return ScriptedMessagesServer::stalled("Let me look at the project.");
            return LocalService::notesScript(turn);
        });
        m_service->setResponsesScript([this](const LocalService::ModelTurn& turn) {
            ++modelRequests;
            if (holdsModel)
                return ScriptedResponsesServer::stalled("Let me look at the project.");
            if (turn.toolResults == 0)
                return ScriptedResponsesServer::shellPatchAddingFile("call_notes", "NOTES.md", turn.userWords + "\n");
            return ScriptedResponsesServer::text("I wrote your words into NOTES.md.");
        });
    }

    bool codex() const { return GetParam() == Program::Codex; }

    fs::path folder() { return f->server->agentProvisioning().projectDirectoryURL(projectID); }
    fs::path remote() const { return m_root / "service" / "repo" / projectName; }

    // Subscribes to the project's content and transcript, as a window does.
    void open()
    {
        for (const char* kind : { "projectContent", "transcript" }) {
            const std::string id = std::string(kind) == "transcript" ? "transcript" : "content";
            awaitTask(subscriber.connection->send(AppServerClientMessage::SubscribeResource {
                AppServerSubscriptionID(id), kind, dataFromString(R"({"projectID":")" + projectName + R"("})") }));
            subscriber.subscriptions.push_back(AppServerSubscriptionID(id));
        }
    }

    void send(const std::string& words)
    {
        const auto family = codex() ? std::optional(AIModel::Family::gpt5_5) : std::nullopt;
        awaitTask(subscriber.connection->send(
            AppServerClientMessage::SendMessage { AgentProjectID(projectName), std::nullopt, { ContentPart::text(words) }, std::nullopt, family }));
    }

    void collect() { test::collectPayloads(subscriber, payloads); }

    // Reads until the content subscription has said sending and then idle since it was cleared.
    bool collectUntilIdle() { return test::collectUntilIdle(subscriber, payloads, turnDeadline); }

    // The texts the transcript's watchers were shown as errors of their turn.
    std::vector<std::string> shownErrors() { return test::agentErrorTexts(payloads["transcript"]); }

    std::optional<test::AgentProgramResources> programs;
    std::unique_ptr<LocalService> m_service;
    std::optional<LocalServiceLease> lease;
    std::unique_ptr<test::ServerFixture> f;
    test::QueueSubscriber subscriber;
    std::map<std::string, std::vector<std::string>> payloads;
    std::atomic<int> modelRequests = 0;
    bool holdsModel = true;
};

TEST_P(LostService, NoCredentialReachesWhatTakesAGoneServicesPortAndTheNextProvenServiceTakesTheTurn)
{
    const quint16 firstPort = m_service->port();
    const auto pushedBefore = std::stoi(git(remote(), { "rev-list", "--count", "main" }));
    open();
    collect();
    ASSERT_FALSE(payloads["content"].empty());
    ASSERT_TRUE(payloads["content"].back().starts_with(R"({"snapshot")")) << payloads["content"].back().substr(0, 300);
    payloads.clear();

    // A turn under way: its agent is waiting for the model's answer when the service is killed.
    send("Remember the milk");
    ASSERT_TRUE(spinUntil([&] { return modelRequests > 0; }, turnDeadline)) << "the agent never asked the model";
    m_service.reset();
    ASSERT_TRUE(spinUntil([&] { return !lease->isProven(); }));
    // Whatever takes the port next records all it is sent.
    auto stranger = std::make_unique<LoopbackHTTPServer>(firstPort, LoopbackHTTPServer::Addresses::bothLoopbacks);
    stranger->setHandler([](const HTTPServerRequest&) { return HTTPServerResponse::json(200, "{}"); });

    // The turn is stopped as a stop stops it, and its transcript says why.
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]);
    ASSERT_TRUE(spinUntil([&] { return !test::agentSessions(*f->server).session(projectID); }));
    collect();
    auto errors = shownErrors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), std::string(TurnRunner::lostServiceMessage)), errors.end())
        << testing::PrintToString(payloads["transcript"]);

    // A message sent now starts nothing against the port: the turn ends saying why.
    payloads.clear();
    send("Remember the eggs");
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]);
    collect();
    errors = shownErrors();
    ASSERT_FALSE(errors.empty()) << testing::PrintToString(payloads["transcript"]);
    EXPECT_EQ(errors.back(), ProvenService::NotProven("").displayDescription());
    ASSERT_GT(stranger->requestCount(), 0u) << "the lease never tried the port again";

    // A service of this user's starts again, at another port (the stranger keeps the first),
    // proves itself, and the next turn runs against it: committed and pushed there.
    holdsModel = false;
    startService(0);
    const quint16 nextPort = m_service->port();
    ASSERT_NE(nextPort, firstPort);
    ASSERT_TRUE(spinUntil([&] { return lease->isProven(); }, 30s)) << "the new service did not prove itself";
    EXPECT_EQ(lease->currentPort(), nextPort);
    payloads.clear();
    send("Remember the bread");
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]);
    collect();
    EXPECT_TRUE(shownErrors().empty()) << testing::PrintToString(payloads["transcript"]);
    EXPECT_TRUE(spinUntil([&] { return !test::agentSessions(*f->server).session(projectID); }));
    awaitTask(f->server->projectSessions().projectSession(projectID)->waitForGitWork(), std::chrono::seconds(60));
    EXPECT_EQ(git(remote(), { "show", "main:NOTES.md" }), "Remember the bread");
    EXPECT_GT(std::stoi(git(remote(), { "rev-list", "--count", "main" })), pushedBefore);
    EXPECT_EQ(git(folder(), { "rev-parse", "HEAD" }), git(remote(), { "rev-parse", "main" }));

    // All the other program was ever sent, from the kill on: the lease's challenges, nothing
    // with the session's token.
    for (const auto& request : stranger->requests()) {
        SCOPED_TRACE(request.method + " " + request.target);
        EXPECT_EQ(request.path, LocalServiceRuntime::leasePath);
        for (const auto& [name, value] : request.headers)
            EXPECT_EQ(value.find(token), std::string::npos) << name;
        EXPECT_EQ(request.body.find(token), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LostService, ::testing::Values(Program::ClaudeCode, Program::Codex),
    [](const ::testing::TestParamInfo<Program>& program) { return test::AgentUnderTest::name(program.param); });

} // namespace
} // namespace vorlix::lostServicePeerTests
