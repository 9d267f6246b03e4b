// The client controller driving whole turns of the pinned Claude Code through the in-process
// project server, as a window does: it creates the project, observes it, sends, answers the
// agent's question and stops a turn. The model is the fake Messages API behind the service's
// model proxy; the project's remotes are git's HTTP backend on the service.
#include "AppServer/ControllerPeerFixture.h"
#include "Support/AppServer/RegistryAccess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix::agentProjectControllerPeerTests {
namespace {

using test::awaitTask;
using test::spinUntil;
using test::turnDeadline;
using test::titleMarker;
using Fake = test::FakeMessagesServer;
using ControllerPeer = test::ControllerPeerFixture;
const AgentProject::ID& projectID = test::ControllerPeerFixture::projectID;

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

    awaitTask(controller->conversation().sendMessage(projectID, { ContentPart::text("Make the button a colour I pick") }));
    // Shown at once, before anything of the turn came back.
    ASSERT_FALSE(pendingTexts.empty());
    EXPECT_EQ(pendingTexts.front(), "Make the button a colour I pick");

    // The agent asks; the window shows the question while the turn waits.
    ASSERT_TRUE(spinUntil([&] { return state.pendingPermissionRequest().has_value(); }, turnDeadline)) << "the question never came";
    const auto request = *state.pendingPermissionRequest();
    EXPECT_EQ(request.toolName, "AskUserQuestion");
    EXPECT_EQ(request.input.at("questions"), questions.at("questions"));
    EXPECT_EQ(controller->conversation().messageSendState(projectID), MessageSendState::sending);
    EXPECT_TRUE(controller->conversation().isAgentBusy(projectID));

    controller->conversation().respondToQuestion(projectID, request.requestId, { { "Which colour?", "Blue" } });
    EXPECT_FALSE(state.pendingPermissionRequest());

    ASSERT_TRUE(spinUntil([&] { return controller->conversation().messageSendState(projectID) == MessageSendState::idle && usageRefreshes > 0; }, turnDeadline))
        << "the turn did not end";
    EXPECT_FALSE(controller->conversation().errorText(projectID)) << *controller->conversation().errorText(projectID);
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
    const auto shown = controller->conversation().transcriptMessages(projectID);
    ASSERT_TRUE(shown && !shown->empty());
    EXPECT_TRUE(std::none_of(shown->begin(), shown->end(), [](const auto& m) { return m->id.base == "pending-user-message"; }));
    EXPECT_TRUE(spinUntil([&] { return git(folder(projectID.rawValue()), { "log", "-1", "--format=%s" }, true) == "Make the button blue"; }, turnDeadline));
}

TEST_F(ControllerPeer, AStopWhileTheAnswerStallsEndsTheTurnWithTheInterruptedCheckpoint)
{
    messages.enqueue(Fake::stalled("Let me think about the colour"));
    auto& state = createAndObserve();
    watch(state);

    awaitTask(controller->conversation().sendMessage(projectID, { ContentPart::text("Make the button blue") }));
    ASSERT_TRUE(spinUntil([&] { return shownMessage(state, "Let me think") != nullptr; }, turnDeadline)) << "the answer never started";
    EXPECT_TRUE(shownMessage(state, "Let me think")->isStreaming);
    ASSERT_TRUE(test::agentSessions(server()).session(projectID));
    ASSERT_TRUE(test::agentSessions(server()).session(projectID)->conversationID);

    controller->conversation().stopAgent(projectID);
    ASSERT_TRUE(spinUntil([&] { return controller->conversation().messageSendState(projectID) == MessageSendState::idle; })) << "the stop did not end the turn";
    EXPECT_FALSE(test::agentSessions(server()).session(projectID));
    // The cut-off reply is closed for good, and what the turn left is committed as interrupted.
    EXPECT_TRUE(spinUntil([&] { return !shownMessage(state, "Let me think")->isStreaming; }));
    EXPECT_FALSE(shownMessage(state, "Let me think")->endTurn) << "shown as interrupted, not as the agent's end of the turn";
    EXPECT_TRUE(spinUntil(
        [&] { return git(folder(projectID.rawValue()), { "log", "-1", "--format=%s" }, true) == "Checkpoint interrupted turn"; }, turnDeadline))
        << git(folder(projectID.rawValue()), { "log", "--format=%s" }, true);
    EXPECT_FALSE(controller->conversation().errorText(projectID));
}

} // namespace
} // namespace vorlix::agentProjectControllerPeerTests
