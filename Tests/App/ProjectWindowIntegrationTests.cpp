// Project windows in the whole application: opened and closed through the window manager as
// the rest of the application does, signed in against the test's own service with the real
// in-process project server and controller behind them.
#include "ProjectWindowFixture.h"

#include "App/Kit/FocusedValues.h"
#include "App/NewProject/NewProjectView.h"
#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"
#include "App/ProjectEditor/ProjectLoadingView.h"
#include "App/ProjectSettings/DistributeProjectSettingsView.h"
#include "App/ProjectSettings/ProjectSettingsSheet.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindow.h"
#include "App/ProjectWindow/WindowContentAnimator.h"
#include "App/Transcript/TranscriptView.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "Service/Session/Session.h"
#include "App/Kit/OpenProjectWindowAction.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/AppServerTestSupport.h"
#include "AppServer/Projects/ProjectDescription.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/Settle.h"
#include "Transcript/List/SharedProjectEmptyTranscriptView.h"
#include "Transcript/List/TranscriptList.h"
#include "UIShared/Controls/TextEditorField.h"

#include <QApplication>

#include <fstream>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

namespace vorlix {
namespace {

using test::awaitTask;
using test::firstToken;
using test::settle;
using test::spinUntil;

using test::ProjectWindowIntegration;

TEST_F(ProjectWindowIntegration, AWindowWithoutAValueIsTheNewProjectScreenAndOneProjectRaisesOneWindow)
{
    signInAndLoad();
    AppServerProjectRecord record;
    record.name = "Weather";
    addProject("p1", record);
    ASSERT_TRUE(homeShows());

    const auto fresh = OpenProject::makeNew(ProjectSource::agent);
    auto* window = open(fresh);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "New Project");
    ASSERT_TRUE(window->loggedInView());
    EXPECT_TRUE(window->loggedInView()->newProjectComposer());
    EXPECT_FALSE(window->loggedInView()->splitView());
    EXPECT_FALSE(homeShows());

    auto* weather = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(weather);
    EXPECT_EQ(weather->windowTitle(), "Weather");
    app->windows().openWindow("home-window");
    EXPECT_EQ(open(test::existingAgentProject("p1")), weather) << "the same project raises its window";
    EXPECT_FALSE(homeShows()) << "and still closes the home window";
    EXPECT_EQ(app->windows().projectWindowCount(), 2u);
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 2);

    // The title follows the project's name.
    record.name = "Forecast";
    addProject("p1", record);
    EXPECT_TRUE(spinUntil([&] { return weather->windowTitle() == "Forecast"; }));

    // A classic project's title is its record's, as the session stores it.
    ClassicProject classic;
    classic.id = ClassicProjectID("c9");
    classic.name = "Notes";
    app->client().session()->store({}, {}, { classic });
    auto* notes = open(OpenProject::existing(ProjectReference(ClassicProjectID("c9"))));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->windowTitle(), "Notes");
    classic.name = "Journal";
    app->client().session()->store({}, {}, { classic });
    EXPECT_TRUE(spinUntil([&] { return notes->windowTitle() == "Journal"; }));
}

TEST_F(ProjectWindowIntegration, TitlesWithoutTheSignedInSendStateReadProject)
{
    ProjectWindowContent::Services services { &app->client(), &app->appStateManager(), &app->windows(), &app->gitHubAccountStore(),
        [] { return std::shared_ptr<ProjectStateManager> {}; }, nullptr, UserDefaults::makeInMemory() };
    const struct {
        OpenProject project;
        std::string title;
    } cases[] = {
        { OpenProject::makeNew(ProjectSource::agent), "New Project" },
        { test::existingAgentProject("p1"), "Project" },
        { OpenProject::existing(ProjectReference(ProjectReference::Remote { AgentProjectID("p1"), ServerIdentity(ServerIdentity::Bonjour { "elsewhere" }) })), "Project" },
        { OpenProject::existing(ProjectReference(ClassicProjectID("c1"))), "Project" },
    };
    for (const auto& c : cases) {
        ProjectWindowContent window(c.project, services);
        EXPECT_EQ(window.title(), c.title);
        EXPECT_FALSE(window.loggedInView());
    }
}

TEST_F(ProjectWindowIntegration, TheHomeWindowComesBackWithTheLastProjectWindowUnlessThatIsSuppressed)
{
    signInAndLoad();
    addProject("p1", {});
    addProject("p2", {});
    auto* first = open(test::existingAgentProject("p1"));
    auto* second = open(test::existingAgentProject("p2"));
    ASSERT_TRUE(first && second);
    close(first);
    EXPECT_FALSE(homeShows());
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 1);
    close(second);
    EXPECT_TRUE(homeShows());
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 0);

    app->appStateManager().shouldSuppressHomeWindowOnProjectClose.set(true);
    auto* again = open(test::existingAgentProject("p1"));
    close(again);
    EXPECT_FALSE(homeShows());
}

TEST_F(ProjectWindowIntegration, SigningOutClosesEveryProjectWindow)
{
    signInAndLoad();
    addProject("p1", {});
    open(test::existingAgentProject("p1"));
    open(OpenProject::makeNew(ProjectSource::agent));
    ASSERT_EQ(app->windows().projectWindowCount(), 2u);
    // Signed out once the project's opening on the server is done.
    ASSERT_TRUE(spinUntil([&] {
        const auto& content = controller().projectList().state(AgentProjectID("p1"))->projectContentSubscription.value();
        return content && content->state().hasReceivedSnapshot;
    }));
    for (const auto& session : test::projectSessions(*app->appServer()).takeSessions())
        awaitTask(session->waitForGitWork());
    // A change to the session's records just before it goes leaves the windows' preview groups
    // an update queued for after the session is gone.
    ClassicProject record;
    record.id = ClassicProjectID("c1");
    app->client().session()->store({}, {}, { record });
    app->client().signOut();
    test::drainEvents();
    EXPECT_TRUE(gone(test::existingAgentProject("p1")));
    EXPECT_TRUE(gone(OpenProject::makeNew(ProjectSource::agent)));
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 0);
}

