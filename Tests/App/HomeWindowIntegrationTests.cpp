// The home window's launch decision and relay hosting, through the application object against
// a service of the test's own, a private Secret Service holding the stored session, and (for
// hosting) the fake relay. What opens is read from the application's window manager.
#include "App/Entry/VorlixApp.h"
#include "App/HomeTestSupport.h"
#include "App/Home/HomeView.h"
#include "App/Kit/SettingsKeys.h"
#include "App/SignIn/WelcomeScreen.h"
#include "App/Home/HomeWindowContent.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "AppServer/Connection/AppServerBridge.h"
#include "Base/JSON/JSONCodec.h"
#include "Service/SessionTestsSupport.h"
#include "Service/Session/Session.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLogind.h"
#include "Support/FakeRelay.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix::homeWindowIntegrationTests {
namespace {

using test::awaitTask;
using test::spinUntil;

// The exchange hands out this token and the fake relay of the hosting tests is built with it. The
// two have to agree for a host to be accepted.
constexpr const char* token = "tok-home-2c41";

JSON user(const std::string& id)
{
    return { { "id", id }, { "email", id + "@example.com" }, { "instructions", "" } };
}

// Gives each test a service, a private bus and settings of its own. The order of the members
// matters: the fake logind needs the address of the keyring's bus and the environment needs the
// service's port, so those two are declared first. The flags and project lists are read when a
// request arrives, so a test can change the answers while an application is running.
class HomeLaunch : public ::testing::Test {
protected:
    std::unique_ptr<test::SecretServiceHarness> m_keyring = test::SecretServiceHarness::start();
    test::FakeLogind m_logind { m_keyring->busAddress() };
    test::HttpTestServer m_service;
    VorlixClientEnvironment m_environment = VorlixClientEnvironment::makeLocal(m_service.port());
    std::shared_ptr<UserDefaults> m_defaults = UserDefaults::makeInMemory();
    // The service's answers: the classic projects, and whether a stored session restores.
    JSON m_classicProjects = JSON::array();
    bool m_restores = true;
    // Leaves requests for the classic projects unanswered until releaseHeld(), which lets a test
    // look at the application in the middle of its launch routine.
    bool m_holdProjects = false;
    test::AgentProjectRoutes m_agentProjects;
    // The project server's service, when not this one (the fake relay).
    std::optional<VorlixClientEnvironment> m_serverService;

    void SetUp() override
    {
        ASSERT_TRUE(m_logind.isReady());
        // Hosting is off unless a test asks for it, so that the launch tests do not start a relay
        // host.
        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, false);
        m_service.setHandler([this](const test::HttpRequest& request) {
            if (request.path == "/users/handoff-codes/exchange")
                return test::HttpResponse::json(200, JSON({ { "user", user("u1") }, { "session_token", token } }).dump());
            // The failure is a 500 and not a refusal of the token: the service is in trouble, and
            // the session may still be good.
            if (request.path == "/users/me")
                return m_restores ? test::HttpResponse::json(200, JSON({ { "user", user("u1") } }).dump())
                                  : test::HttpResponse::json(500, R"({"message":"restore is down","status":"error"})");
            // Paths are compared whole, so this does not catch "/projects/v2", which goes on to
            // the agent-project routes below.
            if (request.path == "/projects") {
                auto answer = test::HttpResponse::json(200, JSON({ { "projects", m_classicProjects } }).dump());
                if (m_holdProjects)
                    answer.hold = test::HttpResponse::Hold::BeforeHead;
                return answer;
            }
            // The routes give no value for a path they do not know, and the request then falls
            // through to the 404.
            if (auto answer = m_agentProjects.answer(request))
                return *answer;
            return test::HttpResponse::json(404, R"({"message":"Not found"})");
        });
    }

    // Applications built from these options share the settings, the bus and the service, so a
    // second one in the same test behaves like a later run on the same machine.
    VorlixApp::Options options()
    {
        VorlixApp::Options options;
        options.serviceEnvironment = m_environment;
        options.defaults = m_defaults;
        options.systemBusAddress = m_keyring->busAddress();
        options.serverEnvironment = [] { return test::quietServerEnvironment(test::temporaryRoot() / "base"); };
        // Redirects the project server's session alone. The application's own client stays with
        // m_service, so sign-in and project lists are answered there even when hosting goes to the
        // relay.
        options.makeServer = [this](ServiceSession session, std::string email, AppServer::Environment environment) {
            if (m_serverService)
                session.environment = *m_serverService;
            return std::make_unique<AppServer>(std::move(session), std::move(email), std::move(environment));
        };
        return options;
    }

