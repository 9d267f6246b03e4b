// The project list and the home view offscreen, over the project client's controller of a fake
// server (the real in-process one where a share link comes from it), a session signed in to a
// service of the test's own, and a private Secret Service for that sign-in.
#include "AppServer/AppServerTestSupport.h"

#include "App/State/GitHubAccountStore.h"
#include "App/HomeTestSupport.h"
#include "App/Home/ConfirmationDialogs.h"
#include "App/Home/DiscoveredHostRow.h"
#include "App/Home/ServerDetailView.h"
#include "App/Kit/SettingsKeys.h"
#include "App/Home/GridContent.h"
#include "App/Home/HomeView.h"
#include "App/Home/ProjectList.h"
#include "App/Home/TableContent.h"
#include "App/Kit/FocusedValues.h"
#include "App/Projects/ExportAsXcodeProjectSheetModifier.h"
#include "App/Projects/UpgradeToAgentAlerts.h"
#include "App/Menus/VorlixCommands.h"
#include "App/Sharing/AgentProjectShareLink.h"
#include "App/Sharing/ClassicProjectShareLink.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/Logging/Console.h"
#include "Graphics/Symbols/Icons.h"
#include "Service/SessionTestsSupport.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/FakeRelay.h"
#include "Service/Relay/RelayDiscovery.h"
#include "Support/HttpTestServer.h"
#include "Support/ProjectClient/FakeAppClient.h"
#include "Support/SecretServiceHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vorlix::projectListIntegrationTests {
namespace {

using test::awaitTask;
using test::DrainEventsAtEnd;
using test::ServerFixture;
using test::settle;
using test::spinUntil;

// The account that the handoff exchange of each rig hands back. The handler wraps it together with
// the session token, so a rig's session belongs to user "u1".
JSON serviceUser()
{
    return { { "id", "u1" }, { "email", "u1@example.com" }, { "instructions", "" } };
}

// The order of the members matters, because they are destroyed in reverse: the client goes before
// the HTTP service and the keyring it works with, and the event drain, declared first, goes last.
// The views hold raw pointers into the rig, so a test declares the rig before the list or view it
// builds.
struct Rig {
    DrainEventsAtEnd drain;
    std::unique_ptr<test::SecretServiceHarness> keyring = test::SecretServiceHarness::start();
    test::HttpTestServer service;
    // What the service answers for "/projects" from now on. Assigning it changes nothing in the
    // session by itself: the new value arrives with loadClassicProjects() or with the refresh a
    // classic list starts.
    JSON classicProjects = JSON::array();
    // The four failure switches are read while a request is answered, so a test may flip one
    // between two steps and the next request sees it.
    bool classicListFails = false;
    bool copyFails = false;
    bool deleteFails = false;
    // The three logs keep different parts of a request: the path for copies, the body for
    // deletions, and method plus path for shares. Entries are added before the failure switch is
    // looked at, so a refused request is counted as well.
    std::vector<std::string> copyRequests;
    std::vector<std::string> deleteRequests;
    std::vector<std::string> shareRequests;
    bool shareFails = false;
    // Asked after the rig's own routes, so a path ending in "/share" is answered and logged above
    // even when it belongs to an agent project.
    test::AgentProjectRoutes agentProjects;
    std::unique_ptr<VorlixClient> client;
    // The project server's side: a project it is asked to make joins its list.
    std::shared_ptr<test::FakeAppClient> server = std::make_shared<test::FakeAppClient>();
    // Null until connect() is called. Classic tests leave it null, and environment() then passes
    // the null on.
    std::shared_ptr<AgentProjectController> controller;
    AppStateManager appState { UserDefaults::makeInMemory() };
    GitHubAccountStore gitHub;
    // A store apart from the in-memory one inside appState. The sort, display, tab and sidebar
    // settings that the tests read back live here.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeInMemory();
    // What the views asked the window layer for: projects to open and window identifiers to
    // dismiss. No real window is opened or closed by these callbacks.
    std::vector<OpenProject> opened;
    std::vector<std::string> dismissed;

    // Leaves the rig signed in. The handler has to be in place before the client exchanges its
    // code, since that exchange is already a request to this service.
    Rig()
    {
        // The tests on the path run from top to bottom and the first match answers. The suffix
        // tests come before the agent routes, so they also catch longer paths such as
        // "/projects/v2/<id>/share".
        service.setHandler([this](const test::HttpRequest& request) {
            if (request.path == "/users/handoff-codes/exchange")
                return test::HttpResponse::json(200, JSON({ { "user", serviceUser() }, { "session_token", "tok-list-1" } }).dump());
            // Compared as a whole path, so "/projects/c1/share" or "/projects/delete" does not get
            // the list.
            if (request.path == "/projects")
                return classicListFails ? test::HttpResponse::json(500, R"({"message":"projects are down","status":"error"})")
                                        : test::HttpResponse::json(200, JSON({ { "projects", classicProjects } }).dump());
            if (request.path.ends_with("/duplicate") || request.path.ends_with("/remix")) {
                copyRequests.push_back(request.path);
                if (copyFails)
                    return test::HttpResponse::json(500, R"({"message":"copies are down","status":"error"})");
                // The two kinds of copy get different identifiers, so a test can tell from the
                // selected project alone which route made it: "c-copy" for a duplicate, "c-remix"
                // for a remix.
                const std::string id = request.path.ends_with("/duplicate") ? "c-copy" : "c-remix";
                return test::HttpResponse::json(200, JSON({ { "project", test::projectJSON(id, "Copy") },
                    { "content", { { "messages", JSON::array() }, { "commits", JSON::array() }, { "project", test::projectJSON(id, "Copy") } } } }).dump());
            }
            // One branch serves both kinds of project: a classic link arrives as "GET
            // /projects/c1/share", an agent link as "POST /projects/v2/<id>/share". The logged
            // method tells them apart.
            if (request.path.ends_with("/share")) {
                shareRequests.push_back(request.method + " " + request.path);
                if (shareFails)
                    return test::HttpResponse::json(500, R"({"message":"sharing is down","status":"error"})");
                // Numbered by the length of the log, so each link differs from those before it:
                // the first request gets ".../1", the second ".../2". A refused request takes a
                // number too, because it was logged first.
                const std::string url = "https://share.example/" + std::to_string(shareRequests.size());
                return test::HttpResponse::json(200, JSON({ { "url", url }, { "identifier", "s" }, { "created_at", "2025-03-01T10:00:00Z" } }).dump());
            }
            if (request.path == "/projects/delete") {
                deleteRequests.push_back(request.body);
                return deleteFails ? test::HttpResponse::json(500, R"({"message":"deleting is down","status":"error"})") : test::HttpResponse::json(200, "{}");
            }
            // An empty answer means the path is not one of the agent routes, and the request falls
            // through to the 404.
            if (auto answer = agentProjects.answer(request))
                return *answer;
            return test::HttpResponse::json(404, R"({"message":"Not found"})");
        });
        // Made here and not where it is declared, because it needs the port of the service, and
        // the sign-in must find the handler set.
        client = std::make_unique<VorlixClient>(VorlixClientEnvironment::makeLocal(service.port()), AnalyticsProduct::vorlix);
        awaitTask(client->exchangeHandoffCode("code", "verifier"));
        // The fake's answer to a message. Just a creation changes the server's list; other
        // messages are accepted without effect here, and tests read them back through sent<>().
        server->setAnswer([this](AppServerClientMessage message) -> Task<> {
            if (const auto* creation = std::get_if<AppServerClientMessage::CreateProject>(&message.value)) {
                AppServerProjectRecord record;
                record.name = creation->name;
                // Fixed dates, the same for each created project. Two projects made this way tie
                // on their update date, so a test that cares about their order has to set the
                // dates itself.
                record.createdAt = Date::parseISO8601("2020-01-02T03:04:05Z", Date::FractionalSeconds::Without);
                record.updatedAt = Date::parseISO8601("2020-06-07T08:09:10Z", Date::FractionalSeconds::Without);
                server->setProject(creation->id, std::move(record));
            }
            co_return;
        });
    }
    // The connection is closed while the server and the service still exist. A null controller is
    // normal here: the test never connected, or the destructor of ServedRig has already let it go.
    ~Rig()
    {
        if (controller && controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        // Released before settle(), so that work its end sets off can still run while the members
        // it may touch are alive.
        controller.reset();
        settle();
    }

    // Must come before list() or environment() in a test that needs the controller, since these
    // copy the pointer as it is at that moment.
    void connect() { controller = AgentProjectController::make(server, std::nullopt); }
    // Waits for the whole refresh, so the session holds the current classicProjects on return and
    // a test can check what follows from them.
    void loadClassicProjects() { awaitTask(client->session()->refreshProjects()); }
    // A loaded classic list of "Beta" (c1), the newer, and "alpha" (c2).
    std::unique_ptr<ProjectList> betaAndAlpha()
    {
        // The two orders disagree on purpose: by date Beta (2 March) comes before alpha (1 March),
        // by name alpha comes before Beta. The small "a" also shows that names sort without regard
        // to case, as a plain byte order would put "B" first.
        classicProjects = JSON::array({ test::projectJSON("c1", "Beta", "2025-03-02T10:00:00Z"), test::projectJSON("c2", "alpha", "2025-03-01T10:00:00Z") });
        loadClassicProjects();
        // With the first load marked as done, a new classic list shows the session's projects at
        // once instead of its loading state.
        appState.hasCompletedInitialProjectLoad.set(true);
        return list(ProjectList::Source::classic());
    }

    // Session, app state and account store are handed over as raw pointers and the callbacks
    // capture the rig, so whatever is built from this must be gone before the rig is.
    ProjectList::Environment environment()
    {
        ProjectList::Environment environment;
        environment.session = client->session();
        environment.appStateManager = &appState;
        environment.openProjectWindow = { [this](const OpenProject& project) { opened.push_back(project); },
            [this](std::string_view id) { dismissed.emplace_back(id); } };
        environment.agentProjectController = controller;
        environment.gitHubAccountStore = &gitHub;
        environment.defaults = defaults;
        return environment;
    }
    // Shown at a fixed size, because the tests look at visibility, tile positions and real mouse
    // clicks, which need a laid-out window.
    std::unique_ptr<ProjectList> list(ProjectList::Source source)
    {
        auto made = std::make_unique<ProjectList>(std::move(source), environment());
        made->resize(900, 600);
        made->show();
        return made;
    }

    // Makes the project through the controller and returns when it is listed with an update date.
    // Callers may then dereference that date, as the reordering test does.
    AgentProject::ID create(const std::string& name)
    {
        const auto id = awaitTask(controller->createProject(std::nullopt, name, SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        // An EXPECT and not an ASSERT: a fatal assertion returns without a value, which a function
        // with a result does not allow. The name in the message tells which creation hung.
        EXPECT_TRUE(spinUntil([&] { return controller->projectList().state(id) && controller->projectList().state(id)->projectUpdatedAt.value(); })) << name;
        return id;
    }
};

// The names in the grid's order, after filtering and sorting. The controller is passed along
// because the name of an agent project is looked up in it.
std::vector<std::string> shownNames(const ProjectList& list)
{
    std::vector<std::string> names;
    for (const auto& item : list.grid()->projects())
        names.push_back(item.name(list.source().controller.get()));
    return names;
}

// Walks one list through its three states in turn. No events run between building the list and the
// first check, so the loading state can still be seen there.
TEST(ProjectListIntegration, AnAgentListSpinsUntilTheFirstListThenOffersANewProjectThenShowsTheGrid)
{
    Rig rig;
    rig.connect();
    auto list = rig.list(ProjectList::Source::agent(rig.controller));
    EXPECT_EQ(list->shown(), ProjectList::Shown::loading);
    ASSERT_TRUE(spinUntil([&] { return list->shown() == ProjectList::Shown::noProjects; }));
    const auto* empty = list->findChild<QWidget*>("no-projects");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->findChild<QLabel*>() != nullptr);
    bool describes = false;
    // The labels of the empty state are not told apart by object name, so the description is
    // searched for among all of them.
    for (const auto* label : empty->findChildren<QLabel*>())
        describes = describes || label->text() == "Build a version-controlled, multi-file project";
    EXPECT_TRUE(describes);
    auto* newProject = empty->findChild<QPushButton*>("new-project-button");
    ASSERT_TRUE(newProject);
    EXPECT_EQ(newProject->text(), "New Project");
    QTest::mouseClick(newProject, Qt::LeftButton);
    // One click does two things: it asks for a new agent project and dismisses the home window.
    EXPECT_EQ(rig.opened, (std::vector<OpenProject> { OpenProject::makeNew(ProjectSource::agent) }));
    EXPECT_EQ(rig.dismissed, (std::vector<std::string> { "home-window" }));

    const auto first = rig.create("First");
    ASSERT_TRUE(spinUntil([&] { return list->shown() == ProjectList::Shown::projects; }));
    EXPECT_EQ(shownNames(*list), (std::vector<std::string> { "First" }));
    // A project that arrives is listed without being selected.
    EXPECT_FALSE(list->selectedItem());

    // A change the controller makes in place to a listed project reorders the grid.
    const auto second = rig.create("Second");
    ASSERT_TRUE(spinUntil([&] { return shownNames(*list).size() == 2; }));
    // Starting from the later of the two dates makes the steps below work whatever dates the
    // projects were given: plus 60 puts First ahead of both old dates, and plus 120 then puts
    // Second a minute ahead of First.
    const Date newest = Date { std::max(rig.controller->projectList().state(first)->projectUpdatedAt.value()->secondsSinceReferenceDate, rig.controller->projectList().state(second)->projectUpdatedAt.value()->secondsSinceReferenceDate) };
    rig.controller->projectList().state(first)->projectUpdatedAt.set(Date { newest.secondsSinceReferenceDate + 60 });
    ASSERT_TRUE(spinUntil([&] { return shownNames(*list) == std::vector<std::string> { "First", "Second" }; }));
    rig.controller->projectList().state(second)->projectUpdatedAt.set(Date { newest.secondsSinceReferenceDate + 120 });
    // Set along with the date and awaited in one check, so the grid must take up a changed name as
    // well as a changed order.
    rig.controller->projectList().state(first)->projectName.set("Renamed");
    ASSERT_TRUE(spinUntil([&] { return shownNames(*list) == std::vector<std::string> { "Second", "Renamed" }; }));
}

// The help follows the session's classic projects, although the list itself shows agent projects.
// The test adds an app, then swaps it for a learning project, and watches the two buttons come and
// go while "No Projects" stays.
TEST(ProjectListIntegration, AnEmptyAgentListOffersTheUpgradeHelpWhileTheAccountHoldsClassicProjects)
{
    Rig rig;
    rig.connect();
    auto list = rig.list(ProjectList::Source::agent(rig.controller));
    ASSERT_TRUE(spinUntil([&] { return list->shown() == ProjectList::Shown::noProjects; }));
    const auto button = [&](const char* name) { return list->findChild<QPushButton*>(name); };
    // Counts as offered when both buttons exist and are visible. A missing button and a hidden one
    // both read as not offered, so the check does not depend on how the view takes them away.
    const auto offered = [&] {
        auto* upgrade = button("upgrade-classic-project-button");
        auto* more = button("more-information-button");
        return upgrade && more && upgrade->isVisible() && more->isVisible();
    };
    EXPECT_FALSE(offered());
    EXPECT_TRUE(button("new-project-button")->isVisible());

    // The account's classic projects arrive while "No Projects" is on show.
    rig.classicProjects = JSON::array({ test::projectJSON("c1", "Weather") });
    rig.loadClassicProjects();
    // Waited for, because the view learns of the refreshed projects through the session and not
    // from a call of the test.
    ASSERT_TRUE(spinUntil(offered)) << "the buttons did not follow the session's projects";
    auto* upgrade = button("upgrade-classic-project-button");
    EXPECT_EQ(upgrade->text(), "Upgrade a Classic Project");
    EXPECT_EQ(button("more-information-button")->text(), "More Information");
    QTest::mouseClick(upgrade, Qt::LeftButton);
    // A QPointer turns null when its widget is deleted, which lets the test prove further down
    // that the closed sheet is really gone and not just hidden.
    QPointer<UpgradeClassicProjectSheet> sheet = list->upgradeInfo();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.data()));
    // A second click while it shows opens no second sheet.
    QTest::mouseClick(upgrade, Qt::LeftButton);
    EXPECT_EQ(list->upgradeInfo(), sheet.data());
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // Qt holds back deleteLater() until control returns to an event loop. Sending the deferred
    // deletions by hand makes the sheet go now, so the two checks below need no wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_FALSE(list->upgradeInfo());

