// The Claude Code program itself, driven by ClaudeAgent against a fake Messages API.
#include "AI/Agent/AgentError.h"
#include "AI/ClaudeCode/CLIControlResponse.h"
#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/ClaudeCode/ClaudeOneShotQuery.h"
#include "AI/ClaudeCode/ClaudeOutputParser.h"
#include "Base/Process/ProvenService.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"
#include "Support/MCPTestServer.h"
#include "Support/TemporaryHome.h"
#include "Support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

using namespace vorlix;
using Result = ClaudeOutputParser::ParseResult;

namespace {

constexpr auto turnDeadline = std::chrono::seconds(90);

std::filesystem::path claudeProgram()
{
    return std::filesystem::path(VORLIX_AGENTS_DIR) / "node_modules" / ".bin" / "claude";
}

using test::readFile;

std::string lineType(const std::string& line)
{
    try {
        return JSON::parse(line).value("type", "");
    } catch (const JSON::exception&) {
        return "";
    }
}

// What one turn printed, and what the parser made of it, line by line.
struct Turn {
    std::vector<std::string> lines;
    std::vector<Result> results;
    std::vector<ToolPermissionRequest> permissionRequests;
    std::optional<std::string> sessionID;

    std::vector<AIMessage> completeMessages() const
    {
        std::vector<AIMessage> messages;
        for (const auto& result : results)
            if (const auto* complete = result.as<Result::CompleteMessage>())
                messages.push_back(complete->message);
        return messages;
    }
    template<class Case>
    const Case* last() const
    {
        for (auto it = results.rbegin(); it != results.rend(); ++it)
            if (const auto* value = it->as<Case>())
                return value;
        return nullptr;
    }
};

class ClaudeAgentPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(claudeProgram()))
            << "The Claude Code program is missing at " << claudeProgram() << ": run scripts/setup.";
        const auto root = test::temporaryRoot();
        m_resources = root / "resources";
        const auto bundle = m_resources / "riviza-zover";
        std::filesystem::create_directories(bundle);
        std::filesystem::create_symlink(claudeProgram(), bundle / "claude");
        // The agent-side tool stands in as a program that serves nothing; the agent lists it
        // as a failed MCP server and carries on.
        std::ofstream(bundle / "vorlixMCP") << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(bundle / "vorlixMCP", std::filesystem::perms::owner_all);
        ::setenv(ClaudeLaunch::resourcesVariable, m_resources.c_str(), 1);
        // Keeps the agent from reaching any host but ours.
        ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
        ::unsetenv("ANTHROPIC_API_KEY");
        m_project = root / "project";
        m_config = root / "ClaudeConfig";
        std::filesystem::create_directories(m_project);
        std::filesystem::create_directories(m_config);
    }

    void TearDown() override
    {
        ::unsetenv(ClaudeLaunch::resourcesVariable);
        ::unsetenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC");
    }

    AgentParameters parameters()
    {
        AgentParameters p;
        p.projectURL = m_project;
        p.configDirectoryURL = m_config;
        p.oauthToken = "session-token-for-test";
        p.baseURL = m_server.baseURL();
        p.mcpEnvironment = { { "VORLIX_PROJECT_ID", "p1" } };
        p.additionalEnvironment = { { "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1" } };
        return p;
    }

    // A text query on a fork of the session, as the end of a turn asks for its commit title.
    ClaudeOneShotQuery::TextQuery queryOnFork(std::string prompt, std::string sessionID)
    {
        ClaudeOneShotQuery::TextQuery query;
        query.prompt = std::move(prompt);
        query.oauthToken = "session-token-for-test";
        query.baseURL = m_server.baseURL();
        query.workingDirectory = m_project;
        query.configDirectoryURL = m_config;
        query.conversationID = std::move(sessionID);
        query.forkSession = true;
        return query;
    }

    using Answerer = std::function<std::optional<CLIControlResponse>(const ToolPermissionRequest&)>;
    using Observer = std::function<void(const Result&, ClaudeAgent&)>;

    // Runs one turn: permission requests go to `answer`, the end of the turn closes the input.
    Turn runTurn(ClaudeAgent& agent, Answerer answer, Observer observe = {})
    {
        auto turn = std::make_shared<Turn>();
        auto parser = std::make_shared<ClaudeOutputParser>();
        auto onOutput = [&agent, turn, parser, answer, observe](std::string line) {
            turn->lines.push_back(line);
            Result result = parser->parse(line);
            if (const auto* request = result.as<Result::ControlRequest>()) {
                turn->permissionRequests.push_back(request->request);
                if (auto response = answer(request->request))
                    agent.sendRawData(response->encoded());
            } else if (const auto* initialize = result.as<Result::ControlInitialize>()) {
                agent.sendRawData(CLIControlResponse::initializeSuccess(initialize->requestId).encoded());
            } else if (const auto* started = result.as<Result::SessionStarted>()) {
                turn->sessionID = started->sessionID;
            }
            if (result.is<Result::TurnComplete>() || result.is<Result::Error>())
                agent.requestStop();
            if (observe)
                observe(result, agent);
            turn->results.push_back(std::move(result));
        };
        test::awaitTask(agent.run(onOutput), turnDeadline);
        return *turn;
    }

    // The transcript Claude Code stored for the session.
    std::optional<std::filesystem::path> transcriptOf(const std::string& sessionID) const
    {
        std::optional<std::filesystem::path> transcript;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_config / "projects"))
            if (entry.path().filename() == sessionID + ".jsonl")
                transcript = entry.path();
        return transcript;
    }

    // The requests for a conversation's title the model got, their bodies as text.
    std::vector<std::string> titleRequests()
    {
        std::vector<std::string> bodies;
        for (const auto& request : m_server.http().requests()) {
            try {
                if (request.path == "/v1/messages" && test::FakeMessagesServer::asksForStructuredOutput(JSON::parse(request.body)))
                    bodies.push_back(request.body);
            } catch (const JSON::exception&) { }
        }
        return bodies;
    }

    test::FakeMessagesServer m_server;
    std::filesystem::path m_resources;
    std::filesystem::path m_project;
    std::filesystem::path m_config;
};