    // The code and verifier are arbitrary, since the handler answers any exchange with user u1.
    void signIn(VorlixClient& client) { awaitTask(client.exchangeHandoffCode("code", "verifier")); }

    // The client is gone when this returns. What remains is the session its exchange left in the
    // private Secret Service, where the next application finds it.
    void storeSession()
    {
        VorlixClient earlier(m_environment, AnalyticsProduct::vorlix);
        signIn(earlier);
    }

    // The window manager may know a window that is hidden or closed, so being visible is required
    // as well. An id without a window counts as not open.
    static bool isOpen(VorlixApp& app, std::string_view id)
    {
        QWidget* window = app.windows().window(id);
        return window && window->isVisible();
    }
    static QWidget* newAgentWindow(VorlixApp& app) { return app.windows().projectWindow(OpenProject::makeNew(ProjectSource::agent)); }
    // Null when there is no home window or its type is another, so callers wait for isOpen()
    // before they use the result.
    static HomeWindowContent* home(VorlixApp& app) { return qobject_cast<HomeWindowContent*>(app.windows().window("home-window")); }

    // Counts exact paths, each comparison adding 0 or 1: requests to "/projects", "/projects/v2"
    // and "/projects" again give 2 for "/projects".
    std::size_t requestsTo(const std::string& path) const
    {
        std::size_t count = 0;
        for (const auto& request : m_service.requests())
            count += request.path == path;
        return count;
    }
};

TEST_F(HomeLaunch, WithNothingStoredHomeOpensAtOnceDarkOnTheSignInScreenAndNoRoutineRuns)
{
    VorlixApp app(options());
    app.start();
    ASSERT_TRUE(spinUntil([&] { return isOpen(app, "home-window"); }));
    auto* content = home(app);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->windowTitle(), "Home");
    EXPECT_TRUE(qobject_cast<WelcomeScreen*>(content->shown()));
    EXPECT_EQ(content->colorScheme(), SystemColorSchemeMonitor::Scheme::dark);
    EXPECT_EQ(content->size(), QSize(WelcomeScreen::width, WelcomeScreen::height));
    test::settle();
    // With no session to restore there is nothing to ask the service. The settling before this
    // gives a stray request time to arrive.
    EXPECT_EQ(m_service.requestCount(), 0u);
    EXPECT_FALSE(app.appStateManager().hasCompletedInitialProjectLoad.value());
    EXPECT_EQ(app.windows().projectWindowCount(), 0u);
}

// A stored session: what opens once the routine has restored it and looked at the projects.
TEST_F(HomeLaunch, AStoredSessionOpensHomeOrANewAgentProjectOnlyAfterTheRoutine)
{
    // The last two fields differ on purpose: an empty account can be marked as handled without a
    // window being opened for it, namely when a project window is already there.
    struct Case {
        const char* name;
        JSON classicProjects;
        bool restores;
        bool projectWindowOpen;
        bool opensHome;
        bool opensNewAgentProject;
        bool handlesEmptyAccount;
    };
    // Reading the rows: a classic project leads to home, while a learning project does not count
    // and leaves the account empty. An open project window keeps both home and the new project
    // from opening. A failed restore falls back to home and leaves the account's state undecided.
    const Case cases[] = {
        { "a classic project", JSON::array({ test::projectJSON("c1", "Weather") }), true, false, true, false, false },
        { "only learning projects", JSON::array({ test::projectJSON("l1", "Lesson", "2025-03-02T10:00:00Z", "learn") }), true, false, false, true, true },
        { "no projects, a project window open", JSON::array(), true, true, false, false, true },
        { "a classic project, a project window open", JSON::array({ test::projectJSON("c1", "Weather") }), true, true, false, false, false },
        { "a session that cannot be restored", JSON::array(), false, false, true, false, false },
    };
    // One stored session serves all the rows, since none of them signs out.
    storeSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_classicProjects = c.classicProjects;
        m_restores = c.restores;
        // The list is held back just for the rows whose session restores. The failing row waits
        // for the home window instead of a held request.
        m_holdProjects = c.restores;
        VorlixApp app(options());
        // Registered before start(), so the routine finds it when it decides. This enters the
        // window in the state alone and creates none, which is why the window manager's count
        // stays at 0 for these rows.
        if (c.projectWindowOpen)
            app.appStateManager().registerProjectWindow(UUID::random(), OpenProject::makeNew(ProjectSource::classic));
        app.start();
        if (c.restores) {
            // Nothing opens while the routine waits for the project list.
            ASSERT_TRUE(spinUntil([&] { return m_service.heldCount() == 1; }));
            test::settle();
            EXPECT_EQ(app.windows().window("home-window"), nullptr);
            EXPECT_EQ(app.windows().projectWindowCount(), 0u);
            // The routine can go on from here. The completion flag and the choice of window both
            // depend on this answer.
            m_service.releaseHeld();
            ASSERT_TRUE(spinUntil([&] { return app.appStateManager().hasCompletedInitialProjectLoad.value(); }));
        } else {
            ASSERT_TRUE(spinUntil([&] { return isOpen(app, "home-window"); }));
            EXPECT_FALSE(app.appStateManager().hasCompletedInitialProjectLoad.value());
        }
        // The flag may be set before the windows open, so the checks wait for things to calm down.
        // This also exposes a window that should not have opened.
        test::settle();
        EXPECT_EQ(isOpen(app, "home-window"), c.opensHome);
        EXPECT_EQ(newAgentWindow(app) != nullptr, c.opensNewAgentProject);
        EXPECT_EQ(app.windows().projectWindowCount(), c.opensNewAgentProject ? 1u : 0u);
        EXPECT_EQ(app.appStateManager().hasHandledEmptyProjectsLaunch.value(), c.handlesEmptyAccount);
        if (c.opensHome && c.restores) {
            EXPECT_TRUE(qobject_cast<HomeView*>(home(app)->shown()));
        }
    }
}

