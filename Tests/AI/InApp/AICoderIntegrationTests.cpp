/*
 * Runs whole turns of an AICoder against an in-process fake messages server and checks both ends:
 * what comes out on the turn's channel and which requests the server received. A test first queues
 * the server's answers, then starts a turn; a reader coroutine copies the channel's elements into
 * a shared log while the test spins the event loop until a condition holds. Answers are used up in
 * the order they were queued, so they must be queued before the request that should receive them.
 * Tests about stops, timeouts and lost readers make the server hold a response partway, which
 * fixes the moment at which the event under test happens.
 */
#include "AI/InApp/AICoder.h"

#include "Base/Async/Clock.h"
#include "Base/Core/UUID.h"
#include "AICoderTestSupport.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vorlix;
using test::FakeMessagesServer;
using test::awaitTask;
using test::spinUntil;

namespace {

// One constant serves three places: the coder's proxy settings, the expected x-api-key header and
// the search through captured log lines. The text has to be distinctive, so that a match in the
// log can only come from the key itself.
constexpr const char* apiKey = "sk-proxy-partial-7c1e";

using test::RecordingAnalytics;

// Each call draws a new UUID, so a test that compares message ids must keep the returned prompt
// and pass that same object on, as the first test does.
AIMessage userPrompt(const std::string& text)
{
    AIMessage message;
    message.id = UUID::random().uuidString();
    message.role = AIMessage::Role::user;
    message.content.push_back(AIMessage::ContentBlock::text(text));
    return message;
}

// Goes through userPrompt for the id and the text block, then overwrites the role, so answers also
// have an id of their own.
AIMessage assistantText(const std::string& text)
{
    AIMessage message = userPrompt(text);
    message.role = AIMessage::Role::assistant;
    return message;
}

AISnapshotContent snapshotWithCode(std::string code)
{
    AISnapshotContent snapshot;
    snapshot.code = std::move(code);
    snapshot.name = "Counter";
    return snapshot;
}

// What one turn put on its channel, read as the session reads it (to the end).
struct TurnLog {
    // Each element pairs the message with the code snapshot that was current when it was sent:
    // first is the message, second the snapshot.
    std::vector<AICoder::Output> outputs;
    // Turns true only when the channel reports its end, so a test can tell a finished turn from
    // one that is merely quiet.
    bool finished = false;
};

// The parameters are taken by value because a coroutine outlives the call that made it; references
// to the caller's arguments would dangle after the first suspension. The log is shared with the
// test, which reads it while the loop is still waiting for more.
Task<> drain(AICoder::OutputChannel channel, std::shared_ptr<TurnLog> log, std::function<void(const AICoder::Output&)> onEach)
{
    while (auto output = co_await channel.next()) {
        // The element is stored before the callback runs, so the callback works on the logged
        // copy. That reference is good only for the length of the call, since the next push_back
        // may move the vector's storage.
        log->outputs.push_back(*output);
        if (onEach)
            onEach(log->outputs.back());
    }
    log->finished = true;
}

// Joins the text blocks in order and skips thinking, tool and image blocks. A message without any
// text gives an empty string.
std::string textOf(const AIMessage& message)
{
    std::string text;
    for (const auto& block : message.content)
        if (const auto* t = std::get_if<AITextBlock>(&block.value))
            text += t->text;
    return text;
}

// Both at() and std::get throw on a mismatch, so a missing block or one of another kind fails the
// test instead of reading something undefined.
const AIToolResultBlock& resultAt(const AIMessage& message, std::size_t index)
{
    return std::get<AIToolResultBlock>(message.content.at(index).value);
}

// Lets every posted call run, so a test can see that something has not happened.
void settle()
{
    // Several passes are made because a call that runs may post another one.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

std::string inputText(const JSON& input)
{
    return input.dump();
}

// Members are destroyed in reverse order of declaration: the reader tasks, then the coder, and the
// server last. Keep that order when adding members, so that the coder does not outlive the server
// it talks to.
class AICoderTurns : public ::testing::Test {
protected:
    void SetUp() override { makeCoder({}); }

    // Also called from inside a test that needs other options; the assignment then replaces the
    // coder that SetUp made. The options come by value so that the in-memory defaults can be put
    // in without touching the caller's copy.
    void makeCoder(AICoderOptions options)
    {
        options.defaults = defaults;
        coder = std::make_unique<AICoder>(analytics, AIProxySettings { QUrl(QString::fromStdString(server.baseURL())), apiKey }, options);
    }

    // Waits only until respond has handed over the channel, then returns while the turn is still
    // going. Use it when the test has to act in the middle of a turn, and run when only the
    // complete log matters.
    std::shared_ptr<TurnLog> start(AIMessage message, std::vector<AIMessage> history = {}, AISnapshotContent snapshot = snapshotWithCode("let x = 1"),
        AIModel model = AIModel::SonnetVersion::v4_6, std::string projectID = "project-1", std::function<void(const AICoder::Output&)> onEach = {})
    {
        auto channel = awaitTask(coder->respond(std::move(message), std::move(history), std::move(snapshot), AIInstructions { "", "" },
            model, std::move(projectID)));
        auto log = std::make_shared<TurnLog>();
        // The task is stored because nothing awaits it; the reader has to live on after this
        // function returns.
        m_readers.push_back(drain(std::move(channel), log, std::move(onEach)));
        return log;
    }

    std::shared_ptr<TurnLog> run(AIMessage message, std::vector<AIMessage> history = {}, AISnapshotContent snapshot = snapshotWithCode("let x = 1"),
        AIModel model = AIModel::SonnetVersion::v4_6, std::string projectID = "project-1", std::function<void(const AICoder::Output&)> onEach = {})
    {
        auto log = start(std::move(message), std::move(history), std::move(snapshot), model, std::move(projectID), std::move(onEach));
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns the log. After a failure here the caller gets
        // whatever was logged so far.
        EXPECT_TRUE(spinUntil([&] { return log->finished; })) << "the turn did not end";
        return log;
    }

    FakeMessagesServer server;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeInMemory();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::unique_ptr<AICoder> coder;

private:
    std::vector<Task<>> m_readers;
};

} // namespace

// The plain path: user message, streaming states of the answer, then its final state, with no tool
// use and therefore no second request.
TEST_F(AICoderTurns, ATextAnswerEndsTheTurnAfterOneRequest)
{
    auto answer = FakeMessagesServer::message({ FakeMessagesServer::textBlockEvents(0, "Hello there", 2) });
    answer.response.withHeader("request-id", "req_017");
    server.enqueue(std::move(answer));
    const AIMessage prompt = userPrompt("Say hello");
    auto log = run(prompt);

    // Three is the least that lets every check below mean something: the user message, one
    // streaming state and the final state.
    ASSERT_GE(log->outputs.size(), 3u);
    EXPECT_EQ(log->outputs.front().first.id, prompt.id) << "the first element is the turn's user message";
    EXPECT_EQ(textOf(log->outputs.front().first), "Say hello");
    // Covers everything between the first and the last element; with five outputs it looks at 1, 2
    // and 3. Adding to i, and not subtracting from size(), keeps the unsigned arithmetic from
    // wrapping.
    for (std::size_t i = 1; i + 1 < log->outputs.size(); ++i)
        EXPECT_TRUE(log->outputs[i].first.isStreaming) << "element " << i;
    const AIMessage& last = log->outputs.back().first;
    EXPECT_EQ(last.role, AIMessage::Role::assistant);
    EXPECT_EQ(textOf(last), "Hello there");
    EXPECT_FALSE(last.isStreaming);
    EXPECT_TRUE(last.endTurn);
    EXPECT_FALSE(last.error.has_value());
    EXPECT_EQ(last.requestID, std::optional<std::string>("req_017"));
    ASSERT_TRUE(last.usage.has_value());
    EXPECT_EQ(last.usage->inputTokens, 12);
    EXPECT_EQ(last.usage->outputTokens, 1 + 9);
    EXPECT_TRUE(last.stopTime.has_value());
    EXPECT_EQ(log->outputs[1].first.id, last.id) << "the streaming states and the final state share one id";
    EXPECT_EQ(server.streamedRequests().size(), 1u);
}

// Sends one turn per model through the same coder and compares the request with a table row. No
// answers are queued, because only the request matters here, though run still expects each turn to
// end.
TEST_F(AICoderTurns, TheRequestCarriesWhatEachModelAsksFor)
{
    struct Case {
        AIModel model;
        const char* modelValue;
        JSON thinking; // null: absent
        JSON outputConfig; // null: absent
        const char* beta; // nullptr: no header
    };
    const JSON enabled { { "type", "enabled" }, { "budget_tokens", 1024 } };
    const JSON adaptive { { "type", "adaptive" } };
    const JSON medium { { "effort", "medium" } };
    // Three request shapes occur: a fixed thinking budget, adaptive thinking together with an
    // effort setting, and neither. Only the first row expects a beta header. The GPT rows go to
    // the same endpoint, with their model name passed through and no thinking fields.
    const std::vector<Case> cases {
        { AIModel::SonnetVersion::v3_7, "claude-3-7-sonnet-latest", enabled, nullptr, "token-efficient-tools-2025-02-19" },
        { AIModel::SonnetVersion::v4, "claude-sonnet-4-20250514", enabled, nullptr, nullptr },
        { AIModel::SonnetVersion::v4_5, "claude-sonnet-4-5-20250929", enabled, nullptr, nullptr },
        { AIModel::SonnetVersion::v4_6, "claude-sonnet-4-6", enabled, nullptr, nullptr },
        { AIModel::HaikuVersion::v3_5, "claude-3-5-haiku-latest", nullptr, nullptr, nullptr },
        { AIModel::HaikuVersion::v4_5, "claude-haiku-4-5-20251001", enabled, nullptr, nullptr },
        { AIModel::OpusVersion::v4, "claude-opus-4-20250514", enabled, nullptr, nullptr },
        { AIModel::OpusVersion::v4_5, "claude-opus-4-5-20251101", enabled, nullptr, nullptr },
        { AIModel::OpusVersion::v4_6, "claude-opus-4-6", adaptive, medium, nullptr },
        { AIModel::OpusVersion::v4_7, "claude-opus-4-7", adaptive, medium, nullptr },
        { AIModel::GPTVersion::v5_5, "gpt-5.5", nullptr, nullptr, nullptr },
        { AIModel::GPTVersion::v5_4, "gpt-5.4", nullptr, nullptr, nullptr },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.modelValue);
        run(userPrompt("Hi"), {}, snapshotWithCode("let x = 1"), c.model);
        const auto requests = server.streamedHttpRequests();
        // The server keeps the requests of earlier rows, so row i must see i + 1 of them. This
        // also proves that back() below belongs to this row and that the turn made just one
        // request.
        ASSERT_EQ(requests.size(), i + 1);
        const test::HttpRequest& request = requests.back();
        const JSON body = JSON::parse(request.body);
        EXPECT_EQ(body["model"], c.modelValue);
        EXPECT_EQ(body["max_tokens"], 32000);
        EXPECT_EQ(body["stream"], true);
        // A missing key is mapped to null so that it compares equal to the table's null for
        // "absent"; output_config is handled the same way.
        EXPECT_EQ(body.contains("thinking") ? body["thinking"] : JSON(nullptr), c.thinking);
        EXPECT_EQ(body.contains("output_config") ? body["output_config"] : JSON(nullptr), c.outputConfig);
        for (const char* absent : { "metadata", "stop_sequences", "temperature", "top_k", "top_p", "tool_choice" })
            EXPECT_FALSE(body.contains(absent)) << absent;
        EXPECT_EQ(request.header("anthropic-beta"), c.beta ? std::optional<std::string>(c.beta) : std::nullopt);
        EXPECT_EQ(request.header("anthropic-version"), std::optional<std::string>("2023-06-01"));
        EXPECT_EQ(request.header("x-api-key"), std::optional<std::string>(apiKey));

        ASSERT_EQ(body["system"].size(), 1u);
        EXPECT_EQ(body["system"][0]["type"], "text");
        EXPECT_EQ(body["system"][0]["cache_control"], (JSON { { "type", "ephemeral" } }));
        std::vector<std::string> toolNames;
        for (const JSON& tool : body["tools"]) {
            toolNames.push_back(tool["name"]);
            EXPECT_FALSE(tool.contains("cache_control"));
            EXPECT_TRUE(tool.contains("description") && tool.contains("input_schema"));
        }
        // Comparing vectors checks the order of the tools as well as their names, so adding,
        // removing or reordering a tool means changing this list.
        EXPECT_EQ(toolNames, (std::vector<std::string> { "edit", "read", "grep", "icon", "name", "capability" }));
    }
}

