// The Codex program itself, driven by CodexAgent against a fake Responses API.
#include "AI/Codex/CodexAgent.h"
#include "AI/Codex/CodexOutputParser.h"
#include "AI/Codex/CodexQuery.h"
#include "AI/Codex/CodexRequests.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/AwaitTask.h"
#include "Support/FakeResponsesServer.h"
#include "Support/MCPTestServer.h"
#include "Support/TemporaryHome.h"
#include "Base/JSON/JSONWriter.h"
#include "Base/Async/Clock.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace vorlix;
using Result = CodexOutputParser::ParseResult;

namespace {

constexpr auto turnDeadline = std::chrono::seconds(120);

std::filesystem::path codexProgram()
{
    return test::installedAgentProgram("codex");
}

using test::readFile;

struct Turn {
    std::vector<std::string> lines;
    std::vector<Result> results;
    std::vector<AIMessage> finishedToolUses;
    CodexOutputParser parser;
    bool ended = false;
    bool titled = false;

    std::vector<AIMessage> completeMessages() const
    {
        std::vector<AIMessage> messages;
        for (const auto& result : results)
            if (const auto* complete = result.as<Result::CompleteMessage>())
                messages.push_back(complete->message);
        return messages;
    }
};

const AIToolUseBlock* toolUse(const AIMessage& message)
{
    return message.content.empty() ? nullptr : std::get_if<AIToolUseBlock>(&message.content[0].value);
}

class CodexAgentPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto root = test::temporaryRoot();
        m_project = root / "project";
        m_home = root / "CodexConfig";
        std::filesystem::create_directories(m_project);
        // No retry of a failed request.
        test::writeOfflineCodexConfiguration(m_home, 0);
        ASSERT_FALSE(HasFailure());
    }

    CodexAgent::Configuration configuration()
    {
        AgentParameters p;
        p.projectURL = m_project;
        p.configDirectoryURL = m_home;
        p.oauthToken = "session-token-for-test";
        p.baseURL = m_server.baseURL();
        p.customInstructions = "Answer briefly.";
        return CodexAgent::Configuration { p, "gpt-5.2", "medium", codexProgram() };
    }

    // Runs the agent until the first turn ends; then its input is closed.
    std::shared_ptr<Turn> runTurn(CodexAgent& agent, bool waitForTitle = true)
    {
        auto turn = std::make_shared<Turn>();
        auto onOutput = [&agent, turn, waitForTitle](std::string line) {
            turn->lines.push_back(line);
            Result result = turn->parser.parseNotification(line);
            for (auto& finished : turn->parser.takeFinishedToolUses())
                turn->finishedToolUses.push_back(std::move(finished));
            turn->ended = turn->ended || result.is<Result::TurnComplete>() || result.is<Result::Error>();
            turn->titled = turn->titled || result.is<Result::AITitle>();
            turn->results.push_back(std::move(result));
            // A new conversation's title is written beside its first turn; the run waits for both.
            if (turn->ended && (turn->titled || !waitForTitle))
                agent.requestStop();
        };
        test::awaitTask(agent.run(onOutput), turnDeadline);
        return turn;
    }

    std::filesystem::path m_project;
    std::filesystem::path m_home;
    test::FakeResponsesServer m_server;
};

