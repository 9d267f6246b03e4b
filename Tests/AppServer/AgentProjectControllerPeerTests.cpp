// The client controller driving whole turns of the pinned Claude Code through the in-process
// project server, as a window does: it creates the project, observes it, sends, answers the
// agent's question and stops a turn. The model is the fake Messages API behind the service's
// model proxy; the project's remotes are git's HTTP backend on the service.
#include "AppServer/Client/AgentProjectController.h"
#include "AppServer/Server/AppServerAgentSession.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "ProjectOpenTestSupport.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/FakeMessagesServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vorlix::agentProjectControllerPeerTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::HttpRequest;
using test::HttpResponse;
using test::spinUntil;
using Fake = test::FakeMessagesServer;

constexpr auto turnDeadline = std::chrono::seconds(180);
const AgentProject::ID projectID("made");
constexpr std::string_view titleMarker = "Write a git commit title";

bool holdsText(const AppServerTranscriptMessage& message, std::string_view text)
{
    return std::any_of(message.content.begin(), message.content.end(), [&](const AIMessage::ContentBlock& block) {
        if (const auto* plain = std::get_if<AITextBlock>(&block.value))
            return plain->text.find(text) != std::string::npos;
        if (const auto* result = std::get_if<AIToolResultBlock>(&block.value))
            return result->content.find(text) != std::string::npos;
        return false;
    });
}

class ControllerPeer : public test::ProjectOpenFixture {
protected:
    void SetUp() override
    {
        ProjectOpenFixture::SetUp();
        // The open's conversation restore would ask the service as well; the turns start afresh.
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        programs.emplace(m_root);
        if (HasFailure())
            return;
        answerService = [this](const HttpRequest& request) { return answer(request); };
        // The remotes the new project's first commit is pushed to.
        git(m_root, { "init", "-q", "--bare", "-b", "main", projectRemote().string() });
        git(m_root, { "init", "-q", "--bare", "-b", "main", (projectRemote() / "metadata").string() });

        controller = AgentProjectController::make(std::make_shared<LocalAppClient>(server()), std::nullopt);
        controller->refreshMessageUsage = [this]() -> Task<> {
            ++usageRefreshes;
            co_return;
        };
        ASSERT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value(); }));
    }

    void TearDown() override
    {
        messages.http().releaseHeld();
        if (controller) {
            if (controller->state(projectID))
                awaitTask(controller->releaseEditorObservation(projectID));
            if (controller->connection.value())
                awaitTask(controller->connection.value()->disconnect());
            controller.reset();
        }
        server().agentSessions().forceStopAll();
        for (const auto& session : server().projectRegistry().takeSessions()) {
            awaitTask(session->waitForGitWork());
            session->monitorTask.cancel();
            EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
        }
        UserDefaults::standard()->remove(TranscriptSyncingSetting::key);
        ProjectOpenFixture::TearDown();
    }

    std::unique_ptr<test::ObservedAppServer> makeServer(ServiceSession session, std::string email, AppServer::Environment environment) override
    {
        environment.createAgent = AppServer::Environment::createStandardAgent;
        auto made = std::make_unique<test::OpeningServer>(std::move(session), std::move(email), std::move(environment));
        made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
        return made;
    }

    fs::path projectRemote() const { return m_root / "service" / "repo" / projectID.rawValue(); }

    // The service: its project records, and its model proxy in front of the fake Messages API.
    std::optional<HttpResponse> answer(const HttpRequest& request)
    {
        if (request.path.starts_with("/anthropic/")) {
            auto forwarded = request;
            const std::size_t prefix = std::strlen("/anthropic");
            forwarded.path = request.path.substr(prefix);
            forwarded.target = request.target.substr(prefix);
            return messages.answerForwarded(std::move(forwarded));
        }
        // The creation, and the icon's upload after the first open.
        if ((request.method == "POST" && request.path == "/projects/v2") || (request.method == "PUT" && request.path.ends_with("/app-icon"))) {
            const auto body = request.method == "POST" ? JSONDecoder::parse(request.body) : JSON::object();
            JSON project { { "id", body.value("id", projectID.rawValue()) }, { "name", body.value("name", "Made") }, { "created_at", "2020-01-02T03:04:05Z" },
                { "updated_at", "2020-01-02T03:04:05Z" } };
            return HttpResponse::json(200, JSON { { "project", project } }.dump());
        }
        return std::nullopt;
    }

    // Creates the project through the controller and opens it as a window does.
    AgentProjectState& createAndObserve()
    {
        const auto made = awaitTask(controller->createProject(projectID, "Made", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        EXPECT_EQ(made, projectID);
        EXPECT_TRUE(spinUntil([&] { return controller->projectName(projectID) == "Made"; }));
        awaitTask(controller->beginEditorObservation(projectID));
        auto& state = *controller->state(projectID);
        EXPECT_TRUE(spinUntil([&] {
            const auto& transcript = state.transcriptSubscription.value();
            const auto& content = state.projectContentSubscription.value();
            return transcript && transcript->state().hasReceivedSnapshot && content && content->state().hasReceivedSnapshot;
        }));
        return state;
    }

    // Notes each pending text and each streamed assistant message the window would be shown.
    void watch(AgentProjectState& state)
    {
        watches.push_back(state.pendingUserMessageText.changes().observe([this, &state](std::uint64_t) {
            pendingTexts.push_back(state.pendingUserMessageText.value().value_or("(none)"));
        }));
        watches.push_back(state.transcriptSubscription.value()->observableState().observe([this](const TranscriptSubscription::State& transcript) {
            if (!transcript.messages.empty() && transcript.messages.items().back().role == AIMessage::Role::assistant
                && transcript.messages.items().back().isStreaming)
                ++streamedUpserts;
        }));
    }

    const AppServerTranscriptMessage* shownMessage(AgentProjectState& state, std::string_view text)
    {
        const auto& items = state.transcriptSubscription.value()->state().messages.items();
        const auto found = std::find_if(items.begin(), items.end(), [&](const AppServerTranscriptMessage& m) { return holdsText(m, text); });
        return found == items.end() ? nullptr : &*found;
    }

    std::optional<test::AgentProgramResources> programs;
    Fake messages;
    std::shared_ptr<AgentProjectController> controller;
    int usageRefreshes = 0;
    std::vector<std::string> pendingTexts;
    int streamedUpserts = 0;
    std::vector<ObservableSubscription> watches;
};

TEST_F(ControllerPeer, ATurnStreamsAsksTheUserAndEndsOnceTheAnswerReachesTheAgent)
{
    const JSON questions = { { "questions",
        JSON::array({ JSON { { "question", "Which colour?" }, { "header", "Colour" },
            { "options", JSON::array({ JSON { { "label", "Blue" }, { "description", "Calm" } }, JSON { { "label", "Red" }, { "description", "Loud" } } }) },
            { "multiSelect", false } } }) } };
    messages.enqueue(Fake::toolUse("toolu_ask", "AskUserQuestion", questions));
    messages.enqueue(Fake::text("Blue it is, the button is blue now."));
    messages.enqueue(Fake::text("<commit_title>Make the button blue</commit_title>"), std::string(titleMarker));
    auto& state = createAndObserve();
    watch(state);

    awaitTask(controller->sendMessage(projectID, { ContentPart::text("Make the button a colour I pick") }));
    // Shown at once, before anything of the turn came back.
    ASSERT_FALSE(pendingTexts.empty());
    EXPECT_EQ(pendingTexts.front(), "Make the button a colour I pick");

    // The agent asks; the window shows the question while the turn waits.
    ASSERT_TRUE(spinUntil([&] { return state.pendingPermissionRequest().has_value(); }, turnDeadline)) << "the question never came";
    const auto request = *state.pendingPermissionRequest();
    EXPECT_EQ(request.toolName, "AskUserQuestion");
    EXPECT_EQ(request.input.at("questions"), questions.at("questions"));
    EXPECT_EQ(controller->messageSendState(projectID), MessageSendState::sending);
    EXPECT_TRUE(controller->isAgentBusy(projectID));

    controller->respondToQuestion(projectID, request.requestId, { { "Which colour?", "Blue" } });
    EXPECT_FALSE(state.pendingPermissionRequest());

    ASSERT_TRUE(spinUntil([&] { return controller->messageSendState(projectID) == MessageSendState::idle && usageRefreshes > 0; }, turnDeadline))
        << "the turn did not end";
    EXPECT_FALSE(controller->errorText(projectID)) << *controller->errorText(projectID);
    // The agent got the user's answer as the question's result, and went on from it.
    const auto sent = messages.streamedRequests();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const JSON& body) { return body.dump().find(R"(\"Which colour?\"=\"Blue\")") != std::string::npos; }));
    EXPECT_TRUE(shownMessage(state, "\"Which colour?\"=\"Blue\""));
    const auto* reply = shownMessage(state, "Blue it is");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->isStreaming);
    EXPECT_TRUE(reply->endTurn);
    EXPECT_GT(streamedUpserts, 0);
    EXPECT_TRUE(state.transcriptSubscription.value()->state().turnResult);
    EXPECT_EQ(usageRefreshes, 1);

    // The pending message went once the transcript held the user's own, before the end.
    EXPECT_FALSE(state.pendingUserMessageText.value());
    const auto shown = controller->transcriptMessages(projectID);
    ASSERT_TRUE(shown && !shown->empty());
    EXPECT_TRUE(std::none_of(shown->begin(), shown->end(), [](const Message& m) { return m.id.base == "pending-user-message"; }));
    EXPECT_TRUE(spinUntil([&] { return git(folder(projectID.rawValue()), { "log", "-1", "--format=%s" }, true) == "Make the button blue"; }, turnDeadline));
}