// Sends a past conversation with an image, a tool use, its result and recorded times, then checks
// what of it reaches the wire. The four history messages take indexes 0 to 3 and the new prompt is
// index 4.
TEST_F(AICoderTurns, TheHistoryIsSentWithTwoCacheMarkersAndNoTimes)
{
    AIMessage first = userPrompt("Make a counter");
    first.content.push_back(AIMessage::ContentBlock::image(AIImageBlock::Source::Base64::MediaType::png, "iVBORw0KGgo="));
    AIMessage use = assistantText("Editing");
    // The two dates, like the start and stop times set on the answer below, are there so that the
    // search through the body at the end has something to catch.
    use.content.push_back(AIToolUseBlock { "toolu_1", "edit", JSON { { "old_string", "a" } }, Date(10), Date(11) });
    // The role is left at its default, and the expectation about the markers relies on this
    // message counting as a user-role one.
    AIMessage results;
    results.id = "results-1";
    results.content.push_back(AIToolResultBlock { "toolu_1", "edit", "Done", false });
    AIMessage answer = assistantText("Anything else?");
    std::get<AITextBlock>(answer.content[0].value).startTime = Date(12);
    std::get<AITextBlock>(answer.content[0].value).stopTime = Date(13);
    run(userPrompt("Add a reset button"), { first, use, results, answer });

    const JSON body = server.streamedRequests().at(0);
    const JSON& messages = body["messages"];
    ASSERT_EQ(messages.size(), 5u);
    // Holds pairs of message index and block index, gathered in sending order, so the expected
    // list has to be in that order too.
    std::vector<std::pair<std::size_t, std::size_t>> marked;
    for (std::size_t m = 0; m < messages.size(); ++m)
        for (std::size_t b = 0; b < messages[m]["content"].size(); ++b)
            if (messages[m]["content"][b].contains("cache_control"))
                marked.emplace_back(m, b);
    // The new prompt and the tool results; the first prompt is the third user-role message.
    EXPECT_EQ(marked, (std::vector<std::pair<std::size_t, std::size_t>> { { 2, 0 }, { 4, 0 } }));
    EXPECT_EQ(messages[2]["content"][0],
        (JSON { { "type", "tool_result" }, { "tool_use_id", "toolu_1" }, { "content", "Done" }, { "cache_control", JSON { { "type", "ephemeral" } } } }))
        << "is_error is left out when false, and the result's name is not sent";
    EXPECT_EQ(messages[1]["content"][1], (JSON { { "type", "tool_use" }, { "id", "toolu_1" }, { "name", "edit" }, { "input", JSON { { "old_string", "a" } } } }));
    EXPECT_EQ(messages[0]["content"][1]["source"], (JSON { { "type", "base64" }, { "media_type", "image/png" }, { "data", "iVBORw0KGgo=" } }));
    // Searching the serialized text finds a leaked field at any depth. For ids the whole pair with
    // the message's own value is searched, since tool uses legitimately send an id.
    const std::string text = body.dump();
    for (const char* never : { "startTime", "stopTime", "isStreaming", "endTurn", "\"id\":\"results-1\"" })
        EXPECT_EQ(text.find(never), std::string::npos) << never;
}

