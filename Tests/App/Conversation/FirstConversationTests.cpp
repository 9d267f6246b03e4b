// The first conversation as a new user has it: the application object as the program makes it,
// the fake service in this process (its pages at the local environment's fixed web port, so the
// test runs in a network namespace of its own), a private Secret Service, a temporary home, and
// the pinned Claude Code talking to the service's model. Real mouse and key events on a real X
// server drive every step, from the sign-in page to the version history, and then a second
// application object on the same home finds the session and the transcript again.
#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/ControlBarButtons.h"
#include "App/Composer/InputField.h"
#include "App/Composer/SessionPickerControl.h"
#include "App/Entry/VorlixApp.h"
#include "App/Home/GridContent.h"
#include "App/Home/HomeView.h"
#include "App/Home/HomeWindowContent.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindow.h"
#include "App/ProjectWindow/SendFailureAlert.h"
#include "App/SignIn/WelcomeScreen.h"
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"
#include "App/Transcript/TranscriptView.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Browser/BrowserTestSupport.h"
#include "ProjectProtocol/Storage/ProjectStorage.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Support/FakeMessagesServer.h"
#include "LocalService/LocalService.h"
#include "Support/SecretServiceHarness.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"
#include "Support/Widgets/GoldenImages.h"
#include "Transcript/Cells/QuestionPromptItemCell.h"
#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/List/TranscriptCollectionView.h"
#include "Transcript/List/TranscriptList.h"
#include "Support/Widgets/PopUpChoices.h"
#include "Support/Widgets/WidgetLookup.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace vorlix {
namespace {

using test::spinUntil;
using Fake = test::FakeMessagesServer;
using ModelTurn = LocalService::ModelTurn;
using Responses = ScriptedResponsesServer;

// A whole turn of the real program: it starts, reads and writes files and asks the model again
// after each tool, under AddressSanitizer.
constexpr auto turnDeadline = std::chrono::seconds(120);
const AgentProjectID sampleID(LocalService::projectID);
constexpr const char* words = "Remember the milk";

std::string gitOutput(const std::filesystem::path& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "git");
    auto result = Process::runBlocking({ .arguments = arguments, .workingDirectory = folder });
    while (!result.standardOutput.empty() && result.standardOutput.back() == '\n')
        result.standardOutput.pop_back();
    return result.standardOutput;
}

// The turn a person would want to see once: the model looks at the project, writes the words
// into NOTES.md, edits the README, asks which list the note belongs to, and says it is done.
Fake::Answer conversationScript(const ModelTurn& turn)
{
    const std::string folder = turn.workingDirectory.empty() ? std::string() : turn.workingDirectory + "/";
    switch (turn.toolResults) {
    case 0:
        return Fake::message({ Fake::textBlockEvents(0, "Let me look at the project first.", 4),
                                 Fake::toolUseBlockEvents(1, "toolu_read", "Read", { R"({"file_path":)", JSON(folder + "README.md").dump() + "}" }) },
            "tool_use");
    case 1:
        return Fake::toolUse("toolu_write", "Write", JSON { { "file_path", folder + "NOTES.md" }, { "content", turn.userWords + "\n" } });
    case 2:
        return Fake::toolUse("toolu_edit", "Edit",
            JSON { { "file_path", folder + "README.md" }, { "old_string", "A project to try Vorlix with." },
                { "new_string", "A project to try Vorlix with. Notes are in NOTES.md." } });
    case 3:
        return Fake::toolUse("toolu_ask", "AskUserQuestion",
            JSON { { "questions",
                JSON::array({ JSON { { "question", "Which list is it for?" }, { "header", "List" },
                    { "options", JSON::array({ JSON { { "label", "Shopping" }, { "description", "Things to buy" } },
                                     JSON { { "label", "Chores" }, { "description", "Things to do" } } }) },
                    { "multiSelect", false } } }) } });
    default:
        return Fake::text("Noted on the shopping list, in NOTES.md.", 3);
    }
}

