// One turn of the Claude Code program through an agent session, against a fake Messages API;
// then the server finds the transcript the program stored and reads it back. The program names
// its transcript folder itself, so this is where our naming of that folder is checked.
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServerTestSupport.h"
#include "AppServer/Server/StoredTranscripts.h"
#include "Service/Conversion/AgentMessageConversion.h"
#include "Support/Agents/AgentPrograms.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"
#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/BasicTranscriptItems.h"
#include "Transcript/Model/MakeTranscriptItems.h"
#include "Transcript/Model/ToolItems.h"
#include "Support/AppServer/ClaudeTranscriptFolder.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/StandaloneSessionProjects.h"

#include <gtest/gtest.h>

#include <fstream>


namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Result = AgentParseResult;

constexpr auto turnDeadline = std::chrono::seconds(90);

struct RanTurn {
    // The session's messages as the turn left them.
    std::vector<AIMessage> messages;
    std::string sessionID;
};

// One turn of the real program through an agent session, as the server runs it: the agent
// answers its own control requests, the session takes each message it reports.
RanTurn runAgentTurn(
    test::ObservedAppServer& server, const AgentProject::ID& projectID, AIModel::Family family, AgentParameters parameters, const std::string& prompt)
{
    auto session = std::make_shared<AppServerAgentSession>(projectID, std::nullopt, family);
    auto sessionID = std::make_shared<std::string>();
    auto exited = std::make_shared<bool>(false);
    const std::vector<ContentPart> parts { ContentPart::text(prompt) };
    session->appendUserMessage(parts);
    session->start(
        server.environment().createAgent(parameters),
        [session, sessionID](std::string line) -> Task<> {
            for (const Result& result : session->interpretOutput(line)) {
                if (const auto* started = result.as<Result::SessionStarted>())
                    *sessionID = started->sessionID;
                else if (const auto* partial = result.as<Result::PartialMessage>())
                    session->upsertMessage(partial->message);
                else if (const auto* complete = result.as<Result::CompleteMessage>())
                    session->upsertMessage(complete->message);
                if (result.is<Result::TurnComplete>() || result.is<Result::Error>())
                    session->requestStop();
            }
            co_return;
        },
        [exited](std::exception_ptr) -> Task<> {
            *exited = true;
            co_return;
        },
        [](Clock::Duration, std::stop_token) -> Task<> { co_return; });
    session->send(parts);
    EXPECT_TRUE(test::spinUntil([&] { return *exited; }, turnDeadline)) << "the turn did not end";
    session->finishStreamingMessages();
    return { session->messages, *sessionID };
}

// The transcript a window shows of an agent's messages, once its turn is over.
struct ShownTranscript {
    std::size_t turns = 0;
    TranscriptItems items;
};

ShownTranscript shownTranscript(const std::vector<AIMessage>& agentMessages, const AgentProject::ID& projectID)
{
    std::vector<Message> messages;
    for (const auto& message : agentMessages)
        messages.push_back(makeMessage(message, ProjectReference(projectID), std::nullopt));
    const auto history = makeAgentHistoryEntries(messages, 15);
    return { history.entries.size(),
        makeTranscriptItems(history.entries, TranscriptProjectContext(ProjectSource::agent), false, std::nullopt, std::nullopt) };
}

// An item's kind, as its description names it.
std::string kindOf(const AnyTranscriptItem& item)
{
    std::string kind = item.description().substr(std::string("AnyTranscriptItem(").size());
    return kind.substr(0, kind.find('('));
}

// A transcript's rows as lines: each item's kind, with what its cell shows of it.
std::vector<std::string> rowLines(const std::vector<AIMessage>& turn, const AgentProject::ID& projectID)
{
    const auto transcript = shownTranscript(turn, projectID).items;
    std::vector<std::string> lines;
    for (const auto& id : transcript.ids) {
        const auto& item = transcript.items.at(id);
        std::string line = kindOf(item);
        const auto cell = makeCellContent(item, true);
        if (const auto* status = cell.as<TranscriptCellContent::StatusLine>())
            line += " " + status->title;
        else if (const auto* header = cell.as<TranscriptCellContent::Expandable>())
            line += " " + header->header;
        else if (const auto* assistant = cell.as<TranscriptCellContent::AssistantText>())
            line += " " + assistant->text;
        else if (const auto* user = cell.as<TranscriptCellContent::UserText>())
            line += " " + user->text;
        lines.push_back(line);
    }
    return lines;
}