// One answer asks for two tools, a real edit and a name the coder does not have. The unknown one
// must not stop the turn: it gets an error result beside the edit's success, and the model is
// asked again.
TEST_F(AICoderTurns, ToolUsesRunInOrderAndAnUnknownToolIsAnsweredAsAnError)
{
    // The edit's input comes in two pieces, neither of which is valid JSON alone, so the edit can
    // succeed only if the pieces are joined before parsing.
    server.enqueue(FakeMessagesServer::message(
        {
            FakeMessagesServer::toolUseBlockEvents(0, "toolu_edit", "edit", { R"({"old_string": "let x = 1", )", R"("new_string": "let x = 2"})" }),
            FakeMessagesServer::toolUseBlockEvents(1, "toolu_paint", "paint", { "{}" }),
        },
        "tool_use"));
    server.enqueue(FakeMessagesServer::message({ FakeMessagesServer::textBlockEvents(0, "Changed it.") }));
    auto log = run(userPrompt("Make x two"));

    // Keeps only completed messages, because the number of streaming states in between is of no
    // interest. The pointers into the log stay valid since the turn has ended and nothing is
    // appended any more.
    std::vector<const AICoder::Output*> final;
    for (const auto& output : log->outputs)
        if (!output.first.isStreaming)
            final.push_back(&output);
    ASSERT_EQ(final.size(), 4u) << "user message, assistant with tools, tool results, closing answer";
    const AIMessage& toolAnswer = final[1]->first;
    EXPECT_FALSE(toolAnswer.endTurn);
    const AIMessage& results = final[2]->first;
    EXPECT_EQ(results.role, AIMessage::Role::user);
    EXPECT_FALSE(results.endTurn);
    // Both results travel in one user message, in the order of the calls.
    ASSERT_EQ(results.content.size(), 2u);
    EXPECT_EQ(resultAt(results, 0).id, "toolu_edit");
    EXPECT_FALSE(resultAt(results, 0).isError) << resultAt(results, 0).content;
    EXPECT_EQ(resultAt(results, 1).id, "toolu_paint");
    EXPECT_EQ(resultAt(results, 1).name, "paint");
    EXPECT_EQ(resultAt(results, 1).content, "No such tool available");
    EXPECT_TRUE(resultAt(results, 1).isError);

    // The edit's snapshot goes with everything sent after it, and nothing before.
    EXPECT_EQ(final[1]->second.code, "let x = 1");
    EXPECT_EQ(final[2]->second.code, "let x = 2");
    EXPECT_EQ(final[3]->second.code, "let x = 2");
    EXPECT_TRUE(final[3]->first.endTurn);

    const auto requests = server.streamedRequests();
    ASSERT_EQ(requests.size(), 2u);
    // The last message of the second request is the tool-result message. Success is shown by
    // leaving is_error out, so the first check is for absence and not for false.
    const JSON& sentResults = requests[1]["messages"].back()["content"];
    EXPECT_FALSE(sentResults[0].contains("is_error"));
    EXPECT_EQ(sentResults[1]["is_error"], true);
}

