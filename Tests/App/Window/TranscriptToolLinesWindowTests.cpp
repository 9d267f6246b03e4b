// A whole agent turn through the in-process project server, shown in the transcript pane on a
// real X server: the scripted agent searches the project and the web, calls an MCP server,
// thinks, compacts its conversation and waits in the App Store Connect set-up, whose question
// the user answers in the transcript.
#include "App/State/AppStateManager.h"
#include "App/TranscriptPaneSupport.h"
#include "App/State/ProjectStateManager.h"
#include "App/Transcript/TranscriptView.h"
#include "AppServer/AppServerTestSupport.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/MCP/MCPServerDisplayNameCache.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/ScriptedAgent.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Transcript/Cells/ASCSetupPromptItemCell.h"
#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"

#include <QDir>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

using test::awaitTask;
using test::ScriptedAgent;
using test::settle;
using test::spinUntil;

// The registry, the pane, the controller and the set-up call must all use this same id to meet on
// one project.
const AgentProjectID projectID("p1");

// Builds one assistant message as a single line of JSON, since dump() without an indent adds no
// line breaks. The model and the token counts are the same in every message; only the id and the
// content blocks vary.
std::string assistant(const std::string& id, const JSON& blocks)
{
    return JSON { { "type", "assistant" },
        { "message", { { "id", id }, { "type", "message" }, { "model", "claude-sonnet-4-6" }, { "role", "assistant" }, { "content", blocks },
                         { "usage", { { "input_tokens", 3 }, { "output_tokens", 4 } } } } } }
        .dump();
}

// A message holding one tool call. The message id is derived from the call's: "g1" gives message
// "m-g1" around a block with id "g1".
std::string toolUse(const std::string& id, const std::string& name, const JSON& input)
{
    return assistant("m-" + id, JSON::array({ { { "type", "tool_use" }, { "id", id }, { "name", name }, { "input", input } } }));
}

// A tool's answer travels as a user message, and its id must repeat that of the call it answers:
// the result for "g1" belongs to toolUse("g1", ...).
std::string toolResult(const std::string& id, const std::string& content)
{
    return JSON { { "type", "user" },
        { "message", { { "role", "user" }, { "content", JSON::array({ { { "type", "tool_result" }, { "tool_use_id", id }, { "content", content } } }) } } } }
        .dump();
}

// Runs the project server in process with a scripted agent and opens a transcript pane on it. The
// order of the members matters: the server fixture's factory captures this and uses the agent, so
// the agent is declared first and destroyed after the server, while the controller goes before
// both.
class TranscriptToolLinesWindow : public ::testing::Test, protected test::TranscriptPaneHost {
protected:
    TranscriptToolLinesWindow() : TranscriptPaneHost(ProjectReference(projectID)) { }