// A project server over the real agent programs, in a temporary home.
class AgentTranscripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto root = test::temporaryRoot();
        m_programs.emplace(root);
        if (HasFailure())
            return;

        // A base folder as the application's own lies under ".local".
        AppServer::Environment environment {
            .baseDirectoryURL = root / ".local" / "share" / "Vorlix",
            .directoryEvents = [](fs::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; },
            .createAgent = AppServer::Environment::createStandardAgent,
        };
        prepare(environment.baseDirectoryURL);
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(1), [] { return std::string("tok"); });
        m_server = std::make_unique<test::ObservedAppServer>(std::move(session), "dev@example.com", std::move(environment));
        m_server->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
    }

    void TearDown() override
    {
        if (m_server)
            test::awaitTask(m_server->projectRegistry().manifestWriter().finish());
    }

    // What the programs need in the base folder before the server starts.
    virtual void prepare(const fs::path&) { }

    std::optional<test::AgentProgramResources> m_programs;
    std::unique_ptr<test::ObservedAppServer> m_server;
};

// Projects whose folder names hold an underscore, a blank, an accented letter and a dot, and more.
class ClaudeTranscripts : public AgentTranscripts {
protected:
    // Runs one turn of the real agent through a session; the session's identifier.
    std::string runTurn(const AgentProject::ID& projectID, const std::string& prompt)
    {
        fs::create_directories(m_server->agentProvisioning().projectDirectoryURL(projectID));
        auto parameters = test::awaitTask(m_server->agentProvisioning().agentParameters(projectID, {}));
        parameters.baseURL = m_messages.baseURL();
        parameters.additionalEnvironment["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
        return runAgentTurn(*m_server, projectID, AIModel::Family::sonnet, std::move(parameters), prompt).sessionID;
    }

    test::FakeMessagesServer m_messages;
};

TEST_F(ClaudeTranscripts, TheServerFindsAndReadsTheTranscriptOfATurn)
{
    const AgentProject::ID projectID("my_app \u00e9.v2");
    m_messages.enqueue(test::FakeMessagesServer::text("The screen is blue now."));
    const auto sessionID = runTurn(projectID, "Make the screen blue");
    ASSERT_FALSE(sessionID.empty());

    // The folder the program chose is the one we compute.
    const auto folder = test::claudeTranscriptFolder(*m_server, projectID);
    EXPECT_TRUE(fs::exists(folder / (sessionID + ".jsonl"))) << "not in " << folder;
    std::vector<std::string> folders;
    for (const auto& entry :
        fs::directory_iterator(m_server->agentProvisioning().agentConfigurationDirectoryURL(AIModel::Family::opus) / "projects"))
        folders.push_back(entry.path().filename().string());
    EXPECT_EQ(folders, std::vector<std::string> { folder.filename().string() });

    const auto conversations = test::awaitTask(m_server->storedTranscripts().discoverStoredConversations(projectID));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].id.rawValue(), sessionID);
    EXPECT_LE(conversations[0].createdAt, conversations[0].lastMessageAt);

    const auto loaded = test::awaitTask(m_server->storedTranscripts().loadConversationMessages(projectID, Conversation::ID(sessionID)));
    ASSERT_GE(loaded.messages.size(), 2u);
    EXPECT_TRUE(loaded.messages.front().isUserPrompt());
    const auto& last = loaded.messages.back();
    EXPECT_EQ(last.role, AIMessage::Role::assistant);
    ASSERT_FALSE(last.content.empty());
    EXPECT_EQ(std::get<AITextBlock>(last.content.back().value).text, "The screen is blue now.");
}