TEST_F(ProjectWindowIntegration, AWindowOpenedSignedOutWithNothingStoredClosesItself)
{
    auto* window = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(window);
    // An existing project waits in the loading view, with the split view's two columns.
    ASSERT_TRUE(dynamic_cast<ProjectLoadingView*>(window->placeholder()));
    EXPECT_EQ(window->placeholder()->accessibleName(), "Loading Project");
    EXPECT_TRUE(gone(test::existingAgentProject("p1")));
}

TEST_F(ProjectWindowIntegration, AGitHubImportedProjectsWindowClosesOnceTheAccountLoadedWithoutOne)
{
    signInAndLoad();
    addProject("imported", test::ServerFixture::gitHubProject(77));
    addProject("own", {});
    const auto remote = OpenProject::existing(ProjectReference(ProjectReference::Remote { AgentProjectID("imported"), ServerIdentity(ServerIdentity::Bonjour { "elsewhere" }) }));
    open(test::existingAgentProject("imported"));
    open(test::existingAgentProject("own"));
    open(remote);
    ASSERT_TRUE(spinUntil([&] { return app->gitHubAccountStore().didLoadAccount.value(); }));
    settle();
    ASSERT_EQ(app->windows().projectWindowCount(), 3u) << "the service's account is linked";

    auto& store = app->gitHubAccountStore();
    store.account.set(std::nullopt);
    EXPECT_TRUE(gone(test::existingAgentProject("imported")));
    settle();
    EXPECT_TRUE(app->windows().projectWindow(test::existingAgentProject("own")));
    EXPECT_TRUE(app->windows().projectWindow(remote));
}

TEST_F(ProjectWindowIntegration, SwitchingBetweenAgentProjectsEndsOneObservationAndBeginsTheNext)
{
    signInAndLoad();
    addProject("p1", {});
    addProject("p2", {});
    auto* window = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(spinUntil([&] { return controller().projectList().state(AgentProjectID("p1"))->projectContentSubscription.value() != nullptr; }));
    EXPECT_EQ(controller().projectList().state(AgentProjectID("p1"))->editorObservationCount.value(), 1);

    window->setProject(test::existingAgentProject("p2"));
    ASSERT_TRUE(spinUntil([&] {
        return controller().projectList().state(AgentProjectID("p1"))->editorObservationCount.value() == 0
            && controller().projectList().state(AgentProjectID("p2"))->editorObservationCount.value() == 1;
    }));
    EXPECT_TRUE(spinUntil([&] { return !controller().projectList().state(AgentProjectID("p1"))->projectContentSubscription.value(); }));
    EXPECT_EQ(app->windows().projectWindow(test::existingAgentProject("p2")), window) << "filed under its new value";
    EXPECT_EQ(app->windows().projectWindow(test::existingAgentProject("p1")), nullptr);
    EXPECT_EQ(app->appStateManager().openProjectWindowsByID().at(window->projectWindowID()), test::existingAgentProject("p2"));
}

TEST_F(ProjectWindowIntegration, AQuickCloseAndReopenWaitsForTheTeardownThenSubscribesAfresh)
{
    signInAndLoad();
    addProject("p1", {});
    auto& state = *controller().projectList().state(AgentProjectID("p1"));
    auto* first = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(spinUntil([&] { return state.transcriptSubscription.value() != nullptr; }));
    const auto before = state.transcriptSubscription.value();
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Reopened as soon as the last observation ended, its teardown started then.
    ASSERT_TRUE(spinUntil([&] { return state.editorObservationCount.value() == 0; }));
    open(test::existingAgentProject("p1"));
    ASSERT_TRUE(spinUntil([&] {
        const auto now = state.transcriptSubscription.value();
        return now && now != before && state.editorObservationCount.value() == 1 && !controller().teardownTasks.value().contains(AgentProjectID("p1"));
    }));
    settle();
    EXPECT_EQ(state.editorObservationCount.value(), 1);
    EXPECT_TRUE(state.transcriptSubscription.value());
}

TEST_F(ProjectWindowIntegration, AClassicProjectsEditStreamOpensOnceAndClosesWithItsLastWindow)
{
    signInAndLoad();
    const auto classic = OpenProject::existing(ProjectReference(ClassicProjectID("c1")));
    Console::Capture console;
    auto* first = open(classic);
    ASSERT_TRUE(first && first->loggedInView());
    const auto connection = first->loggedInView()->socketConnection();
    ASSERT_TRUE(connection);

    // A second window of the same project: the session picker's switch brings it there.
    auto* second = open(OpenProject::makeNew(ProjectSource::classic));
    second->setProject(classic);
    EXPECT_EQ(second->loggedInView()->socketConnection(), connection);
    close(first);
    EXPECT_EQ(second->loggedInView()->socketConnection(), connection);
    close(second);
    std::vector<std::string> holds;
    for (const auto& line : console.lines()) {
        if (line.find("connection") != std::string::npos)
            holds.push_back(line);
    }
    EXPECT_EQ(holds, (std::vector<std::string> { "Opening socket connection for c1", "Incrementing connection count for c1 to 2",
                                   "Decrementing connection count for c1 to 1", "Closing socket connection for c1" }));
}