TEST_F(HomeLaunch, AStoredSessionWithAnAgentProjectOpensHome)
{
    storeSession();
    {
        // An earlier run made the project through the server.
        VorlixApp earlier(options());
        earlier.start();
        ASSERT_TRUE(spinUntil([&] { return earlier.agentProjectController() && earlier.agentProjectController()->hasCompletedInitialLoad.value(); }));
        // The earlier run starts with an empty account and opens a new agent project itself.
        // Waiting for that window makes sure its decision has been taken before the project is
        // created.
        ASSERT_TRUE(spinUntil([&] { return earlier.windows().projectWindowCount() == 1u; }));
        awaitTask(earlier.agentProjectController()->createProject(std::nullopt, "Weather", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        test::settle();
    }
    test::settle();
    VorlixApp app(options());
    app.start();
    ASSERT_TRUE(spinUntil([&] { return isOpen(app, "home-window"); }));
    test::settle();
    // One agent project is enough for the account not to be empty: no new project window opens and
    // the launch is not marked as handled, although there is still no classic project.
    EXPECT_EQ(app.windows().projectWindowCount(), 0u);
    EXPECT_FALSE(app.appStateManager().hasHandledEmptyProjectsLaunch.value());
    EXPECT_EQ(app.agentProjectController()->projectList().projectIDs().size(), 1u);
}

TEST_F(HomeLaunch, SigningInWithAnEmptyAccountOpensANewAgentProjectAndHomeStaysOnTheHomeView)
{
    VorlixApp app(options());
    app.start();
    ASSERT_TRUE(spinUntil([&] { return isOpen(app, "home-window"); }));
    signIn(app.client());
    // The window can come from the sign-in alone, because the routine did not run at start without
    // a session.
    ASSERT_TRUE(spinUntil([&] { return newAgentWindow(app) != nullptr; }));
    EXPECT_TRUE(isOpen(app, "home-window"));
    EXPECT_TRUE(qobject_cast<HomeView*>(home(app)->shown()));
    EXPECT_TRUE(app.appStateManager().hasHandledEmptyProjectsLaunch.value());
    EXPECT_TRUE(app.appStateManager().hasCompletedInitialProjectLoad.value());
    test::settle();
}

TEST_F(HomeLaunch, ASecondSignInRunsTheRoutineAgainAndASecondUpdateInOneSessionDoesNot)
{
    VorlixApp app(options());
    app.start();
    ASSERT_TRUE(spinUntil([&] { return isOpen(app, "home-window"); }));
    signIn(app.client());
    ASSERT_TRUE(spinUntil([&] { return newAgentWindow(app) != nullptr; }));
    // The number of requests one routine makes is not fixed here, so later checks compare with
    // this count.
    const std::size_t refreshes = requestsTo("/projects");

    // The same user signing in again within the session: no second routine.
    newAgentWindow(app)->close();
    // A closed window is deleted through a posted event, which is delivered by hand here so that
    // the window manager lets go of it. Without that, the old window could be mistaken for a newly
    // opened one.
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return newAgentWindow(app) == nullptr;
    }));
    signIn(app.client());
    test::settle();
    EXPECT_EQ(newAgentWindow(app), nullptr);
    EXPECT_EQ(requestsTo("/projects"), refreshes);

    // Signing out clears both launch flags, which makes the next sign-in run the routine again.
    // The window and flags are checked without waiting, so the change has to be complete when
    // signOut() returns.
    app.client().signOut();
    EXPECT_TRUE(isOpen(app, "home-window"));
    EXPECT_TRUE(qobject_cast<WelcomeScreen*>(home(app)->shown()));
    EXPECT_FALSE(app.appStateManager().hasCompletedInitialProjectLoad.value());
    EXPECT_FALSE(app.appStateManager().hasHandledEmptyProjectsLaunch.value());

    signIn(app.client());
    ASSERT_TRUE(spinUntil([&] { return newAgentWindow(app) != nullptr; }));
    EXPECT_GT(requestsTo("/projects"), refreshes);
    test::settle();
}

