// The project's tools as the pinned Claude Code reaches them: through the real vorlix-mcp and
// the command socket, with the model (the fake Messages API) asking for App Store Connect
// authentication and a build in one turn. The build is the stand-in xcodebuild's; its compiler
// error reaches the agent and the transcript, and the turn ends without an automatic run.
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/AnotherUser.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/FakeMessagesServer.h"
#include "Support/ScopedVariables.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "AI/Agent/AgentResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

namespace vorlix::agentToolsPeerTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;

constexpr auto turnDeadline = std::chrono::seconds(240);
const AgentProject::ID projectID("p1");
const std::string answer = "The build fails: the start function is not finished.";
const std::string sending = R"({"sendStateChanged":{"_0":"sending"}})";
const std::string idle = R"({"sendStateChanged":{"_0":"idle"}})";

// Answers "auth status" as a tool that already holds the project's key under our profile.
constexpr const char* ascStandIn = "#!/bin/sh\n"
                                   "case \"$1 $2\" in\n"
                                   "\"auth status\") echo '{\"credentials\":[{\"name\":\"Vorlix\",\"keyId\":\"K1\"}]}'; exit 0 ;;\n"
                                   "esac\n"
                                   "exit 64\n";
constexpr const char* signing = R"({"certificate":{"p12_base64":"AAAA","password":"pw","identity_name":"Apple Distribution"},
    "profile":{"mobileprovision_base64":"BBBB","uuid":"u-1","team_id":"T1"},"bundle_id":"com.example.road",
    "asc_credentials":{"key_id":"K1","issuer_id":"I1","key_data":"-----BEGIN PRIVATE KEY-----\nsecret\n-----END PRIVATE KEY-----"}})";
constexpr const char* linkedApp = R"({"deploy_app":{"id":"d-1","bundle_id":"com.example.road","asc_id":"6400000001"},"builds":[]})";

// The server's own tools and rescans, with the flag each automatic-run request found.
class ToolsPeerServer : public test::NotedAutoRuns, public test::OpeningServer {
public:
    ToolsPeerServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : OpeningServer(std::move(session), std::move(commitAuthorEmail),
            test::inFrontOfSimulator(std::move(environment),
                [this](SimulatorOperations& next) { return std::make_unique<test::AutoRunNoting>(next, *this, autoRuns.requests); }))
    { }
};