// Checks the cap on request cycles within one turn, and that reaching it still ends the turn
// properly for whoever reads the channel.
TEST_F(AICoderTurns, AModelThatAlwaysCallsToolsGetsFiftyRequestsAndNoMore)
{
    // One answer more than the cap is queued, so a fifty-first request would get a normal tool
    // call and show up in the count. Ids start at 0, which makes toolu_49 the fiftieth.
    for (int i = 0; i < 51; ++i)
        server.enqueue(FakeMessagesServer::message(
            { FakeMessagesServer::toolUseBlockEvents(0, "toolu_" + std::to_string(i), "read", { "{}" }) }, "tool_use"));
    auto log = run(userPrompt("Keep reading"));

    EXPECT_EQ(server.streamedRequests().size(), 50u);
    const AIMessage& last = log->outputs.back().first;
    EXPECT_EQ(last.role, AIMessage::Role::user);
    ASSERT_EQ(last.content.size(), 1u);
    EXPECT_EQ(resultAt(last, 0).id, "toolu_49");
    EXPECT_TRUE(last.endTurn) << "the fiftieth tool-result message ends the turn";
    // Counted over every output, streaming ones included, because an end mark on an earlier
    // tool-result message would tell the reader too soon that the turn is over.
    int endTurns = 0;
    for (const auto& output : log->outputs)
        endTurns += output.first.endTurn ? 1 : 0;
    EXPECT_EQ(endTurns, 1);
}