    // Only a learning project left: there is nothing to upgrade, and the buttons go.
    rig.classicProjects = JSON::array({ test::projectJSON("l1", "Lesson", "2025-03-02T10:00:00Z", "learn") });
    rig.loadClassicProjects();
    // "Lesson" has replaced "Weather" in the session. The account still holds a project, but one
    // of the "learn" kind does not count as something to upgrade.
    ASSERT_TRUE(spinUntil([&] { return !offered(); }));
    EXPECT_TRUE(button("new-project-button")->isVisible());
}

// Two rules meet here: clones of one import collapse to the newest, and imports vanish once the
// account is known to be missing. Each is checked by the exact list of names, so a wrong order
// fails too.
TEST(ProjectListIntegration, GitHubImportsAreHiddenWithoutALinkedAccountAndOnlyTheNewestOfAnImportIsListed)
{
    Rig rig;
    // Builds a server record whose dates are bare numbers, as just their order counts. Without an
    // import identifier the record is a plain project.
    auto record = [](const std::string& name, double updated, std::optional<std::string> importID) {
        AppServerProjectRecord made;
        made.name = name;
        made.updatedAt = Date(updated);
        if (importID)
            made.githubImport = GitHubImport { GitHubImport::ID(*importID), "octo/" + *importID, 7, "main" };
        return made;
    };
    // "imp-1" has two clones, updated at 200 and 300, so the older is dropped. What is left sorts
    // by date to New clone (300), Plain (100), Other (50).
    const std::tuple<const char*, AppServerProjectRecord> records[] = {
        { "p-plain", record("Plain", 100, std::nullopt) },
        { "p-old", record("Old clone", 200, "imp-1") },
        { "p-new", record("New clone", 300, "imp-1") },
        { "p-other", record("Other", 50, "imp-2") },
    };
    // Set before the controller connects, so the first list it receives already holds all four.
    for (const auto& [id, made] : records)
        rig.server->setProject(AgentProject::ID(id), made);
    rig.connect();
    auto list = rig.list(ProjectList::Source::agent(rig.controller));
    ASSERT_TRUE(spinUntil([&] { return list->shown() == ProjectList::Shown::projects; }));
    // Before the account is known imports show; newest first by default.
    EXPECT_EQ(shownNames(*list), (std::vector<std::string> { "New clone", "Plain", "Other" }));

    // The load is marked as done while no account was stored, which means there is no linked
    // account. The list reacts within the call, so the next check does not wait.
    rig.gitHub.didLoadAccount.set(true);
    EXPECT_EQ(shownNames(*list), (std::vector<std::string> { "Plain" }));

    // All hidden is an empty grid, not "No Projects": the controller has projects.
    rig.controller->deleteProject(AgentProject::ID("p-plain"));
    // The deletion leaves the three imports in the controller, all of them hidden. That separates
    // "nothing to show" from "no projects".
    ASSERT_TRUE(spinUntil([&] { return shownNames(*list).empty(); }));
    EXPECT_EQ(list->shown(), ProjectList::Shown::projects);
    EXPECT_TRUE(list->hasProjects());
}

// Names and search text are compared with case, accents and the sharp s folded away on both sides.
// The table runs each kind of folding in both directions.
TEST(ProjectListIntegration, TheSearchMatchesNamesWhateverTheirCaseAndAccents)
{
    Rig rig;
    rig.classicProjects = JSON::array({ test::projectJSON("c1", "CAFE Menu", "2025-03-02T10:00:00Z"), test::projectJSON("c2", "Crème brûlée", "2025-03-03T10:00:00Z"),
        test::projectJSON("c3", "Straße", "2025-03-04T10:00:00Z"), test::projectJSON("c4", "Lesson", "2025-03-05T10:00:00Z", "learn") });
    rig.loadClassicProjects();
    rig.appState.hasCompletedInitialProjectLoad.set(true);
    auto list = rig.list(ProjectList::Source::classic());
    ASSERT_EQ(list->shown(), ProjectList::Shown::projects);
    // Learning projects are never listed; newest first.
    EXPECT_EQ(shownNames(*list), (std::vector<std::string> { "Straße", "Crème brûlée", "CAFE Menu" }));
    // Each row gives the typed text and the names that must remain. "café" finds the unaccented
    // "CAFE Menu", "brulee" matches in the middle of a name, and "strasse" finds "Straße" because
    // the sharp s counts as "ss". "lesson" finds nothing, since the learning project was never in
    // the list. The empty text brings all three back.
    const struct {
        const char* filter;
        std::vector<std::string> shown;
    } searches[] = {
        { "café", { "CAFE Menu" } },
        { "CREME", { "Crème brûlée" } },
        { "brulee", { "Crème brûlée" } },
        { "strasse", { "Straße" } },
        { "STRAßE", { "Straße" } },
        { "lesson", {} },
        { "zzz", {} },
        { "", { "Straße", "Crème brûlée", "CAFE Menu" } },
    };
    for (const auto& search : searches) {
        // The filter works within the call. Each search replaces the one before, so the rows do
        // not depend on each other.
        list->setFilter(search.filter);
        EXPECT_EQ(shownNames(*list), search.shown) << search.filter;
        // A search that hides everything still shows the grid.
        EXPECT_EQ(list->shown(), ProjectList::Shown::projects) << search.filter;
    }
}

// Two classic lists share one app state. The first fails to refresh and finds an empty account,
// the second must neither spin again nor open another window.
TEST(ProjectListIntegration, AFailedClassicRefreshIsPrintedEndsTheLoadingAndAnEmptyAccountGetsOneNewProjectWindow)
{
    Rig rig;
    rig.connect();
    // The controller has reported that it holds no projects before the classic list is built, so
    // the agent side has nothing left to add when the refresh fails.
    ASSERT_TRUE(spinUntil([&] { return rig.controller->hasCompletedInitialLoad.value(); }));
    rig.classicListFails = true;
    // Started after the connection is up and compared as a whole below, so a second message from
    // the refresh would fail the test too.
    Console::Capture console;
    auto first = rig.list(ProjectList::Source::classic());
    EXPECT_EQ(first->shown(), ProjectList::Shown::loading);
    // A refresh that fails still ends in "loaded". Otherwise the list would show its spinner for
    // as long as the service is down.
    ASSERT_TRUE(spinUntil([&] { return first->networkLoadingState() == ProjectList::NetworkLoadingState::loaded; }));
    EXPECT_EQ(console.lines(), (std::vector<std::string> { "Failed to refresh projects: Server error: projects are down" }));
    EXPECT_EQ(first->shown(), ProjectList::Shown::noProjects);
    EXPECT_EQ(rig.opened, (std::vector<OpenProject> { OpenProject::makeNew(ProjectSource::classic) }));
    EXPECT_EQ(rig.dismissed, (std::vector<std::string> { "home-window" }));
    // These two marks outlive the list, since they belong to the app state. They are what the
    // second list finds when it is built.
    EXPECT_TRUE(rig.appState.hasHandledEmptyProjectsLaunch.value());
    EXPECT_TRUE(rig.appState.hasCompletedInitialProjectLoad.value());

    // The next classic list shows what is held at once, still refreshes, and opens nothing.
    rig.classicListFails = false;
    rig.classicProjects = JSON::array({ test::projectJSON("c1", "Weather") });
    // Taken before the second list exists, so that a higher count later can come from its own
    // refresh.
    const auto before = rig.service.requestCount();
    auto second = rig.list(ProjectList::Source::classic());
    // Checked with no events run in between. The session still holds no projects here, as the
    // first refresh failed, and yet the list does not go back to loading.
    EXPECT_EQ(second->networkLoadingState(), ProjectList::NetworkLoadingState::loaded);
    EXPECT_NE(second->shown(), ProjectList::Shown::loading);
    ASSERT_TRUE(spinUntil([&] { return second->shown() == ProjectList::Shown::projects; }));
    EXPECT_GT(rig.service.requestCount(), before);
    EXPECT_EQ(shownNames(*second), (std::vector<std::string> { "Weather" }));
    // Still the one window from the first list.
    EXPECT_EQ(rig.opened.size(), 1u);
}

// The menu writes property and order as two separate settings. The last two entries are renamed to
// suit the property, while the order they stand for stays natural or reversed.
TEST(ProjectListIntegration, TheOrderMenuStoresTheChoiceAndNamesTheOrdersByProperty)
{
    Rig rig;
    auto list = rig.betaAndAlpha();
    auto* order = list->findChild<QToolButton*>("project-order");
    ASSERT_TRUE(order && order->menu());
    // Triggers the entry with this title and returns false if there is none. The actions are read
    // anew on each call, because choosing a property changes the titles of the order entries.
    auto choose = [&](const QString& title) {
        for (QAction* action : order->menu()->actions())
            if (action->text() == title) {
                action->trigger();
                return true;
            }
        return false;
    };
    auto titles = [&] {
        std::vector<std::string> shown;
        // Entries without a text, such as separators, are left out.
        for (QAction* action : order->menu()->actions())
            if (!action->text().isEmpty())
                shown.push_back(action->text().toStdString());
        return shown;
    };
    EXPECT_EQ(titles(), (std::vector<std::string> { "Sort by", "Name", "Platforms", "Updated", "Newest", "Oldest" }));
    EXPECT_EQ(shownNames(*list), (std::vector<std::string> { "Beta", "alpha" }));
    ASSERT_TRUE(choose("Oldest"));
    // For dates the natural order is newest first, so "Oldest" is the reversed one.
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortOrderSetting>(*rig.defaults), ProjectListSortOrder::reversed);
    EXPECT_EQ(shownNames(*list), (std::vector<std::string> { "alpha", "Beta" }));
    ASSERT_TRUE(choose("Name"));
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortPropertySetting>(*rig.defaults), ProjectListSortProperty::name);
    EXPECT_EQ(titles(), (std::vector<std::string> { "Sort by", "Name", "Platforms", "Updated", "A-Z", "Z-A" }));
    // Changing the property leaves the stored order alone. It is still reversed from "Oldest",
    // which for names means Z-A, and so Beta comes before alpha again.
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortOrderSetting>(*rig.defaults), ProjectListSortOrder::reversed);
    EXPECT_EQ(shownNames(*list), (std::vector<std::string> { "Beta", "alpha" }));
}