// A Mac app whose only source does not compile, as files of its repository.
std::vector<std::pair<std::string, std::string>> unfinishedMacApp(const fs::path& scratch)
{
    const BaseProject project("Road", std::nullopt, "1.0", "1", "com.example.road", {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/RoadApp.swift", "func start() {\n    #error(\"not finished\")\n}\n" } },
        SupportedPlatforms(false, false, true, false), {});
    fs::create_directories(scratch);
    project.write(scratch);
    for (const auto& file : project.files)
        file.write(scratch);
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(scratch))
        if (entry.is_regular_file())
            files.emplace_back(fs::relative(entry.path(), scratch).string(), test::readFile(entry.path()));
    return files;
}

class AgentToolsPeer : public test::ProjectOpenFixture {
protected:
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        programs.emplace(m_root);
        // The agents' bundle gets the real command-socket tool and an App Store Connect tool.
        const fs::path bundle = fs::path(std::getenv(AgentResources::variable)) / AgentResources::agentsFolder;
        fs::copy_file(VORLIX_MCP_PATH, bundle / "vorlixMCP", fs::copy_options::overwrite_existing);
        fs::create_directories(bundle / "bin");
        std::ofstream(bundle / "bin" / "asc") << ascStandIn;
        fs::permissions(bundle / "bin" / "asc", fs::perms::owner_all);

        answerService = [this](const HttpRequest& request) -> std::optional<HttpResponse> {
            if (request.path == "/deploy/distribution-signing/p1")
                return HttpResponse::json(200, signing);
            if (request.path == "/deploy/get-project/p1")
                return HttpResponse::json(200, linkedApp);
            return answeredByModel(messages, request);
        };
        serveClonedProject("p1", unfinishedMacApp(m_root / "scratch"));
        server().projectRegistry().registerProject(projectID, test::ServerFixture::localProject());
    }

    void TearDown() override
    {
        test::agentSessions(server()).forceStopAll();
        for (const auto& session : test::projectSessions(server()).takeSessions()) {
            awaitTask(session->waitForGitWork());
            session->monitorTask.cancel();
            EXPECT_TRUE(test::spinUntil([&] { return session->monitorTask.isFinished(); }));
        }
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }

    std::unique_ptr<test::ObservedAppServer> makeServer(
        ServiceSession session, std::string email, AppServer::Environment environment) override
    {
        startsRealAgents(environment);
        auto made = std::make_unique<ToolsPeerServer>(std::move(session), std::move(email), std::move(environment));
        made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
        return made;
    }
    ToolsPeerServer& toolsServer() { return static_cast<ToolsPeerServer&>(server()); }

    // Opens the project, watches its transcript and sends the message, as a window does.
    void send(const std::string& message)
    {
        ASSERT_TRUE(hasSnapshot(open("p1")));
        awaitTask(subscriber.connection->send(AppServerClientMessage::SubscribeResource {
            AppServerSubscriptionID("transcript"), "transcript", dataFromString(R"({"projectID":"p1"})") }));
        subscriber.subscriptions.push_back(AppServerSubscriptionID("transcript"));
        payloads.clear();
        awaitTask(subscriber.connection->send(AppServerClientMessage::SendMessage {
            AgentProjectID("p1"), std::nullopt, { ContentPart::text(message) }, std::nullopt, std::nullopt }));
    }

    // Whether a transcript event sent so far holds the text.
    bool transcriptShows(std::string_view text)
    {
        const auto& transcript = payloads["transcript"];
        return std::any_of(transcript.begin(), transcript.end(), [&](const std::string& p) { return p.find(text) != std::string::npos; });
    }

    // Reads what the connection got until the content subscription says idle after sending.
    bool collectUntilIdle()
    {
        const auto deadline = std::chrono::steady_clock::now() + turnDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& text : subscriber.take()) {
                const auto blank = text.find(' ');
                payloads[text.substr(0, blank)].push_back(text.substr(blank + 1));
            }
            const auto& content = payloads["content"];
            const auto sent = std::find(content.begin(), content.end(), sending);
            if (sent != content.end() && std::find(sent, content.end(), idle) != content.end())
                return true;
            test::spinUntil([] { return false; }, std::chrono::milliseconds(200));
        }
        return false;
    }

    test::SimulatorSandbox sandbox;
    std::optional<test::AgentProgramResources> programs;
    test::FakeMessagesServer messages;
    std::map<std::string, std::vector<std::string>> payloads;
};

TEST_F(AgentToolsPeer, TheAgentAuthenticatesAndBuildsThroughTheCommandSocketAndTheTurnEndsWithoutARun)
{
    using Fake = test::FakeMessagesServer;
    messages.enqueue(Fake::toolUse("toolu_auth", "mcp__vorlix__get_asc_auth", JSON::object()));
    messages.enqueue(Fake::toolUse("toolu_build", "mcp__vorlix__build_project", JSON::object()));
    messages.enqueue(Fake::text(answer));
    messages.enqueue(Fake::text("<commit_title>Try a build</commit_title>"), "Write a git commit title");

    ASSERT_NO_FATAL_FAILURE(send("Build the app"));
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);

    // What each tool answered is what the model was sent next, and what the transcript shows.
    const auto& transcript = payloads["transcript"];
    EXPECT_TRUE(transcriptShows("configured_with_app")) << testing::PrintToString(transcript);
    EXPECT_TRUE(transcriptShows("6400000001")) << testing::PrintToString(transcript);
    EXPECT_TRUE(transcriptShows("not finished")) << testing::PrintToString(transcript);
    EXPECT_TRUE(transcriptShows(answer)) << testing::PrintToString(transcript);
    EXPECT_FALSE(transcriptShows(R"({"agentError")")) << testing::PrintToString(transcript);
    std::string sentToModel;
    for (const auto& request : messages.streamedRequests())
        sentToModel += request.dump();
    EXPECT_NE(sentToModel.find("configured_with_app"), std::string::npos);
    EXPECT_NE(sentToModel.find("not finished"), std::string::npos);

    // The build happened on the Mac, and the turn's end found the agent's build had switched the
    // automatic run off.
    const auto session = test::simulatorSessions(server()).simulatorSession(projectID);
    ASSERT_TRUE(session);
    EXPECT_TRUE(std::any_of(session->lastMacBuildLogEntries.begin(), session->lastMacBuildLogEntries.end(),
        [](const std::string& line) { return line.find("** BUILD FAILED **") != std::string::npos; }));
    EXPECT_FALSE(session->previewController);
    EXPECT_EQ(toolsServer().autoRuns.requests, std::vector<bool> { false });
}