// When the server refuses a request, the message sent last is put on the channel again with the
// same id, now carrying the error and the end mark. In the first cycle that is the prompt; in the
// second it is the tool results.
TEST_F(AICoderTurns, AFailedStartResendsTheLastMessageMarkedFailed)
{
    struct Case {
        const char* name;
        std::vector<FakeMessagesServer::Answer> answers;
        bool lastIsToolResults;
        std::string shown;
    };
    std::vector<Case> cases;
    cases.push_back({ "400 in cycle 1", { FakeMessagesServer::error(400, "invalid_request_error", "messages: bad") }, false, "messages: bad" });
    cases.push_back({ "529 in cycle 1", { FakeMessagesServer::error(529, "overloaded_error", "Overloaded") }, false, "Overloaded" });
    cases.push_back({ "529 in cycle 2",
        { FakeMessagesServer::message({ FakeMessagesServer::toolUseBlockEvents(0, "toolu_1", "read", { "{}" }) }, "tool_use"),
            FakeMessagesServer::error(529, "overloaded_error", "Overloaded") },
        true, "Overloaded" });
    // The reference is not const because the answers are moved into the server's queue. Each row's
    // answers have to be used up by its own turn, or they would be served to the next row.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& answer : c.answers)
            server.enqueue(std::move(answer));
        auto log = run(userPrompt("Go"));
        // Two outputs are needed before the index of the previous message, size() - 2, can be
        // used.
        ASSERT_GE(log->outputs.size(), 2u);
        const AIMessage& failed = log->outputs.back().first;
        const AIMessage& previous = log->outputs[log->outputs.size() - 2].first;
        EXPECT_EQ(failed.id, previous.id) << "a copy of the last message sent";
        EXPECT_EQ(failed.role, AIMessage::Role::user);
        EXPECT_EQ(failed.content.size(), previous.content.size());
        EXPECT_EQ(!failed.content.empty() && std::holds_alternative<AIToolResultBlock>(failed.content[0].value), c.lastIsToolResults);
        ASSERT_TRUE(failed.error.has_value());
        EXPECT_EQ(failed.error->errorCase(), AIMessage::Error::Case::anthropicRequestFailed);
        // The text shown comes from the message in the error body, so the first row reads
        // "Anthropic request failed: messages: bad".
        EXPECT_EQ(failed.error->displayDescription(), "Anthropic request failed: " + c.shown);
        EXPECT_TRUE(failed.endTurn);
        EXPECT_FALSE(failed.isStreaming);
    }
}