// The settings are the common ground between the mode buttons, the table's header and its sort
// descriptors. The test pushes a change in from each of these sides and reads it back on the
// others.
TEST(ProjectListIntegration, TheDisplayModeSwitchesBetweenGridAndTableAndHeaderClicksAreStoredAsTheSettings)
{
    Rig rig;
    auto list = rig.betaAndAlpha();
    auto* gridMode = list->findChild<QToolButton*>("display-mode-grid");
    auto* listMode = list->findChild<QToolButton*>("display-mode-list");
    ASSERT_TRUE(gridMode && listMode);
    EXPECT_TRUE(gridMode->isChecked());
    // The table does not exist until list mode is chosen, and it goes again on the way back to the
    // grid.
    EXPECT_FALSE(list->table());
    // The selection is the list's and survives the switch.
    const ProjectListEntryID beta { ProjectReference(ClassicProject::ID("c1")) };
    list->selectionTracker().setSelection({ beta }, beta);

    // The click stores the mode, and the list swaps its view in the same call. That is why the
    // table can be used right after it.
    listMode->click();
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListDisplayModeSetting>(*rig.defaults), ProjectListDisplayMode::list);
    ASSERT_TRUE(list->table());
    EXPECT_TRUE(list->table()->isVisible());
    EXPECT_FALSE(list->grid()->isVisible());
    // No controller is needed for the names, since this list holds classic projects.
    const auto tableNames = [&] {
        std::vector<std::string> names;
        for (const auto& item : list->table()->projects())
            names.push_back(item.name(nullptr));
        return names;
    };
    EXPECT_EQ(tableNames(), (std::vector<std::string> { "Beta", "alpha" }));
    // Beta is row 0 in newest-first order. The table was built after the selection was made, so it
    // must have taken it from the list's tracker.
    EXPECT_TRUE(list->table()->selectionModel()->isRowSelected(0));
    // Natural order for dates is a reverse comparator: the largest date comes first. Names are the
    // other way round, where natural means forward.
    EXPECT_EQ(list->tableSortOrder().value(), (std::vector { ProjectSortComparator { ProjectListSortProperty::updatedAt, SortOrder::reverse } }));

    // "Project" first: names A to Z, the natural order; again: Z to A, stored as reversed.
    list->table()->clickHeader(TableContent::projectColumn);
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortPropertySetting>(*rig.defaults), ProjectListSortProperty::name);
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortOrderSetting>(*rig.defaults), ProjectListSortOrder::natural);
    EXPECT_EQ(tableNames(), (std::vector<std::string> { "alpha", "Beta" }));
    list->table()->clickHeader(TableContent::projectColumn);
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortOrderSetting>(*rig.defaults), ProjectListSortOrder::reversed);
    EXPECT_EQ(tableNames(), (std::vector<std::string> { "Beta", "alpha" }));
    // "Updated" first: its reverse comparator is that property's natural order.
    list->table()->clickHeader(TableContent::updatedColumn);
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortPropertySetting>(*rig.defaults), ProjectListSortProperty::updatedAt);
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortOrderSetting>(*rig.defaults), ProjectListSortOrder::natural);
    // More than one descriptor is cut back to the first.
    list->tableSortOrder().set({ TableContent::columnComparator(TableContent::platformsColumn), TableContent::columnComparator(TableContent::projectColumn) });
    // Platforms and project were set, platforms stays. The settings have room for one property, so
    // a second descriptor could not be stored.
    EXPECT_EQ(list->tableSortOrder().value().size(), 1u);
    EXPECT_EQ(settingValue<SettingsKeys::ProjectListSortPropertySetting>(*rig.defaults), ProjectListSortProperty::platforms);
    // The settings drive the table's descriptors back.
    setSettingValue<SettingsKeys::ProjectListSortPropertySetting>(*rig.defaults, ProjectListSortProperty::name);
    // The way back: the test changes the setting, and the list rewrites the descriptor. The order
    // is natural, which for names gives a forward comparator, and the header's arrow moves to the
    // project column.
    EXPECT_EQ(list->tableSortOrder().value(), (std::vector { ProjectSortComparator { ProjectListSortProperty::name, SortOrder::forward } }));
    EXPECT_EQ(list->table()->horizontalHeader()->sortIndicatorSection(), TableContent::projectColumn);

    gridMode->click();
    EXPECT_FALSE(list->table());
    EXPECT_TRUE(list->grid()->isVisible());
    EXPECT_EQ(list->selectionTracker().selectedProjects(), (SelectionTracker::Selection { beta }));
}

// Finds a button by its exact text. A null box gives a null button and not a crash, so a caller
// can assert on the result before it clicks.
QAbstractButton* dialogButton(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box ? box->buttons() : QList<QAbstractButton*> {})
        if (button->text() == title)
            return button;
    return nullptr;
}

