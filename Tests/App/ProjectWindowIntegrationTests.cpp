// Project windows in the whole application: opened and closed through the window manager as
// the rest of the application does, signed in against the test's own service with the real
// in-process project server and controller behind them.
#include "VorlixAppFixture.h"

#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindow.h"
#include "App/ProjectWindow/WindowContentAnimator.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/Windows/OpenProjectWindowAction.h"
#include "AppServer/Client/AgentProjectController.h"
#include "AppServer/AppServerTestSupport.h"
#include "Support/AppServer/Settle.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>

namespace vorlix {
namespace {

using test::awaitTask;
using test::firstToken;
using test::settle;
using test::spinUntil;

OpenProject agentProject(const std::string& id)
{
    return OpenProject::existing(ProjectReference(AgentProjectID(id)));
}

class ProjectWindowIntegration : public test::VorlixAppIntegration {
protected:
    void SetUp() override
    {
        VorlixAppIntegration::SetUp();
        app = std::make_unique<VorlixApp>(options());
        app->start();
        ASSERT_TRUE(spinUntil([&] { return app->storedSessionRead().value(); }));
    }
    void TearDown() override
    {
        // The windows go first, and what their projects started on the server ends before it.
        for (const auto& [id, project] : std::unordered_map(app->appStateManager().openProjectWindowsByID())) {
            if (auto* window = app->windows().projectWindow(project))
                window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (auto controller = app->agentProjectController()) {
            EXPECT_TRUE(spinUntil([&] {
                for (const auto& [projectID, state] : controller->statesByID.value()) {
                    if (state->editorObservationCount.value() > 0)
                        return false;
                }
                return controller->teardownTasks.value().empty();
            }));
        }
        if (auto* server = app->appServer()) {
            for (const auto& session : server->projectRegistry().takeSessions()) {
                awaitTask(session->waitForGitWork());
                session->monitorTask.cancel();
                EXPECT_TRUE(spinUntil([&] { return session->monitorTask.isFinished(); }));
            }
        }
        app.reset();
        settle();
        VorlixAppIntegration::TearDown();
    }

    void signInAndLoad()
    {
        signIn(app->client(), "u1", firstToken);
        ASSERT_TRUE(app->agentProjectController());
        ASSERT_TRUE(spinUntil([&] { return app->agentProjectController()->hasCompletedInitialLoad.value(); }));
        // Home's launch routine answers an empty account with a new project's window; the
        // tests start from Home alone.
        ASSERT_TRUE(spinUntil([&] { return app->appStateManager().hasCompletedInitialProjectLoad.value(); }));
        if (auto* fresh = app->windows().projectWindow(OpenProject::makeNew(ProjectSource::agent)))
            close(fresh);
        ASSERT_TRUE(homeShows());
    }
    AgentProjectController& controller() { return *app->agentProjectController(); }
    // A project of the server, as its list reports it to the controller.
    void addProject(const std::string& id, AppServerProjectRecord record)
    {
        auto& server = *app->appServer();
        server.projectRegistry().setRecord(AgentProjectID(id), record);
        server.broadcastProjectList({ ProjectListSubscription::ServerMessage::Upsert { AgentProjectID(id), record } });
        ASSERT_TRUE(spinUntil([&] { return controller().state(AgentProjectID(id)) != nullptr; }));
    }
    ProjectWindowContent* open(const OpenProject& project)
    {
        OpenProjectWindowAction::from(app->windows())(project);
        return dynamic_cast<ProjectWindowContent*>(app->windows().projectWindow(project));
    }
    QWidget* home() { return app->windows().window("home-window"); }
    bool homeShows() { return home() && home()->isVisible(); }
    // Closes the window as its title bar does and lets it go.
    void close(QWidget* window)
    {
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    bool gone(const OpenProject& project)
    {
        return spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return app->windows().projectWindow(project) == nullptr;
        });
    }

    std::unique_ptr<VorlixApp> app;
};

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

    auto* weather = open(agentProject("p1"));
    ASSERT_TRUE(weather);
    EXPECT_EQ(weather->windowTitle(), "Weather");
    app->windows().openWindow("home-window");
    EXPECT_EQ(open(agentProject("p1")), weather) << "the same project raises its window";
    EXPECT_FALSE(homeShows()) << "and still closes the home window";
    EXPECT_EQ(app->windows().projectWindowCount(), 2u);
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 2);

    // The title follows the project's name.
    record.name = "Forecast";
    addProject("p1", record);
    EXPECT_TRUE(spinUntil([&] { return weather->windowTitle() == "Forecast"; }));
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
        { agentProject("p1"), "Project" },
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
    auto* first = open(agentProject("p1"));
    auto* second = open(agentProject("p2"));
    ASSERT_TRUE(first && second);
    close(first);
    EXPECT_FALSE(homeShows());
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 1);
    close(second);
    EXPECT_TRUE(homeShows());
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 0);

    app->appStateManager().shouldSuppressHomeWindowOnProjectClose.set(true);
    auto* again = open(agentProject("p1"));
    close(again);
    EXPECT_FALSE(homeShows());
}