// Here the second request is accepted, but its stream carries only a ping and no message start.
// Unlike a refused request in the second cycle, which resends the tool results, this case goes
// back to the prompt that opened the turn.
TEST_F(AICoderTurns, AnAnswerThatNeverStartsResendsTheTurnsUserMessage)
{
    server.enqueue(FakeMessagesServer::message({ FakeMessagesServer::toolUseBlockEvents(0, "toolu_1", "read", { "{}" }) }, "tool_use"));
    server.enqueue(FakeMessagesServer::events({ JSON { { "type", "ping" } } }));
    const AIMessage prompt = userPrompt("Read it");
    auto log = run(prompt);

    EXPECT_EQ(server.streamedRequests().size(), 2u);
    const AIMessage& failed = log->outputs.back().first;
    EXPECT_EQ(failed.id, prompt.id) << "the turn's own user message, not the tool results";
    EXPECT_EQ(textOf(failed), "Read it");
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->errorCase(), AIMessage::Error::Case::noContentReceived);
    EXPECT_TRUE(failed.endTurn);
}

// Stops the turn between the start of a tool use and the arrival of its input. The tool must not
// run, yet its use still gets a result, marked as an error.
TEST_F(AICoderTurns, AStopWhileAToolInputStreamsCancelsTheToolAndMakesNoFurtherRequest)
{
    std::vector<JSON> events { FakeMessagesServer::messageStartEvent("msg_1") };
    for (JSON& e : FakeMessagesServer::toolUseBlockEvents(0, "toolu_1", "edit", { R"({"old_str)", R"(ing": "x"})" }))
        events.push_back(std::move(e));
    auto answer = FakeMessagesServer::events(events);
    // Parts count from 0: the message start is 0 and the tool use's start is 1, so the hold comes
    // before the first piece of input.
    answer.response.holdBeforePart = 2; // after the tool use's start
    server.enqueue(std::move(answer));
    server.enqueue(FakeMessagesServer::message({ FakeMessagesServer::textBlockEvents(0, "never asked for") }));

    bool stopped = false;
    // Fires on the first assistant state that has content, which is the tool use without input.
    // The flag keeps later states from stopping again. The stop comes before the release, so the
    // rest of the stream reaches a turn that has already been stopped.
    auto log = run(userPrompt("Edit"), {}, snapshotWithCode("let x = 1"), AIModel::SonnetVersion::v4_6, "project-1", [&](const AICoder::Output& output) {
        if (!stopped && output.first.role == AIMessage::Role::assistant && !output.first.content.empty()) {
            stopped = true;
            coder->stopResponse("project-1");
            server.http().releaseHeld();
        }
    });

    EXPECT_EQ(server.streamedRequests().size(), 1u);
    const AIMessage& results = log->outputs.back().first;
    ASSERT_EQ(results.content.size(), 1u);
    EXPECT_EQ(resultAt(results, 0).content, "User cancelled response");
    EXPECT_TRUE(resultAt(results, 0).isError);
    EXPECT_FALSE(results.endTurn);
    const AIMessage& answerSent = log->outputs[log->outputs.size() - 2].first;
    ASSERT_EQ(answerSent.content.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AIToolUseBlock>(answerSent.content[0].value));
    // The held pieces would have joined to an object with old_string "x"; the empty object shows
    // that they were not taken in after the stop.
    EXPECT_EQ(inputText(std::get<AIToolUseBlock>(answerSent.content[0].value).input), "{}");
}