// Runs the whole path of a copy from the row's menu: question, request, answer, selection. On a
// failure or a cancel the selection has to stay as it was before the question.
TEST(ProjectListIntegration, DuplicatingAsksWithTheStoredNameSelectsTheCopyAloneAndAFailureChangesNothing)
{
    Rig rig;
    auto list = rig.betaAndAlpha();
    // Writing the setting has the same effect as the mode button. The list reacts within the call,
    // so the table is there on the next line.
    setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*rig.defaults, ProjectListDisplayMode::list);
    auto* table = list->table();
    ASSERT_TRUE(table);
    const ProjectListEntryID beta { ProjectReference(ClassicProject::ID("c1")) };
    list->selectionTracker().setSelection({ beta }, beta);

    // "Keep" goes to the duplicate route and "Discard" to the remix route. A null path marks the
    // case without a request, and an empty copy marks those where the selection must not move.
    const struct {
        const char* button;
        bool fails;
        const char* path;
        std::optional<std::string> copy;
    } cases[] = {
        { "Keep", false, "/projects/c1/duplicate", "c-copy" },
        { "Discard", false, "/projects/c1/remix", "c-remix" },
        { "Keep", true, "/projects/c1/duplicate", std::nullopt },
        { "Cancel", false, nullptr, std::nullopt },
    };
    for (const auto& c : cases) {
        // Put back each time, because a successful case leaves its copy selected and not Beta.
        list->selectionTracker().setSelection({ beta }, beta);
        rig.copyFails = c.fails;
        rig.copyRequests.clear();
        // Row 0 is Beta, the newer project. The entries are taken afresh for each case and the
        // action is called directly, without popping up a menu.
        const auto menu = table->menuEntries(0);
        const auto duplicate = std::find_if(menu.begin(), menu.end(), [](const auto& shown) { return shown.title == "Duplicate"; });
        ASSERT_NE(duplicate, menu.end());
        duplicate->action();
        QMessageBox* box = table->dialogs().duplicateDialog();
        ASSERT_TRUE(box) << c.button;
        EXPECT_EQ(box->text().toStdString(), "Beta will be duplicated. Do you want to keep or discard the conversation history?");
        ASSERT_TRUE(dialogButton(box, c.button)) << c.button;
        dialogButton(box, c.button)->click();
        // The pending project is cleared by the answer itself, before the request has come back.
        // Otherwise the question could show again while the copy is being made.
        EXPECT_FALSE(table->pendingDuplicateProject.value()) << c.button;
        if (c.path) {
            ASSERT_TRUE(spinUntil([&] { return !rig.copyRequests.empty(); })) << c.button;
            EXPECT_EQ(rig.copyRequests, (std::vector<std::string> { c.path }));
        }
        if (c.copy) {
            const ProjectListEntryID copy { ProjectReference(ClassicProject::ID(*c.copy)) };
            // Waits for the copy to be selected first and then compares the whole selection, so
            // Beta must have been dropped. Primary and anchor have to move as well, or a later
            // range selection would start from the old project.
            ASSERT_TRUE(spinUntil([&] { return list->selectionTracker().isSelected(copy); })) << c.button;
            EXPECT_EQ(list->selectionTracker().selectedProjects(), (SelectionTracker::Selection { copy }));
            EXPECT_EQ(list->selectionTracker().primarySelection(), copy);
            EXPECT_EQ(list->selectionTracker().anchorSelection(), copy);
        } else {
            // Gives a late answer the time to do harm, since there is no event to wait for when
            // nothing is meant to happen.
            settle();
            EXPECT_EQ(list->selectionTracker().selectedProjects(), (SelectionTracker::Selection { beta })) << c.button;
        }
    }
    // Without a project the sentence falls back to "This project".
    EXPECT_EQ(ConfirmationDialogs::duplicateTitle(std::nullopt).toStdString(),
        "This project will be duplicated. Do you want to keep or discard the conversation history?");
}

// The context menu a right click at the point of the viewport pops up; none when it brings none.
// The click goes to the window, as the window system delivers it, so that the window turns it
// into the request for a context menu.
QMenu* rightClick(QWidget* viewport, QPoint at)
{
    QWidget* window = viewport->window();
    // The click has to be given in the window's coordinates, so the point is mapped from the
    // viewport first.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, viewport->mapTo(window, at));
    QMenu* menu = nullptr;
    // Gives up after two seconds and leaves the menu null, so the caller's assertion reports the
    // missing menu.
    spinUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, std::chrono::seconds(2));
    return menu;
}

// A menu's entries as shown, "—" for a divider.
QStringList shownEntries(const QMenu& menu)
{
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    return titles;
}

// The first entry with this exact title, or null when the menu has none.
QAction* menuEntry(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Grid and table offer the same entries but treat the selection differently: an entry of a tile
// selects that tile, an entry of a row leaves the selection alone. Both start with Beta selected
// and act on alpha, so the difference shows.
TEST(ProjectListIntegration, AProjectsMenuListsItsEntriesInOrderAndATilesEntriesActOnThatTileAlone)
{
    Rig rig;
    auto list = rig.betaAndAlpha();
    const ProjectListEntryID beta { ProjectReference(ClassicProject::ID("c1")) };
    const ProjectListEntryID alpha { ProjectReference(ClassicProject::ID("c2")) };
    const QStringList classicMenu { "Share…", "Export as Xcode Project…", "Upgrade to Vorlix Agent…", "—", "Duplicate", "Delete" };
    auto* grid = list->grid();
    // The tiles need their place and the window needs to be up before a position can be clicked.
    ASSERT_TRUE(spinUntil([&] { return grid->isVisible() && grid->projects().size() == 2; }));
    // The middle of alpha's tile in viewport coordinates. Tile rectangles are laid out in the
    // scrolled content, so the scroll bar's value is taken off. It is worked out for each click,
    // in case the grid has moved.
    const auto alphaTile = [&] {
        const auto& shown = grid->projects();
        const auto at = std::find_if(shown.begin(), shown.end(), [&](const ProjectListItem& item) { return item.id() == alpha; });
        return grid->tileRect(int(at - shown.begin())).translated(0, -grid->verticalScrollBar()->value()).center().toPoint();
    };

    // Export, Upgrade and Duplicate each make the right-clicked tile the selection as they start.
    const struct {
        // "started" tells that the entry has had its effect on alpha, and "reset" takes that
        // effect back, so a sheet or question left open does not disturb the next case.
        const char* entry;
        std::function<bool()> started;
        std::function<void()> reset;
    } cases[] = {
        { "Export as Xcode Project…", [&] { return list->exportModifier()->projectReference() == alpha.project; },
            [&] { list->exportModifier()->setProjectReference(std::nullopt); } },
        { "Upgrade to Vorlix Agent…",
            [&] { return list->upgradeAlerts()->pendingProject() && list->upgradeAlerts()->pendingProject()->id == ClassicProject::ID("c2"); },
            [&] { list->upgradeAlerts()->setPendingProject(std::nullopt); } },
        { "Duplicate", [&] { return grid->pendingDuplicateProject.value() && grid->pendingDuplicateProject.value()->id == ClassicProject::ID("c2"); },
            [&] {
                // The question is a modal box of its own, so it is looked up through the
                // application. Its Cancel clears the pending project.
                auto* asked = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_TRUE(asked && dialogButton(asked, "Cancel"));
                dialogButton(asked, "Cancel")->click();
            } },
    };
    for (const auto& c : cases) {
        // Beta is selected on purpose. Alpha showing up as the selection below can then come from
        // nothing but the chosen entry.
        list->selectionTracker().setSelection({ beta }, beta, beta);
        QMenu* menu = rightClick(grid->viewport(), alphaTile());
        ASSERT_TRUE(menu) << c.entry;
        EXPECT_EQ(shownEntries(*menu), classicMenu) << c.entry;
        EXPECT_EQ(missingSymbols(), QStringList()) << "entries drawn with blank squares";
        QAction* chosen = menuEntry(*menu, QString::fromUtf8(c.entry));
        ASSERT_TRUE(chosen) << c.entry;
        chosen->trigger();
        menu->close();
        EXPECT_TRUE(spinUntil(c.started)) << c.entry;
        EXPECT_EQ(list->selectionTracker().selectedProjects(), (SelectionTracker::Selection { alpha })) << c.entry;
        EXPECT_EQ(list->selectionTracker().primarySelection(), alpha) << c.entry;
        EXPECT_EQ(grid->focusValue.value(), FocusValue::project(alpha)) << c.entry;
        c.reset();
        // Lets the dismissed sheet or box finish closing before the next right click, as an open
        // modal window would swallow it.
        settle();
    }

    // The table's row menu has the same entries in the same order, and leaves the selection be.
    setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*rig.defaults, ProjectListDisplayMode::list);
    auto* table = list->table();
    ASSERT_TRUE(table);
    ASSERT_TRUE(spinUntil([&] { return table->isVisible() && table->projects().size() == 2; }));
    list->selectionTracker().setSelection({ beta }, beta, beta);
    // The row is looked up and not assumed, so this part does not depend on the sort order.
    const int alphaRow = table->projects().front().id() == alpha ? 0 : 1;
    QMenu* menu = rightClick(table->viewport(), table->visualRect(table->model()->index(alphaRow, 0)).center());
    ASSERT_TRUE(menu);
    EXPECT_EQ(shownEntries(*menu), classicMenu);
    menuEntry(*menu, QStringLiteral("Export as Xcode Project…"))->trigger();
    menu->close();
    EXPECT_TRUE(spinUntil([&] { return list->exportModifier()->projectReference() == alpha.project; }));
    // Beta is still the selection although the export was started for alpha.
    EXPECT_EQ(list->selectionTracker().selectedProjects(), (SelectionTracker::Selection { beta }));
    list->exportModifier()->setProjectReference(std::nullopt);
}