class FirstConversation : public ::testing::Test {
protected:
    std::unique_ptr<test::SecretServiceHarness> m_keyring = test::SecretServiceHarness::start();
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<VorlixApp> m_app;
    Logger::Capture m_log;

    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
        // Named as the program's entry names it.
        QApplication::setApplicationName(QStringLiteral("Vorlix"));
        QApplication::setOrganizationDomain(QStringLiteral("vorlix.app"));
        try {
            m_service = std::make_unique<LocalService>(test::temporaryRoot() / "service", 0, LocalService::standardWebPort);
        } catch (const std::exception& error) {
            FAIL() << error.what() << " (run in Tests/Support/run-in-local-network, which gives the test the web port)";
        }
        m_service->setScript(&conversationScript);
        // The program the application ships beside itself: the agent-side tool built with it
        // and the Claude Code scripts/setup installed.
        ::setenv("VORLIX_RESOURCES_DIR", VORLIX_APP_RESOURCES, 1);
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(VORLIX_APP_RESOURCES) / "riviza-zover" / "claude"))
            << "Claude Code is missing beside the built program: run scripts/setup";
        // Only the model's host is reached, and a failed answer is not tried again.
        ::setenv("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1", 1);
        ::setenv("CLAUDE_CODE_MAX_RETRIES", "0", 1);
        ::unsetenv("ANTHROPIC_API_KEY");
    }

    void TearDown() override
    {
        // Everything the app asks of the service is answered.
        for (const char* failure : { "Failed to resolve MCP servers", "Failed to load the linked GitHub account", "detached task failed" })
            EXPECT_FALSE(m_log.contains(failure)) << failure << " in:\n" << logged();
        EXPECT_FALSE(m_log.contains(m_service->sessionToken())) << "the session token was logged";
        quit();
        m_service.reset();
        test::settle();
    }

    std::string logged() const
    {
        std::string text;
        for (const auto& record : m_log.records())
            text += record.category + ": " + record.message + "\n";
        return text;
    }

    // The application as the program's entry makes it, pointed at the fake service.
    void launch()
    {
        VorlixApp::Options options;
        options.serviceEnvironment = VorlixClientEnvironment::makeLocal(m_service->port());
        m_app = std::make_unique<VorlixApp>(std::move(options));
        m_app->start();
    }

    void quit()
    {
        if (!m_app)
            return;
        if (auto* server = m_app->appServer()) {
            test::agentSessions(*server).forceStopAll();
            // A finished turn names its conversation in the metadata repository: let that end,
            // as a person quitting after the turn would.
            EXPECT_TRUE(spinUntil(
                [&] {
                    auto& sync = server->metadataSync();
                    return !sync.contains(sampleID) || !sync.coordinator(sampleID)->isSyncInProgress();
                },
                std::chrono::seconds(30)));
        }
        m_app.reset();
        test::settle();
    }

    HomeWindowContent* home() { return qobject_cast<HomeWindowContent*>(m_app->windows().window("home-window")); }

    std::vector<ProjectWindowContent*> projectWindows()
    {
        std::vector<ProjectWindowContent*> windows;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* project = dynamic_cast<ProjectWindowContent*>(window); project && project->isVisible())
                windows.push_back(project);
        }
        return windows;
    }

    static QWidget* visibleWindowNamed(const QString& name)
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible())
                return window;
        }
        return nullptr;
    }

    static bool showsAlert()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(window) && window->isVisible())
                return true;
        }
        for (QWidget* window : QApplication::allWidgets()) {
            if (qobject_cast<QMessageBox*>(window) && window->isVisible())
                return true;
        }
        return false;
    }

    // Signs in as a person does: the welcome screen's button, then the service's page.
    void signInThroughThePage()
    {
        ASSERT_TRUE(spinUntil([&] { return home() && qobject_cast<WelcomeScreen*>(home()->shown()); }, std::chrono::seconds(30)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home()));
        auto* signIn = home()->shown()->findChild<QPushButton*>("sign-in-button");
        ASSERT_TRUE(signIn);
        EXPECT_EQ(signIn->accessibleName(), "Sign in with browser");
        QTest::mouseClick(signIn, Qt::LeftButton);
        QWidget* browser = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (browser = visibleWindowNamed("sign-in-browser")) != nullptr; }, std::chrono::seconds(30)));
        auto* page = test::webView(browser);
        ASSERT_TRUE(spinUntil([&] { return test::runScript(page->page(), "document.body && document.body.innerText") .toString().contains("Continue as Test User"); },
            std::chrono::seconds(60)))
            << "the service's sign-in page never showed";
        EXPECT_TRUE(test::runScript(page->page(), "document.body.innerText").toString().contains(LocalService::banner));
        ASSERT_TRUE(test::clickElement(page, "authenticate"));
        ASSERT_TRUE(spinUntil([&] { return m_app->client().session() != nullptr; }, std::chrono::seconds(30))) << "the sign-in never finished";
        ASSERT_TRUE(spinUntil([&] { return visibleWindowNamed("sign-in-browser") == nullptr; }));
    }

    GridContent* grid()
    {
        auto* view = home() ? qobject_cast<HomeView*>(home()->shown()) : nullptr;
        return view ? dynamic_cast<GridContent*>(view->findChild<QWidget*>("project-grid")) : nullptr;
    }

    // Double-clicks the sample project's tile on "Home".
    void openSample()
    {
        ASSERT_TRUE(spinUntil([&] { return grid() && grid()->isVisible() && grid()->projects().size() == 1; }, std::chrono::seconds(60)))
            << "Home does not list the sample project";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid()->window()));
        const QPoint tile = grid()->tileRect(0).center().toPoint();
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, tile);
        ASSERT_TRUE(spinUntil([&] { return projectWindows().size() == 1; }, std::chrono::seconds(30))) << "no project window opened";
    }

    // Starts the app, signs in, double-clicks the sample on "Home" and waits for its clone.
    void signInAndOpenTheSample()
    {
        launch();
        ASSERT_NO_FATAL_FAILURE(signInThroughThePage());
        ASSERT_NO_FATAL_FAILURE(openSample());
        ASSERT_TRUE(spinUntil([&] { return transcript() != nullptr; }, std::chrono::seconds(30)));
        ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(*ProjectStorage::projectURL(sampleID) / "README.md"); }, std::chrono::seconds(60)))
            << "the sample was not cloned";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        ASSERT_TRUE(spinUntil([&] { return transcript()->composer()->editor()->isEnabled() && controller()->projectList().state(sampleID); }, std::chrono::seconds(30)));
    }

    ProjectWindowContent* window() { return projectWindows().empty() ? nullptr : projectWindows().front(); }
    LoggedInView* loggedIn() { return window() ? window()->loggedInView() : nullptr; }
    TranscriptView* transcript() { return loggedIn() ? loggedIn()->transcript() : nullptr; }
    TranscriptCollectionView& list() { return *transcript()->list()->collectionView(); }
    std::shared_ptr<AgentProjectController> controller() { return m_app->agentProjectController(); }

    QString sendButtonName() { return transcript()->composer()->sendButton()->accessibleName(); }

    // What the list shows now, as its rows' cells' contents.
    std::vector<TranscriptCellContent> shownCells()
    {
        std::vector<TranscriptCellContent> cells;
        for (const auto& row : list().rows()) {
            if (const auto* item = std::get_if<TranscriptRow::Item>(&row.value)) {
                if (const auto* shown = list().store()->item(item->id))
                    cells.push_back(makeCellContent(*shown, true));
            }
        }
        return cells;
    }
    bool showsLineStartingWith(std::string_view start)
    {
        const auto cells = shownCells();
        return std::any_of(cells.begin(), cells.end(), [&](const TranscriptCellContent& cell) {
            const auto* line = cell.as<TranscriptCellContent::StatusLine>();
            const auto* header = cell.as<TranscriptCellContent::Expandable>();
            return (line && line->title.starts_with(start)) || (header && header->header.starts_with(start));
        });
    }
    bool showsAssistantText(std::string_view text)
    {
        const auto cells = shownCells();
        return std::any_of(cells.begin(), cells.end(), [&](const TranscriptCellContent& cell) {
            const auto* assistant = cell.as<TranscriptCellContent::AssistantText>();
            return assistant && assistant->text.find(text) != std::string::npos;
        });
    }
    bool showsUserText(std::string_view text)
    {
        const auto cells = shownCells();
        return std::any_of(cells.begin(), cells.end(), [&](const TranscriptCellContent& cell) {
            const auto* user = cell.as<TranscriptCellContent::UserText>();
            return user && user->text.find(text) != std::string::npos;
        });
    }
    // The transcript scrolled to its end, as the X server shows the window, kept under `name`.
    void keepTranscriptPicture(const std::string& name)
    {
        list().scrollToBottom(false);
        QTest::qWait(300);
        std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
        const auto kept = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / (name + ".png");
        EXPECT_TRUE(windowPicture(window()).save(QString::fromStdString(kept.string())));
        std::cout << "Screenshot: " << kept.string() << '\n';
    }

    // A new application object on the same home, signed in from the keychain, the sample open.
    void restartWithTheSample()
    {
        quit();
        launch();
        ASSERT_TRUE(spinUntil([&] { return m_app->client().session() != nullptr; }, std::chrono::seconds(30))) << "the session was not restored";
        if (projectWindows().empty()) {
            ASSERT_NO_FATAL_FAILURE(openSample());
        }
    }

    // A new start of the service on its data folder and of the application object on the same
    // home, as the launcher makes them: the service keeps its account, projects and port (the
    // kept session is the service's at that address), and is given the script again.
    void restartTheServiceAndTheApp(LocalService::Script script)
    {
        quit();
        const quint16 port = m_service->port();
        m_service.reset();
        test::settle();
        m_service = std::make_unique<LocalService>(test::temporaryRoot() / "service", port, LocalService::standardWebPort);
        m_service->setScript(std::move(script));
        launch();
        ASSERT_TRUE(spinUntil([&] { return m_app->client().session() != nullptr; }, std::chrono::seconds(30))) << "the session was not restored";
        if (projectWindows().empty()) {
            ASSERT_NO_FATAL_FAILURE(openSample());
        }
        ASSERT_TRUE(spinUntil([&] { return transcript() && transcript()->composer()->editor()->isEnabled(); }, std::chrono::seconds(30)));
    }

    // What the list shows of each turn: its prompt, then its rows in order ("said: " before the
    // model's texts, " (at work)" after a row still at work).
    struct ShownTurn {
        std::string words;
        std::vector<std::string> rows;
        bool operator==(const ShownTurn&) const = default;
    };
    std::vector<ShownTurn> shownTurns()
    {
        std::vector<ShownTurn> turns;
        for (const auto& cell : shownCells()) {
            if (const auto* user = cell.as<TranscriptCellContent::UserText>()) {
                turns.push_back({ user->text, {} });
                continue;
            }
            std::string row;
            if (const auto* line = cell.as<TranscriptCellContent::StatusLine>())
                row = line->title + (line->isPending ? " (at work)" : "");
            else if (const auto* header = cell.as<TranscriptCellContent::Expandable>())
                row = header->header + (header->isPulsing ? " (at work)" : "");
            else if (const auto* assistant = cell.as<TranscriptCellContent::AssistantText>())
                row = "said: " + assistant->text;
            else
                continue;
            if (turns.empty())
                turns.push_back({ "(before any prompt)", {} });
            turns.back().rows.push_back(std::move(row));
        }
        return turns;
    }
    static std::string describe(const std::vector<ShownTurn>& turns)
    {
        std::string text;
        for (const auto& turn : turns) {
            text += "> " + turn.words + "\n";
            for (const auto& row : turn.rows)
                text += "    " + row + "\n";
        }
        return text;
    }

    // The composer's model picker, with the mouse: its button, then the row of that name.
    void pickTheModel(const QString& row)
    {
        AgentModelPickerControl* picker = transcript()->composer()->modelPicker();
        ASSERT_TRUE(spinUntil([&] { return picker->isVisible(); }, std::chrono::seconds(10))) << "the composer shows no model picker";
        QTest::mouseClick(picker->trigger(), Qt::LeftButton);
        PopoverPickerRowButton* shown = nullptr;
        ASSERT_TRUE(spinUntil(
            [&] {
                for (auto* candidate : picker->rows())
                    if (candidate->accessibleName() == row && candidate->isVisible())
                        shown = candidate;
                return shown != nullptr;
            },
            std::chrono::seconds(10)))
            << "the picker offers no \"" << row.toStdString() << "\"";
        const QPointer<PopoverPickerRowButton> picked(shown);
        QTest::mouseClick(shown, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !picked || !picked->isVisible(); }, std::chrono::seconds(10))) << "the picker stayed open";
        EXPECT_EQ(picker->triggerText(), row);
    }

    // What the rows say: a stopped turn leaves no row at work, and ends on "Interrupted".
    std::vector<std::string> rowsAtWork()
    {
        std::vector<std::string> atWork;
        for (const auto& cell : shownCells()) {
            if (const auto* line = cell.as<TranscriptCellContent::StatusLine>(); line && line->isPending)
                atWork.push_back(line->title);
            if (const auto* header = cell.as<TranscriptCellContent::Expandable>(); header && header->isPulsing)
                atWork.push_back(header->header);
        }
        return atWork;
    }
    // Whether the status line's symbol, as the X server shows it, changes within a second and a
    // half: what shows the agent at work while the model thinks after a call came back.
    bool symbolPulses(std::string_view title)
    {
        ToolStatusItemCell* cell = nullptr;
        for (auto* candidate : test::widgetsOfType<ToolStatusItemCell>(&list())) {
            const auto* line = candidate->content().as<TranscriptCellContent::StatusLine>();
            if (candidate->isVisible() && line && line->title == title)
                cell = candidate;
        }
        if (!cell)
            return false;
        const QRect slot(cell->mapToGlobal(QPoint(0, 0)), QSize(cell->height(), cell->height()));
        const auto picture = [&] { return cell->screen()->grabWindow(0, slot.x(), slot.y(), slot.width(), slot.height()).toImage(); };
        const QImage first = picture();
        for (int look = 0; look < 12; ++look) {
            QTest::qWait(120);
            if (picture() != first)
                return true;
        }
        return false;
    }
    bool endsInterrupted()
    {
        const auto cells = shownCells();
        const auto* last = cells.empty() ? nullptr : cells.back().as<TranscriptCellContent::StatusLine>();
        return last && last->title == "Interrupted" && last->systemImage == "stop.fill";
    }
    std::string allShownText()
    {
        std::string text = "(send state " + std::to_string(int(controller()->conversation().messageSendState(sampleID))) + ", agent "
            + (controller()->conversation().isAgentBusy(sampleID) ? "busy" : "idle") + ", button " + sendButtonName().toStdString() + ")\n";
        if (const auto messages = controller()->conversation().transcriptMessages(sampleID)) {
            for (const auto& shown : *messages) {
                const Message& m = *shown;
                text += "{message " + m.id.base + (m.role == Message::Role::user ? " user" : " assistant") + (m.isStreaming ? " streaming" : "") + (m.endTurn ? " end" : "") + "}\n";
            }
        }
        for (const auto& cell : shownCells()) {
            if (const auto* line = cell.as<TranscriptCellContent::StatusLine>())
                text += "[line] " + line->title + "\n";
            else if (const auto* header = cell.as<TranscriptCellContent::Expandable>())
                text += "[header] " + header->header + "\n";
            else if (const auto* assistant = cell.as<TranscriptCellContent::AssistantText>())
                text += "[assistant] " + assistant->text + "\n";
            else if (const auto* user = cell.as<TranscriptCellContent::UserText>())
                text += "[user] " + user->text + "\n";
        }
        return text;
    }


    // The turns shown, what the controller holds, and how often the model was asked since the
    // service started.
    std::string describeShown()
    {
        return describe(shownTurns()) + allShownText() + "(the model was asked " + std::to_string(m_service->messages().streamedRequests().size())
            + " times)\n";
    }

    // Types into the composer and presses Return, as a person does.
    void type(const std::string& text)
    {
        QPlainTextEdit* editor = transcript()->composer()->editor();
        editor->setFocus();
        QTest::keyClicks(editor, QString::fromStdString(text));
        QTest::keyClick(editor, Qt::Key_Return);
    }

    bool turnEnded() { return controller()->conversation().messageSendState(sampleID) == MessageSendState::idle && !controller()->conversation().isAgentBusy(sampleID); }

    // The window as the X server shows it.
    QImage windowPicture(QWidget* shown)
    {
        const QRect frame(shown->mapToGlobal(QPoint(0, 0)), shown->size());
        return shown->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    }
};