// Our own children that run a query on a fork of a conversation.
std::size_t forkedQueryChildren()
{
    std::size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        pid_t parent = 0;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0)
                parent = std::stoi(line.substr(5));
        if (parent != ::getpid())
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (arguments.find("--fork-session") != std::string::npos)
            ++found;
    }
    return found;
}

} // namespace

TEST_F(ClaudeAgentPeer, RunsAWholeTurnWithAnAllowedShellCommandAndReadsItBack)
{
    const auto written = m_project / "written.txt";
    const auto shelled = m_project / "shelled.txt";
    m_server.enqueue(test::FakeMessagesServer::toolUse(
        "toolu_w1", "Write", JSON { { "file_path", written.string() }, { "content", "from the model\n" } }));
    m_server.enqueue(test::FakeMessagesServer::toolUse("toolu_b1", "Bash",
        JSON { { "command", "printf shell > shelled.txt && cat written.txt" }, { "description", "Write a second file" } }));
    m_server.enqueue(test::FakeMessagesServer::text("Both files are written."));

    ClaudeAgent agent(ClaudeAgentConfiguration { parameters(), false, false });
    agent.send({ ContentPart::text("Write the two files") });
    const Turn turn
        = runTurn(agent, [](const ToolPermissionRequest& request) { return CLIControlResponse::allow(request.requestId, request.input); });

    // Our arguments, environment and credential reached the provider.
    ASSERT_GE(m_server.streamedRequests().size(), 3u);
    const auto& first = m_server.http().requests().front();
    EXPECT_EQ(first.header("Authorization"), "Bearer session-token-for-test");
    EXPECT_EQ(m_server.streamedRequests().front()["model"], "claude-sonnet-4-6");

    // The agent took our MCP configuration: it lists the built-in server.
    bool listedBuiltInServer = false;
    for (const auto& line : turn.lines) {
        const JSON json = JSON::parse(line);
        if (json.value("type", "") == "system" && json.value("subtype", "") == "init")
            for (const auto& server : json.value("mcp_servers", JSON::array()))
                listedBuiltInServer = listedBuiltInServer || server.value("name", "") == "vorlix";
    }
    EXPECT_TRUE(listedBuiltInServer);

    // Only the shell command needed permission, and it was asked through our protocol.
    ASSERT_EQ(turn.permissionRequests.size(), 1u);
    EXPECT_EQ(turn.permissionRequests[0].toolName, "Bash");
    EXPECT_EQ(turn.permissionRequests[0].command, "printf shell > shelled.txt && cat written.txt");
    EXPECT_EQ(turn.permissionRequests[0].commandDescription, "Write a second file");

    EXPECT_EQ(readFile(written), "from the model\n");
    EXPECT_EQ(readFile(shelled), "shell");

    // The messages: two tool calls, their named results, the final text, and the outcome.
    const auto messages = turn.completeMessages();
    std::vector<std::string> toolNames;
    std::vector<std::string> resultNames;
    std::string finalText;
    for (const auto& message : messages) {
        for (const auto& block : message.content) {
            if (const auto* toolUse = std::get_if<AIToolUseBlock>(&block.value))
                toolNames.push_back(toolUse->name);
            if (const auto* toolResult = std::get_if<AIToolResultBlock>(&block.value)) {
                resultNames.push_back(toolResult->name);
                EXPECT_FALSE(toolResult->isError) << toolResult->content;
            }
            if (const auto* text = std::get_if<AITextBlock>(&block.value); text && message.role == AIMessage::Role::assistant)
                finalText = text->text;
        }
    }
    EXPECT_EQ(toolNames, (std::vector<std::string> { "Write", "Write", "Bash", "Bash" })); // streamed, then the assistant line
    EXPECT_EQ(resultNames, (std::vector<std::string> { "Write", "Bash" }));
    EXPECT_EQ(finalText, "Both files are written.");
    ASSERT_NE(turn.last<Result::TurnComplete>(), nullptr);
    ASSERT_TRUE(turn.sessionID);

    // The same turn, read back from the transcript Claude Code stored.
    const auto transcript = transcriptOf(*turn.sessionID);
    ASSERT_TRUE(transcript) << "no transcript for session " << *turn.sessionID;
    const auto stored = ClaudeOutputParser::loadStoredConversation(readFile(*transcript));
    ASSERT_FALSE(stored.messages.empty());
    EXPECT_TRUE(stored.messages.front().isUserPrompt());
    std::vector<std::string> storedResultNames;
    for (const auto& message : stored.messages)
        for (const auto& block : message.content)
            if (const auto* toolResult = std::get_if<AIToolResultBlock>(&block.value))
                storedResultNames.push_back(toolResult->name);
    EXPECT_EQ(storedResultNames, (std::vector<std::string> { "Write", "Bash" }));
    EXPECT_TRUE(stored.messages.back().endTurn);
    const auto* lastText = std::get_if<AITextBlock>(&stored.messages.back().content.back().value);
    ASSERT_NE(lastText, nullptr);
    EXPECT_EQ(lastText->text, "Both files are written.");
    ASSERT_TRUE(stored.latestTurnResult);
    EXPECT_FALSE(stored.latestTurnResult->isError);

    // The end-of-turn title query forks this conversation: the model sees the turn before it.
    m_server.setDefaultText("Write two files");
    const auto titleQuery = queryOnFork("Write a commit title for this turn", *turn.sessionID);
    EXPECT_EQ(test::awaitTask(ClaudeOneShotQuery::runTextQuery(titleQuery), turnDeadline), "Write two files");
    const std::string forkedMessages = m_server.streamedRequests().back()["messages"].dump();
    EXPECT_NE(forkedMessages.find("Write the two files"), std::string::npos);
    EXPECT_NE(forkedMessages.find("Write a commit title for this turn"), std::string::npos);

    // Every line the program printed, replayed through a fresh parser, gives what its type says.
    ClaudeOutputParser replay;
    for (const auto& line : turn.lines) {
        const std::string type = lineType(line);
        const Result result = replay.parse(line);
        if (type == "assistant" || type == "user")
            EXPECT_TRUE(result.is<Result::CompleteMessage>()) << line;
        else if (type == "control_request")
            EXPECT_TRUE(result.is<Result::ControlRequest>()) << line;
        else if (type == "result")
            EXPECT_TRUE(result.is<Result::TurnComplete>()) << line;
        else if (type == "stream_event")
            EXPECT_FALSE(result.is<Result::Error>()) << line;
        else if (type == "system" && JSON::parse(line).value("subtype", "") == "init")
            EXPECT_TRUE(result.is<Result::SessionStarted>()) << line;
        else
            EXPECT_TRUE(result.is<Result::None>() || result.is<Result::AITitle>()) << line;
    }
    EXPECT_TRUE(replay.latestTurnResult()->usage);
    EXPECT_EQ(replay.latestTurnResult()->contextWindow, 200000);
}