TEST_F(ProjectWindowIntegration, TheSplitViewKeepsItsColumnsWithinTheirLimits)
{
    signInAndLoad();
    addProject("p1", {});
    auto* window = open(test::existingAgentProject("p1"));
    auto* split = window->loggedInView()->splitView();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->minimumHeight(), 665);
    EXPECT_EQ(split->widget(0)->minimumWidth(), 450);
    EXPECT_EQ(split->widget(0)->maximumWidth(), 900);
    EXPECT_EQ(split->widget(1)->minimumWidth(), 500);
    EXPECT_EQ(split->widget(1)->maximumWidth(), 1600);
    window->resize(3000, 400);
    settle();
    EXPECT_LE(split->widget(0)->width(), 900);
    EXPECT_LE(split->widget(1)->width(), 1600);
    EXPECT_GE(split->height(), 665);
}

TEST_F(ProjectWindowIntegration, AddingToTheChatSeparatesTheTextAndAsksForTheComposersFocus)
{
    signInAndLoad();
    addProject("p1", {});
    auto* view = open(test::existingAgentProject("p1"))->loggedInView();
    auto state = app->projectStateManager()->state(test::existingAgentProject("p1"));
    const struct {
        const char* draft;
        const char* result;
    } cases[] = {
        { "", "added" },
        { "first\n", "first\n\nadded" },
        { "first", "first\n\nadded" },
    };
    // The composer takes the request at once and lowers the flag again: every raise tells.
    int focusRequests = 0;
    auto watch = app->appStateManager().shouldFocusPrompt.changes().observe([&](std::uint64_t) { ++focusRequests; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft);
        state->message.set(c.draft);
        settle();
        const int before = focusRequests;
        view->onAddToChat("added");
        EXPECT_EQ(state->message.value(), c.result);
        EXPECT_GT(focusRequests, before);
        EXPECT_FALSE(app->appStateManager().shouldFocusPrompt.value()) << "taken by the composer";
    }
}

TEST_F(ProjectWindowIntegration, OnlyALocalAgentProjectHasAVersionHistory)
{
    signInAndLoad();
    addProject("p1", {});
    const auto remote = OpenProject::existing(ProjectReference(ProjectReference::Remote { AgentProjectID("p1"), ServerIdentity(ServerIdentity::Bonjour { "elsewhere" }) }));
    for (const auto& project : { remote, OpenProject::existing(ProjectReference(ClassicProjectID("c1"))) }) {
        auto* view = open(project)->loggedInView();
        EXPECT_FALSE(view->versionHistory());
        view->setVersionHistoryVisible(true);
        EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::conversation);
    }
    settle();
    EXPECT_FALSE(controller().projectList().state(AgentProjectID("p1"))->restoreTimelineSubscription.value()) << "nothing asked of the server";

    auto* view = open(test::existingAgentProject("p1"))->loggedInView();
    ASSERT_TRUE(view->versionHistory());
    view->setVersionHistoryVisible(true);
    EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::versionHistory);
    EXPECT_TRUE(view->versionHistory()->isVisibleTo(view));
    EXPECT_FALSE(view->transcript()->isVisibleTo(view));
    EXPECT_TRUE(spinUntil([&] { return controller().projectList().state(AgentProjectID("p1"))->restoreTimelineSubscription.value() != nullptr; }));
    // Escape goes back, and the server's timeline with it.
    view->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    QTest::keyClick(view->window(), Qt::Key_Escape);
    EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::conversation);
    EXPECT_TRUE(view->transcript()->isVisibleTo(view));
    EXPECT_FALSE(controller().projectList().state(AgentProjectID("p1"))->restoreTimelineSubscription.value());
}