TEST_F(FirstConversation, SignInOpenTheSampleTalkToTheAgentAndFindItAllAgainAfterARestart)
{
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheSample());
    EXPECT_TRUE(spinUntil([&] { return !home()->isVisible(); })) << "Home was not dismissed";
    const auto folder = *ProjectStorage::projectURL(sampleID);

    type(words);
    // At once, before the agent has said anything: the message, pending, and "Stop".
    EXPECT_TRUE(showsUserText(words) || controller()->projectList().state(sampleID)->pendingUserMessageText.value() == std::optional<std::string>(words))
        << allShownText();
    ASSERT_TRUE(spinUntil([&] { return showsUserText(words); }, std::chrono::seconds(5))) << allShownText();
    EXPECT_TRUE(transcript()->composer()->editor()->toPlainText().isEmpty());

    bool sawStop = false;
    bool sawStreamedText = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            sawStop = sawStop || sendButtonName() == QStringLiteral("Stop");
            sawStreamedText = sawStreamedText || showsAssistantText("Let me look at the project");
            return list().cellForItem(TranscriptItemID::permissionPrompt()) != nullptr;
        },
        turnDeadline))
        << "the question never came; shown:\n"
        << allShownText();
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(sawStreamedText);
    EXPECT_TRUE(showsLineStartingWith("Read README.md")) << allShownText();
    EXPECT_TRUE(showsLineStartingWith("Wrote NOTES.md")) << allShownText();
    EXPECT_TRUE(showsLineStartingWith("Edited README.md")) << allShownText();
    EXPECT_EQ(test::readFile(folder / "NOTES.md"), std::string(words) + "\n");

    // The question's form, answered with the mouse.
    auto* form = dynamic_cast<QuestionPromptItemCell*>(list().cellForItem(TranscriptItemID::permissionPrompt()));
    ASSERT_TRUE(form);
    list().scrollToBottom(false);
    QTest::qWait(300);
    test::pickChoice(*form, 0, 0);
    QTest::mouseClick(form->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return turnEnded() && showsAssistantText("Noted on the shopping list"); }, turnDeadline)) << allShownText();
    EXPECT_TRUE(spinUntil([&] { return sendButtonName() == QStringLiteral("Send"); }));
    const auto sent = m_service->messages().streamedRequests();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const JSON& body) { return body.dump().find("Shopping") != std::string::npos; }))
        << "the answer never reached the model";

    // The turn is committed under the model's title, and the service's main holds it.
    ASSERT_TRUE(spinUntil([&] { return gitOutput(m_service->sampleRepository(), { "log", "-1", "--format=%s", "main" }) == "Add note"; }, turnDeadline))
        << "the service's main: " << gitOutput(m_service->sampleRepository(), { "log", "-3", "--format=%s", "main" });
    loggedIn()->toggleVersionHistory();
    auto* history = loggedIn()->versionHistory();
    ASSERT_TRUE(history);
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* model = history->list()->model();
            return history->content() == AgentProjectVersionHistorySidebar::Content::list && model->rowCount() > 0
                && model->index(0, 0).data().toString() == QStringLiteral("Add note");
        },
        std::chrono::seconds(30)))
        << "the version history does not list the turn's commit";
    loggedIn()->toggleVersionHistory();
    // The conversation takes its name from the words that started it, above the transcript.
    EXPECT_TRUE(spinUntil([&] { return transcript()->sessionPicker()->titleText() == QString::fromUtf8(words); }, std::chrono::seconds(30)))
        << "the conversation is called \"" << transcript()->sessionPicker()->titleText().toStdString() << "\"";

    // The window after the turn, from the X screen, kept to look at and compared by its layout.
    list().scrollToBottom(false);
    QTest::qWait(800);
    const QImage picture = windowPicture(window());
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const auto kept = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / "first-conversation.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(kept.string())));
    std::cout << "Screenshot: " << kept.string() << '\n';
    test::expectLayoutMatchesGolden(picture, "first-conversation");

    // A new application object on the same home: signed in from the keychain, the transcript there.
    quit();
    EXPECT_TRUE(projectWindows().empty());
    launch();
    bool sawWelcome = false;
    ASSERT_TRUE(spinUntil(
        [&] {
            sawWelcome = sawWelcome || (home() && qobject_cast<WelcomeScreen*>(home()->shown()));
            return m_app->client().session() != nullptr;
        },
        std::chrono::seconds(30)))
        << "the session was not restored";
    EXPECT_FALSE(sawWelcome) << "the sign-in screen showed";
    if (projectWindows().empty()) {
        ASSERT_NO_FATAL_FAILURE(openSample());
    }
    ASSERT_TRUE(spinUntil([&] { return transcript() && showsAssistantText("Noted on the shopping list") && showsUserText(words); }, std::chrono::seconds(60)))
        << allShownText();
    EXPECT_EQ(transcript()->sessionPicker()->titleText(), QString::fromUtf8(words));
}