TEST_F(ClaudeAgentPeer, AnAPIErrorEndsTheTurnWithTheProvidersMessage)
{
    m_server.failAll(400, "invalid_request_error", "model: unknown model for this key");
    ClaudeAgent agent(ClaudeAgentConfiguration { parameters(), false, false });
    agent.send({ ContentPart::text("Hello") });
    const Turn turn = runTurn(agent, [](const ToolPermissionRequest&) { return std::nullopt; });
    const auto* error = turn.last<Result::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find("model: unknown model for this key"), std::string::npos) << error->message;
}

// A program still streaming is ended by SIGTERM, and that is no failure.
TEST_F(ClaudeAgentPeer, ATerminatedProgramEndsTheRunWithoutAFailure)
{
    m_server.enqueue(test::FakeMessagesServer::stalled("Still going"));
    ClaudeAgent agent(ClaudeAgentConfiguration { parameters(), false, false });
    agent.send({ ContentPart::text("Keep going") });
    bool stopped = false;
    EXPECT_NO_THROW(runTurn(
        agent, [](const ToolPermissionRequest&) { return std::nullopt; },
        [&](const Result& result, ClaudeAgent& running) {
            if (!stopped && result.is<Result::PartialMessage>()) {
                stopped = true;
                running.forceStop();
            }
        }));
    EXPECT_TRUE(stopped);
    m_server.http().releaseHeld();
}