// The title is worked out from the references alone, and the fallback differs by kind: an unlisted
// classic project is "this project", an unknown agent project is "Project".
TEST(ProjectListIntegration, DeletionTitlesNameOneProjectOrCountSeveralAndAGoneHostsProjectIsNotDeleted)
{
    Rig rig;
    rig.connect();
    ASSERT_TRUE(spinUntil([&] { return rig.controller->hasCompletedInitialLoad.value(); }));
    const auto weather = rig.create("Weather");
    rig.classicProjects = JSON::array({ test::projectJSON("c1", "Beta") });
    rig.loadClassicProjects();
    const auto* session = rig.client->session();
    using References = ConfirmationDialogs::References;
    // A machine without a controller in this process, so references to it cannot be resolved.
    const ServerIdentity gone(ServerIdentity::Bonjour { "gone-host" });
    // The remote case reuses the identifier of Weather on the gone host and must still read
    // "Project": a name from this machine would name the wrong project. Three references of mixed
    // kinds are counted, and an empty set reads like an unknown classic project.
    const struct {
        References references;
        const char* title;
    } cases[] = {
        { { ProjectReference(ClassicProject::ID("c1")) }, "Are you sure that you want to delete Beta?" },
        { { ProjectReference(ClassicProject::ID("c-gone")) }, "Are you sure that you want to delete this project?" },
        { { ProjectReference(weather) }, "Are you sure that you want to delete Weather?" },
        { { ProjectReference(AgentProject::ID("a-unknown")) }, "Are you sure that you want to delete Project?" },
        { { ProjectReference(ProjectReference::Remote { weather, gone }) }, "Are you sure that you want to delete Project?" },
        { { ProjectReference(ClassicProject::ID("c1")), ProjectReference(weather), ProjectReference(AgentProject::ID("x")) },
            "Are you sure that you want to delete 3 projects?" },
        { {}, "Are you sure that you want to delete this project?" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConfirmationDialogs::deleteTitle(c.references, session, rig.controller.get()).toStdString(), c.title);

    // Another machine's project whose host has gone is left alone, and so is this machine's
    // project of the same identifier.
    awaitTask(ProjectList::deleteProjects({ ProjectReference(ProjectReference::Remote { weather, gone }) }, rig.client->session(), rig.controller));
    settle();
    // Weather shares its identifier with the remote reference. Falling back to this machine's
    // controller would have deleted it.
    EXPECT_TRUE(rig.controller->projectList().state(weather));
}

// Runs twice, with a working and with a failing service. The agent half must come out the same
// both times, so a failure of one half does not hold up the other.
TEST(ProjectListIntegration, DeletingClassicAndAgentProjectsGoesThroughTheServiceAndTheServerAndAFailedServicePartIsPrinted)
{
    for (const bool serviceFails : { false, true }) {
        // A new world for each pass, so request logs, projects and messages start empty and the
        // counts below are exact.
        Rig rig;
        rig.connect();
        ASSERT_TRUE(spinUntil([&] { return rig.controller->hasCompletedInitialLoad.value(); }));
        const auto weather = rig.create("Weather");
        const auto notes = rig.create("Notes");
        rig.classicProjects = JSON::array({ test::projectJSON("c1", "Beta") });
        rig.loadClassicProjects();
        rig.deleteFails = serviceFails;
        auto list = rig.list(ProjectList::Source::agent(rig.controller));
        // Two and not three: the classic project is in the session but not in an agent list. It
        // can still be part of the deletion below.
        ASSERT_TRUE(spinUntil([&] { return list->grid()->projects().size() == 2; }));
        const ProjectListEntryID weatherEntry { ProjectReference(weather) }, notesEntry { ProjectReference(notes) };
        // Both are selected, so the test can see that a deletion takes just the deleted entry out
        // of the selection.
        list->selectionTracker().setSelection({ weatherEntry, notesEntry }, notesEntry);

        // Begins once the set-up is over, so the lines compared below come from the deletion.
        Console::Capture console;
        // A classic and an agent project together, as a mixed deletion reaches them.
        list->grid()->pendingDeleteProjects.set({ ProjectReference(ClassicProject::ID("c1")), ProjectReference(weather) });
        // Filling the pending set is what brings up the question, in the same call. Answering it
        // empties the set again.
        QMessageBox* box = list->gridDialogs()->deleteDialog();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text().toStdString(), "Are you sure that you want to delete 2 projects?");
        EXPECT_EQ(box->informativeText().toStdString(), "This operation cannot be undone.");
        dialogButton(box, "Delete")->click();
        EXPECT_TRUE(list->grid()->pendingDeleteProjects.value().empty());
        ASSERT_TRUE(spinUntil([&] { return !rig.controller->projectList().state(weather); })) << serviceFails;
        // Waited for on its own, as the selection is trimmed after the project has gone from the
        // controller. What remains is Notes, which is also still the primary selection.
        ASSERT_TRUE(spinUntil([&] { return list->selectionTracker().selectedProjects().size() == 1; })) << serviceFails;
        EXPECT_EQ(list->selectionTracker().selectedProjects(), (SelectionTracker::Selection { notesEntry }));
        EXPECT_EQ(list->selectionTracker().primarySelection(), notesEntry);
        ASSERT_EQ(rig.deleteRequests.size(), 1u);
        // The service hears of the classic project alone. Weather's identifier belongs to the
        // project server and is checked there.
        EXPECT_EQ(JSON::parse(rig.deleteRequests[0]), JSON({ { "ids", JSON::array({ "c1" }) } }));
        EXPECT_TRUE(rig.controller->projectList().state(notes));
        const auto serverDeletions = rig.server->sent<AppServerClientMessage::DeleteProject>();
        ASSERT_EQ(serverDeletions.size(), 1u);
        EXPECT_EQ(serverDeletions[0].projectID, weather);
        if (serviceFails)
            EXPECT_EQ(console.lines(), (std::vector<std::string> { "Failed to delete network projects: Server error: deleting is down" }));
        else
            EXPECT_TRUE(console.lines().empty());

        // Cancel deletes nothing and clears the pending set.
        list->grid()->pendingDeleteProjects.set({ ProjectReference(notes) });
        ASSERT_TRUE(list->gridDialogs()->deleteDialog());
        dialogButton(list->gridDialogs()->deleteDialog(), "Cancel")->click();
        EXPECT_TRUE(list->grid()->pendingDeleteProjects.value().empty());
        // A deletion started by mistake would need some turns of the event loop to show, so these
        // are granted before the project is looked for.
        settle();
        EXPECT_TRUE(rig.controller->projectList().state(notes));

        // Return and Escape answer Cancel: what cannot be undone takes a click on Delete.
        for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Escape }) {
            // Asked anew for each key, since the answer to the first has closed the box and
            // emptied the set.
            list->grid()->pendingDeleteProjects.set({ ProjectReference(notes) });
            QMessageBox* asked = list->gridDialogs()->deleteDialog();
            ASSERT_TRUE(asked);
            // In a message box Return presses the default button, so making Cancel the default is
            // what keeps a stray Return from deleting.
            EXPECT_EQ(asked->defaultButton(), dialogButton(asked, "Cancel"));
            QTest::keyClick(asked, key);
            EXPECT_TRUE(spinUntil([&] { return list->grid()->pendingDeleteProjects.value().empty(); })) << key;
            settle();
            EXPECT_TRUE(rig.controller->projectList().state(notes)) << key;
            // Still the one deletion of Weather.
            EXPECT_EQ(rig.server->sent<AppServerClientMessage::DeleteProject>().size(), 1u) << key;
        }
    }
}

// The same world with the real in-process project server behind the controller, whose share
// links come from the service through it.
struct ServedRig : Rig {
    // Built after the Rig part is complete, so the service is already listening on the port that
    // is handed over here.
    std::unique_ptr<ServerFixture> f = std::make_unique<ServerFixture>(VorlixClientEnvironment::makeLocal(service.port()));

    // Has to repeat the work of Rig's destructor, because that one runs after the server declared
    // here has been destroyed. The base then finds a null controller and skips its own disconnect.
    ~ServedRig()
    {
        // Before the server goes.
        if (controller && controller->connection.value())
            awaitTask(controller->connection.value()->disconnect());
        controller.reset();
        settle();
    }
    // Hides the connect() of Rig and does not override it. The real server is used when the call
    // is made on a ServedRig, as the tests do.
    void connect() { controller = AgentProjectController::make(std::make_shared<LocalAppClient>(*f->server), std::nullopt); }
};

// The home view over the same world; its list is built once a project state manager exists.
struct HomeRig : Rig {
    // Null until a test fills it. It is destroyed before the destructor of Rig runs, so it has let
    // go of the controller by the time that is taken down.
    std::shared_ptr<ProjectStateManager> manager;

    HomeView::Environment homeEnvironment()
    {
        HomeView::Environment environment;
        environment.client = client.get();
        environment.appStateManager = &appState;
        environment.openProjectWindow = { [this](const OpenProject& project) { opened.push_back(project); },
            [this](std::string_view id) { dismissed.emplace_back(id); } };
        // Read at each call and not copied, so a manager made after the environment is still
        // found.
        environment.projectStateManager = [this] { return manager; };
        environment.gitHubAccountStore = &gitHub;
        environment.defaults = defaults;
        return environment;
    }
};

// The texts of the sidebar from top to bottom, headings included. Without a sidebar the result is
// empty.
std::vector<std::string> sidebarRows(const HomeView& view)
{
    std::vector<std::string> rows;
    const auto* sidebar = view.findChild<QListWidget*>("home-sidebar");
    for (int i = 0; sidebar && i < sidebar->count(); ++i)
        rows.push_back(sidebar->item(i)->text().toStdString());
    return rows;
}

// Each case starts from empty settings, so title, rows, tab and the first sidebar visibility are
// all worked out from the classic projects and the saved tab. No project state manager is set, so
// nothing here depends on a project list.
TEST(HomeViewIntegration, TheTitleTheSidebarAndTheRestoredTabFollowTheClassicProjects)
{
    struct Case {
        const char* name;
        JSON classicProjects;
        std::optional<std::string> savedTab;
        std::vector<std::string> rows;
        ProjectListTab selection;
        const char* title;
        HomeSidebarVisibility decided;
    };
    const JSON app = JSON::array({ test::projectJSON("c1", "Weather") });
    const JSON learning = JSON::array({ test::projectJSON("l1", "Lesson", "2025-03-02T10:00:00Z", "learn") });
    // A learning project counts as no classic project: one row, no sidebar, and a saved classic
    // tab is not restored. With an app the saved tab is honoured, and a value that names no known
    // tab falls back to the agent tab.
    const Case cases[] = {
        { "no classic projects", JSON::array(), std::nullopt, { "Projects" }, ProjectListTab::agentProjects, "Projects", HomeSidebarVisibility::detailOnly },
        { "learning projects only, classic tab saved", learning, "classicProjects", { "Projects" }, ProjectListTab::agentProjects, "Projects",
            HomeSidebarVisibility::detailOnly },
        { "a classic project", app, std::nullopt, { "Projects", "Agent", "Classic" }, ProjectListTab::agentProjects, "Agent", HomeSidebarVisibility::automatic },
        { "a classic project, classic tab saved", app, "classicProjects", { "Projects", "Agent", "Classic" }, ProjectListTab::classicProjects, "Classic",
            HomeSidebarVisibility::automatic },
        { "a classic project, an unknown tab saved", app, "remoteHosts", { "Projects", "Agent", "Classic" }, ProjectListTab::agentProjects, "Agent",
            HomeSidebarVisibility::automatic },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeRig rig;
        // The projects and the saved tab are in place before the view is built, because the
        // restore and the first visibility are decided as it comes up.
        rig.classicProjects = c.classicProjects;
        rig.loadClassicProjects();
        if (c.savedTab)
            setSettingValue<SettingsKeys::HomeSelectedTab>(*rig.defaults, *c.savedTab);
        HomeView view(rig.homeEnvironment());
        view.resize(1000, 600);
        view.show();
        EXPECT_EQ(sidebarRows(view), c.rows);
        EXPECT_EQ(view.selection(), c.selection);
        EXPECT_EQ(view.title(), c.title);
        EXPECT_EQ(view.findChild<QLabel*>("home-title")->text(), c.title);
        EXPECT_EQ(settingValue<SettingsKeys::HomeSidebarVisibilitySetting>(*rig.defaults), c.decided);
        EXPECT_EQ(view.isSidebarVisible(), c.decided != HomeSidebarVisibility::detailOnly);
        // An unknown saved value is left as it was.
        EXPECT_EQ(settingValue<SettingsKeys::HomeSelectedTab>(*rig.defaults), c.savedTab.value_or("agentProjects"));
    }
}