// The user stops a turn while the agent's command runs: the call that never came back is no
// longer shown at work, and the turn ends on "Interrupted", in this window and after a restart,
// when the stored conversation is read back.
TEST_F(FirstConversation, StopDuringAToolCallEndsTheTurnOnInterruptedAlsoAfterARestart)
{
    m_service->setScript([](const ModelTurn& turn) {
        const std::string folder = turn.workingDirectory.empty() ? std::string() : turn.workingDirectory + "/";
        if (turn.toolResults == 0)
            return Fake::toolUse("toolu_note", "Write", JSON { { "file_path", folder + "NOTES.md" }, { "content", turn.userWords + "\n" } });
        if (turn.toolResults == 1)
            return Fake::toolUse("toolu_wait", "Bash", JSON { { "command", "sleep 120" }, { "description", "Wait for the build" } });
        return Fake::text("Done waiting.");
    });
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheSample());

    type("Build the notes");
    // The command runs: its line says so.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto atWork = rowsAtWork();
            return std::find(atWork.begin(), atWork.end(), "Wait for the build\u2026") != atWork.end();
        },
        turnDeadline))
        << allShownText();
    ASSERT_EQ(sendButtonName(), QStringLiteral("Stop"));
    QTest::mouseClick(transcript()->composer()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return turnEnded() && endsInterrupted(); }, turnDeadline)) << allShownText();
    // Not for a moment: a while later it still reads so.
    QTest::qWait(1500);
    EXPECT_TRUE(endsInterrupted()) << allShownText();
    EXPECT_EQ(rowsAtWork(), std::vector<std::string> {}) << allShownText();
    EXPECT_TRUE(showsLineStartingWith("Wrote NOTES.md")) << allShownText();
    EXPECT_EQ(sendButtonName(), QStringLiteral("Send"));
    keepTranscriptPicture("stopped-turn");

    // The stored conversation, read back by a new application object on the same home.
    ASSERT_NO_FATAL_FAILURE(restartWithTheSample());
    ASSERT_TRUE(spinUntil([&] { return transcript() && showsUserText("Build the notes") && endsInterrupted(); }, std::chrono::seconds(60)))
        << allShownText();
    EXPECT_EQ(rowsAtWork(), std::vector<std::string> {}) << allShownText();
    EXPECT_TRUE(showsLineStartingWith("Wrote NOTES.md")) << allShownText();
    keepTranscriptPicture("stopped-turn-after-restart");
}

