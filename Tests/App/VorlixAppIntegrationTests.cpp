#include "VorlixAppFixture.h"

#include "App/Entry/VorlixApp.h"
#include "App/Kit/SettingsKeys.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Console.h"
#include "Service/Session/Session.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/PrivateSimulatorBridge/FrameworkLoader.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "AppServer/Server/AgentProvisioning.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLogind.h"
#include "Support/HttpTestServer.h"
#include "Support/SecretServiceHarness.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "Support/TemporaryHome.h"

#include <QEvent>
#include <QWidget>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <functional>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;

using test::firstToken;
using test::otherToken;
using test::renewedToken;
using test::VorlixAppIntegration;

TEST_F(VorlixAppIntegration, AStoredSessionBuildsTheUsersServicesOnceARenewalKeepsThemAndSignOutDropsThem)
{
    storeSession();
    VorlixApp app(options());
    EXPECT_EQ(app.appServer(), nullptr);
    app.start();
    ASSERT_TRUE(spinUntil([&] { return app.appServer() != nullptr; }));
    EXPECT_EQ(m_serversMadeFor, (std::vector<std::string> { "u1@example.com" }));
    AppServer* server = app.appServer();
    const auto controller = app.agentProjectController();
    const auto sendState = app.projectStateManager();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(sendState);
    EXPECT_EQ(sendState->agentProjectController(), controller);
    EXPECT_EQ(app.appStateManager().agentProjectController.value(), controller);
    ASSERT_TRUE(app.serverSwitches());
    EXPECT_EQ(app.gitHubAccountStore().serverSwitches(), app.serverSwitches());
    ASSERT_TRUE(spinUntil([&] { return app.gitHubAccountStore().didLoadAccount.value(); }));
    EXPECT_EQ(app.gitHubAccountStore().account.value()->login, "octo");
    // The server's requests carry the session's token as it is at each use.
    const auto authorized = [&](const std::string& token) {
        for (std::size_t i = 0; i < m_service.requestCount(); ++i)
            if (m_service.request(i).path == "/github/account")
                return m_service.request(i).header("Authorization") == "Bearer " + token;
        return false;
    };
    EXPECT_TRUE(authorized(firstToken));

    signIn(app.client(), "u1", renewedToken);
    EXPECT_EQ(app.appServer(), server);
    EXPECT_EQ(app.agentProjectController(), controller);
    EXPECT_EQ(app.projectStateManager(), sendState);
    EXPECT_EQ(m_serversMadeFor.size(), 1u);
    EXPECT_EQ(server->agentProvisioning().serviceGitAuthHeaders(),
        (std::vector<std::string> { "Authorization: Basic " + base64Encode(dataFromString(std::string("t:") + renewedToken)) }));

    app.appStateManager().hasCompletedInitialProjectLoad.set(true);
    app.appStateManager().hasHandledEmptyProjectsLaunch.set(true);
    app.client().signOut();
    EXPECT_EQ(app.appServer(), nullptr);
    EXPECT_EQ(app.agentProjectController(), nullptr);
    EXPECT_EQ(app.projectStateManager(), nullptr);
    EXPECT_EQ(app.appStateManager().agentProjectController.value(), nullptr);
    EXPECT_FALSE(app.appStateManager().hasCompletedInitialProjectLoad.value());
    EXPECT_FALSE(app.appStateManager().hasHandledEmptyProjectsLaunch.value());
    EXPECT_EQ(app.gitHubAccountStore().serverSwitches(), nullptr);
    EXPECT_FALSE(app.gitHubAccountStore().didLoadAccount.value());
    EXPECT_FALSE(app.gitHubAccountStore().account.value());
    test::settle();
}

TEST_F(VorlixAppIntegration, AnotherUsersSessionGetsAServerOfItsOwn)
{
    VorlixApp app(options());
    app.start();
    test::settle();
    EXPECT_EQ(app.appServer(), nullptr);
    EXPECT_TRUE(m_serversMadeFor.empty());
    signIn(app.client(), "u1", firstToken);
    const auto first = app.agentProjectController();
    ASSERT_TRUE(first);

    signIn(app.client(), "u2", otherToken);
    EXPECT_EQ(m_serversMadeFor, (std::vector<std::string> { "u1@example.com", "u2@example.com" }));
    ASSERT_TRUE(app.agentProjectController());
    EXPECT_NE(app.agentProjectController(), first);
    EXPECT_EQ(app.appStateManager().agentProjectController.value(), app.agentProjectController());
    EXPECT_EQ(app.projectStateManager()->agentProjectController(), app.agentProjectController());
    EXPECT_EQ(app.gitHubAccountStore().serverSwitches(), app.serverSwitches());
    test::settle();
}