// A prompt of spaces alone ends the turn with nothing on the channel, not even the user message.
// With empty code, a reminder is added to the prompt first, which makes it non-blank, so the
// request goes out.
TEST_F(AICoderTurns, ABlankUserMessageMakesNoRequest)
{
    struct Case {
        const char* name;
        std::string code;
        std::size_t requests;
    };
    const std::vector<Case> cases {
        { "blank with code", "let x = 1", 0 },
        { "blank with empty code gains the reminder and runs", "", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's list grows from row to row, so each row counts only what it added.
        const std::size_t before = server.streamedRequests().size();
        auto log = run(userPrompt("  "), {}, snapshotWithCode(c.code));
        EXPECT_EQ(server.streamedRequests().size() - before, c.requests);
        if (c.requests == 0) {
            EXPECT_TRUE(log->outputs.empty());
        } else {
            ASSERT_FALSE(log->outputs.empty());
            EXPECT_EQ(textOf(log->outputs.front().first), "  <system-reminder>Warning: the code is empty.</system-reminder>");
        }
    }
}

// Two turns share one coder and one server, and stopping one project must leave the other's
// requests, messages and snapshot alone.
TEST_F(AICoderTurns, TwoProjectsRunAtOnceAndAStopEndsOnlyItsOwn)
{
    // Each answer streams a text, holds, then would go on to a tool use.
    auto heldAnswer = [](const std::string& text) {
        std::vector<JSON> events { FakeMessagesServer::messageStartEvent("msg_same") };
        for (JSON& e : FakeMessagesServer::textBlockEvents(0, text))
            events.push_back(std::move(e));
        for (JSON& e : FakeMessagesServer::toolUseBlockEvents(1, "toolu_" + text, "read", { "{}" }))
            events.push_back(std::move(e));
        for (JSON& e : FakeMessagesServer::messageEndEvents("tool_use", 5))
            events.push_back(std::move(e));
        auto answer = FakeMessagesServer::events(events);
        answer.response.holdBeforePart = 3; // after the text's first delta
        return answer;
    };
    server.enqueue(heldAnswer("A"));
    server.enqueue(heldAnswer("B"));
    server.enqueue(FakeMessagesServer::message({ FakeMessagesServer::textBlockEvents(0, "B is done") }));

    // A must be holding its answer before B starts; otherwise B's request could take the answer
    // meant for A. The third queued answer is then left for B's second request.
    auto a = start(userPrompt("first"), {}, snapshotWithCode("let a = 1"), AIModel::SonnetVersion::v4_6, "A");
    ASSERT_TRUE(spinUntil([&] { return server.http().heldCount() == 1; }));
    auto b = start(userPrompt("second"), {}, snapshotWithCode("let b = 1"), AIModel::SonnetVersion::v4_6, "B");
    ASSERT_TRUE(spinUntil([&] { return server.http().heldCount() == 2; }));
    // At three outputs both turns are past the user message and into their streaming states, so
    // b->outputs[2] below is an assistant message.
    ASSERT_TRUE(spinUntil([&] { return a->outputs.size() >= 3 && b->outputs.size() >= 3; }));

    // Stopped while both streams are held, so A's stop is in place before its tool use can arrive.
    coder->stopResponse("A");
    server.http().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return a->finished && b->finished; }));

    // A accounts for one request and B for two: its first answer and the one after its tool
    // result.
    EXPECT_EQ(server.streamedRequests().size(), 3u) << "A stops after its first answer, B goes on";
    const AIMessage& aLast = a->outputs.back().first;
    EXPECT_EQ(textOf(aLast), "A");
    EXPECT_TRUE(aLast.endTurn);
    EXPECT_EQ(textOf(b->outputs.back().first), "B is done");
    EXPECT_TRUE(b->outputs.back().first.endTurn);
    EXPECT_NE(a->outputs.back().first.id, b->outputs[2].first.id) << "every answer gets its own id, whatever the API called it";
    for (const auto& output : b->outputs)
        EXPECT_EQ(output.second.code, "let b = 1");
}

// Drops the channel in the middle of an answer and checks that the turn closes its connection and
// does not go on to the tool's follow-up request.
TEST_F(AICoderTurns, AReaderThatGoesAwayEndsTheTurn)
{
    auto answer = FakeMessagesServer::message({ FakeMessagesServer::toolUseBlockEvents(0, "toolu_1", "read", { "{}" }) }, "tool_use");
    answer.response.holdBeforePart = 1; // after the message start
    // Without this second hold the response could simply finish after the release, and the server
    // would have no abandoned response to count.
    answer.response.hold = test::HttpResponse::Hold::BeforeEnd; // and open at the end, until the client goes
    server.enqueue(std::move(answer));
    server.enqueue(FakeMessagesServer::message({ FakeMessagesServer::textBlockEvents(0, "unreachable") }));

    {
        auto channel = awaitTask(coder->respond(userPrompt("Read"), {}, snapshotWithCode("let x = 1"), AIInstructions { "", "" },
            AIModel::SonnetVersion::v4_6, "project-1"));
        // Reading one element proves that the turn has begun before the channel is dropped.
        EXPECT_TRUE(awaitTask(channel.next()).has_value());
        ASSERT_TRUE(spinUntil([&] { return server.http().heldCount() == 1; }));
    } // the session abandons the channel
    server.http().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return server.http().abandonedResponseCount() == 1; }))
        << "the turn let go of its stream instead of waiting for a reader";
    EXPECT_EQ(server.streamedRequests().size(), 1u);
}