// The conversation a person had when a stopped turn garbled the turns after it: a finished turn,
// a turn stopped while the model thinks, then the service and the app start again and the
// conversation goes on, twice over. Each turn shows its own steps, done, in its place: live, and
// read back from the agent's stored transcript after every start.
Fake::Answer stoppedThenGoesOnScript(const ModelTurn& turn)
{
    const std::string folder = turn.workingDirectory.empty() ? std::string() : turn.workingDirectory + "/";
    const auto read = [&](const std::string& id, const std::string& file) { return Fake::toolUse(id, "Read", JSON { { "file_path", folder + file } }); };
    if (turn.userWords == "Call it Tip Jar") {
        if (turn.toolResults == 0)
            return read("toolu_tipjar_read", "README.md");
        if (turn.toolResults == 1)
            return Fake::toolUse("toolu_tipjar_edit", "Edit",
                JSON { { "file_path", folder + "README.md" }, { "old_string", "A project to try Vorlix with." },
                    { "new_string", "Tip Jar: a project to try Vorlix with." } });
        return Fake::text("It is called Tip Jar now.");
    }
    if (turn.userWords == "take your time") {
        if (turn.toolResults == 0)
            return Fake::message({ Fake::textBlockEvents(0, "I'll take my time over this.", 2),
                                     Fake::toolUseBlockEvents(1, "toolu_slow_read", "Read", { R"({"file_path":)", JSON(folder + "README.md").dump() + "}" }) },
                "tool_use");
        // Thinks for longer than the test waits: the user stops it.
        auto thinking = Fake::text("Thought it over.");
        thinking.response.delay = std::chrono::minutes(5);
        return thinking;
    }
    if (turn.userWords == "add a reset button") {
        if (turn.toolResults == 0)
            return read("toolu_reset_read", "README.md");
        if (turn.toolResults == 1)
            return Fake::toolUse("toolu_reset_write", "Write", JSON { { "file_path", folder + "NOTES.md" }, { "content", "Reset button\n" } });
        return Fake::text("Added a reset button.");
    }
    if (turn.userWords == "and one more") {
        if (turn.toolResults == 0)
            return read("toolu_more_read", "NOTES.md");
        return Fake::text("One more is there.");
    }
    return Fake::text("Noted.");
}