TEST_F(CodexAgentPeer, AWholeTurnWithAShellCommandAndAFileChange)
{
    m_server.enqueue(test::FakeResponsesServer::shellCommand("call_shell", "echo hi > made.txt && cat made.txt"));
    // Without the model's metadata (not fetched offline) no patch tool is offered; a patch
    // handed to the shell tool is still taken over by the agent as a file change.
    m_server.enqueue(test::FakeResponsesServer::shellCommand(
        "call_patch", "apply_patch <<'EOF'\n*** Begin Patch\n*** Add File: notes.txt\n+patched\n*** End Patch\nEOF\n"));
    m_server.enqueue(test::FakeResponsesServer::text("All done."));
    m_server.enqueueStructured(test::FakeResponsesServer::text(R"({"title":"Create the files."})"));

    CodexAgent agent(configuration());
    agent.send({ ContentPart::text("Make the files") });
    const auto turn = runTurn(agent);

    const auto* title = [&]() -> const Result::AITitle* {
        for (const auto& result : turn->results)
            if (const auto* t = result.as<Result::AITitle>())
                return t;
        return nullptr;
    }();
    ASSERT_TRUE(title);
    EXPECT_EQ(title->title, "Create the files");
    EXPECT_EQ(readFile(m_project / "made.txt"), "hi\n");
    EXPECT_EQ(readFile(m_project / "notes.txt"), "patched\n");

    const auto messages = turn->completeMessages();
    std::vector<std::string> toolNames;
    for (const auto& message : messages)
        if (const auto* result = message.content.empty() ? nullptr : std::get_if<AIToolResultBlock>(&message.content[0].value)) {
            toolNames.push_back(result->name);
            EXPECT_FALSE(result->isError) << result->content;
        }
    std::string printed;
    for (const auto& line : turn->lines)
        if (line.find("\"item/completed\"") != std::string::npos)
            printed += line.substr(0, 600) + "\n";
    EXPECT_EQ(toolNames, (std::vector<std::string> { "Bash", "Edit" })) << printed;

    // Every tool use shown running was closed again, the file change with what it wrote.
    std::vector<std::string> startedIDs;
    for (const auto& result : turn->results)
        if (const auto* partial = result.as<Result::PartialMessage>(); partial && toolUse(partial->message))
            if (std::find(startedIDs.begin(), startedIDs.end(), partial->message.id) == startedIDs.end())
                startedIDs.push_back(partial->message.id);
    std::vector<std::string> finishedIDs;
    const AIToolUseBlock* edit = nullptr;
    for (const auto& finished : turn->finishedToolUses) {
        finishedIDs.push_back(finished.id);
        EXPECT_FALSE(finished.isStreaming) << finished.id;
        ASSERT_TRUE(toolUse(finished));
        EXPECT_TRUE(toolUse(finished)->stopTime) << finished.id;
        EXPECT_TRUE(finished.stopTime) << finished.id;
        if (toolUse(finished)->name == "Edit")
            edit = toolUse(finished);
    }
    EXPECT_EQ(finishedIDs, startedIDs) << printed;
    ASSERT_TRUE(edit) << printed;
    EXPECT_EQ(edit->input.value("file_path", ""), (m_project / "notes.txt").string()) << writeJSON(edit->input);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(std::get<AITextBlock>(messages.back().content[0].value).text, "All done.");
    EXPECT_TRUE(messages.back().endTurn);

    ASSERT_TRUE(turn->parser.latestTurnResult());
    const auto usage = turn->parser.latestTurnResult()->usage;
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->inputTokens, 200);
    EXPECT_EQ(usage->outputTokens, 80);
    EXPECT_EQ(usage->cacheReadInputTokens, 1000);

    const auto requests = m_server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(m_server.http().requests().front().header("authorization"), "Bearer session-token-for-test");
    EXPECT_NE(writeJSON(requests.front()).find("Answer briefly."), std::string::npos) << "the developer instructions reach the model";

    // The stored session reads back with the same texts and tool calls.
    std::optional<std::filesystem::path> stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home / "sessions"))
        if (entry.path().extension() == ".jsonl")
            stored = entry.path();
    ASSERT_TRUE(stored);
    const auto loaded = CodexOutputParser::parseStoredSession(readFile(*stored));
    std::vector<std::string> kinds;
    for (const auto& message : loaded.messages) {
        if (const auto* use = toolUse(message))
            kinds.push_back("use:" + use->name);
        else if (const auto* result = std::get_if<AIToolResultBlock>(&message.content[0].value))
            kinds.push_back("result:" + result->name);
        else if (const auto* text = std::get_if<AITextBlock>(&message.content[0].value))
            kinds.push_back(text->text);
    }
    // The file stores the patch as the shell call the model made; it reads back as the file
    // change the turn showed live.
    EXPECT_EQ(kinds, (std::vector<std::string> { "Make the files", "use:Bash", "result:Bash", "use:Edit", "result:Edit", "All done." }));
    ASSERT_TRUE(loaded.latestTurnResult);
    EXPECT_EQ(loaded.latestTurnResult->usage, usage);

    // A question on a fork of the conversation's thread, and a title from a thread of its own.
    std::optional<std::string> threadID;
    for (const auto& result : turn->results)
        if (const auto* started = result.as<Result::SessionStarted>())
            threadID = started->sessionID;
    ASSERT_TRUE(threadID);
    const CodexQuery::Credentials credentials { m_project, m_home, "session-token-for-test", m_server.baseURL(), {}, codexProgram() };
    m_server.enqueue(test::FakeResponsesServer::text("  Create two files \n"));
    const auto answer = test::awaitTask(CodexQuery::runForkedQuery("Commit title?", credentials, threadID, std::nullopt), turnDeadline);
    EXPECT_EQ(answer, "Create two files");
    const auto forkRequest = m_server.requests().back();
    EXPECT_NE(writeJSON(forkRequest).find("Make the files"), std::string::npos) << "the fork carries the conversation";

    m_server.enqueueStructured(test::FakeResponsesServer::text(R"({"title":"\u201cMake the files.\u201d"})"));
    const auto queried = test::awaitTask(CodexQuery::runTitleQuery("Make the files", credentials), turnDeadline);
    EXPECT_EQ(queried, "Make the files");
    EXPECT_EQ(m_server.requests().back().value("model", ""), "gpt-5.4");
}