// The stored value has two sources: the decision made when the view first knows the projects, and
// the user's later changes. The test checks both, and then that nothing is written while no
// decision exists.
TEST(HomeViewIntegration, TheFirstSidebarVisibilityIsDecidedOnceAndOnlyLaterChangesAreStored)
{
    HomeRig rig;
    HomeView view(rig.homeEnvironment());
    view.show();
    EXPECT_EQ(settingValue<SettingsKeys::HomeSidebarVisibilitySetting>(*rig.defaults), HomeSidebarVisibility::detailOnly);
    EXPECT_FALSE(view.isSidebarVisible());
    // A classic project arriving later does not revisit the decision.
    rig.classicProjects = JSON::array({ test::projectJSON("c1", "Weather") });
    rig.loadClassicProjects();
    // The rows do follow the new project at once; it is the stored visibility that stays.
    EXPECT_EQ(sidebarRows(view), (std::vector<std::string> { "Projects", "Agent", "Classic" }));
    EXPECT_EQ(settingValue<SettingsKeys::HomeSidebarVisibilitySetting>(*rig.defaults), HomeSidebarVisibility::detailOnly);
    view.setSidebarShown(true);
    EXPECT_EQ(settingValue<SettingsKeys::HomeSidebarVisibilitySetting>(*rig.defaults), HomeSidebarVisibility::all);
    EXPECT_TRUE(view.isSidebarVisible());

    // Before anything is decided (no session), the user's toggles are not stored.
    rig.defaults->remove(SettingsKeys::HomeSidebarVisibilitySetting::key);
    // Signing out together with the removed key puts the view back to before the decision. A
    // toggle stored now would later be taken for a decided value.
    rig.client->signOut();
    view.setSidebarShown(false);
    EXPECT_FALSE(rig.defaults->hasValue(SettingsKeys::HomeSidebarVisibilitySetting::key));
}

// The "New Project" button changes its shape with the tab: on the agent tab it opens a menu of two
// entries, on the classic tab it has no menu and a click acts directly.
TEST(HomeViewIntegration, TheListFollowsTheTabAndNewProjectOpensTheTabsKind)
{
    HomeRig rig;
    rig.classicProjects = JSON::array({ test::projectJSON("c1", "Weather") });
    rig.loadClassicProjects();
    rig.appState.hasCompletedInitialProjectLoad.set(true);
    // The order counts: the manager is made from the controller, and both must exist when the view
    // first asks for them, or the detail would have no list to show.
    rig.connect();
    rig.manager = ProjectStateManager::make(rig.controller);
    HomeView view(rig.homeEnvironment());
    view.resize(1000, 600);
    view.show();
    ASSERT_TRUE(view.projectList());
    EXPECT_FALSE(view.projectList()->source().isClassic());
    auto* newProject = view.findChild<QToolButton*>("new-project");
    ASSERT_TRUE(newProject && newProject->isEnabled());
    ASSERT_TRUE(newProject->menu());
    ASSERT_EQ(newProject->menu()->actions().size(), 2);
    EXPECT_EQ(newProject->menu()->actions().at(0)->text(), "New Project…");
    EXPECT_EQ(newProject->menu()->actions().at(1)->text(), "Add GitHub Repository…");
    newProject->menu()->actions().at(0)->trigger();
    EXPECT_EQ(rig.opened, (std::vector<OpenProject> { OpenProject::makeNew(ProjectSource::agent) }));
    EXPECT_EQ(rig.dismissed, (std::vector<std::string> { "home-window" }));

    view.select(ProjectListTab::classicProjects);
    EXPECT_EQ(settingValue<SettingsKeys::HomeSelectedTab>(*rig.defaults), "classicProjects");
    ASSERT_TRUE(view.projectList());
    EXPECT_TRUE(view.projectList()->source().isClassic());
    EXPECT_EQ(view.projectSource(), ProjectSource::classic);
    // With the menu gone, the plain click below reaches the button's own action.
    EXPECT_FALSE(newProject->menu());
    QTest::mouseClick(newProject, Qt::LeftButton);
    EXPECT_EQ(rig.opened.back(), OpenProject::makeNew(ProjectSource::classic));

    // Signed out: the detail is the restore's progress and "New Project" is off.
    rig.client->signOut();
    EXPECT_FALSE(view.projectList());
    EXPECT_FALSE(newProject->isEnabled());
    settle();
}

// Works on its own copy and returns it with the commit set. Project JSON that has not been through
// here stands for a project without a commit.
JSON committed(JSON project, const std::string& commit)
{
    project["current_commit_id"] = commit;
    return project;
}

// A link object keeps the first URL it got, while the share menu asks for a new one at each
// opening. The request log is what tells the two apart.
TEST(ShareLinksIntegration, AgentLinksKeepTheirFirstLinkWhileTheShareMenuAsksEveryTime)
{
    ServedRig rig;
    rig.connect();
    ASSERT_TRUE(spinUntil([&] { return rig.controller->hasCompletedInitialLoad.value(); }));
    const auto weather = rig.create("Weather");

    const AgentProjectShareLink link(weather, rig.controller);
    EXPECT_TRUE(link.isEnabled());
    EXPECT_EQ(link.previewTitle(), "Weather");
    const QUrl first = awaitTask(link.resolveURL());
    EXPECT_EQ(awaitTask(link.resolveURL()), first);
    EXPECT_EQ(link.cachedURL(), first);
    // Two resolves, one request: the second came from the link's own cache.
    EXPECT_EQ(rig.shareRequests, (std::vector<std::string> { "POST /projects/v2/" + weather.rawValue() + "/share" }));

    // The share menu's items: a fresh link each time, titled with the name.
    for (int opening = 1; opening <= 2; ++opening) {
        const auto items = awaitTask(AgentProjectShareLink::sharingItems(weather, rig.controller));
        ASSERT_EQ(items.size(), 1u);
        const auto* preview = std::get_if<PreviewRepresentingItem>(&items[0].sharingItem);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->title, "Weather");
        EXPECT_FALSE(preview->image.isNull());
        // One request came from the link, so the first opening makes it 2 and the second makes it
        // 3.
        EXPECT_EQ(rig.shareRequests.size(), 1u + opening);
    }
    // The URLs made for the menu do not replace the one the link holds.
    EXPECT_EQ(link.cachedURL(), first);

    // Nothing to share without a project: disabled, and an export is a cancellation.
    const AgentProjectShareLink none(std::nullopt, rig.controller);
    EXPECT_FALSE(none.isEnabled());
    EXPECT_THROW(awaitTask(none.resolveURL()), CancelledError);
    EXPECT_THROW(awaitTask(AgentProjectShareLink::sharingItems(std::nullopt, rig.controller)), CancelledError);

    // The controller's failure is the link's, and nothing is kept.
    rig.shareFails = true;
    // A new object and not the earlier one, whose cached URL would have answered without asking
    // the failing service.
    const AgentProjectShareLink failing(weather, rig.controller);
    EXPECT_ANY_THROW(awaitTask(failing.resolveURL()));
    EXPECT_FALSE(failing.cachedURL());
    // One from the link, two from the menu, one that failed. The attempts without a project added
    // none.
    EXPECT_EQ(rig.shareRequests.size(), 4u);
}

// The cache is keyed by the commit: the same commit gives the same link, a new commit asks again.
// Three commits make three requests in total, the last of them refused.
TEST(ShareLinksIntegration, ClassicLinksAreMadeOncePerCommitAndNeverForAProjectWithoutOne)
{
    Rig rig;
    // Beta has commit k1; alpha is listed without a commit and so cannot be shared.
    rig.classicProjects = JSON::array({ committed(test::projectJSON("c1", "Beta"), "k1"), test::projectJSON("c2", "alpha") });
    rig.loadClassicProjects();
    auto* session = rig.client->session();

    const ClassicProjectShareLink link(session, ClassicProject::ID("c1"));
    EXPECT_TRUE(link.canShare());
    EXPECT_EQ(link.previewTitle(), "Beta");
    const QUrl first = awaitTask(link.resolveShareURL());
    EXPECT_EQ(awaitTask(link.resolveShareURL()), first);
    EXPECT_EQ(rig.shareRequests, (std::vector<std::string> { "GET /projects/c1/share" }));

    // A new commit: a new link, kept for that commit; a failure keeps the entry as it was.
    rig.classicProjects = JSON::array({ committed(test::projectJSON("c1", "Beta"), "k2") });
    rig.loadClassicProjects();
    const QUrl second = awaitTask(link.resolveShareURL());
    // The same link object is used throughout. It sees the new commit through the session, so it
    // need not be made again after a refresh.
    EXPECT_NE(second, first);
    ASSERT_TRUE(link.shareCache().cachedShare);
    EXPECT_EQ(link.shareCache().cachedShare->commitID, Commit::ID("k2"));
    rig.classicProjects = JSON::array({ committed(test::projectJSON("c1", "Beta"), "k3") });
    rig.loadClassicProjects();
    rig.shareFails = true;
    EXPECT_ANY_THROW(awaitTask(link.resolveShareURL()));
    // The request for k3 failed, and the entry still holds the link made for k2. It was not
    // emptied before the new one had arrived.
    EXPECT_EQ(link.shareCache().cachedShare->url, second);
    EXPECT_EQ(rig.shareRequests.size(), 3u);

    // No commit, or not listed: never shared, and the service is not asked.
    for (const char* id : { "c2", "c-gone" }) {
        // Two different reasons with one result: c2 is listed but has no commit, c-gone is not in
        // the session at all.
        const ClassicProjectShareLink unshareable(session, ClassicProject::ID(id));
        EXPECT_FALSE(unshareable.canShare()) << id;
        EXPECT_THROW(awaitTask(unshareable.resolveShareURL()), ShareExportError) << id;
    }
    EXPECT_EQ(ClassicProjectShareLink(session, ClassicProject::ID("c-gone")).previewTitle(), "Project");
    EXPECT_EQ(rig.shareRequests.size(), 3u);
}