TEST_F(FirstConversation, TurnsAfterAStoppedTurnAndRestartsShowTheirOwnStepsInTheirPlace)
{
    m_service->setScript(&stoppedThenGoesOnScript);
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheSample());
    const std::vector<ShownTurn> tipJar { { "Call it Tip Jar", { "Read README.md", "Edited README.md", "said: It is called Tip Jar now." } } };
    const ShownTurn stopped { "take your time", { "said: I'll take my time over this.", "Read README.md", "Interrupted" } };
    const ShownTurn reset { "add a reset button", { "Read README.md", "Wrote NOTES.md", "said: Added a reset button." } };
    const ShownTurn oneMore { "and one more", { "Read NOTES.md", "said: One more is there." } };
    const auto shows = [&](const std::vector<ShownTurn>& turns) { return turnEnded() && shownTurns() == turns; };

    type("Call it Tip Jar");
    ASSERT_TRUE(spinUntil([&] { return shows(tipJar); }, turnDeadline)) << describeShown();

    type("take your time");
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto turns = shownTurns();
            return turns.size() == 2 && turns[1].rows.size() >= 2 && turns[1].rows[1].starts_with("Read README.md") && sendButtonName() == QStringLiteral("Stop");
        },
        turnDeadline))
        << describeShown();
    // Past the read the model takes its time; Stop ends the turn there.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto sent = m_service->messages().streamedRequests();
            return std::any_of(sent.begin(), sent.end(), [](const JSON& body) { return body.dump().find("toolu_slow_read") != std::string::npos; });
        },
        turnDeadline))
        << "the read's result never reached the model";
    // The model thinks: the read's line is the turn's last, and at work, its symbol pulsing.
    const auto atWork = rowsAtWork();
    EXPECT_NE(std::find(atWork.begin(), atWork.end(), "Read README.md"), atWork.end()) << allShownText();
    EXPECT_TRUE(symbolPulses("Read README.md")) << "nothing moves while the model thinks";
    QTest::mouseClick(transcript()->composer()->sendButton(), Qt::LeftButton);
    auto expected = tipJar;
    expected.push_back(stopped);
    ASSERT_TRUE(spinUntil([&] { return shows(expected); }, turnDeadline)) << describeShown();

    // Each start of the service numbers nothing afresh: the turn after it is a turn of its own.
    ASSERT_NO_FATAL_FAILURE(restartTheServiceAndTheApp(&stoppedThenGoesOnScript));
    ASSERT_TRUE(spinUntil([&] { return shows(expected); }, std::chrono::seconds(60))) << describeShown();
    type("add a reset button");
    expected.push_back(reset);
    ASSERT_TRUE(spinUntil([&] { return shows(expected); }, turnDeadline)) << describeShown();
    // A while later, once the turn's commit and the conversation's records are done, still so.
    QTest::qWait(1500);
    EXPECT_EQ(describe(shownTurns()), describe(expected));

    ASSERT_NO_FATAL_FAILURE(restartTheServiceAndTheApp(&stoppedThenGoesOnScript));
    ASSERT_TRUE(spinUntil([&] { return shows(expected); }, std::chrono::seconds(60))) << describeShown();
    type("and one more");
    expected.push_back(oneMore);
    ASSERT_TRUE(spinUntil([&] { return shows(expected); }, turnDeadline)) << describeShown();

    ASSERT_NO_FATAL_FAILURE(restartTheServiceAndTheApp(&stoppedThenGoesOnScript));
    ASSERT_TRUE(spinUntil([&] { return shows(expected); }, std::chrono::seconds(60))) << describeShown();
    keepTranscriptPicture("turns-after-a-stopped-turn-and-restarts");
}