// The program names a conversation only when asked: the first turn of a new conversation asks
// it, with the user's words, and the title lands in the stored transcript, where the server
// reads it; a resumed conversation is not asked again.
TEST_F(ClaudeAgentPeer, ANewConversationIsTitledInItsTranscriptAndAResumedOneIsNotAskedAgain)
{
    m_server.enqueueStructured(test::FakeMessagesServer::text(R"({"title":"Tip calculator"})"));
    m_server.enqueue(test::FakeMessagesServer::text("Here is your tip calculator."));
    ClaudeAgent agent(ClaudeAgentConfiguration { parameters(), false, false });
    agent.send({ ContentPart::text("<system-reminder>The project is new.</system-reminder>"), ContentPart::text("A tip calculator") });
    const Turn turn = runTurn(agent, [](const ToolPermissionRequest&) { return std::nullopt; });
    ASSERT_NE(turn.last<Result::TurnComplete>(), nullptr);
    ASSERT_TRUE(turn.sessionID);
    const auto asked = titleRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("A tip calculator"), std::string::npos);
    EXPECT_EQ(asked[0].find("The project is new."), std::string::npos) << "the reminder is no words of the user's";
    // The answer is written once the program has it; the turn's end may come first.
    const auto transcript = transcriptOf(*turn.sessionID);
    ASSERT_TRUE(transcript);
    EXPECT_TRUE(test::spinUntil(
        [&] { return ClaudeOutputParser::loadStoredConversation(readFile(*transcript)).latestTitle == std::optional<std::string>("Tip calculator"); },
        std::chrono::seconds(30)))
        << readFile(*transcript);

    m_server.enqueue(test::FakeMessagesServer::text("It is blue now."));
    auto resumedParameters = parameters();
    resumedParameters.conversationID = *turn.sessionID;
    ClaudeAgent resumed(ClaudeAgentConfiguration { resumedParameters, false, false });
    resumed.send({ ContentPart::text("Make it blue") });
    const Turn next = runTurn(resumed, [](const ToolPermissionRequest&) { return std::nullopt; });
    ASSERT_NE(next.last<Result::TurnComplete>(), nullptr);
    EXPECT_EQ(titleRequests().size(), 1u);
    EXPECT_EQ(ClaudeOutputParser::loadStoredConversation(readFile(*transcript)).latestTitle, std::optional<std::string>("Tip calculator"));
}