    void SetUp() override
    {
        // This cache is shared by the whole process, so TearDown empties it again. The name set
        // here is what turns the server part "github" of a tool's name into "GitHub" in the
        // transcript.
        MCPServerDisplayNameCache::shared().setDisplayNames({ { "github", "GitHub" } });
        // The project is registered before the controller exists, so that the controller's first
        // load can already find it.
        f.server->projectRegistry().registerProject(projectID, AppServerProjectRecord {});
        f.server->projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
        controller = AgentProjectController::make(std::make_shared<LocalAppClient>(*f.server), std::nullopt);
        // The second condition matters to the lines below, which dereference the project's state
        // without a check of their own.
        ASSERT_TRUE(spinUntil([&] { return controller->hasCompletedInitialLoad.value() && controller->projectList().state(projectID); }));
        awaitTask(controller->beginEditorObservation(projectID));
        ASSERT_TRUE(spinUntil([&] { return controller->projectList().state(projectID)->transcriptSubscription.value() != nullptr; }));
        openPane(controller, QSize(560, 760));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Takes things down from the agent outwards: sessions, metadata sync, pane, observation,
    // connection, controller. GoogleTest calls this even when an ASSERT in SetUp has failed, hence
    // the check that there is a controller at all.
    void TearDown() override
    {
        test::agentSessions(*f.server).forceStopAll();
        // The finished turn names its conversation in the metadata repository: let that end.
        EXPECT_TRUE(spinUntil(
            [&] {
                auto& sync = f.server->metadataSync();
                // A project without a sync entry counts as finished; asking for its coordinator
                // comes only after that test.
                return !sync.contains(projectID) || !sync.coordinator(projectID)->isSyncInProgress();
            },
            std::chrono::seconds(10)));
        closePane();
        if (controller) {
            awaitTask(controller->releaseEditorObservation(projectID));
            if (controller->connection.value())
                awaitTask(controller->connection.value()->disconnect());
        }
        controller.reset();
        settle();
        MCPServerDisplayNameCache::shared().setDisplayNames({});
    }

    TranscriptCollectionView& list() { return *view->list()->collectionView(); }

    // The titles the list's cells show now: status lines and expandable headers.
    std::vector<std::string> shownTitles()
    {
        std::vector<std::string> titles;
        for (std::size_t row = 0; row < list().rows().size(); ++row) {
            // Rows without a cell at the moment are skipped, so the result depends on what is
            // scrolled into view and is not the whole transcript.
            const auto* cell = list().cellForRow(row);
            if (!cell)
                continue;
            if (const auto* line = cell->content().as<TranscriptCellContent::StatusLine>())
                titles.push_back(line->title);
            else if (const auto* header = cell->content().as<TranscriptCellContent::Expandable>())
                titles.push_back(header->header);
        }
        return titles;
    }
    // Compares whole titles, so an ellipsis or the kind of quotation mark has to match exactly.
    bool shows(const std::string& title)
    {
        const auto titles = shownTitles();
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    }

    ScriptedAgent agent;
    test::ServerFixture f { VorlixClientEnvironment::makeLocal(1),
        [this](ServiceSession session, std::string email, AppServer::Environment environment) -> std::unique_ptr<test::ObservedAppServer> {
            // Every agent the server asks for is connected to the script instead. The list of MCP
            // servers is left empty, as the GitHub call in the test is just a line of that script.
            environment.createAgent = [this](AgentParameters parameters) { return agent.connection(std::move(parameters)); };
            auto made = std::make_unique<test::ObservedAppServer>(std::move(session), std::move(email), std::move(environment));
            made->scriptedMCPServers = std::vector<ResolvedUserMCPServer> {};
            return made;
        } };
    std::shared_ptr<AgentProjectController> controller;
};

// Two strands run side by side: the script supplies the lines of the turn, while the set-up
// question comes from the server itself. The test ties them together by starting the set-up when
// the script reaches its call, and by writing the call's result once the user has answered.
TEST_F(TranscriptToolLinesWindow, ATurnOfSearchesThinkingCompactionAndTheSetUpQuestionShowsItsLinesAndTheAnswerReachesTheServer)
{
    // Each tool call is followed by its result except the last, "a1", which stays open so that the
    // transcript keeps showing the set-up as under way.
    agent.state->lines = {
        R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-sonnet-4-6"})",
        assistant("m-think", JSON::array({ { { "type", "thinking" }, { "thinking", "The list needs *two* passes." }, { "signature", "sig" } } })),
        toolUse("g1", "Glob", { { "pattern", "**/*.swift" } }),
        toolResult("g1", "Sources/A.swift\nSources/B.swift\n"),
        toolUse("r1", "Grep", { { "pattern", "TODO" }, { "output_mode", "files_with_matches" } }),
        toolResult("r1", "Found 1 file\nSources/A.swift"),
        toolUse("f1", "WebFetch", { { "url", "https://developer.example.com/docs/charts?lang=swift" }, { "prompt", "Read it" } }),
        toolResult("f1", "A page about charts"),
        toolUse("w1", "WebSearch", { { "query", "swift charts" } }),
        toolResult("w1", "Results"),
        toolUse("p1", "mcp__github__search_repositories", { { "query", "charts" } }),
        toolResult("p1", "[]"),
        R"({"type":"system","subtype":"compact_boundary","session_id":"s1"})",
        R"({"type":"user","message":{"role":"user","content":"This session is being continued from a previous conversation."}})",
        toolUse("a1", "mcp__vorlix__get_asc_auth", JSON::object()),
    };
    // A gate that is opened only at the end of the test. It has to be in place before the message
    // is sent, or the turn could finish before the question is answered.
    agent.state->release.emplace();

    QTest::keyClicks(view->composer()->editor(), "Chart the releases");
    QTest::keyClick(view->composer()->editor(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shows("Setting up App Store Connect\u2026"); }, std::chrono::seconds(30))) << "the turn never reached the set-up";