TEST_F(VorlixAppIntegration, KeepAwakeHoldsOneIdleInhibitorWhileTheSettingIsOn)
{
    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, true);
    VorlixApp app(options());
    ASSERT_TRUE(spinUntil([&] { return m_logind.heldLockCount() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return app.sleepAssertion() && app.sleepAssertion()->isHolding(); }));
    ASSERT_EQ(m_logind.locks().size(), 1u);
    EXPECT_EQ(m_logind.locks()[0].what, "idle");
    EXPECT_EQ(m_logind.locks()[0].mode, "block");
    EXPECT_EQ(m_logind.locks()[0].why, VorlixApp::keepAwakeReason);

    // Writing on again takes no second lock.
    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, true);
    test::settle();
    EXPECT_EQ(m_logind.locks().size(), 1u);

    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, false);
    ASSERT_TRUE(spinUntil([&] { return m_logind.heldLockCount() == 0; }));
    EXPECT_EQ(app.sleepAssertion(), nullptr);

    // Off and on before logind answers: the late lock is let go at once, and one is held.
    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, true);
    ASSERT_TRUE(spinUntil([&] { return app.sleepAssertion() != nullptr; }));
    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, false);
    setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, true);
    ASSERT_TRUE(spinUntil([&] { return m_logind.locks().size() >= 3 && app.sleepAssertion() && app.sleepAssertion()->isHolding(); }));
    test::settle();
    EXPECT_LE(m_logind.heldLockCount(), 1);
    EXPECT_EQ(m_logind.heldLockCount(), 1);
}

TEST_F(VorlixAppIntegration, ARemoteClientAsksToKeepAwakeOnlyWhileItIsOffAndNeverAsked)
{
    const struct {
        bool keepAwake;
        bool shown;
        bool prompt;
    } cases[] = { { false, false, true }, { true, false, false }, { false, true, false }, { true, true, false } };
    VorlixApp app(options());
    for (const auto& c : cases) {
        setSettingValue<SettingsKeys::KeepAwakeEnabled>(*m_defaults, c.keepAwake);
        setSettingValue<SettingsKeys::HasShownKeepAwakePrompt>(*m_defaults, c.shown);
        app.setShowingKeepAwakePrompt(!c.prompt);
        app.remoteClientDidConnect();
        EXPECT_EQ(app.isShowingKeepAwakePrompt(), c.prompt) << c.keepAwake << c.shown;
    }
    test::settle();
}

TEST_F(VorlixAppIntegration, TheHomeWindowOpensOnceAndProjectWindowsAreOnePerProject)
{
    VorlixApp app(options());
    app.start();
    EXPECT_EQ(app.windows().declaredWindows(), (std::vector<std::string> { "home-window", "settings", "github-import", "about", "asc-auth" }));
    // Nothing is stored: "Home" opens once the keychain has said so.
    ASSERT_TRUE(spinUntil([&] { return app.windows().window("home-window") != nullptr; }));
    // Signed in only now: a sign-in before the keychain had answered would make the launch
    // routine's choice instead. Signed in, a project window without anyone to sign in would
    // close itself.
    signIn(app.client(), "u1", firstToken);
    QWidget* home = app.windows().window("home-window");
    EXPECT_EQ(home->windowTitle(), "Home");
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(app.windows().openWindow("home-window"), home);
    EXPECT_EQ(app.windows().openWindow("about")->windowTitle(), "About Vorlix");
    EXPECT_EQ(app.windows().openWindow("nowhere"), nullptr);

    const auto a = OpenProject::existing(ProjectReference(AgentProjectID("p1")));
    QWidget* first = app.windows().openProjectWindow(a);
    EXPECT_EQ(app.windows().openProjectWindow(a), first);
    app.windows().openProjectWindow(OpenProject::makeNew(ProjectSource::agent));
    EXPECT_EQ(app.windows().projectWindowCount(), 2u);
    first->close();
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return app.windows().projectWindowCount() == 1;
    }));
    EXPECT_EQ(app.windows().projectWindow(a), nullptr);
    test::settle();
}

// What the launch does with simulators (loading their frameworks, the set-up check, which runs
// the sandbox's tools) follows the first painted frame: nothing of it has started when the
// first window paints, and all of it runs afterwards, once.
TEST_F(VorlixAppIntegration, TheLaunchLoadsTheSimulatorFrameworksOnceAfterTheFirstFrame)
{
    test::SimulatorSandbox sandbox;
    ObjectRuntime::recordSends();
    const auto bundleSends = [](std::string_view selector) {
        return std::ranges::count(ObjectRuntime::sends(), RtSend { "NSBundle", std::string(selector) });
    };
    storeSession();
    VorlixApp app(options());
    // Seen before the application's own watch, which is installed first and so hears it last.
    struct FirstPaint : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType() && seen)
                std::exchange(seen, nullptr)();
            return false;
        }
    } firstPaint;
    std::optional<std::ptrdiff_t> readAtFirstPaint;
    std::optional<bool> checkingAtFirstPaint;
    firstPaint.seen = [&] {
        readAtFirstPaint = bundleSends("initWithPath:");
        checkingAtFirstPaint = app.simulatorSetupManager().state().task() != nullptr;
    };
    qApp->installEventFilter(&firstPaint);
    app.start();
    ASSERT_TRUE(spinUntil([&] { return readAtFirstPaint.has_value(); })) << "no window was painted";
    qApp->removeEventFilter(&firstPaint);
    EXPECT_EQ(*readAtFirstPaint, 0) << "no framework is read before the first frame";
    EXPECT_FALSE(*checkingAtFirstPaint) << "no set-up check (and none of its tools) runs before the first frame";

    // CoreSimulator, the pasteboard framework inside it, then SimulatorKit; read on a worker.
    ASSERT_TRUE(spinUntil([&] { return bundleSends("load") == 3; }));
    EXPECT_TRUE(FrameworkLoader::shared().isLoaded(bridge::coreSimulatorPath()));
    EXPECT_TRUE(FrameworkLoader::shared().isLoaded(bridge::simPasteboardPlusPath()));

    // A signed-in session builds its services without loading anything again.
    ASSERT_TRUE(spinUntil([&] { return app.appServer() != nullptr; }));
    test::settle();
    EXPECT_EQ(bundleSends("initWithPath:"), 3);
    EXPECT_EQ(bundleSends("load"), 3);
    // The set-up check ends before the app goes, so no tool is left running with its wait
    // unfinished.
    EXPECT_TRUE(spinUntil([&] { return !app.simulatorSetupManager().state().isLoading(); }));
}