TEST_F(ProjectWindowIntegration, CreatingTheProjectCrossFadesToTheSplitViewAndKeepsTheComposersState)
{
    m_answer = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.method == "POST" && request.path == "/projects/v2") {
            const auto body = JSONDecoder::parse(request.body);
            JSON project { { "id", body.value("id", "made") }, { "name", body.value("name", "New Project") }, { "created_at", "2020-01-02T03:04:05Z" },
                { "updated_at", "2020-01-02T03:04:05Z" } };
            return test::HttpResponse::json(200, JSON { { "project", project } }.dump());
        }
        return std::nullopt;
    };
    signInAndLoad();
    const auto fresh = OpenProject::makeNew(ProjectSource::agent);
    auto* window = open(fresh);
    window->resize(1200, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* view = window->loggedInView();
    auto shared = app->projectStateManager()->state(fresh);
    QPlainTextEdit* editor = view->newProjectComposer()->editor();
    QTest::keyClicks(editor, "Make a weather app");
    QTest::keyClick(editor, Qt::Key_Return);

    ASSERT_TRUE(spinUntil([&] { return !window->project().newSource(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(view->splitView());
    EXPECT_TRUE(view->transcript());
    EXPECT_TRUE(view->animator()->overlay()) << "the old screen fades over the new one";
    EXPECT_TRUE(view->animator()->overlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(spinUntil([&] { return view->animator()->overlay() == nullptr; }));
    EXPECT_EQ(window->loggedInView(), view) << "the window's view and its state stay";
    EXPECT_EQ(app->projectStateManager()->state(window->project()), shared);
    EXPECT_EQ(app->windows().projectWindow(window->project()), window);
    EXPECT_EQ(window->windowTitle(), "New Project");
}

TEST_F(ProjectWindowIntegration, TheNewProjectScreensPlatformsAndExtensionsMakeTheServersProjectAndTheWindowMovesOn)
{
    m_answer = [](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.method == "POST" && request.path == "/projects/v2") {
            const auto body = JSONDecoder::parse(request.body);
            JSON project { { "id", body.value("id", "made") }, { "name", body.value("name", "New Project") }, { "created_at", "2020-01-02T03:04:05Z" },
                { "updated_at", "2020-01-02T03:04:05Z" } };
            return test::HttpResponse::json(200, JSON { { "project", project } }.dump());
        }
        return std::nullopt;
    };
    signInAndLoad();
    const auto fresh = OpenProject::makeNew(ProjectSource::agent);
    auto* window = open(fresh);
    window->resize(1200, 720);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* screen = window->loggedInView()->newProjectView();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->heading()->text(), QStringLiteral("What app do you want to build?"));
    auto* picker = screen->platformPicker();
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_TRUE(window->loggedInView()->hoverHost()) << "the window draws hover cards over its content";

    // iPad instead of iPhone, and a widget.
    QTest::mouseClick(picker->chip(NewProjectPlatformChoice::iPad), Qt::LeftButton);
    QTest::mouseClick(picker->chip(NewProjectPlatformChoice::iPhone), Qt::LeftButton);
    QTest::mouseClick(picker->extensionsButton(), Qt::LeftButton);
    auto toggles = picker->extensionSwitches();
    ASSERT_EQ(toggles.size(), 3u);
    toggles[0]->click();
    if (auto* popover = QApplication::activePopupWidget())
        popover->close();

    const auto entry = app->projectStateManager()->state(fresh);
    EXPECT_EQ(entry->newProjectPlatforms.value(), SupportedPlatforms(false, true, false, false));
    EXPECT_TRUE(entry->newProjectSystemAdditions.value().widgets);
    QPlainTextEdit* editor = screen->composer()->editor();
    QTest::keyClicks(editor, "A tablet sketchbook");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !window->project().newSource(); }, std::chrono::seconds(20)));
    const auto projectID = window->project().agentProjectID();
    ASSERT_TRUE(projectID);
    // The server generated the project for those: an iPad-only app with a widget target.
    const auto description = app->appServer()->agentProvisioning().projectDirectoryURL(*projectID) / project_description::fileName;
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(description); }, std::chrono::seconds(20)));
    std::ifstream file(description);
    const JSON project = JSONDecoder::parse(std::string(std::istreambuf_iterator<char>(file), {}));
    std::vector<std::string> families;
    std::vector<std::string> targets;
    const std::function<void(const JSON&)> walk = [&](const JSON& node) {
        if (!node.is_object() && !node.is_array())
            return;
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (node.is_object() && it.key() == "TARGETED_DEVICE_FAMILY" && it->is_string())
                families.push_back(it->get<std::string>());
            if (node.is_object() && it.key() == "targets" && it->is_object()) {
                for (auto target = it->begin(); target != it->end(); ++target)
                    targets.push_back(target.key());
            }
            walk(*it);
        }
    };
    walk(project);
    EXPECT_EQ(families, std::vector<std::string> { "2" }) << "iPad alone";
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(), [](const std::string& name) { return name.ends_with("Widget"); }));
    EXPECT_TRUE(spinUntil([&] { return window->loggedInView()->splitView() != nullptr; }));
    // The shared entry starts afresh for the next new project.
    const auto next = app->projectStateManager()->state(fresh);
    EXPECT_EQ(next->newProjectPlatforms.value(), SupportedPlatforms(true, false, false, false));
    EXPECT_FALSE(next->newProjectSystemAdditions.value().widgets);
}

TEST_F(ProjectWindowIntegration, TheWindowCommandsOpenTheirSheetsAndWaitInRestoreMode)
{
    using Tab = LoggedInView::ProjectSettingsTab;
    signInAndLoad();
    addProject("p1", {});

    // A classic project: settings open where they were left, a tab is pushed, even twice.
    auto* classic = open(OpenProject::existing(ProjectReference(ClassicProjectID("c1"))))->loggedInView();
    EXPECT_EQ(classic->projectSettingsNavigationState().history(), std::vector { Tab::general });
    classic->openProjectSettings();
    EXPECT_TRUE(classic->showProjectSettings().value());
    EXPECT_EQ(classic->projectSettingsNavigationState().history(), std::vector { Tab::general });
    classic->openProjectSettings(Tab::personalization);
    classic->openProjectSettings(Tab::personalization);
    EXPECT_EQ(classic->projectSettingsNavigationState().history(), (std::vector { Tab::general, Tab::personalization, Tab::personalization }));
    EXPECT_EQ(classic->projectSettingsNavigationState().selectionIndex(), 2);
    EXPECT_FALSE(classic->showAgentProjectSettings().value());
    EXPECT_FALSE(classic->canShareCurrentProject());
    classic->sendFeedback();
    EXPECT_TRUE(classic->showFeedback().value());

    // An agent project: its own settings sheet, but distribution through the settings' tabs.
    auto* agent = open(test::existingAgentProject("p1"))->loggedInView();
    agent->openProjectSettings();
    EXPECT_TRUE(agent->showAgentProjectSettings().value());
    EXPECT_FALSE(agent->showProjectSettings().value());
    agent->distributeApp();
    EXPECT_TRUE(agent->showProjectSettings().value());
    EXPECT_EQ(agent->projectSettingsNavigationState().history(), (std::vector { Tab::general, Tab::distribute }));
    EXPECT_TRUE(agent->canShareCurrentProject());
    agent->shareCurrentProject();
    EXPECT_TRUE(agent->isShowingSharePicker().value());
    agent->exportAsXcodeProject();
    EXPECT_EQ(agent->projectForExportAsXcode(), ProjectReference(AgentProjectID("p1")));

    // Restore mode: no settings open; the project can still be exported, and a copy shared.
    agent->showProjectSettings().set(false);
    agent->showAgentProjectSettings().set(false);
    agent->exportModifier()->setProjectReference(std::nullopt);
    agent->setVersionHistoryVisible(true);
    EXPECT_TRUE(agent->isRestoreModeActive());
    agent->openProjectSettings();
    agent->distributeApp();
    agent->exportAsXcodeProject();
    EXPECT_FALSE(agent->showProjectSettings().value());
    EXPECT_FALSE(agent->showAgentProjectSettings().value());
    EXPECT_EQ(agent->projectForExportAsXcode(), ProjectReference(AgentProjectID("p1")));
    agent->exportModifier()->setProjectReference(std::nullopt);
    EXPECT_TRUE(agent->canShareCurrentProject());
    agent->toggleVersionHistory();
    EXPECT_EQ(agent->sidebarContentMode(), LoggedInView::SidebarContentMode::conversation);
    EXPECT_FALSE(agent->isRestoreModeActive());
    EXPECT_FALSE(classic->isRestoreModeActive());
}