// The menu appears after its link has been made, so each opening costs one request and the entries
// work on a finished URL.
TEST(ShareLinksIntegration, TheTablesShareMenuMakesALinkPerOpeningAndCopiesOrMailsIt)
{
    Rig rig;
    rig.classicProjects = JSON::array({ test::projectJSON("c1", "Beta") });
    rig.loadClassicProjects();
    rig.appState.hasCompletedInitialProjectLoad.set(true);
    // Stored before the list is built, so it comes up as a table from the start.
    setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*rig.defaults, ProjectListDisplayMode::list);
    auto list = rig.list(ProjectList::Source::classic());
    auto* table = list->table();
    ASSERT_TRUE(table);
    ASSERT_TRUE(spinUntil([&] { return table->projects().size() == 1; }));
    std::vector<QUrl> opened;
    // Takes the place of the desktop's URL opener, so the mail link can be read and no mail
    // program starts.
    table->sharePicker().setOpenURL([&](const QUrl& url) { opened.push_back(url); });

    // Runs the first entry of row 0 and waits for the picker's menu, as the link has to come from
    // the service first.
    const auto openMenu = [&] {
        const auto menu = table->menuEntries(0);
        EXPECT_EQ(menu.front().title, "Share…");
        menu.front().action();
        EXPECT_TRUE(spinUntil([&] { return table->sharePicker().activeMenu() != nullptr; }));
        return table->sharePicker().activeMenu();
    };
    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (auto* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList { "Copy Link", "Email Link", "Open in Browser" }));
    menu->actions().at(0)->trigger();
    menu->close();
    // The first opening gave link 1. The mail below carries link 2, which shows that the second
    // opening did not reuse the first link.
    EXPECT_EQ(QApplication::clipboard()->text(), "https://share.example/1");
    EXPECT_FALSE(table->pendingShareRef.value());

    menu = openMenu();
    ASSERT_TRUE(menu);
    menu->actions().at(1)->trigger();
    menu->close();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    // Read back fully decoded, since the address has to be percent-encoded inside a mailto URL.
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("body", QUrl::FullyDecoded), "https://share.example/2");
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("subject", QUrl::FullyDecoded), "Beta");
    EXPECT_EQ(rig.shareRequests.size(), 2u);

    // A failing service: no menu, and the table lets go of the request.
    rig.shareFails = true;
    table->menuEntries(0).front().action();
    ASSERT_TRUE(spinUntil([&] { return !table->pendingShareRef.value(); }));
    EXPECT_FALSE(table->sharePicker().activeMenu());
}

// The menu bar knows nothing of the list: it works from the focused values. A classic project is
// found through the client's session, an agent project through the controller that is focused
// along with it.
TEST(ShareLinksIntegration, TheMenuBarSharesAClassicOrAgentProjectThroughItsLinkAndTheDesktopsServices)
{
    ServedRig rig;
    rig.connect();
    ASSERT_TRUE(spinUntil([&] { return rig.controller->hasCompletedInitialLoad.value(); }));
    const auto weather = rig.create("Weather");
    rig.classicProjects = JSON::array({ committed(test::projectJSON("c1", "Beta"), "k1"), test::projectJSON("c2", "alpha") });
    rig.loadClassicProjects();
    std::vector<QUrl> opened;
    VorlixCommands::Environment environment;
    environment.client = rig.client.get();
    environment.appStateManager = &rig.appState;
    environment.openURL = [&](const QUrl& url) { opened.push_back(url); };
    // Builds the menus anew from the given values and returns the share entry as a copy, because
    // the menus it was found in end with this call.
    const auto shareItem = [&](FocusedValues focused) {
        const auto menus = VorlixCommands(environment, std::move(focused)).menus();
        const MenuItem* found = findMenuItem(menus, "file.share");
        EXPECT_TRUE(found);
        return found ? *found : MenuItem {};
    };
    // Finds an entry of the share submenu by its identifier. A missing one is reported as a
    // failure under the name that was asked for.
    const auto service = [](const MenuItem& share, std::string_view id) {
        for (const auto& entry : share.items)
            if (entry.id == id)
                return entry;
        ADD_FAILURE() << id;
        return MenuItem {};
    };

    FocusedValues classic;
    classic.shareableProject = ProjectReference(ClassicProject::ID("c1"));
    auto share = shareItem(classic);
    EXPECT_EQ(share.kind, MenuItem::Kind::submenu);
    EXPECT_EQ(share.title, "Share Copy…");
    EXPECT_TRUE(share.isEnabled);
    // The clipboard is shared by the tests of this process, and another test puts the same ".../1"
    // link there. Without clearing it, the wait below could succeed before anything was copied.
    QApplication::clipboard()->clear();
    service(share, "share.copyLink").action();
    ASSERT_TRUE(spinUntil([&] { return QApplication::clipboard()->text() == "https://share.example/1"; }));
    // The same build's link, chosen again for the same commit, asks nobody.
    service(share, "share.openInBrowser").action();
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], QUrl("https://share.example/1"));
    // Copying and opening in the browser together cost one request, so the second used the link
    // already made for commit k1.
    EXPECT_EQ(rig.shareRequests.size(), 1u);
    classic.shareableProject = ProjectReference(ClassicProject::ID("c2"));
    // c2 has no commit, so the entry is shown but disabled.
    EXPECT_FALSE(shareItem(classic).isEnabled);

    FocusedValues agent;
    agent.shareableProject = ProjectReference(weather);
    agent.agentProjectController = rig.controller;
    share = shareItem(agent);
    EXPECT_EQ(share.kind, MenuItem::Kind::submenu);
    EXPECT_TRUE(share.isEnabled);
    service(share, "share.emailLink").action();
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1].scheme(), "mailto");
    EXPECT_EQ(QUrlQuery(opened[1]).queryItemValue("subject", QUrl::FullyDecoded), "Weather");
    EXPECT_EQ(rig.shareRequests.back(), "POST /projects/v2/" + weather.rawValue() + "/share");
}

// The rows and popovers of machines found through the relay, by their protocol ranges.
TEST(RemoteHosts, RowsShowTheirKindAndButtonsAndPopoversSayWhetherTheMachineCanBeReached)
{
    using Device = RelayHostDeviceType;
    // The versions follow from the rows: ranges 28–28 and 27–29 are accepted, 29–30 is too new and
    // 20–27 too old, which leaves 28 as the version this build speaks. A range with one end
    // missing is unknown and gets no button, even on hover.
    const struct {
        std::optional<Device> device;
        std::optional<std::int64_t> min, max;
        const char* symbol;
        bool buttonAtRest, buttonOnHover;
        const char* popover;
    } cases[] = {
        { Device::macbookPro, 28, 28, "macbook.gen2", false, true, "Protocol version 28" },
        { Device::macbookAir, 27, 29, "macbook.gen2", false, true, "Protocol versions 27–29" },
        { std::nullopt, 29, 30, "desktopcomputer", true, true, "Studio <b>2</b> is running a newer version of Vorlix. Update Vorlix to connect." },
        { Device::macMini, 20, 27, "macmini", true, true, "Studio <b>2</b> is running an older version of Vorlix." },
        { Device::unknown, 28, std::nullopt, "desktopcomputer", false, false, nullptr },
        { Device::imac, std::nullopt, 28, "desktopcomputer", false, false, nullptr },
    };
    for (const auto& c : cases) {
        DiscoveredHostRow row("Studio <b>2</b>", c.device, c.min, c.max);
        row.show();
        EXPECT_EQ(row.findChild<QLabel*>("device-symbol")->accessibleName(), c.symbol);
        // A name from another machine is text, never markup.
        EXPECT_EQ(row.findChild<QLabel*>("host-name")->textFormat(), Qt::PlainText);
        // At rest just a machine that cannot be reached shows a button, as a warning. For a
        // compatible one the button is an extra that appears on hover.
        EXPECT_EQ(row.trailingButton() != nullptr, c.buttonAtRest) << c.symbol;
        // Sent by hand, because no real pointer moves over the row in this test.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&row, &enter);
        EXPECT_EQ(row.trailingButton() != nullptr, c.buttonOnHover) << c.symbol;
        if (auto* button = row.trailingButton()) {
            EXPECT_EQ(button->accessibleName(), c.buttonAtRest ? "exclamationmark.circle.fill" : "info.circle");
            button->click();
            ASSERT_TRUE(row.popover());
            QStringList texts;
            for (auto* label : row.popover()->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
            // Compared as the full list of texts, so the popover says this one thing and nothing
            // else. The tags in the name must come out letter by letter.
            EXPECT_EQ(texts, QStringList { c.popover });
            // The check mark belongs to compatible machines. It carries no text, or it would have
            // turned up in the list above.
            EXPECT_EQ(bool(row.popover()->findChild<QLabel*>("host-info-check")), !c.buttonAtRest);
            row.popover()->close();
        }
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        // After the pointer has left, the row is back to its state at rest: the warning stays, the
        // information button goes.
        EXPECT_EQ(row.trailingButton() != nullptr, c.buttonAtRest) << c.symbol;
    }

    // A machine whose whole range lies above this build's version, here 29 to 29. The full page
    // puts a heading above the same sentence the popover uses.
    const auto tooNew = ProtocolCompatibility::check(29, 29);
    auto view = incompatibleHostView("Studio", tooNew);
    QStringList texts;
    for (auto* label : view->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    EXPECT_EQ(texts, (QStringList { "Update Required", "Studio is running a newer version of Vorlix. Update Vorlix to connect." }));
}

// The non-empty labels joined with "|". Visibility is judged relative to the view, so pages that
// are hidden inside it are left out even when the view's own window is not on show.
QString shownText(const QWidget& view)
{
    QStringList texts;
    for (auto* label : view.findChildren<QLabel*>())
        if (label->isVisibleTo(&view) && !label->text().isEmpty())
            texts << label->text();
    return texts.join("|");
}

// Uses a connect function of the test's own in place of the relay, so each attempt fails at once
// and can be counted.
TEST(RemoteHosts, AFailedAttemptShowsItsErrorAndRetryConnectsAnew)
{
    int attempts = 0;
    const ServerDetailView::Connect failing = [&attempts](std::stop_token) -> Task<std::shared_ptr<RemoteAppClient>> {
        ++attempts;
        throw GenericError("The relay is down.");
        // Not reached, but needed: it makes the lambda a coroutine. Without it the exception would
        // leave the call itself and not come out of the task the view awaits.
        co_return std::shared_ptr<RemoteAppClient> {};
    };
    ServerDetailView view("gone-1", ServerIdentity(ServerIdentity::Relay { RelayHostID { "gone-1" } }), "Studio", failing, {});
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.shown() == ServerDetailView::Shown::failed; }));
    EXPECT_EQ(attempts, 1);
    // The identity is the host's identifier followed by the number of retries, from "gone-1-0" to
    // "gone-1-1". A changed identity is what sets off the next attempt.
    EXPECT_EQ(view.taskIdentity(), "gone-1-0");
    ASSERT_TRUE(spinUntil([&] { return shownText(view).contains("Connection Failed"); }));
    EXPECT_TRUE(shownText(view).contains("The relay is down.")) << shownText(view).toStdString();
    auto* retry = view.findChild<QPushButton*>("retry");
    ASSERT_TRUE(retry);
    retry->click();
    EXPECT_EQ(view.taskIdentity(), "gone-1-1");
    // Both conditions are needed: the count shows that a new attempt was made, and the state shows
    // that it has ended.
    ASSERT_TRUE(spinUntil([&] { return attempts == 2 && view.shown() == ServerDetailView::Shown::failed; }));
}