// Every request the driver writes must be one the program's own protocol schema accepts.
TEST_F(CodexAgentPeer, RequestsMatchTheProtocolSchema)
{
    const auto schema = test::temporaryRoot() / "schema";
    const std::string generate
        = "timeout 60 '" + codexProgram().string() + "' app-server generate-json-schema --out '" + schema.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(generate.c_str()), 0);

    const CodexAppServerRequestBuilder builder { m_project, "Be brief", "gpt-5.2", "medium" };
    const std::vector<ContentPart> message { ContentPart::text("hi"), ContentPart::Image { ContentPart::MediaType::png, "iVBORw0KGgo=" },
        ContentPart::ToolResult { "t", "out", true } };
    const std::vector<std::string> requests { CodexAppServerRequestBuilder::initialize("1.2"), builder.mainThreadStart(),
        builder.mainThreadResume("thread-1"), builder.userTurnStart("thread-1", message), builder.threadFork("thread-1"),
        builder.turnStart("thread-2", "Title?"), builder.threadStart(), builder.titleTurnStart("thread-3", "Name it"),
        CodexAppServerRequestBuilder::threadUnsubscribe("thread-3") };
    const auto lines = test::temporaryRoot() / "requests.jsonl";
    {
        std::ofstream file(lines);
        for (const auto& request : requests)
            file << request;
    }
    const auto notifications = test::temporaryRoot() / "notifications.jsonl";
    std::ofstream(notifications) << CodexAppServerRequestBuilder::initialized();

    const auto script = test::temporaryRoot() / "validate.py";
    std::ofstream(script) << R"(import json, sys, jsonschema
schema_dir, requests, notifications = sys.argv[1:4]
failures = 0
for path, name in ((requests, "ClientRequest.json"), (notifications, "ClientNotification.json")):
    schema = json.load(open(schema_dir + "/" + name))
    validator = jsonschema.Draft7Validator(schema)
    for line in open(path):
        message = json.loads(line)
        errors = list(validator.iter_errors(message))
        if errors:
            failures += 1
            print(message.get("method"), "; ".join(e.message[:300] for e in errors[:3]))
sys.exit(1 if failures else 0)
)";
    const auto output = test::temporaryRoot() / "validate.out";
    const std::string validate = "timeout 60 python3 '" + script.string() + "' '" + schema.string() + "' '" + lines.string() + "' '"
        + notifications.string() + "' >'" + output.string() + "' 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << readFile(output);
}

} // namespace