TEST_F(ProjectWindowIntegration, DistributeAppShowsTheAgentProjectsDistributePageAndAFixGoesToTheComposer)
{
    signInAndLoad();
    addProject("p1", {});
    auto* agent = open(test::existingAgentProject("p1"))->loggedInView();
    agent->distributeApp();
    ASSERT_TRUE(agent->showProjectSettings().value());
    ASSERT_NE(agent->projectSettingsSheet()->agentDistributePage(), nullptr);
    EXPECT_EQ(agent->projectSettingsSheet()->agentDistributePage()->accessibleName(), QStringLiteral("Distribute"));

    const auto state = app->projectStateManager()->state(test::existingAgentProject("p1"));
    state->message.set("draft");
    agent->onFixit("Fix the following issue.");
    EXPECT_FALSE(agent->showProjectSettings().value()) << "the settings close";
    EXPECT_EQ(state->message.value(), "Fix the following issue.") << "the prompt becomes the composer's text";
}

TEST_F(ProjectWindowIntegration, TheMenuEntriesRunTheWindowsCommandsAndTheSettingsOnesWaitInRestoreMode)
{
    using Tab = LoggedInView::ProjectSettingsTab;
    signInAndLoad();
    addProject("p1", {});
    auto* window = open(test::existingAgentProject("p1"));
    auto* agent = window->loggedInView();
    const auto values = [&] { return FocusedValueRegistry::shared().values(window->window()); };

    auto menu = agent->projectMenuActions();
    ASSERT_TRUE(menu.sendFeedback && menu.exportAsXcodeProject && menu.viewProjectSettings && menu.distributeApp);
    menu.sendFeedback();
    EXPECT_TRUE(agent->showFeedback().value());
    menu.viewProjectSettings();
    EXPECT_TRUE(agent->showAgentProjectSettings().value());
    menu.distributeApp();
    EXPECT_EQ(agent->projectSettingsNavigationState().history(), (std::vector { Tab::general, Tab::distribute }));
    menu.exportAsXcodeProject();
    EXPECT_EQ(agent->projectForExportAsXcode(), ProjectReference(AgentProjectID("p1")));
    ASSERT_TRUE(values().exportAsXcodeProjectAction);
    ASSERT_TRUE(values().shareCurrentProjectAction);
    values().shareCurrentProjectAction();
    EXPECT_TRUE(agent->isShowingSharePicker().value());

    // In restore mode the settings entries stay but open nothing; sharing stays.
    agent->showProjectSettings().set(false);
    agent->showAgentProjectSettings().set(false);
    agent->setVersionHistoryVisible(true);
    menu = agent->projectMenuActions();
    EXPECT_TRUE(menu.isRestoreModeActive);
    ASSERT_TRUE(menu.viewProjectSettings && menu.distributeApp);
    menu.viewProjectSettings();
    menu.distributeApp();
    EXPECT_FALSE(agent->showProjectSettings().value());
    EXPECT_FALSE(agent->showAgentProjectSettings().value());
    EXPECT_TRUE(values().shareCurrentProjectAction);
    agent->setVersionHistoryVisible(false);

    // A new project has nothing to export; its feedback and settings entries stay.
    auto* fresh = open(OpenProject::makeNew(ProjectSource::classic))->loggedInView();
    const auto freshMenu = fresh->projectMenuActions();
    EXPECT_FALSE(freshMenu.exportAsXcodeProject);
    EXPECT_TRUE(freshMenu.sendFeedback && freshMenu.viewProjectSettings && freshMenu.distributeApp);
}

TEST_F(ProjectWindowIntegration, TheSetUpsDistributionRequestOpensTheDistributionSettingsOnce)
{
    using Tab = LoggedInView::ProjectSettingsTab;
    signInAndLoad();
    addProject("p1", {});
    auto* agent = open(test::existingAgentProject("p1"))->loggedInView();
    const auto state = controller().projectList().state(AgentProjectID("p1"));
    ASSERT_TRUE(state);
    state->shouldShowDistributeForASCSetup.set(true);
    ASSERT_TRUE(spinUntil([&] { return agent->showProjectSettings().value(); }));
    EXPECT_FALSE(state->shouldShowDistributeForASCSetup.value());
    EXPECT_EQ(agent->projectSettingsNavigationState().history(), (std::vector { Tab::general, Tab::distribute }));
    // Writing the flag back to false asks for nothing more.
    agent->showProjectSettings().set(false);
    settle();
    EXPECT_FALSE(agent->showProjectSettings().value());
    EXPECT_EQ(agent->projectSettingsNavigationState().history().size(), 2u);
}