// Uses a clock that moves only when the test advances it, so a limit of thirty seconds is checked
// without waiting.
TEST_F(AICoderTurns, AStalledAnswerEndsItsCycleAfterTheTransferTimeLimit)
{
    ManualClock clock;
    AICoderOptions options;
    options.clock = &clock;
    options.transferTimeout = std::chrono::seconds(30);
    makeCoder(options);
    server.enqueue(FakeMessagesServer::stalled("Partial"));

    auto log = start(userPrompt("Hello"));
    ASSERT_TRUE(spinUntil([&] { return log->outputs.size() >= 3; })) << "the answer began";
    clock.advance(std::chrono::seconds(29));
    // Gives a wrongly early timeout the chance to act; without it the next check could pass just
    // because nothing had run yet.
    settle();
    EXPECT_FALSE(log->finished);
    // Brings the total to 31 seconds, past the limit of 30, whereas the 29 before were just under
    // it.
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return log->finished; }));

    const AIMessage& last = log->outputs.back().first;
    EXPECT_EQ(last.role, AIMessage::Role::assistant);
    // "Partial" belonged to a block that did not complete, so it is dropped, and the message that
    // is left empty gets this placeholder text.
    EXPECT_EQ(textOf(last), "(no content)") << "the block still open when the read failed is not kept";
    EXPECT_TRUE(last.endTurn);
    EXPECT_EQ(server.http().abandonedResponseCount(), 1u);
}

// Provokes two failures that write to the log, a refused turn and a failed token count, and
// searches the captured lines. The capture has to exist before both.
TEST_F(AICoderTurns, NoLogLineCarriesTheKey)
{
    Logger::Capture capture;
    server.enqueue(FakeMessagesServer::error(401, "authentication_error", "invalid x-api-key"));
    run(userPrompt("Hi"));
    // Six prompts make the trim count them; the count fails and says so.
    server.setTokenCounter([](const JSON&) { return std::nullopt; });
    // The vector holds six copies of one prompt, so they share an id; only their number matters
    // here.
    awaitTask(coder->trimHistory(std::vector<AIMessage>(6, userPrompt("Hi")), userPrompt("Next"), AIInstructions { "", "" },
        AIModel::SonnetVersion::v4_6, "project-1"));
    // Guards the two checks below, which would pass on an empty log without proving anything.
    EXPECT_FALSE(capture.records().empty());
    EXPECT_FALSE(capture.contains(apiKey));
    EXPECT_FALSE(capture.contains("\"messages\"")) << "no request body in the log";
}

// The connection breaks after two complete blocks and part of a third. Unlike a failure before the
// answer starts, this gives a normal final assistant message without an error, made of the
// completed blocks, and no new request is sent.
TEST_F(AICoderTurns, AnAnswerCutOffKeepsTheBlocksItCompleted)
{
    std::vector<JSON> events { FakeMessagesServer::messageStartEvent("msg_cut") };
    for (const auto& block : { FakeMessagesServer::thinkingBlockEvents(0, "Plan first", "sig-1"), FakeMessagesServer::textBlockEvents(1, "Kept") })
        events.insert(events.end(), block.begin(), block.end());
    auto lost = FakeMessagesServer::textBlockEvents(2, "Lost");
    lost.pop_back(); // the block never stops
    events.insert(events.end(), lost.begin(), lost.end());
    auto answer = FakeMessagesServer::events(events);
    answer.response.cutAtEnd = true;
    server.enqueue(std::move(answer));
    auto log = run(userPrompt("Think"));

    EXPECT_EQ(server.streamedRequests().size(), 1u);
    const AIMessage& last = log->outputs.back().first;
    EXPECT_EQ(last.role, AIMessage::Role::assistant);
    // Thinking and text remain and "Lost" is gone. The thinking block has to keep its signature
    // along with its text.
    ASSERT_EQ(last.content.size(), 2u);
    const auto& thought = std::get<AIThinkingBlock>(last.content[0].value);
    EXPECT_EQ(thought.thinking, "Plan first");
    EXPECT_EQ(thought.signature, "sig-1");
    EXPECT_EQ(textOf(last), "Kept");
    EXPECT_TRUE(last.endTurn);
    EXPECT_FALSE(last.error.has_value());
}

// Destroys the coder while an answer is stalled. The reader must still see its channel end instead
// of waiting forever, and the connection must be closed.
TEST_F(AICoderTurns, AnAgentThatGoesEndsItsRunningTurns)
{
    server.enqueue(FakeMessagesServer::stalled("Working"));
    auto log = start(userPrompt("Long job"));
    // Waiting for both the held response and three outputs makes sure that the turn is in the
    // middle of its answer when the coder goes.
    ASSERT_TRUE(spinUntil([&] { return server.http().heldCount() == 1 && log->outputs.size() >= 3; }));
    coder.reset();
    EXPECT_TRUE(spinUntil([&] { return log->finished; })) << "the channel finishes when its agent goes";
    EXPECT_TRUE(spinUntil([&] { return server.http().abandonedResponseCount() == 1; }));
}