// The same Stop on a Codex turn: stopped while its command runs, and stopped before the model's
// answer says anything, each turn ends on "Interrupted" with nothing left at work, in this window
// and when the stored conversation is read back after a restart.
TEST_F(FirstConversation, StopOnACodexTurnEndsItOnInterruptedAlsoAfterARestart)
{
    m_service->setResponsesScript([](const ModelTurn& turn) {
        if (turn.userWords == "Wait for it")
            return Responses::stalled("");
        if (turn.toolResults == 0)
            return Responses::shellCommand("call_wait", "sleep 120");
        return Responses::text("Done waiting.");
    });
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheSample());
    ASSERT_NO_FATAL_FAILURE(pickTheModel(QStringLiteral("GPT 5.4")));

    type("Build the notes");
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto atWork = rowsAtWork();
            return std::find(atWork.begin(), atWork.end(), "sleep 120\u2026") != atWork.end();
        },
        turnDeadline))
        << allShownText();
    ASSERT_EQ(sendButtonName(), QStringLiteral("Stop"));
    QTest::mouseClick(transcript()->composer()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return turnEnded() && endsInterrupted(); }, turnDeadline)) << allShownText();
    EXPECT_EQ(rowsAtWork(), std::vector<std::string> {}) << allShownText();

    // The model has not said a word yet when the user stops the next turn.
    type("Wait for it");
    ASSERT_TRUE(spinUntil([&] { return showsUserText("Wait for it") && sendButtonName() == QStringLiteral("Stop"); }, turnDeadline))
        << allShownText();
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto requests = m_service->responses().requests();
            return std::any_of(requests.begin(), requests.end(), [](const JSON& body) { return body.dump().find("Wait for it") != std::string::npos; });
        },
        turnDeadline))
        << "the model was never asked";
    QTest::mouseClick(transcript()->composer()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return turnEnded() && endsInterrupted(); }, turnDeadline)) << allShownText();
    // Not for a moment: a while later it still reads so.
    QTest::qWait(1500);
    EXPECT_TRUE(endsInterrupted()) << allShownText();
    EXPECT_EQ(rowsAtWork(), std::vector<std::string> {}) << allShownText();
    EXPECT_EQ(sendButtonName(), QStringLiteral("Send"));
    keepTranscriptPicture("stopped-codex-turn");

    ASSERT_NO_FATAL_FAILURE(restartWithTheSample());
    ASSERT_TRUE(spinUntil([&] { return transcript() && showsUserText("Wait for it") && endsInterrupted(); }, std::chrono::seconds(60)))
        << allShownText();
    EXPECT_EQ(rowsAtWork(), std::vector<std::string> {}) << allShownText();
    // The first turn reads so too, before the second one's prompt.
    const auto cells = shownCells();
    const auto second = std::find_if(cells.begin(), cells.end(), [](const TranscriptCellContent& cell) {
        const auto* user = cell.as<TranscriptCellContent::UserText>();
        return user && user->text == "Wait for it";
    });
    ASSERT_NE(second, cells.end()) << allShownText();
    ASSERT_NE(second, cells.begin()) << allShownText();
    const auto* beforeIt = std::prev(second)->as<TranscriptCellContent::StatusLine>();
    EXPECT_TRUE(beforeIt && beforeIt->title == "Interrupted") << allShownText();
    keepTranscriptPicture("stopped-codex-turn-after-restart");
}