TEST_F(ProjectWindowIntegration, AThumbOpensOneFeedbackSheetOverTheWindow)
{
    signInAndLoad();
    addProject("p1", {});
    auto* view = open(test::existingAgentProject("p1"))->loggedInView();
    auto* transcript = view->transcript();
    const TranscriptAction thumbsDown { TranscriptAction::ShowResponseFeedback { ResponseFeedbackSentiment::negative, MessageID::verbatim("m1") } };
    transcript->handle(thumbsDown);
    ASSERT_TRUE(transcript->feedbackSheet());
    auto* sheet = transcript->feedbackSheet();
    EXPECT_EQ(sheet->editor()->promptLabel()->text(), ResponseFeedbackSheet::placeholder(ResponseFeedbackSentiment::negative));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    // A second thumb while it is open does not stack another sheet.
    transcript->handle(thumbsDown);
    EXPECT_EQ(transcript->feedbackSheet(), sheet);
    sheet->reject();
    // Once it is closed, the next thumb opens a sheet of its own.
    transcript->handle(TranscriptAction { TranscriptAction::ShowResponseFeedback { ResponseFeedbackSentiment::positive, MessageID::verbatim("m2") } });
    ASSERT_TRUE(transcript->feedbackSheet());
    EXPECT_TRUE(transcript->feedbackSheet()->isVisible());
    EXPECT_EQ(transcript->feedbackSheet()->editor()->promptLabel()->text(), ResponseFeedbackSheet::placeholder(ResponseFeedbackSentiment::positive));
}

} // namespace
} // namespace vorlix

// MARK: The detail column's source files

#include "App/ProjectEditor/ProjectEditorView.h"
#include "App/ProjectEditor/ProjectFileList.h"
#include "App/ProjectEditor/ProjectView.h"
#include "App/Preview/EmbeddedPreviewTabPicker.h"
#include "App/Console/ConsolePanelBar.h"
#include "App/ProjectEditor/VorlixMacSourceEditor.h"
#include "AppServer/Projects/ProjectFiles.h"
#include "AppServer/Repository/FileTrash.h"
#include "SourceEditor/Editor/SourceTextView.h"
#include "SourceEditor/Highlighting/TreeSitterHighlighter.h"
#include "SourceEditor/VorlixSourceEditor.h"

#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

#include <fstream>

namespace vorlix {
namespace {

// A project of the server whose folder holds these files ("name/" makes a folder).
std::filesystem::path writeProjectFiles(AppServer& server, const std::string& id, const std::vector<std::pair<std::string, std::string>>& files)
{
    const auto folder = server.agentProvisioning().projectDirectoryURL(AgentProjectID(id));
    for (const auto& [path, text] : files) {
        if (path.ends_with('/')) {
            std::filesystem::create_directories(folder / path);
            continue;
        }
        std::filesystem::create_directories((folder / path).parent_path());
        std::ofstream(folder / path) << text;
    }
    return folder;
}

bool treeLists(const ProjectFileList& list, const char* path)
{
    return treeContainsID<ProjectFileNode>(ProjectFilePath(path), list.list()->rootFiles());
}

TEST_F(ProjectWindowIntegration, TheDetailColumnBuildsTheSourceSideOnItsFirstSelectionAndKeepsItHidden)
{
    signInAndLoad();
    auto* fresh = open(OpenProject::makeNew(ProjectSource::agent));
    ASSERT_TRUE(fresh && fresh->loggedInView());
    // A new project shows only the preview side: no source side and no console bar.
    EXPECT_FALSE(fresh->loggedInView()->projectView());
    close(fresh);

    addProject("p1", {});
    writeProjectFiles(*app->appServer(), "p1", { { "Sources/App.swift", "struct A {}\n" } });
    auto* window = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(window && window->loggedInView());
    auto* view = window->loggedInView()->projectView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->sourceLayer());
    EXPECT_TRUE(view->consoleBar());
    EXPECT_FALSE(view->hasSelectedCodeTab());
    // The console bar offers the app preview's tabs only while there are two or more.
    EXPECT_FALSE(view->tabPicker());
    EmbeddedPreviewMenuActions previews;
    previews.tabs.resize(2);
    previews.tabs[0].primarySlot.id = PreviewSlotID("a");
    previews.tabs[1].primarySlot.id = PreviewSlotID("b");
    view->setEmbeddedPreviewMenuActions(previews);
    ASSERT_TRUE(view->tabPicker());
    EXPECT_TRUE(view->consoleBar()->isAncestorOf(view->tabPicker()));
    EXPECT_EQ(view->tabPicker()->toolTip(), "App Preview");
    previews.tabs.pop_back();
    view->setEmbeddedPreviewMenuActions(previews);
    EXPECT_FALSE(view->tabPicker());
    EXPECT_FALSE(view->editorView());
    EXPECT_FALSE(view->fileList());

    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::sourceFiles);
    ASSERT_TRUE(view->editorView());
    ASSERT_TRUE(view->fileList());
    QPointer<ProjectEditorView> editor = view->editorView();
    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::appPreview);
    settle();
    EXPECT_EQ(view->editorView(), editor.data()) << "kept alive";
    EXPECT_TRUE(editor->isHidden() || !editor->isVisibleTo(window));
    EXPECT_TRUE(view->hasSelectedCodeTab());
}