TEST_F(ProjectWindowIntegration, SigningOutClosesEveryProjectWindow)
{
    signInAndLoad();
    addProject("p1", {});
    open(agentProject("p1"));
    open(OpenProject::makeNew(ProjectSource::agent));
    ASSERT_EQ(app->windows().projectWindowCount(), 2u);
    // Signed out once the project's opening on the server is done.
    ASSERT_TRUE(spinUntil([&] {
        const auto& content = controller().state(AgentProjectID("p1"))->projectContentSubscription.value();
        return content && content->state().hasReceivedSnapshot;
    }));
    for (const auto& session : app->appServer()->projectRegistry().takeSessions())
        awaitTask(session->waitForGitWork());
    app->client().signOut();
    EXPECT_TRUE(gone(agentProject("p1")));
    EXPECT_TRUE(gone(OpenProject::makeNew(ProjectSource::agent)));
    EXPECT_EQ(app->appStateManager().openProjectWindowCount(), 0);
}

TEST_F(ProjectWindowIntegration, AWindowOpenedSignedOutWithNothingStoredClosesItself)
{
    auto* window = open(agentProject("p1"));
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->placeholder());
    EXPECT_TRUE(gone(agentProject("p1")));
}

TEST_F(ProjectWindowIntegration, AGitHubImportedProjectsWindowClosesOnceTheAccountLoadedWithoutOne)
{
    signInAndLoad();
    addProject("imported", test::ServerFixture::gitHubProject(77));
    addProject("own", {});
    const auto remote = OpenProject::existing(ProjectReference(ProjectReference::Remote { AgentProjectID("imported"), ServerIdentity(ServerIdentity::Bonjour { "elsewhere" }) }));
    open(agentProject("imported"));
    open(agentProject("own"));
    open(remote);
    ASSERT_TRUE(spinUntil([&] { return app->gitHubAccountStore().didLoadAccount.value(); }));
    settle();
    ASSERT_EQ(app->windows().projectWindowCount(), 3u) << "the service's account is linked";

    auto& store = app->gitHubAccountStore();
    store.account.set(std::nullopt);
    EXPECT_TRUE(gone(agentProject("imported")));
    settle();
    EXPECT_TRUE(app->windows().projectWindow(agentProject("own")));
    EXPECT_TRUE(app->windows().projectWindow(remote));
}

TEST_F(ProjectWindowIntegration, SwitchingBetweenAgentProjectsEndsOneObservationAndBeginsTheNext)
{
    signInAndLoad();
    addProject("p1", {});
    addProject("p2", {});
    auto* window = open(agentProject("p1"));
    ASSERT_TRUE(spinUntil([&] { return controller().state(AgentProjectID("p1"))->projectContentSubscription.value() != nullptr; }));
    EXPECT_EQ(controller().state(AgentProjectID("p1"))->editorObservationCount.value(), 1);

    window->setProject(agentProject("p2"));
    ASSERT_TRUE(spinUntil([&] {
        return controller().state(AgentProjectID("p1"))->editorObservationCount.value() == 0
            && controller().state(AgentProjectID("p2"))->editorObservationCount.value() == 1;
    }));
    EXPECT_TRUE(spinUntil([&] { return !controller().state(AgentProjectID("p1"))->projectContentSubscription.value(); }));
    EXPECT_EQ(app->windows().projectWindow(agentProject("p2")), window) << "filed under its new value";
    EXPECT_EQ(app->windows().projectWindow(agentProject("p1")), nullptr);
    EXPECT_EQ(app->appStateManager().openProjectWindowsByID().at(window->projectWindowID()), agentProject("p2"));
}

TEST_F(ProjectWindowIntegration, AQuickCloseAndReopenWaitsForTheTeardownThenSubscribesAfresh)
{
    signInAndLoad();
    addProject("p1", {});
    auto& state = *controller().state(AgentProjectID("p1"));
    auto* first = open(agentProject("p1"));
    ASSERT_TRUE(spinUntil([&] { return state.transcriptSubscription.value() != nullptr; }));
    const auto before = state.transcriptSubscription.value();
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Reopened as soon as the last observation ended, its teardown started then.
    ASSERT_TRUE(spinUntil([&] { return state.editorObservationCount.value() == 0; }));
    open(agentProject("p1"));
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
    auto* window = open(agentProject("p1"));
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
    auto* view = open(agentProject("p1"))->loggedInView();
    auto state = app->projectStateManager()->state(agentProject("p1"));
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
    EXPECT_FALSE(controller().state(AgentProjectID("p1"))->restoreTimelineSubscription.value()) << "nothing asked of the server";

    auto* view = open(agentProject("p1"))->loggedInView();
    ASSERT_TRUE(view->versionHistory());
    view->setVersionHistoryVisible(true);
    EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::versionHistory);
    EXPECT_TRUE(view->versionHistory()->isVisibleTo(view));
    EXPECT_FALSE(view->transcript()->isVisibleTo(view));
    EXPECT_TRUE(spinUntil([&] { return controller().state(AgentProjectID("p1"))->restoreTimelineSubscription.value() != nullptr; }));
    // Escape goes back, and the server's timeline with it.
    view->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    QTest::keyClick(view->window(), Qt::Key_Escape);
    EXPECT_EQ(view->sidebarContentMode(), LoggedInView::SidebarContentMode::conversation);
    EXPECT_TRUE(view->transcript()->isVisibleTo(view));
    EXPECT_FALSE(controller().state(AgentProjectID("p1"))->restoreTimelineSubscription.value());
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

} // namespace
} // namespace vorlix