TEST_F(ClaudeTranscripts, FoldersOfPathsWithCombiningAccentsAndEmojiAreFoundToo)
{
    const AgentProject::ID projectID("cafe\u0301 \U0001F600");
    m_messages.enqueue(test::FakeMessagesServer::text("Done."));
    const auto sessionID = runTurn(projectID, "Say done");
    ASSERT_FALSE(sessionID.empty());
    const auto conversations = test::awaitTask(m_server->storedTranscripts().discoverStoredConversations(projectID));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].id.rawValue(), sessionID);
}

TEST_F(ClaudeTranscripts, FoldersOfDeepWorkingDirectoriesAreFoundToo)
{
    // The program cuts the folder name of a path this long and adds a hash of its own.
    const AgentProject::ID projectID(std::string(180, 'p'));
    ASSERT_GT(m_server->agentProvisioning().projectDirectoryURL(projectID).string().size(), 200u);
    m_messages.enqueue(test::FakeMessagesServer::text("Done."));
    const auto sessionID = runTurn(projectID, "Say done");
    ASSERT_FALSE(sessionID.empty());

    const auto folder = test::claudeTranscriptFolder(*m_server, projectID);
    EXPECT_TRUE(fs::exists(folder / (sessionID + ".jsonl"))) << "not in " << folder;
    const auto conversations = test::awaitTask(m_server->storedTranscripts().discoverStoredConversations(projectID));
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].id.rawValue(), sessionID);
}

// The transcript of what the program itself stored: the tool names and input members of the
// pinned version are the ones the builder recognises, and the results find their calls.
TEST_F(ClaudeTranscripts, TheStoredTurnBecomesTheExpectedTranscriptRows)
{
    const AgentProject::ID projectID("rows");
    const auto folder = m_server->agentProvisioning().projectDirectoryURL(projectID);
    fs::create_directories(folder);
    std::ofstream(folder / "Colour.swift") << "let colour = \"red\"\n";
    const std::string file = (folder / "Colour.swift").string();
    m_messages.enqueue(test::FakeMessagesServer::toolUse("toolu_r1", "Read", JSON { { "file_path", file } }));
    m_messages.enqueue(test::FakeMessagesServer::toolUse(
        "toolu_e1", "Edit", JSON { { "file_path", file }, { "old_string", "let colour = \"green\"" }, { "new_string", "x" } }));
    m_messages.enqueue(test::FakeMessagesServer::toolUse(
        "toolu_e2", "Edit", JSON { { "file_path", file }, { "old_string", "\"red\"" }, { "new_string", "\"blue\"" } }));
    m_messages.enqueue(test::FakeMessagesServer::toolUse("toolu_b1", "Bash", JSON { { "command", "cat Colour.swift" }, { "description", "Show it" } }));
    m_messages.enqueue(test::FakeMessagesServer::text("The colour is blue now."));
    const auto sessionID = runTurn(projectID, "Make the colour blue");
    ASSERT_FALSE(sessionID.empty());

    const auto loaded = test::awaitTask(m_server->storedTranscripts().loadConversationMessages(projectID, Conversation::ID(sessionID)));
    const auto shown = shownTranscript(loaded.messages, projectID);
    ASSERT_EQ(shown.turns, 1u);
    const auto& transcript = shown.items;

    std::vector<std::string> lines;
    for (const auto& id : transcript.ids) {
        const auto& item = transcript.items.at(id);
        std::string line = kindOf(item);
        if (const auto* read = item.as<AggregateReadToolItem>())
            line += fmt::format(" {} of {}", read->toolUses.at(0).filePath.value_or("?") == file ? "file" : "?", read->toolResults.size());
        if (const auto* edit = item.as<AggregateEditToolItem>())
            line += fmt::format(" {} {} of {}", edit->isError ? "failed" : "done", edit->toolUses.size(), edit->toolResults.size());
        if (const auto* bash = item.as<BashToolItem>())
            line += " " + bash->toolUse.command.value_or("?") + (bash->toolResult && !bash->toolResult->isError ? " done" : " open");
        if (const auto* text = item.as<AssistantTextItem>())
            line += " " + text->text;
        if (const auto* text = item.as<UserTextItem>())
            line += " " + text->text;
        lines.push_back(line);
    }
    EXPECT_EQ(lines,
        (std::vector<std::string> {
            "UserTextItem Make the colour blue",
            "AggregateReadToolItem file of 1",
            "AggregateEditToolItem failed 1 of 1",
            "AggregateEditToolItem done 1 of 1",
            "BashToolItem cat Colour.swift done",
            "AssistantTextItem The colour is blue now.",
        }));
}