TEST_F(ProjectWindowIntegration, AnAgentProjectsFilesShowAndItsSwiftFileOpensHighlighted)
{
    signInAndLoad();
    addProject("p1", {});
    writeProjectFiles(*app->appServer(), "p1", { { "Sources/App.swift", "import SwiftUI\nstruct App {}\n" }, { "README.md", "# Read me\n" } });
    auto* window = open(test::existingAgentProject("p1"));
    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::sourceFiles);
    auto* view = window->loggedInView()->projectView();
    ASSERT_TRUE(spinUntil([&] { return treeLists(*view->fileList(), "Sources/App.swift"); }));
    // The first Swift file opens by itself, read-only, in Swift colours.
    ASSERT_TRUE(spinUntil([&] {
        auto* editor = view->editorView()->sourceEditor();
        return editor && editor->editor()->textView()->toPlainText().contains(QStringLiteral("struct App"));
    }));
    auto* editor = view->editorView()->sourceEditor();
    EXPECT_FALSE(editor->editor()->isEditable());
    EXPECT_FALSE(editor->readOnlyIndicator()->isHidden());
    EXPECT_EQ(editor->editor()->language(), VorlixSourceEditor::Language::swift);
    const int at = editor->editor()->textView()->toPlainText().indexOf(QStringLiteral("struct"));
    EXPECT_EQ(editor->editor()->highlighter()->colourAt(at), SourceEditorTheme::Colour::keyword);

    // Choosing the Markdown file in the list opens it in its language.
    view->fileList()->list()->fullOutline()->expandAll();
    controller().fileEditing().setSelectedPaths({ ProjectFilePath("README.md") }, AgentProjectID("p1"));
    ASSERT_TRUE(spinUntil([&] { return editor->editor()->textView()->toPlainText().contains(QStringLiteral("Read me")); }));
    EXPECT_EQ(editor->editor()->language(), VorlixSourceEditor::Language::markdown);
}

TEST_F(ProjectWindowIntegration, AnEditThroughTheOpenFilesTextReachesTheServersFile)
{
    signInAndLoad();
    addProject("p1", {});
    const auto folder = writeProjectFiles(*app->appServer(), "p1", { { "Main.swift", "let a = 1\n" } });
    auto* window = open(test::existingAgentProject("p1"));
    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::sourceFiles);
    ASSERT_TRUE(spinUntil([&] { return controller().fileEditing().openFilePath(AgentProjectID("p1")) == std::optional(ProjectFilePath("Main.swift")); }));
    ASSERT_TRUE(spinUntil([&] { return controller().fileEditing().fileTextBinding(AgentProjectID("p1")).get() == "let a = 1\n"; }));
    // The window shows agent files read-only; an editable editor on the same text is what a
    // caller that allows typing gets.
    auto text = controller().fileEditing().fileTextBinding(AgentProjectID("p1"));
    VorlixMacSourceEditor editable(Binding<std::string>(text.get, text.set), "swift", true, &app->appStateManager());
    editable.editor()->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editable.editor()->textView(), "let b = 2");
    controller().fileEditing().flushPendingWrite(AgentProjectID("p1"));
    EXPECT_TRUE(spinUntil([&] {
        std::ifstream in(folder / "Main.swift");
        return std::string(std::istreambuf_iterator<char>(in), {}) == "let a = 1\nlet b = 2";
    }));
}

TEST_F(ProjectWindowIntegration, APictureDroppedOnAFolderRowArrivesThereAndMovesToTheTrashAfterConfirmation)
{
    signInAndLoad();
    addProject("p1", {});
    const auto folder = writeProjectFiles(*app->appServer(), "p1", { { "Assets/", "" }, { "Main.swift", "let a = 1\n" } });
    auto* window = open(test::existingAgentProject("p1"));
    window->resize(1200, 800);
    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::sourceFiles);
    auto* list = window->loggedInView()->projectView()->fileList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(spinUntil([&] { return treeLists(*list, "Assets"); }));
    settle();

    QTemporaryDir outside;
    const auto picture = std::filesystem::path(outside.path().toStdString()) / "picture.png";
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));

    auto* outline = list->list()->fullOutline();
    const QModelIndex row = list->list()->fullModel().indexOf(ProjectFilePath("Assets"));
    outline->scrollTo(row);
    const QPoint at = outline->visualRect(row).center();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(QString::fromStdString(picture.string())) });
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(list->dropCoordinator().targetPath().value(), ProjectFilePath("Assets"));
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(outline->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());

    ASSERT_TRUE(spinUntil([&] { return std::filesystem::is_regular_file(folder / "Assets" / "picture.png"); }));
    EXPECT_TRUE(std::filesystem::exists(picture)) << "copied from outside, not moved";
    // The test's server watches no folder: it rescans when told.
    awaitTask(app->appServer()->projectFiles().rescanProject(AgentProjectID("p1")));
    ASSERT_TRUE(spinUntil([&] { return treeLists(*list, "Assets/picture.png"); }));
    EXPECT_TRUE(controller().projectList().state(AgentProjectID("p1"))->expandedPaths.value().contains(ProjectFilePath("Assets")));

    // Delete: the confirmation names the file; only its button moves it.
    controller().fileEditing().setSelectedPaths({ ProjectFilePath("Assets/picture.png") }, AgentProjectID("p1"));
    QTest::keyClick(outline, Qt::Key_Delete);
    ASSERT_TRUE(list->deleteConfirmation());
    EXPECT_EQ(list->deleteConfirmation()->text(), QString::fromUtf8("Do you want to move \u201cpicture.png\u201d to the Trash?"));
    EXPECT_EQ(list->deleteConfirmation()->informativeText(), QStringLiteral("You can restore this item from the Trash."));
    EXPECT_TRUE(list->deleteConfirmation()->detailedText().contains(QStringLiteral("Assets/picture.png")));
    EXPECT_TRUE(std::filesystem::exists(folder / "Assets" / "picture.png"));
    QPushButton* moveToTrash = nullptr;
    for (auto* button : list->deleteConfirmation()->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Move to Trash"))
            moveToTrash = button;
    }
    ASSERT_TRUE(moveToTrash);
    moveToTrash->click();
    EXPECT_TRUE(list->pendingDeletePaths().empty());
    ASSERT_TRUE(spinUntil([&] { return !std::filesystem::exists(folder / "Assets" / "picture.png"); }));
    EXPECT_TRUE(std::filesystem::exists(FileTrash::homeTrashDirectory() / "files" / "picture.png"));
    awaitTask(app->appServer()->projectFiles().rescanProject(AgentProjectID("p1")));
    EXPECT_TRUE(spinUntil([&] { return !treeLists(*list, "Assets/picture.png"); }));
}