namespace {

// No message at all: the handshake, then the closed input ends the program (which may go
// before it answers the handshake). A forced stop in the middle of an answer is in the
// conformance suite.
TEST_F(CodexAgentPeer, AStopBeforeAnyMessageEndsTheRunWithoutAnError)
{
    CodexAgent agent(configuration());
    agent.requestStop();
    EXPECT_NO_THROW(test::awaitTask(agent.run([](std::string) {}), turnDeadline));
}

TEST_F(CodexAgentPeer, AResumedConversationKeepsItsThreadAndGetsNoNewTitle)
{
    m_server.enqueue(test::FakeResponsesServer::text("First answer."));
    CodexAgent first(configuration());
    first.send({ ContentPart::text("Remember the word kumquat") });
    const auto firstTurn = runTurn(first);
    std::optional<std::string> threadID;
    for (const auto& result : firstTurn->results)
        if (const auto* started = result.as<Result::SessionStarted>())
            threadID = started->sessionID;
    ASSERT_TRUE(threadID);
    const auto structuredBefore = m_server.http().requestCount();

    auto settings = configuration();
    settings.parameters.conversationID = threadID;
    m_server.enqueue(test::FakeResponsesServer::text("Second answer."));
    CodexAgent second(settings);
    second.send({ ContentPart::text("Which word?") });
    const auto secondTurn = runTurn(second, false);
    const auto last = m_server.requests().back();
    EXPECT_NE(writeJSON(last).find("kumquat"), std::string::npos) << "the resumed thread carries the earlier turn";
    EXPECT_EQ(m_server.http().requestCount(), structuredBefore + 1) << "no title is written for a resumed conversation";
    for (const auto& result : secondTurn->results) {
        if (const auto* started = result.as<Result::SessionStarted>()) {
            EXPECT_EQ(started->sessionID, *threadID);
        }
    }
}

} // namespace

namespace {

// The agent reports its own reading of every command it runs ("commandActions"); the commands
// as it really wraps them are classified here the same way.
TEST_F(CodexAgentPeer, ShellCommandsAreClassifiedAsTheAgentReadsThem)
{
    std::filesystem::create_directories(m_project / "sub");
    std::ofstream(m_project / "sub" / "a.txt") << "one\ntwo\nthree\n";
    const std::vector<std::string> commands {
        "cat sub/a.txt",
        "ls -la sub",
        "rg -n two sub",
        "cd sub && cat a.txt",
        "cat sub/a.txt | head -n 2",
        "cat <<'EOF' > sub/b.txt\nhello\nEOF",
        "echo hi > made.txt && cat made.txt",
    };
    for (std::size_t i = 0; i < commands.size(); ++i)
        m_server.enqueue(test::FakeResponsesServer::shellCommand("call_" + std::to_string(i), commands[i]));
    m_server.enqueue(test::FakeResponsesServer::text("Ran them."));

    CodexAgent agent(configuration());
    agent.send({ ContentPart::text("Run the commands") });
    const auto turn = runTurn(agent, false);

    const std::map<std::string, std::string> toolOfAction { { "read", "Read" }, { "listFiles", "Glob" }, { "search", "Grep" },
        { "unknown", "Bash" } };
    std::size_t seen = 0;
    for (const auto& line : turn->lines) {
        const auto envelope = CodexOutputParser::parseEnvelope(line);
        if (!envelope || envelope->method != "item/completed")
            continue;
        const JSON& item = envelope->params["item"];
        if (item.value("type", "") != "commandExecution")
            continue;
        ++seen;
        const auto& actions = item["commandActions"];
        ASSERT_FALSE(actions.empty()) << line;
        const auto message = CodexOutputParser::startedItemMessage(item, false, Clock::current().wallNow());
        ASSERT_TRUE(message);
        EXPECT_EQ(toolUse(*message)->name, toolOfAction.at(actions[0].value("type", "unknown")))
            << item["command"].get<std::string>() << " — the agent reads it as " << writeJSON(actions);
    }
    EXPECT_EQ(seen, commands.size());
}

} // namespace

