/*
 * Checks how ProjectStateManager sends a message to a classic project, from the composer's text to
 * the agent's answer, the upload and the charge. Most tests fill a project's state, call
 * sendMessage, spin until messageSendState is idle again, then read what the fake servers
 * recorded. sendMessage returns while the work is still going on, so checks right after the call
 * see the handover and those after the spin see the outcome. A failed send ends in idle as well,
 * so messageSendFailure has to be read to tell the two apart. The remaining tests check message
 * parts, project creation and the history question.
 */
#include "App/ClassicSendRig.h"
#include "App/SendRig.h"

#include "App/ProjectWindow/SendFailureAlert.h"
#include "App/Shell/InFlightSends.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Streams/EditorSocketConnection.h"
#include "Foundation/Utilities/DisplayDescription.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::attachment;
using test::awaitTask;
using test::ClassicSendRig;
using test::FakeMessagesServer;
using test::HttpResponse;
using test::HttpTestServer;
using test::spinUntil;

// The two kinds of target: a project that has an ID, and a new one that has none until the service
// creates it. The state of the second is the manager's newProjectEntry.
const OpenProject p1 = OpenProject::existing(ProjectReference(ClassicProjectID("p1")));
const OpenProject newClassic = OpenProject::makeNew(ProjectSource::classic);

// Reads the record from the standard defaults rather than from the manager, so the tests see what
// was really stored. A missing key gives an empty list, the same as no sends under way.
std::vector<std::string> inFlight()
{
    std::vector<std::string> ids;
    if (const auto stored = UserDefaults::standard()->array(InFlightSends::key))
        for (const auto& value : *stored)
            ids.push_back(*value.ifString());
    return ids;
}

// The content blocks of the last user message the agent was asked to answer.
JSON lastUserContent(const FakeMessagesServer& api)
{
    // With no request the result is an empty array, so a size check fails with a message instead
    // of front() being called on an empty list.
    const auto requests = api.streamedRequests();
    if (requests.empty())
        return JSON::array();
    // The first request is the one to read. When an answer uses a tool, the agent asks again, and
    // the last message of that later request holds the tool's result, not what the user typed.
    return requests.front()["messages"].back()["content"];
}