    // The agent's set-up call asks the user: the question is put in the transcript.
    auto setUp = f.server->ascSetup().setUp(projectID);
    ASSERT_TRUE(spinUntil([&] { return list().cellForItem(TranscriptItemID::ascSetupPrompt()) != nullptr; }, std::chrono::seconds(20)))
        << "the set-up question never showed";
    settle();
    // The titles are worked out from the script: two lines of Glob output become "2 files", the
    // fetched address is cut down to its host, and mcp__github__search_repositories becomes the
    // display name and a readable tool name.
    for (const auto& expected : { "Found 2 files matching \"**/*.swift\"", "Found 1 match for \u201cTODO\u201d", "Fetched from developer.example.com",
             "Searched the web for \"swift charts\"", "GitHub: Search repositories", "Compacted conversation", "App Store Connect is not set up" })
        EXPECT_TRUE(shows(expected)) << expected;
    const auto titles = shownTitles();
    // Only the beginning is compared, which leaves open what the title says after it.
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const std::string& title) { return title.starts_with("Thought"); }));

    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString picture = folder + QStringLiteral("/transcript-tool-lines.png");
    // Scrolling comes after the titles are checked, since it may take the upper rows, and their
    // cells, out of view.
    list().scrollToBottom(false);
    // The titles' transitions run their course before the picture.
    QTest::qWait(600);
    ASSERT_TRUE(view->grab().save(picture));
    std::cout << "Screenshot: " << picture.toStdString() << '\n';

    // "Cancel" answers no: the server's set-up ends with nothing configured.
    auto* prompt = dynamic_cast<ASCSetupPromptItemCell*>(list().cellForItem(TranscriptItemID::ascSetupPrompt()));
    ASSERT_TRUE(prompt);
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    // The task could not end before the click, because it was waiting for the user's answer; it is
    // moved in, so it cannot be used afterwards.
    const auto result = awaitTask(std::move(setUp), std::chrono::seconds(20));
    EXPECT_TRUE(std::holds_alternative<GetASCAuthTool::notConfigured>(result.status));
    EXPECT_TRUE(spinUntil([&] { return !list().cellForItem(TranscriptItemID::ascSetupPrompt()); }));

    // The result of "a1" is written by hand to agree with what the server just returned. The
    // closing text and the turn's result follow, and the gate opens last, so the whole ending is
    // queued before the agent is let go. The status line then changes from "Setting up App Store
    // Connect…" to "App Store Connect not configured".
    agent.state->output(toolResult("a1", R"({"status":"not_configured"})"));
    agent.state->output(assistant("m-end", JSON::array({ { { "type", "text" }, { "text", "App Store Connect is not set up yet." } } })));
    agent.state->output(R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})");
    agent.state->release->set();
    EXPECT_TRUE(spinUntil([&] { return shows("App Store Connect not configured"); }, std::chrono::seconds(20)));
}

} // namespace
} // namespace vorlix