// Another user of the machine makes, before the app starts, what the app once used as its
// temporary folder in the shared one: a folder of theirs, and one for the agents' files in it.
// The app's folder is one nobody could make first, so the agent still starts with the app's
// tools and the tool answers.
TEST_F(AgentToolsPeer, AnotherUsersFolderInTheSharedTemporaryFolderLeavesTheAgentItsTools)
{
    const fs::path shared = test::temporaryRoot() / "tmp";
    ASSERT_EQ(::chmod(test::temporaryRoot().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path oldName = shared / ("vorlix-" + std::to_string(::getuid()));
    ASSERT_TRUE(test::makeAsAnotherUser(oldName, test::AnotherUsersEntry::folder));
    ASSERT_TRUE(test::makeAsAnotherUser(oldName / "VorlixAI", test::AnotherUsersEntry::folder));

    using Fake = test::FakeMessagesServer;
    messages.enqueue(Fake::toolUse("toolu_auth", "mcp__vorlix__get_asc_auth", JSON::object()));
    messages.enqueue(Fake::text(answer));
    messages.enqueue(Fake::text("<commit_title>Check the key</commit_title>"), "Write a git commit title");
    ASSERT_NO_FATAL_FAILURE(send("Check the App Store Connect key"));
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);

    EXPECT_TRUE(transcriptShows("configured_with_app")) << testing::PrintToString(payloads["transcript"]);
    EXPECT_FALSE(transcriptShows(R"({"agentError")")) << testing::PrintToString(payloads["transcript"]);
    // Nothing of the app's went into the other user's folders.
    EXPECT_TRUE(fs::is_empty(oldName / "VorlixAI"));
}

// A temporary folder the app cannot make (here its TMPDIR is a file) stops the turn before the
// agent starts, saying which folder and why, rather than starting it without the app's tools.
TEST_F(AgentToolsPeer, ATemporaryFolderTheAppCannotMakeStopsTheTurnSayingWhy)
{
    const fs::path notAFolder = test::temporaryRoot() / "not-a-folder";
    std::ofstream(notAFolder) << "a file";
    messages.enqueue(test::FakeMessagesServer::text(answer));
    test::ScopedVariables variables;
    variables.set("TMPDIR", notAFolder.string());
    ASSERT_NO_FATAL_FAILURE(send("Build the app"));
    ASSERT_TRUE(collectUntilIdle()) << testing::PrintToString(payloads["content"]) << testing::PrintToString(payloads["transcript"]);

    std::vector<std::string> shown;
    for (const auto& payload : payloads["transcript"]) {
        const auto event = JSON::parse(payload, nullptr, false);
        if (event.is_object() && event.contains("agentError"))
            shown.push_back(event["agentError"]["_0"].get<std::string>());
    }
    ASSERT_EQ(shown.size(), 1u) << testing::PrintToString(payloads["transcript"]);
    const std::string expected = "Failed to start agent process: The app's tools could not be handed to the agent. "
                                 "Could not create the temporary folder \"" + (notAFolder / ("vorlix-" + std::to_string(::getuid()) + "-")).string();
    EXPECT_TRUE(shown.front().starts_with(expected)) << shown.front();
    EXPECT_TRUE(shown.front().ends_with("\": Not a directory")) << shown.front();
    EXPECT_TRUE(messages.streamedRequests().empty()) << "the agent started";
}

} // namespace
} // namespace vorlix::agentToolsPeerTests