TEST_F(FirstConversation, StopEndsAStalledAnswerQuietlyAndAnOverloadedModelLeavesTheComposerUsable)
{
    int requests = 0;
    m_service->setScript([&](const ModelTurn& turn) {
        ++requests;
        if (turn.userWords == "Wait for it")
            return Fake::stalled("Thinking it over");
        if (turn.userWords == "Try again later")
            return Fake::error(529, "overloaded_error", "Overloaded");
        return Fake::text("Hello again.");
    });
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheSample());

    type("Wait for it");
    ASSERT_TRUE(spinUntil([&] { return showsAssistantText("Thinking it over") && sendButtonName() == QStringLiteral("Stop"); }, turnDeadline))
        << allShownText();
    QTest::mouseClick(transcript()->composer()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return turnEnded() && showsLineStartingWith("Interrupted"); }, turnDeadline)) << allShownText();
    EXPECT_FALSE(showsAlert());
    EXPECT_TRUE(spinUntil([&] { return sendButtonName() == QStringLiteral("Send"); }));

    type("Say hello");
    ASSERT_TRUE(spinUntil([&] { return showsAssistantText("Hello again.") && turnEnded(); }, turnDeadline)) << allShownText();

    type("Try again later");
    // The failure is the window's alert; the transcript keeps the user's message.
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            alert = loggedIn()->sendFailureAlert()->alert();
            return turnEnded() && alert && alert->isVisible();
        },
        turnDeadline))
        << allShownText();
    EXPECT_EQ(alert->text(), QStringLiteral("Message failed to send"));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("529"))) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Overloaded"))) << alert->informativeText().toStdString();
    QAbstractButton* ok = nullptr;
    for (QAbstractButton* button : alert->buttons())
        ok = button->text() == QStringLiteral("OK") ? button : ok;
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return !loggedIn()->sendFailureAlert()->alert() && !controller()->conversation().errorText(sampleID); }))
        << "closing the alert clears the failure";
    EXPECT_EQ(sendButtonName(), QStringLiteral("Send"));
    EXPECT_TRUE(transcript()->composer()->editor()->isEnabled());
    type("Say hello once more");
    EXPECT_TRUE(spinUntil([&] { return turnEnded() && showsUserText("Say hello once more") && requests >= 4; }, turnDeadline)) << allShownText();
    EXPECT_TRUE(spinUntil([&] { return showsAssistantText("Hello again.") && !showsAlert(); }, turnDeadline)) << allShownText();
}

// The service's own script, as a person trying the app meets it: the words go into NOTES.md, the
// model says so, and the turn is committed as "Add note" on the service.
TEST_F(FirstConversation, TheServicesOwnScriptWritesTheNoteAndTheServiceHoldsItsCommit)
{
    m_service->setScript(&LocalService::notesScript);
    ASSERT_NO_FATAL_FAILURE(signInAndOpenTheSample());
    const auto folder = *ProjectStorage::projectURL(sampleID);

    type(words);
    ASSERT_TRUE(spinUntil([&] { return turnEnded() && showsAssistantText("I wrote your words into NOTES.md."); }, turnDeadline)) << allShownText();
    EXPECT_TRUE(showsLineStartingWith("Wrote NOTES.md")) << allShownText();
    EXPECT_EQ(test::readFile(folder / "NOTES.md"), std::string(words) + "\n");
    EXPECT_TRUE(spinUntil([&] { return gitOutput(m_service->sampleRepository(), { "log", "-1", "--format=%s", "main" }) == "Add note"; }, turnDeadline));
    EXPECT_EQ(gitOutput(m_service->sampleRepository(), { "show", "main:NOTES.md" }), words);
}

} // namespace
} // namespace vorlix
