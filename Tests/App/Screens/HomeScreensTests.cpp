// "Home" as the X server shows it, through the whole application: the sign-in screen on a
// fresh machine and, after a sign-in, the project grid, each with the desktop light and dark
// (a scripted portal on a private session bus plays the desktop). The pictures are kept in the
// build folder to look at; they are judged loosely by the lightness of the window's background.
#include "App/Entry/VorlixApp.h"
#include "App/HomeTestSupport.h"
#include "App/Home/GridContent.h"
#include "App/Home/HomeView.h"
#include "App/Home/SystemColorSchemeMonitor.h"
#include "App/Settings/SettingsKeys.h"
#include "App/SignIn/WelcomeScreen.h"
#include "App/Windows/HomeWindowContent.h"
#include "AppServer/Client/AgentProjectController.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/FakeLogind.h"
#include "Support/HttpTestServer.h"
#include "Support/ScriptedAppearancePortal.h"
#include "Support/SecretServiceHarness.h"
#include "Support/TemporaryHome.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

namespace vorlix {
namespace {

using Scheme = SystemColorSchemeMonitor::Scheme;
using test::awaitTask;
using test::ScriptedAppearancePortal;
using test::spinUntil;

QImage grab(QWidget& window)
{
    QTest::qWait(300);
    return window.screen()->grabWindow(window.winId()).toImage();
}

void keep(const QImage& picture, const std::string& name)
{
    std::filesystem::create_directories(VORLIX_SCREENSHOT_DIR);
    const auto file = std::filesystem::path(VORLIX_SCREENSHOT_DIR) / name;
    EXPECT_TRUE(picture.save(QString::fromStdString(file.string())));
    std::cout << "Screenshot: " << file.string() << '\n';
}

// The lightness of the picture's pixel, as a person would call it light or dark.
int lightnessAt(const QImage& picture, QPoint at)
{
    return picture.pixelColor(at).lightness();
}

TEST(HomeScreens, TheSignInScreenAndAfterASignInTheProjectGridInLightAndDark)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    // The private bus is the session bus of this process from here on, as the desktop's is.
    auto keyring = test::SecretServiceHarness::start();
    test::FakeLogind logind(keyring->busAddress());
    ScriptedAppearancePortal portal(keyring->busAddress(), ScriptedAppearancePortal::light);
    ASSERT_TRUE(portal.isReady());

    test::HttpTestServer service;
    test::AgentProjectRoutes agentProjects;
    service.setHandler([&](const test::HttpRequest& request) {
        if (request.path == "/users/handoff-codes/exchange")
            return test::HttpResponse::json(200,
                JSON({ { "user", { { "id", "u1" }, { "email", "u1@example.com" }, { "instructions", "" } } }, { "session_token", "tok-screens-3" } }).dump());
        if (request.path == "/projects")
            return test::HttpResponse::json(200, R"({"projects":[]})");
        if (auto answer = agentProjects.answer(request))
            return *answer;
        return test::HttpResponse::json(404, R"({"message":"Not found"})");
    });
    VorlixApp::Options options;
    options.serviceEnvironment = VorlixClientEnvironment::makeLocal(service.port());
    options.defaults = UserDefaults::makeInMemory();
    options.systemBusAddress = keyring->busAddress();
    setSettingValue<SettingsKeys::RelayHostEnabled>(*options.defaults, false);
    options.serverEnvironment = [] { return test::quietServerEnvironment(test::temporaryRoot() / "base"); };
    {
        VorlixApp app(options);
        app.start();
        ASSERT_TRUE(spinUntil([&] { return app.windows().window("home-window") && app.windows().window("home-window")->isVisible(); }));
        auto* home = qobject_cast<HomeWindowContent*>(app.windows().window("home-window"));
        ASSERT_TRUE(home);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
        ASSERT_TRUE(spinUntil([&] { return SystemColorSchemeMonitor::shared().scheme() == Scheme::light && portal.readCount() >= 1; }));

        // The sign-in screen is dark whatever the desktop's scheme.
        for (const auto& [scheme, name] : { std::pair { ScriptedAppearancePortal::light, "light" }, std::pair { ScriptedAppearancePortal::dark, "dark" } }) {
            ASSERT_TRUE(portal.setColorScheme(scheme));
            ASSERT_TRUE(spinUntil([&] { return SystemColorSchemeMonitor::shared().scheme() == (scheme == ScriptedAppearancePortal::dark ? Scheme::dark : Scheme::light); }));
            ASSERT_TRUE(qobject_cast<WelcomeScreen*>(home->shown()));
            const QImage picture = grab(*home);
            keep(picture, std::string("home-sign-in-") + name + ".png");
            EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(WelcomeScreen::width, WelcomeScreen::height));
            EXPECT_LT(lightnessAt(picture, QPoint(3, picture.height() - 4)), 100) << name;
        }

        awaitTask(app.client().exchangeHandoffCode("code", "verifier"));
        ASSERT_TRUE(spinUntil([&] { return app.agentProjectController() && app.agentProjectController()->hasCompletedInitialLoad.value(); }));
        for (const char* name : { "Weather", "Habit Tracker", "Recipes" })
            awaitTask(app.agentProjectController()->createProject(std::nullopt, name, SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        app.windows().openWindow("home-window");
        auto* view = qobject_cast<HomeView*>(home->shown());
        ASSERT_TRUE(view);
        ASSERT_TRUE(spinUntil([&] { return view->projectList() && view->projectList()->grid() && view->projectList()->grid()->projects().size() == 3; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
        // Out of the sign-in screen's size, into the home view's.
        EXPECT_GE(home->width(), 900);
        EXPECT_GE(home->height(), 600);

        for (const auto& [scheme, name] : { std::pair { ScriptedAppearancePortal::light, "light" }, std::pair { ScriptedAppearancePortal::dark, "dark" } }) {
            ASSERT_TRUE(portal.setColorScheme(scheme));
            const Scheme wanted = scheme == ScriptedAppearancePortal::dark ? Scheme::dark : Scheme::light;
            ASSERT_TRUE(spinUntil([&] { return home->colorScheme() == wanted; }));
            const QImage picture = grab(*home);
            keep(picture, std::string("home-grid-") + name + ".png");
            // Below the title bar, beside the tiles: the window's own background.
            const QPoint background(picture.width() - 8, picture.height() - 8);
            if (wanted == Scheme::dark)
                EXPECT_LT(lightnessAt(picture, background), 100) << name;
            else
                EXPECT_GT(lightnessAt(picture, background), 160) << name;
        }
        app.client().signOut();
        test::settle();
    }
    test::settle();
}

} // namespace
} // namespace vorlix