TEST_F(ClaudeAgentPeer, TheTitleQueryAnswersWithTheModelsText)
{
    m_server.setDefaultText("Add the greeting file");
    ClaudeOneShotQuery::TextQuery query;
    // A prompt that looks like an option still reaches the model as the prompt.
    query.prompt = "--model is not an option here: write a commit title";
    query.oauthToken = "session-token-for-test";
    query.baseURL = m_server.baseURL();
    query.workingDirectory = m_project;
    query.configDirectoryURL = m_config;
    const auto title = test::awaitTask(ClaudeOneShotQuery::runTextQuery(query), turnDeadline);
    EXPECT_EQ(title, "Add the greeting file");
    ASSERT_FALSE(m_server.streamedRequests().empty());
    EXPECT_NE(m_server.streamedRequests().back()["messages"].dump().find("--model is not an option here"), std::string::npos);

    m_server.failAll(400, "invalid_request_error", "model: unknown model for this key");
    EXPECT_EQ(test::awaitTask(ClaudeOneShotQuery::runTextQuery(query), turnDeadline), std::nullopt);
}

// On the embedded service the program is quiet by the app's own launch, with nothing set in the
// app's environment: a turn and the commit title asked on its fork reach the service with
// model requests only. Left on, the program first asks the service whether it can be reached,
// and after its answer goes on trying hosts that a local machine cannot reach.
TEST_F(ClaudeAgentPeer, OnTheLocalServiceATurnAndItsTitleQuerySendOnlyModelRequests)
{
    ::unsetenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC");
    auto p = parameters();
    p.additionalEnvironment.clear();
    m_server.enqueue(test::FakeMessagesServer::text("Here is your tip calculator."));
    ClaudeAgent agent(ClaudeAgentConfiguration { p, false, false });
    agent.send({ ContentPart::text("A tip calculator") });
    const Turn turn = runTurn(agent, [](const ToolPermissionRequest&) { return std::nullopt; });
    ASSERT_NE(turn.last<Result::TurnComplete>(), nullptr);
    ASSERT_TRUE(turn.sessionID);

    m_server.setDefaultText("<commit_title>Add a tip calculator</commit_title>");
    const auto title = test::awaitTask(agent.askOnFork("Write a git commit title", *turn.sessionID), turnDeadline);
    EXPECT_EQ(title, "<commit_title>Add a tip calculator</commit_title>");

    const auto requests = m_server.http().requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests)
        EXPECT_TRUE(request.path.starts_with("/v1/messages")) << request.method << " " << request.target;
}

TEST_F(ClaudeAgentPeer, AnOverloadedProviderEndsTheTurnWithAnError)
{
    m_server.failAll(529, "overloaded_error", "Overloaded");
    auto p = parameters();
    // The agent retries an overloaded provider with growing waits; none are wanted here.
    p.additionalEnvironment["CLAUDE_CODE_MAX_RETRIES"] = "0";
    ClaudeAgent agent(ClaudeAgentConfiguration { p, false, false });
    agent.send({ ContentPart::text("Hello") });
    const Turn turn = runTurn(agent, [](const ToolPermissionRequest&) { return std::nullopt; });
    const auto* error = turn.last<Result::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message.find("529"), std::string::npos) << error->message;
    EXPECT_NE(error->message.find("Overloaded"), std::string::npos) << error->message;
    EXPECT_EQ(m_server.http().requestCount(), 1u);
}