TEST_F(ControllerPeer, AStopWhileTheAnswerStallsEndsTheTurnWithTheInterruptedCheckpoint)
{
    messages.enqueue(Fake::stalled("Let me think about the colour"));
    auto& state = createAndObserve();
    watch(state);

    awaitTask(controller->sendMessage(projectID, { ContentPart::text("Make the button blue") }));
    ASSERT_TRUE(spinUntil([&] { return shownMessage(state, "Let me think") != nullptr; }, turnDeadline)) << "the answer never started";
    EXPECT_TRUE(shownMessage(state, "Let me think")->isStreaming);
    ASSERT_TRUE(server().agentSessions().session(projectID));
    ASSERT_TRUE(server().agentSessions().session(projectID)->conversationID);

    controller->stopAgent(projectID);
    ASSERT_TRUE(spinUntil([&] { return controller->messageSendState(projectID) == MessageSendState::idle; })) << "the stop did not end the turn";
    EXPECT_FALSE(server().agentSessions().session(projectID));
    // The cut-off reply is closed for good, and what the turn left is committed as interrupted.
    EXPECT_TRUE(spinUntil([&] { return !shownMessage(state, "Let me think")->isStreaming; }));
    EXPECT_TRUE(spinUntil(
        [&] { return git(folder(projectID.rawValue()), { "log", "-1", "--format=%s" }, true) == "Checkpoint interrupted turn"; }, turnDeadline))
        << git(folder(projectID.rawValue()), { "log", "--format=%s" }, true);
    EXPECT_FALSE(controller->errorText(projectID));
}

} // namespace
} // namespace vorlix::agentProjectControllerPeerTests