// A second project server on "another machine", hosted through the fake relay that the home
// view's discovery and connections use too.
struct RemoteRig : HomeRig {
    // Stands in for the application's bundle information, without which a connection to a machine
    // cannot be greeted. It stays in force for as long as the rig lives.
    const BundleInfo::Override bundle { BundleInfo { "app.vorlix.vorlix", "1.0", "1" } };
    // Controllers of other machines are registered process-wide by identity, so each test passes
    // an identifier of its own and does not meet a controller from another test.
    std::string hostID;
    std::unique_ptr<test::FakeRelay> relay;
    std::unique_ptr<ServerFixture> remote;

    explicit RemoteRig(std::string id) : hostID(std::move(id))
    {
        // The relay expects the same token that the sign-in of Rig hands out, so the client and
        // the hosting server are accepted as one account.
        relay = std::make_unique<test::FakeRelay>("tok-list-1", hostID);
        // The second server gets a folder of its own, so it does not share stored projects with
        // another server of the process.
        remote = std::make_unique<ServerFixture>(
            VorlixClientEnvironment::makeLocal(relay->port()), ServerFixture::MakeServer {}, test::temporaryRoot() / "remote-base");
        *remote->token = "tok-list-1";
        AppServerProjectRecord record;
        record.name = "Far Weather";
        remote->server->projectRegistry().registerProject(AgentProject::ID("far-1"), record);
        remote->server->projectRegistry().pass("seeding").end(ProjectRegistry::SaveFailure::thrown);
        // Switched on before a view exists, so the home view starts its discovery as it is built.
        setSettingValue<SettingsKeys::RelayBrowserEnabled>(*defaults, true);
        connect();
        manager = ProjectStateManager::make(controller);
        appState.hasCompletedInitialProjectLoad.set(true);
    }
    // Hosting ends while the relay and the remote server are both still alive. The members then go
    // in reverse order, the server before the relay it was connected to.
    ~RemoteRig() { remote->server->stopRelayHost(); }

    HomeView::Environment remoteEnvironment()
    {
        auto environment = homeEnvironment();
        environment.relayEnvironment = VorlixClientEnvironment::makeLocal(relay->port());
        return environment;
    }
    // Separate from the constructor, so a test can first try to reach a machine that is not there
    // yet. It returns when the relay knows the host.
    void host()
    {
        remote->server->startRelayHost("Studio");
        // Registered at the relay, or a client joining first is refused as no such host.
        ASSERT_TRUE(spinUntil([&] { return AppServer::isRelayHostActive() && relay->hostConnectionCount() == 1 && relay->metaMessages().size() == 1; }));
    }
    // A bound that is not given is left out of the JSON, which the discovery reads as an unknown
    // version.
    JSON hostJSON(std::optional<int> min, std::optional<int> max) const
    {
        JSON made { { "id", hostID }, { "name", "Studio" }, { "device_type", "mac_studio" } };
        if (min)
            made["min_protocol_version"] = *min;
        if (max)
            made["max_protocol_version"] = *max;
        return made;
    }
    // Needs a view that is already discovering, as the message goes over its connection; hence the
    // wait. A snapshot stands for the whole list and replaces what was announced before.
    void announce(const std::vector<JSON>& hosts)
    {
        ASSERT_TRUE(spinUntil([&] { return relay->discoveryConnectionCount() > 0; }));
        relay->discovery()->sendText(JSON { { "type", "snapshot" }, { "hosts", hosts } }.dump());
    }
};

// Null when the detail area shows something else, such as the update page, so tests use it to ask
// which of the two is shown.
ServerDetailView* serverDetail(const HomeView& view)
{
    return dynamic_cast<ServerDetailView*>(view.findChild<QWidget*>("server-detail"));
}

// Reads the list's items and not the grid's, so it works without a look at which display mode is
// in use.
std::vector<std::string> listedNames(const ProjectList& list)
{
    std::vector<std::string> names;
    for (const auto& item : list.items())
        names.push_back(item.name(list.source().controller.get()));
    return names;
}

// The whole way to a project on another machine: discovery, sidebar, relay, controller, list.
// After that the test leaves and comes back, and at last switches the browser off.
TEST(RemoteHosts, TheHomeViewListsMachinesConnectsToACompatibleOneAndShowsItsProjects)
{
    RemoteRig rig("studio-connects");
    rig.host();
    HomeView view(rig.remoteEnvironment());
    view.resize(1100, 650);
    view.show();
    ASSERT_TRUE(view.relayDiscovery());
    rig.announce({ rig.hostJSON(28, 28) });
    // Three rows are the least that hold "Projects", the "Remote" heading and one machine. The
    // heading is then at index 1.
    ASSERT_TRUE(spinUntil([&] { return sidebarRows(view).size() >= 3; }));
    EXPECT_EQ(sidebarRows(view).at(1), "Remote");

    view.select(view.relayDiscovery()->hosts().value().at(0));
    EXPECT_EQ(view.title(), "Studio");
    // A selected machine has no project source, and so there is no kind of project for "New
    // Project" to make.
    EXPECT_FALSE(view.projectSource());
    EXPECT_FALSE(view.findChild<QToolButton*>("new-project")->isEnabled());
    auto* detail = serverDetail(view);
    ASSERT_TRUE(detail);
    ASSERT_TRUE(spinUntil([&] { return detail->shown() == ServerDetailView::Shown::connected; }, std::chrono::seconds(20))) << shownText(*detail).toStdString();
    auto* list = detail->findChild<ProjectList*>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(spinUntil([&] { return listedNames(*list) == std::vector<std::string> { "Far Weather" }; }, std::chrono::seconds(20)));
    // The connected controller can be found under the machine's identity. This is what lets the
    // view pick it up again further down.
    EXPECT_EQ(AgentProjectController::controller(ServerIdentity(ServerIdentity::Relay { RelayHostID { rig.hostID } })), detail->controller());
    // The menu bar shares the machine's selected project through the controller serving it.
    const ProjectListEntryID far = list->items().front().id();
    list->selectionTracker().setSelection({ far }, far, far);
    // The values are gathered by window, so the selection made in the nested list has to travel up
    // to the window of the home view.
    const FocusedValues offered = FocusedValueRegistry::shared().values(view.window());
    EXPECT_EQ(offered.shareableProject, far.project);
    EXPECT_EQ(offered.agentProjectController, detail->controller());
    // Rig's own controller serves this machine's projects. Sharing a remote project through it
    // would ask the wrong server.
    EXPECT_NE(offered.agentProjectController, rig.controller);
    const auto joined = rig.relay->joinedClients().size();

    // Away and back: the registered controller, without a new connection.
    view.select(ProjectListTab::agentProjects);
    view.select(view.relayDiscovery()->hosts().value().at(0));
    detail = serverDetail(view);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->shown(), ServerDetailView::Shown::connected);
    // The state is connected right after the selection and the relay has seen no further client,
    // so the registered controller was used again.
    EXPECT_EQ(rig.relay->joinedClients().size(), joined);

    // Switching the browser off ends the discovery and goes back to the agent tab.
    setSettingValue<SettingsKeys::RelayBrowserEnabled>(*rig.defaults, false);
    // The setting works within the call: discovery, selected host and the machine's rows are gone
    // with no events run in between.
    EXPECT_FALSE(view.relayDiscovery());
    EXPECT_FALSE(view.selectedHost());
    EXPECT_EQ(view.selection(), ProjectListTab::agentProjects);
    EXPECT_EQ(sidebarRows(view), (std::vector<std::string> { "Projects" }));
}

// One machine is taken through three situations: too new to connect to, unknown version but not
// there, and there at last. The announced range decides whether a connection is tried at all.
TEST(RemoteHosts, ANewerMachineNeedsAnUpdateAndARefusedConnectionCanBeRetried)
{
    RemoteRig rig("studio-refuses");
    HomeView view(rig.remoteEnvironment());
    view.resize(1100, 650);
    view.show();
    rig.announce({ rig.hostJSON(29, 30) });
    ASSERT_TRUE(spinUntil([&] { return view.relayDiscovery()->hosts().value().size() == 1; }));
    view.select(view.relayDiscovery()->hosts().value().at(0));
    // With a range of 29–30 the view does not even build the page that connects.
    EXPECT_FALSE(serverDetail(view));
    ASSERT_TRUE(view.findChild<QWidget*>("incompatible-host"));
    EXPECT_TRUE(shownText(*view.findChild<QWidget*>("incompatible-host")).startsWith("Update Required"));

    // Versions unknown: connected to as a compatible machine, which is not there: refused.
    rig.announce({ rig.hostJSON(std::nullopt, 28) });
    // The number of hosts stays at one across the two snapshots, so the missing lower version is
    // the sign that the second has arrived.
    ASSERT_TRUE(spinUntil([&] { return !view.relayDiscovery()->hosts().value().at(0).minProtocolVersion; }));
    // Selected again, so the view decides anew with the range from the second snapshot and not
    // with 29–30.
    view.select(view.relayDiscovery()->hosts().value().at(0));
    auto* detail = serverDetail(view);
    ASSERT_TRUE(detail);
    ASSERT_TRUE(spinUntil([&] { return detail->shown() == ServerDetailView::Shown::failed; }, std::chrono::seconds(20)));
    EXPECT_TRUE(shownText(*detail).startsWith("Connection Failed")) << shownText(*detail).toStdString();

    // Once the machine is there, Retry reaches it.
    rig.host();
    detail->findChild<QPushButton*>("retry")->click();
    // Seen right after the click, before any answer can have arrived: the error text is replaced
    // at once by the progress text alone.
    EXPECT_EQ(detail->shown(), ServerDetailView::Shown::connecting);
    EXPECT_EQ(shownText(*detail), "Connecting to Studio…");
    ASSERT_TRUE(spinUntil([&] { return detail->shown() == ServerDetailView::Shown::connected; }, std::chrono::seconds(20)));

    // A build without its bundle's information cannot greet a machine.
    const auto missing = ServerDetailView::connectThroughRelay(
        RelayHost { RelayHostID { rig.hostID }, "Studio", std::nullopt, std::nullopt, std::nullopt }, VorlixClientEnvironment::makeLocal(rig.relay->port()),
        "tok-list-1", std::nullopt);
    // The exception comes out of awaiting the task. Building the connect function without bundle
    // information is allowed, and the lack shows when it is run.
    EXPECT_THROW(awaitTask(missing({})), AppInfo::MissingBundleInfo);
}

} // namespace
} // namespace vorlix::projectListIntegrationTests