// A server the user added over the older SSE transport reaches the agent through our MCP
// configuration with its bearer header; its tools are allowed by name without a permission
// prompt. (Streamable HTTP, which both agents speak, is in the conformance suite.)
TEST_F(ClaudeAgentPeer, CallsAUserServerToolOverTheOlderSSETransport)
{
    test::MCPTestServer mcp(test::MCPTestServer::Transport::SSE, "user-secret-1");
    m_server.enqueue(test::FakeMessagesServer::toolUse("toolu_m1", "mcp__my-tools__echo", JSON { { "text", "hello" } }));
    m_server.enqueue(test::FakeMessagesServer::text("Echoed."));

    AgentParameters p = parameters();
    p.userMCPServers
        = { ResolvedUserMCPServer { "my-tools", UserMCPServer::Transport::sse, mcp.url(), { { "Authorization", "Bearer user-secret-1" } } } };
    ClaudeAgent agent(ClaudeAgentConfiguration { p, false, false });
    agent.send({ ContentPart::text("Echo hello") });
    const Turn turn = runTurn(
        agent, [](const ToolPermissionRequest& request) { return CLIControlResponse::deny(request.requestId, "not allowed in this test"); });

    // The model was offered the tool under the name the allowed-tools pattern covers.
    const auto requests = m_server.streamedRequests();
    ASSERT_FALSE(requests.empty());
    std::vector<std::string> offered;
    for (const auto& tool : requests.front().value("tools", JSON::array()))
        if (tool.value("name", "").find("echo") != std::string::npos)
            offered.push_back(tool.value("name", ""));
    EXPECT_EQ(offered, (std::vector<std::string> { "mcp__my-tools__echo" }));

    EXPECT_TRUE(turn.permissionRequests.empty());
    ASSERT_EQ(mcp.calls().size(), 1u);
    EXPECT_EQ(mcp.calls()[0].tool, "echo");
    EXPECT_EQ(mcp.calls()[0].arguments, (JSON { { "text", "hello" } }));
    EXPECT_EQ(mcp.refusedCount(), 0u);
    std::vector<std::string> results;
    for (const auto& message : turn.completeMessages())
        for (const auto& block : message.content)
            if (const auto* result = std::get_if<AIToolResultBlock>(&block.value))
                results.push_back(result->name + ": " + result->content);
    EXPECT_EQ(results, (std::vector<std::string> { "mcp__my-tools__echo: echo: hello" }));
}

// The commit title's query is started while its turn runs and asked once the turn is over: the
// program waits past its own limit for an input that stays silent, and what it is asked about is
// the conversation as it stands when asked, with the turn that ran after its start. One never
// asked ends with its program.
TEST_F(ClaudeAgentPeer, AQueryStartedAheadIsAboutTheConversationAsItStandsWhenAsked)
{
    m_server.setDefaultText("The first file is written.");
    ClaudeAgent agent(ClaudeAgentConfiguration { parameters(), false, false });
    agent.send({ ContentPart::text("Write the first file") });
    const Turn first = runTurn(agent, [](const ToolPermissionRequest&) { return std::nullopt; });
    ASSERT_NE(first.last<Result::TurnComplete>(), nullptr);
    ASSERT_TRUE(first.sessionID);

    const auto query = queryOnFork("Write a commit title for the latest turn", *first.sessionID);
    auto asked = ClaudeOneShotQuery::prepareTextQuery(query);
    auto unasked = ClaudeOneShotQuery::prepareTextQuery(query);
    ASSERT_TRUE(asked && unasked);
    EXPECT_EQ(forkedQueryChildren(), 2u);

    m_server.setDefaultText("The second file is written.");
    auto resumedParameters = parameters();
    resumedParameters.conversationID = *first.sessionID;
    ClaudeAgent resumed(ClaudeAgentConfiguration { resumedParameters, false, false });
    resumed.send({ ContentPart::text("Write the second file") });
    const Turn second = runTurn(resumed, [](const ToolPermissionRequest&) { return std::nullopt; });
    ASSERT_NE(second.last<Result::TurnComplete>(), nullptr);
    // Longer than the program waits for a first byte on its input.
    test::spinUntil([] { return false; }, std::chrono::seconds(4));

    m_server.setDefaultText("Write the second file");
    EXPECT_EQ(test::awaitTask(asked->ask(), turnDeadline), "Write the second file");
    const std::string forkedMessages = m_server.streamedRequests().back()["messages"].dump();
    EXPECT_NE(forkedMessages.find("Write the second file"), std::string::npos) << forkedMessages;
    EXPECT_NE(forkedMessages.find("Write a commit title for the latest turn"), std::string::npos) << forkedMessages;

    unasked.reset();
    EXPECT_TRUE(test::spinUntil([] { return forkedQueryChildren() == 0; }, std::chrono::seconds(10)));
}