TEST(ClassicSend, AMessageIsAnsweredOverTheSharedStreamAndItsNewUnsupportedImportsAreReported)
{
    ClassicSendRig rig;
    // The window holds the stream already; the send shares it.
    auto window = rig.manager->retainSocketConnection(ClassicProjectID("p1"), *rig.session);
    // The window's hold makes the count 1, and the content is loaded before the send begins, so
    // the send meets a stream already in use.
    awaitTask(window.connection->waitForInitialContentLoad());
    // Two replies are queued because the first stops for a tool: the agent makes the edit, asks
    // again and gets "Done." The tool's input arrives in two pieces, cut between its two keys, and
    // is valid JSON only once they are joined.
    rig.agent.api.enqueue(
        FakeMessagesServer::message({ FakeMessagesServer::toolUseBlockEvents(0, "t1", "edit",
                                        { R"({"old_string":"let a = 1",)", R"("new_string":"import Bar\nimport SwiftUI\nlet a = 2"})" }) },
            "tool_use"));
    rig.agent.api.enqueue(FakeMessagesServer::text("Done."));
    rig.codeAfterUpload = "import Foo\nimport Bar\nimport SwiftUI\nlet a = 2";

    const auto state = rig.manager->state(p1);
    state->message.set("make it blue");
    // A report left by an earlier send. The check for exactly "Bar" further down shows that a new
    // report replaces it and is not added to it.
    state->addedUnsupportedFrameworks.set(ProjectState::FrameworksWrapper { { "Earlier" } });
    // Copied before the send, because sendMessage gives the state a fresh ID for the next message
    // at once.
    const std::string commitID = state->nextMessageSendCommitID.value();
    std::vector<std::optional<std::string>> statuses;
    // The callback ignores the number it is given and reads the status itself, so the clearing at
    // the end is recorded too, as nullopt.
    const auto statusWatch = state->statusText.changes().observe([&](std::uint64_t) { statuses.push_back(state->statusText.value()); });
    Console::Capture console;
    rig.manager->sendMessage(*rig.session, p1, ProjectStateManager::HistoryOverwrite::askFirst, {});

    // The composer is handed over at once, and the send is on record before anything is sent.
    EXPECT_EQ(state->messageSendState.value(), MessageSendState::sending);
    EXPECT_TRUE(state->isStatusListVisible.value());
    EXPECT_EQ(state->message.value(), "");
    EXPECT_NE(state->nextMessageSendCommitID.value(), commitID);
    EXPECT_EQ(inFlight(), std::vector<std::string> { "p1" });
    // While a send is under way, the project takes no second message.
    EXPECT_FALSE(rig.manager->canSendMessage(p1));

    ASSERT_TRUE(spinUntil([&] { return state->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state->messageSendFailure.value());
    const JSON sent = lastUserContent(rig.agent.api);
    ASSERT_EQ(sent.size(), 1u) << sent.dump();
    EXPECT_EQ(sent[0]["text"], "make it blue");
    // The commit the message went under is the one the state held when it was sent.
    ASSERT_FALSE(rig.service.uploads().empty());
    // The whole upload is searched as text, so the check does not depend on which field carries
    // the ID.
    EXPECT_NE(rig.service.uploads().front().dump().find(commitID), std::string::npos);
    // The window sees the answer's code; Foo was there before and SwiftUI is supported.
    EXPECT_EQ(window.connection->content().code, rig.codeAfterUpload);
    ASSERT_TRUE(state->addedUnsupportedFrameworks.value());
    EXPECT_EQ(state->addedUnsupportedFrameworks.value()->value, std::vector<std::string> { "Bar" });
    EXPECT_TRUE(inFlight().empty());
    // The pipeline's progress reached the project's state as it went, and none is left.
    EXPECT_EQ(statuses,
        (std::vector<std::optional<std::string>> { "Thinking\u2026", "Updating code\u2026", "Saving changes\u2026", std::nullopt }));
    EXPECT_FALSE(state->statusText.value());
    // One stream: the send's hold came and went while the window kept it.
    std::vector<std::string> holds;
    // Only lines about the connection are kept, so other console output cannot upset the exact
    // comparison below.
    for (const auto& line : console.lines())
        if (line.find("connection") != std::string::npos)
            holds.push_back(line);
    EXPECT_EQ(
        holds, (std::vector<std::string> { "Incrementing connection count for p1 to 2", "Decrementing connection count for p1 to 1" }));
    // Released after the lines were gathered, so nothing logged by this release can be among them.
    window.release();
}

// Every classic message is metered: the service is asked whether one more may be sent before
// anything else happens, and the message is charged with its reply's usage once that is back.
TEST(ClassicSend, EachMessageIsAskedForFirstAndChargedWithItsReplysUsage)
{
    ClassicSendRig rig;
    rig.agent.api.enqueue(FakeMessagesServer::text("Done."));
    const auto state = rig.manager->state(p1);
    state->message.set("make it blue");
    const Console::Capture quiet;
    rig.manager->sendMessage(*rig.session, p1, ProjectStateManager::HistoryOverwrite::askFirst, {});
    ASSERT_TRUE(spinUntil([&] { return state->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state->messageSendFailure.value());

    // The same app details are expected in the question and in the charge. Bodies are compared as
    // parsed JSON, so key order and spacing do not matter.
    const std::string app = R"({"id":"app.vorlix.vorlixapp","build":"42","version":"1.4.2","platform":"macOS"})";
    const auto asked = rig.credits.calls("/messages/can-send");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(JSON::parse(asked[0].body), JSON::parse(R"({"is_subscribed":false,"amount":1,"app":)" + app + "}"));
    const auto charged = rig.credits.calls("/messages/attempt-send");
    ASSERT_EQ(charged.size(), 1u);
    // Checked field by field, unlike the question, because the usage and the message's ID are not
    // known in advance.
    const JSON charge = JSON::parse(charged[0].body);
    EXPECT_EQ(charge["amount"], 1);
    EXPECT_EQ(charge["is_subscribed"], false);
    EXPECT_EQ(charge["app"], JSON::parse(app));
    EXPECT_EQ(charge["model_family"], std::string(rawValue(rig.session->model().family())));
    EXPECT_GT(charge["usage"]["input_tokens"].get<std::int64_t>(), 0) << charge.dump();
    // The message charged is the one the answer went up with.
    ASSERT_TRUE(charge["message_client_id"].is_string());
    ASSERT_FALSE(rig.service.uploads().empty());
    EXPECT_NE(rig.service.uploads().front().dump().find(charge["message_client_id"].get<std::string>()), std::string::npos);
    // Asked before the agent ran; the usage the charge answered is the session's now.
    EXPECT_FALSE(rig.agent.api.streamedRequests().empty());
    EXPECT_EQ(rig.session->messageUsage().usageType(), MessageUsage::UsageType::free);
}

// When the service allows no further message (or cannot be asked), nothing is created or sent,
// the text goes back to the composer and the window's alert says why.
TEST(ClassicSend, AMessageTheServiceDoesNotAllowIsNotSentAndTheAlertSaysWhy)
{
    // Without an answer of its own, a case gets the rig's refusal, set by allowsSend; otherwise
    // the given response is used. A refusal for lack of credits prints nothing, while a failed
    // question prints one console line, which is what `reported` stands for. The alert for the 500
    // response is built from its message: "down" becomes "Server error: down".
    const struct {
        const char* name;
        OpenProject project;
        std::optional<HttpResponse> answer;
        std::string alert;
        bool reported;
    } cases[] = {
        { "out of credits", p1, std::nullopt, std::string(ProjectStateManager::outOfCreditsText), false },
        { "out of credits, in a new project's window", newClassic, std::nullopt, std::string(ProjectStateManager::outOfCreditsText), false },
        { "the question failed", p1, HttpResponse::json(500, R"({"message":"down","status":"error"})"), "Server error: down", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the request and connection counts start from zero.
        ClassicSendRig rig;
        rig.credits.allowsSend = false;
        rig.credits.canSendAnswer = c.answer;
        const auto state = rig.manager->state(c.project);
        state->message.set("make it blue");
        bool created = false;
        Console::Capture console;
        rig.manager->sendMessage(*rig.session, c.project, ProjectStateManager::HistoryOverwrite::askFirst, [&](OpenProject) { created = true; });
        ASSERT_TRUE(spinUntil([&] { return state->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));

        EXPECT_EQ(state->message.value(), "make it blue");
        ASSERT_TRUE(state->messageSendFailure.value());
        EXPECT_EQ(SendFailureAlert::content(*state->messageSendFailure.value()).message, c.alert);
        // In the new project's case this shows that the question comes before the creation: a
        // refused message leaves no empty project behind.
        EXPECT_FALSE(created);
        EXPECT_TRUE(inFlight().empty());
        EXPECT_EQ(rig.credits.http.requests().size(), 1u) << "nothing but the question reached the service";
        // Not even a connection was made, so neither the shared stream nor an upload was started.
        EXPECT_EQ(rig.service.server.connectionCount(), 0u);
        EXPECT_TRUE(rig.agent.api.streamedRequests().empty());
        EXPECT_EQ(console.lines().size(), c.reported ? 1u : 0u);
    }
}

// The answer is in the project when the charge fails: the send ends as it would, and the
// failure is in the log.
TEST(ClassicSend, AChargeThatFailsLeavesTheAnswerInPlace)
{
    ClassicSendRig rig;
    rig.credits.chargeAnswer = HttpResponse::json(500, R"({"message":"ledger down","status":"error"})");
    rig.agent.api.enqueue(FakeMessagesServer::text("Done."));
    const auto state = rig.manager->state(p1);
    state->message.set("make it blue");
    // The failed charge is reported through the logger, not as a send failure, so the log is
    // captured apart from the console.
    Logger::Capture log;
    const Console::Capture quiet;
    rig.manager->sendMessage(*rig.session, p1, ProjectStateManager::HistoryOverwrite::askFirst, {});
    ASSERT_TRUE(spinUntil([&] { return state->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state->messageSendFailure.value());
    EXPECT_EQ(state->message.value(), "");
    // One call: a failed charge is not tried again before the send ends.
    EXPECT_EQ(rig.credits.calls("/messages/attempt-send").size(), 1u);
    EXPECT_TRUE(log.contains("Failed to charge the sent message: Server error: ledger down"));
}

TEST(ClassicSend, AttachmentsAloneAreSentAsImagesAndAnUnknownTypeIsLeftOut)
{
    ClassicSendRig rig;
    rig.agent.api.enqueue(FakeMessagesServer::text("Nice picture."));
    const auto state = rig.manager->state(p1);
    // White space alone counts as no text, so the content checked below has one block, the image,
    // and no text block.
    state->message.set(" \n ");
    state->attachments.set({ attachment("TIFF", "image/tiff"), attachment("PNG", "image/png") });
    const Console::Capture quiet;
    rig.manager->sendMessage(*rig.session, p1, ProjectStateManager::HistoryOverwrite::askFirst, {});
    // The attachments leave the composer as soon as the send starts, including the TIFF that will
    // not be sent.
    EXPECT_TRUE(state->attachments.value().empty());
    ASSERT_TRUE(spinUntil([&] { return state->messageSendState.value() == MessageSendState::idle; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state->messageSendFailure.value());
    const JSON content = lastUserContent(rig.agent.api);
    ASSERT_EQ(content.size(), 1u) << content.dump();
    EXPECT_EQ(content[0]["type"], "image");
    EXPECT_EQ(content[0]["source"]["media_type"], "image/png");
    // An answer without new imports leaves the last report alone.
    EXPECT_FALSE(state->addedUnsupportedFrameworks.value());
}

TEST(ClassicSend, PartsAreTheKnownImagesThenTheTextAsTyped)
{
    const auto png = attachment("PNG", "image/png");
    const auto tiff = attachment("TIFF", "image/tiff");
    const auto jpeg = attachment("JPEG", "image/jpeg");
    // The text is tested for being blank but sent untrimmed: "  hi  " keeps its spaces, while "\n
    // " gives no part. Images keep their order, so { jpeg, png } with "look" gives jpeg, png, then
    // the text; { tiff, png } gives the PNG alone.
    const struct {
        const char* name;
        std::string text;
        std::vector<PhotoAttachment> attachments;
        std::vector<std::string> kinds;
    } cases[] = {
        { "text alone, spaces kept", "  hi  ", {}, { "text:  hi  " } },
        { "images before the text", "look", { jpeg, png }, { "image:jpeg", "image:png", "text:look" } },
        { "white space is no text", "\n ", { png }, { "image:png" } },
        { "an unknown type is skipped", "", { tiff, png }, { "image:png" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> kinds;
        for (const auto& part : ProjectStateManager::classicMessageParts(c.text, c.attachments)) {
            // Turns a part into a label that is easy to compare. A part that is neither text nor
            // image makes std::get throw, which fails the test.
            if (const auto* text = std::get_if<ContentBlockParam::Text>(&part.value))
                kinds.push_back("text:" + text->text);
            else
                kinds.push_back(
                    std::get<ContentBlockParam::Image>(part.value).mediaType == ImageMediaType::png ? "image:png" : "image:jpeg");
        }
        EXPECT_EQ(kinds, c.kinds);
    }
}

// The service's answer to the creation of classic project `id`.
std::string createdAnswer(const std::string& id)
{
    // The project appears twice, beside the content and inside it, built from the same ID so that
    // the two agree.
    JSON content = { { "messages", JSON::array() }, { "commits", JSON::array() }, { "project", test::projectJSON(id, "made") } };
    return JSON { { "project", test::projectJSON(id, "made") }, { "content", content } }.dump();
}

TEST(ClassicSend, ANewClassicProjectTakesTheFirstFreeNameAndTheNewWindowsState)
{
    // Numbering starts at 2: with "New Project" and "New Project 2" taken, the next free name is
    // "New Project 3". "Weather" does not matter in either case.
    const struct {
        const char* name;
        std::vector<std::string> existing;
        std::string requested;
    } cases[] = {
        { "no project of that name", { "Weather" }, "New Project" },
        { "the name and its second taken", { "New Project", "New Project 2", "Weather" }, "New Project 3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared first and so destroyed last, after the manager, the session, the client and the
        // server.
        test::DrainEventsAtEnd drain;
        HttpTestServer server;
        VorlixClient client { VorlixClientEnvironment::makeLocal(server.port()), AnalyticsProduct::vorlix };
        VorlixClient::Session session(client, "token", test::user("u1"));
        std::vector<ClassicProject> projects;
        for (std::size_t i = 0; i < c.existing.size(); ++i)
            projects.push_back(test::project("e" + std::to_string(i), c.existing[i]));
        // The names in use are put in the session. The server is given a single answer, for the
        // creation, so the free name has to be found without asking it.
        session.store({}, {}, projects);
        const auto manager = ProjectStateManager::make(nullptr);
        // Taken before the creation, since afterwards newProjectEntry gives a different object.
        const auto shared = manager->newProjectEntry();
        shared->message.set("draft");

        server.enqueue(HttpResponse::json(200, createdAnswer("N1")));
        const OpenProject created = awaitTask(manager->createClassicProject(session, std::nullopt));
        EXPECT_EQ(created, OpenProject::existing(ProjectReference(ClassicProjectID("N1"))));
        // The creation is the first request the server sees, and its body holds the name and
        // nothing else.
        EXPECT_EQ(JSON::parse(server.request(0).body), (JSON { { "name", c.requested } }));
        // The window's state goes with its project; the next new window starts empty.
        EXPECT_EQ(manager->state(created), shared);
        EXPECT_NE(manager->newProjectEntry(), shared);
        EXPECT_EQ(manager->newProjectEntry()->message.value(), "");
    }
}

TEST(ClassicSend, AFailedCreationPutsTheTextBackAndLeavesNoRecord)
{
    test::DrainEventsAtEnd drain;
    HttpTestServer server;
    VorlixClient client { VorlixClientEnvironment::makeLocal(server.port()), AnalyticsProduct::vorlix };
    VorlixClient::Session session(client, "token", test::user("u1"));
    const auto manager = ProjectStateManager::make(nullptr);
    const auto shared = manager->state(newClassic);
    shared->message.set("hello");
    // In force for as long as it lives, so it is set before the send and kept to the end of the
    // test.
    const BundleInfo::Override bundle(test::classicTestBundle());
    // Answers by path: the question is allowed and everything else gets a 500, so it is the
    // creation that fails and not the question before it.
    server.setHandler([](const test::HttpRequest& request) {
        if (request.path == "/messages/can-send")
            return HttpResponse::json(200, R"({"can_send":true})");
        return HttpResponse::json(500, R"({"message":"down","status":"error"})");
    });
    bool created = false;
    Console::Capture console;
    manager->sendMessage(session, newClassic, ProjectStateManager::HistoryOverwrite::askFirst, [&](OpenProject) { created = true; });
    EXPECT_EQ(shared->messageSendState.value(), MessageSendState::sending);
    EXPECT_TRUE(inFlight().empty()) << "a project not created yet is not recorded";
    ASSERT_TRUE(spinUntil([&] { return shared->messageSendState.value() == MessageSendState::idle; }));
    EXPECT_FALSE(created);
    // The entry stays with the new project's window, whereas a successful creation hands it to the
    // project. The same window can therefore try again with its text.
    EXPECT_EQ(manager->newProjectEntry(), shared);
    ASSERT_TRUE(shared->messageSendFailure.value());
    EXPECT_EQ(shared->messageSendFailure.value()->id(), ProjectState::MessageSendFailureError::ID::otherError);
    EXPECT_EQ(shared->message.value(), "hello");
    EXPECT_TRUE(inFlight().empty());
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0], "Error sending message: Server error: down");
}

TEST(ClassicSend, HistoryThatWouldBeOverwrittenIsAskedAboutFirst)
{
    ClassicSendRig rig;
    ClassicProject project = test::project("p1");
    // c2 follows c1 and is the current commit, but the project is rolled back to c1. A message
    // sent now would continue from c1 and overwrite c2, which is the case the user is asked about.
    Commit c1 = test::commit("c1", "p1");
    Commit c2 = test::commit("c2", "p1");
    c2.previousCommitID = Commit::ID("c1");
    project.currentCommitID = Commit::ID("c2");
    project.rollbackCommitID = Commit::ID("c1");
    rig.session->store({}, { c1, c2 }, { project });
    const auto state = rig.manager->state(p1);
    state->message.set("again");
    rig.manager->sendMessage(*rig.session, p1, ProjectStateManager::HistoryOverwrite::askFirst, {});
    // No spinning here: the question is raised before sendMessage returns. No send has started, so
    // the state is still idle and the text has not left the composer.
    EXPECT_TRUE(state->showOverwriteHistoryAlert.value());
    EXPECT_EQ(state->message.value(), "again");
    EXPECT_EQ(state->messageSendState.value(), MessageSendState::idle);
}

} // namespace
} // namespace vorlix