TEST_F(ProjectWindowIntegration, FilterKeystrokesOpenEveryFolderAndADeepChoiceOpensItsFoldersInTheTree)
{
    signInAndLoad();
    addProject("p1", {});
    writeProjectFiles(*app->appServer(), "p1", { { "Sources/Views/Row.swift", "struct Row {}\n" }, { "Sources/App.swift", "struct App {}\n" } });
    auto* window = open(test::existingAgentProject("p1"));
    window->loggedInView()->setSelectedDetailPanel(ProjectView::DetailPanel::sourceFiles);
    auto* list = window->loggedInView()->projectView()->fileList();
    ASSERT_TRUE(spinUntil([&] { return treeLists(*list, "Sources/Views/Row.swift"); }));
    list->list()->setQuery("row");
    EXPECT_EQ(list->list()->filterState().expandedPaths, (std::set { ProjectFilePath("Sources"), ProjectFilePath("Sources/Views") }));
    auto* filtered = list->list()->filteredOutline();
    const QModelIndex row = list->list()->filteredModel().indexOf(ProjectFilePath("Sources/Views/Row.swift"));
    ASSERT_TRUE(row.isValid());
    filtered->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const auto& state = *controller().projectList().state(AgentProjectID("p1"));
    EXPECT_EQ(state.selectedPaths.value(), (std::set { ProjectFilePath("Sources/Views/Row.swift") }));
    EXPECT_TRUE(state.expandedPaths.value().contains(ProjectFilePath("Sources/Views")));
    EXPECT_TRUE(state.expandedPaths.value().contains(ProjectFilePath("Sources")));
    ASSERT_TRUE(spinUntil([&] { return controller().fileEditing().openFilePath(AgentProjectID("p1")) == std::optional(ProjectFilePath("Sources/Views/Row.swift")); }));
}

// The texts of a widget's visible labels, in the order they were made.
QStringList visibleLabelTexts(const QWidget& widget)
{
    QStringList texts;
    for (const auto* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget) && !label->text().isEmpty())
            texts.push_back(label->text());
    return texts;
}

TEST_F(ProjectWindowIntegration, AnEmptySharedProjectSaysSoOverItsTranscriptAndStillOffersTheComposer)
{
    signInAndLoad();
    AppServerProjectRecord shared;
    shared.isRemix = true;
    addProject("shared", shared);
    addProject("own", {});
    auto* sharedPane = open(test::existingAgentProject("shared"))->loggedInView()->transcript();
    ASSERT_TRUE(spinUntil([&] { return sharedPane->sharedProjectPlaceholder()->isVisible(); }));
    EXPECT_EQ(visibleLabelTexts(*sharedPane->sharedProjectPlaceholder()),
        (QStringList { "Shared Project", "Send a message to start a conversation." }));
    EXPECT_FALSE(sharedPane->isWaiting());
    EXPECT_TRUE(sharedPane->composer()->isVisible());
    EXPECT_TRUE(sharedPane->list()->isVisible());

    auto* ownPane = open(test::existingAgentProject("own"))->loggedInView()->transcript();
    settle();
    EXPECT_TRUE(ownPane->list()->isVisible());
    EXPECT_FALSE(ownPane->sharedProjectPlaceholder()->isVisible()) << "only a shared project";
}

TEST_F(ProjectWindowIntegration, AnImportedProjectUnderReviewOffersANewSessionWhileItsPullRequestIsOpen)
{
    signInAndLoad();
    addProject("imported", test::ServerFixture::gitHubProject(77));
    const AgentProjectID id("imported");
    auto* pane = open(test::existingAgentProject("imported"))->loggedInView()->transcript();
    ASSERT_TRUE(spinUntil([&] {
        const auto& content = controller().projectList().state(id)->projectContentSubscription.value();
        return content && content->state().hasReceivedSnapshot;
    }));
    settle();
    auto* drawer = pane->composer()->drawer();
    EXPECT_FALSE(drawer->isVisible()) << "no pull request yet";

    // The branch's pull request, as the server's GitHub lookup reports it.
    app->appServer()->projectFiles().setCurrentBranchPullRequestURL(QUrl("https://github.com/octo/app/pull/3"), "feature", id);
    QWidget* row = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        row = drawer->findChild<QWidget*>("newSession");
        return row && row->isVisible();
    }));
    QStringList names;
    for (const auto* label : row->findChildren<QLabel*>())
        names.push_back(label->accessibleName());
    EXPECT_TRUE(names.contains("Create a new session to work on a new change")) << names.join('|').toStdString();
    const auto buttons = drawer->trailingButtons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->text(), "New Session");
    EXPECT_TRUE(buttons[0]->isEnabled());

    // The review is over: the notice goes.
    app->appServer()->projectFiles().setCurrentBranchPullRequestURL(std::nullopt, "feature", id);
    ASSERT_TRUE(spinUntil([&] { return !drawer->isVisible(); }));
}

} // namespace
} // namespace vorlix