namespace {

// Where the model's service listens as the process that holds it answers: proven, or gone (a
// local service that went, its port anyone's).
Task<std::string> provenWhile(std::shared_ptr<const bool> proven, std::string url)
{
    if (!*proven)
        throw ProvenService::NotProven("gone in the test");
    co_return url;
}

} // namespace

// While the service the program would reach has not proved itself, nothing is started with its
// address and the token: not the agent, not a query, not one started ahead; one started ahead
// while it was proven is never handed its prompt once it is gone.
TEST_F(ClaudeAgentPeer, NothingIsStartedWithTheServicesAddressWhileItHasNotProvedItself)
{
    auto proven = std::make_shared<bool>(true);
    ProvenService::install({ [proven](std::string url, std::stop_token) { return provenWhile(proven, std::move(url)); },
        [proven](const std::string& url) { return *proven ? std::optional(url) : std::nullopt; } });
    struct Uninstall {
        ~Uninstall() { ProvenService::uninstall(); }
    } uninstall;
    m_server.setDefaultText("The first file is written.");
    ClaudeAgent agent(ClaudeAgentConfiguration { parameters(), false, false });
    agent.send({ ContentPart::text("Write the first file") });
    const Turn first = runTurn(agent, [](const ToolPermissionRequest&) { return std::nullopt; });
    ASSERT_TRUE(first.sessionID);
    const auto query = queryOnFork("Write a commit title for the latest turn", *first.sessionID);
    auto aheadOfTheLoss = ClaudeOneShotQuery::prepareTextQuery(query);
    ASSERT_TRUE(aheadOfTheLoss);
    EXPECT_EQ(forkedQueryChildren(), 1u);

    *proven = false;
    const auto asked = m_server.streamedRequests().size();
    ClaudeAgent next(ClaudeAgentConfiguration { parameters(), false, false });
    next.send({ ContentPart::text("Write the second file") });
    EXPECT_THROW(test::awaitTask(next.run([](std::string) {}), turnDeadline), ProvenService::NotProven);
    auto whileGone = ClaudeOneShotQuery::prepareTextQuery(query);
    ASSERT_TRUE(whileGone);
    EXPECT_EQ(forkedQueryChildren(), 1u) << "a query was started ahead while the service was gone";
    EXPECT_EQ(test::awaitTask(ClaudeOneShotQuery::runTextQuery(query), turnDeadline), std::nullopt);
    EXPECT_EQ(test::awaitTask(aheadOfTheLoss->ask(), turnDeadline), std::nullopt);
    EXPECT_TRUE(test::spinUntil([] { return forkedQueryChildren() == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(m_server.streamedRequests().size(), asked);

    // Proven again: the query prepared meanwhile starts when it is asked.
    *proven = true;
    m_server.setDefaultText("Write the first file");
    EXPECT_EQ(test::awaitTask(whileGone->ask(), turnDeadline), "Write the first file");
}