namespace {

class CodexUserServerPeer : public CodexAgentPeer {
protected:
    // One turn with the server added as the user's "my-tools", behind its bearer token.
    std::shared_ptr<Turn> runWith(const test::MCPTestServer& mcp, UserMCPServer::Transport transport)
    {
        auto configuration = this->configuration();
        configuration.parameters.userMCPServers
            = { ResolvedUserMCPServer { "my-tools", transport, mcp.url(), { { "Authorization", "Bearer user-secret-2" } } } };
        CodexAgent agent(configuration);
        agent.send({ ContentPart::text("Echo hello") });
        return runTurn(agent, false);
    }
};

// The user servers' tools the model was offered, as "namespace/tool".
std::vector<std::string> offeredServerTools(const JSON& request)
{
    std::vector<std::string> offered;
    for (const auto& tool : request.value("tools", JSON::array()))
        if (tool.value("name", "").starts_with("mcp__"))
            for (const auto& member : tool.value("tools", JSON::array()))
                offered.push_back(tool.value("name", "") + "/" + member.value("name", ""));
    return offered;
}

} // namespace

// A server the user added reaches the agent through our overrides, its token through the
// environment variable the overrides name. The agent offers the server's tools to the model in a
// namespace of the slug with "-" made "_"; its items still name the server by its slug.
TEST_F(CodexUserServerPeer, CallsAUserServerToolWithTheTokenFromItsVariable)
{
    test::MCPTestServer mcp(test::MCPTestServer::Transport::StreamableHTTP, "user-secret-2");
    m_server.enqueue(test::FakeResponsesServer::functionCall("call_mcp", "echo", JSON { { "text", "hello" } }, "mcp__my_tools"));
    m_server.enqueue(test::FakeResponsesServer::text("Echoed."));
    const auto turn = runWith(mcp, UserMCPServer::Transport::http);

    // The call itself and its result are checked in the conformance suite.
    const auto requests = m_server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(offeredServerTools(requests.front()), (std::vector<std::string> { "mcp__my_tools/echo" }));
    ASSERT_EQ(mcp.calls().size(), 1u) << writeJSON(JSON(mcp.methods()));

    // Read back from the stored session, the call keeps the name it had live.
    std::optional<std::filesystem::path> stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home / "sessions"))
        if (entry.path().extension() == ".jsonl")
            stored = entry.path();
    ASSERT_TRUE(stored);
    std::vector<std::string> storedNames;
    for (const auto& message : CodexOutputParser::parseStoredSession(readFile(*stored)).messages)
        if (const auto* use = toolUse(message))
            storedNames.push_back(use->name);
    EXPECT_EQ(storedNames, (std::vector<std::string> { "mcp__my-tools__echo" }));
}

// The agent speaks only streamable HTTP to a remote server: an address of the older SSE
// transport gets a streamable-HTTP request (with the token) and gives the model no tools, and
// the turn goes on without them.
TEST_F(CodexUserServerPeer, AnSSEServerGivesTheAgentNoToolsButDoesNotStopTheTurn)
{
    test::MCPTestServer mcp(test::MCPTestServer::Transport::SSE, "user-secret-2");
    m_server.enqueue(test::FakeResponsesServer::text("No tools."));
    const auto turn = runWith(mcp, UserMCPServer::Transport::sse);

    ASSERT_FALSE(mcp.http().requests().empty());
    EXPECT_EQ(mcp.http().request(0).method, "POST");
    EXPECT_EQ(mcp.http().request(0).path, "/sse");
    EXPECT_EQ(mcp.http().request(0).header("Authorization"), "Bearer user-secret-2");
    const auto requests = m_server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(offeredServerTools(requests.front()).empty());
    ASSERT_FALSE(turn->completeMessages().empty());
    EXPECT_EQ(std::get<AITextBlock>(turn->completeMessages().back().content[0].value).text, "No tools.");
}