// Hosting goes to the fake relay, which takes the session's token.
class HomeRelayHosting : public HomeLaunch {
protected:
    test::FakeRelay m_relay { token };

    void SetUp() override
    {
        // The base comes first because it switches hosting off. In the other order the setting
        // below would be overwritten.
        HomeLaunch::SetUp();
        m_serverService = VorlixClientEnvironment::makeLocal(m_relay.port());
        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, true);
    }
    // Whether a host is active is state of the whole process, so one left behind would reach into
    // the next test.
    void TearDown() override
    {
        if (AppServer::isRelayHostActive())
            ADD_FAILURE() << "the relay host outlived the test";
    }
};

TEST_F(HomeRelayHosting, ASignInRegistersTheHostUnderItsNameTheSettingSwitchesItAndASignOutEndsIt)
{
    {
        VorlixApp app(options());
        app.start();
        ASSERT_TRUE(spinUntil([&] { return isOpen(app, "home-window"); }));
        // Signed out: nothing registers, whatever the setting says.
        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, false);
        // Off and on again makes a real change of the setting, so its observers run while nobody
        // is signed in.
        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, true);
        test::settle();
        EXPECT_EQ(m_relay.hostConnectionCount(), 0u);

        signIn(app.client());
        // The connection and the message carrying the host's name arrive separately, so both are
        // waited for before the message is read.
        ASSERT_TRUE(spinUntil([&] { return m_relay.hostConnectionCount() == 1 && m_relay.metaMessages().size() == 1; }));
        EXPECT_EQ(JSON::parse(m_relay.metaMessages().at(0)).at("name"), AppServerBridge::hostName());
        ASSERT_TRUE(spinUntil([] { return AppServer::isRelayHostActive(); }));

        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, false);
        // Switching off takes effect at once, while switching on has to connect first and is
        // waited for.
        EXPECT_FALSE(AppServer::isRelayHostActive());
        setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, true);
        // The relay counts connections made and not those still open: the first host and its
        // successor give 2. The same number after the sign-out means that no third one was
        // attempted.
        ASSERT_TRUE(spinUntil([&] { return m_relay.hostConnectionCount() == 2; }));
        ASSERT_TRUE(spinUntil([] { return AppServer::isRelayHostActive(); }));

        app.client().signOut();
        EXPECT_FALSE(AppServer::isRelayHostActive());
        test::settle();
        EXPECT_EQ(m_relay.hostConnectionCount(), 2u);
    }
    test::settle();
}

TEST_F(HomeRelayHosting, WithHostingOffASignInRegistersNothing)
{
    setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, false);
    {
        VorlixApp app(options());
        app.start();
        ASSERT_TRUE(spinUntil([&] { return isOpen(app, "home-window"); }));
        signIn(app.client());
        // The new project window shows that the sign-in has been acted on. Finding no connection
        // any earlier would prove little.
        ASSERT_TRUE(spinUntil([&] { return newAgentWindow(app) != nullptr; }));
        test::settle();
        EXPECT_EQ(m_relay.hostConnectionCount(), 0u);
        EXPECT_FALSE(AppServer::isRelayHostActive());
    }
    test::settle();
}

} // namespace
} // namespace vorlix::homeWindowIntegrationTests