// The same for Codex: a turn of `codex app-server` through an agent session, against a fake
// Responses API, and the session file it stored read back by the server. A patch the model hands
// to the shell tool is a file change of Codex's own while it runs; read back, the conversation
// shows the same rows as it did live.
class CodexTranscripts : public AgentTranscripts {
protected:
    void prepare(const fs::path& base) override { test::writeOfflineCodexConfiguration(base / "CodexConfig", 0); }

    // One turn of the real program; the session's messages as the turn left them, and its id.
    RanTurn runTurn(const AgentProject::ID& projectID, const std::string& prompt)
    {
        fs::create_directories(m_server->agentProvisioning().projectDirectoryURL(projectID));
        auto parameters = test::awaitTask(m_server->agentProvisioning().agentParameters(projectID, { AIModel::Family::gpt5_5 }));
        parameters.baseURL = m_responses.baseURL();
        return runAgentTurn(*m_server, projectID, AIModel::Family::gpt5_5, std::move(parameters), prompt);
    }

    test::FakeResponsesServer m_responses;
};

TEST_F(CodexTranscripts, AConversationReadBackShowsTheRowsItShowedLive)
{
    const AgentProject::ID projectID("codex-rows");
    const auto folder = m_server->agentProvisioning().projectDirectoryURL(projectID);
    fs::create_directories(folder / "App");
    std::ofstream(folder / "App" / "ContentView.swift") << "struct ContentView {}\n";
    using Fake = test::FakeResponsesServer;
    m_responses.enqueue(Fake::shellCommand("call_look", "cat App/ContentView.swift"));
    m_responses.enqueue(Fake::shellPatchAddingFile("call_new", "App/TipView.swift", "struct TipView {}\n"));
    m_responses.enqueue(Fake::shellCommand("call_change",
        "apply_patch <<'EOF'\n*** Begin Patch\n*** Update File: App/ContentView.swift\n@@\n-struct ContentView {}\n+struct ContentView { let tip = 15 }\n*** End Patch\nEOF\n"));
    m_responses.enqueue(Fake::text("The tip view is in place."));
    m_responses.enqueueStructured(Fake::text(R"({"title":"Add tip view"})"));
    const auto [live, sessionID] = runTurn(projectID, "Add a tip view");
    ASSERT_FALSE(sessionID.empty());
    EXPECT_EQ(test::readFile(folder / "App" / "TipView.swift"), "struct TipView {}\n");

    // The project's record names the conversation's agent, as the turn's start records it.
    m_server->projectRegistry().registerProject(projectID, test::ServerFixture::localProject());
    AppServerTestAccess::registry(*m_server).recordConversation(projectID, Conversation::ID(sessionID), AIModel::Family::gpt5_5);
    const auto loaded = test::awaitTask(m_server->storedTranscripts().loadConversationMessages(projectID, Conversation::ID(sessionID)));
    const auto shownLive = rowLines(live, projectID);
    EXPECT_EQ(rowLines(loaded.messages, projectID), shownLive);
    EXPECT_EQ(shownLive,
        (std::vector<std::string> {
            "UserTextItem Add a tip view",
            "AggregateReadToolItem Read ContentView.swift",
            "AggregateEditToolItem Edited TipView.swift, ContentView.swift",
            "AssistantTextItem The tip view is in place.",
        }));
}

} // namespace
} // namespace vorlix