// The relay host (and the TLS stack it loads) waits for the first frame, as the tools do.
TEST_F(VorlixAppIntegration, TheRelayHostStartsOnlyOnceTheFirstFrameIsPainted)
{
    setSettingValue<SettingsKeys::RelayHostEnabled>(*m_defaults, true);
    std::atomic<int> relayRequests { 0 };
    m_answer = [&](const test::HttpRequest& request) -> std::optional<test::HttpResponse> {
        if (request.path.rfind("/relay/host", 0) != 0)
            return std::nullopt;
        ++relayRequests;
        return test::HttpResponse::json(503, R"({"message":"Unavailable"})");
    };
    storeSession();
    VorlixApp app(options());
    // No frame is painted until the signed-in services are there (the application's own watch,
    // installed first, hears paints last).
    struct HeldPaints : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override { return event->type() == QEvent::Paint && watched->isWidgetType(); }
    } heldPaints;
    qApp->installEventFilter(&heldPaints);
    app.start();
    ASSERT_TRUE(spinUntil([&] { return app.appServer() != nullptr; }));
    test::settle();
    EXPECT_EQ(relayRequests.load(), 0) << "the relay host was started before the first frame";

    qApp->removeEventFilter(&heldPaints);
    QWidget window;
    window.show();
    ASSERT_TRUE(spinUntil([&] { return relayRequests.load() > 0; })) << "the relay host never started";
    app.appServer()->stopRelayHost();
}

// A start whose windows never paint still loads the frameworks, a little later.
TEST_F(VorlixAppIntegration, ALaunchWithoutAPaintedWindowLoadsTheSimulatorFrameworksAfterAWhile)
{
    test::SimulatorSandbox sandbox;
    ObjectRuntime::recordSends();
    VorlixApp app(options());
    ASSERT_TRUE(spinUntil([] { return std::ranges::count(ObjectRuntime::sends(), RtSend { "NSBundle", "load" }) == 3; }));
    EXPECT_TRUE(spinUntil([&] { return !app.simulatorSetupManager().state().isLoading(); }));
}

// A run that ended while the crash reporter's dialog was held off (a crash, a forced quit) left
// the setting at "none" and the user's own value saved: the next launch puts it back.
TEST_F(VorlixAppIntegration, TheLaunchPutsBackTheCrashReporterSettingThatAnEarlierRunLeftOff)
{
    using Suppressor = CrashReporterDialogSuppressor;
    const auto crashReporter = UserDefaults::suite(Suppressor::domain);
    const auto standard = UserDefaults::standard();
    for (const char* saved : { "<unset>", "crashreport" }) {
        SCOPED_TRACE(saved);
        crashReporter->set(std::string(Suppressor::dialogTypeKey), "none");
        standard->set(std::string(Suppressor::savedDialogTypeKey), saved);
        VorlixApp app(options());
        EXPECT_EQ(crashReporter->string(Suppressor::dialogTypeKey),
            saved == std::string("<unset>") ? std::nullopt : std::optional<std::string>(saved));
        EXPECT_FALSE(standard->hasValue(Suppressor::savedDialogTypeKey));
    }
}

} // namespace
} // namespace vorlix

namespace vorlix {
namespace {

// The start reads the keychain on a worker; closing at once neither waits for the restore nor
// leaves the read using what is gone.
TEST(VorlixAppStart, TheAppCanGoWhileTheStoredSessionIsStillBeingRead)
{
    for (int i = 0; i < 20; ++i) {
        VorlixApp::Options options;
        options.defaults = UserDefaults::makeInMemory();
        options.serviceEnvironment = VorlixClientEnvironment::makeLocal(1);
        auto app = std::make_unique<VorlixApp>(std::move(options));
        app->start();
        if (i % 2)
            QCoreApplication::processEvents();
        app.reset();
    }
    // The reads end on their workers and are handed back to the event loop, where each start's
    // task ends with nothing left to do.
    QThreadPool::globalInstance()->waitForDone();
    test::settle();
}

} // namespace
} // namespace vorlix
