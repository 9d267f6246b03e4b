// "Home" as the X server shows it, through the whole application: the sign-in screen on a
// fresh machine and, after a sign-in, the project grid, each with the desktop light and dark
// (a scripted portal on a private session bus plays the desktop). The pictures are kept in the
// build folder to look at; they are judged loosely by the lightness of the window's background.
#include "App/Entry/VorlixApp.h"
#include "App/Home/DiscoveredHostRow.h"
#include "App/Home/GridContent.h"
#include "App/Home/HomeView.h"
#include "App/Home/ServerDetailView.h"
#include "App/Home/TableContent.h"
#include "App/Home/SystemColorSchemeMonitor.h"
#include "App/Screens/ScreensDesktop.h"
#include "App/Kit/SettingsKeys.h"
#include "App/SignIn/WelcomeScreen.h"
#include "App/Home/HomeWindowContent.h"
#include "ProjectClient/Controller/AgentProjectController.h"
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
using test::grab;
using test::keep;
using test::ScriptedAppearancePortal;
using test::spinUntil;

// The lightness of the picture's pixel, as a person would call it light or dark.
int lightnessAt(const QImage& picture, QPoint at)
{
    return picture.pixelColor(at).lightness();
}

TEST(HomeScreens, TheSignInScreenAndAfterASignInTheProjectGridInLightAndDark)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    test::ScreensDesktop desktop("tok-screens-3");
    auto& portal = desktop.portal;
    ASSERT_TRUE(portal.isReady());
    const auto options = desktop.options();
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

        // The same projects as a table.
        setSettingValue<SettingsKeys::ProjectListDisplayModeSetting>(*options.defaults, ProjectListDisplayMode::list);
        ASSERT_TRUE(spinUntil([&] { return view->projectList() && view->projectList()->table() && view->projectList()->table()->projects().size() == 3; }));
        for (const auto& [scheme, name] : { std::pair { ScriptedAppearancePortal::light, "light" }, std::pair { ScriptedAppearancePortal::dark, "dark" } }) {
            ASSERT_TRUE(portal.setColorScheme(scheme));
            const Scheme wanted = scheme == ScriptedAppearancePortal::dark ? Scheme::dark : Scheme::light;
            ASSERT_TRUE(spinUntil([&] { return home->colorScheme() == wanted; }));
            test::settle();
            const QImage picture = grab(*home);
            keep(picture, std::string("home-table-") + name + ".png");
            auto* table = view->projectList()->table();
            // The header row names the three columns, and three rows follow it.
            EXPECT_EQ(table->model()->headerData(0, Qt::Horizontal).toString(), "Project");
            EXPECT_EQ(table->model()->rowCount(), 3);
        }
        app.client().signOut();
        test::settle();
    }
    test::settle();
}

// A machine's detail on its own, as Home shows it: one that needs an update, and one whose
// connection failed, with its Retry.
TEST(HomeScreens, ARemoteMachinesDetailWhenItNeedsAnUpdateAndWhenTheConnectionFailed)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    auto update = incompatibleHostView("Studio", ProtocolCompatibility::check(29, 30));
    update->resize(800, 500);
    update->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(update.get()));
    keep(grab(*update), "remote-host-update-required.png");

    const ServerDetailView::Connect refused = [](std::stop_token) -> Task<std::shared_ptr<RemoteAppClient>> {
        throw GenericError("Disconnected from relay");
        co_return std::shared_ptr<RemoteAppClient> {};
    };
    ServerDetailView detail("screens-host", ServerIdentity(ServerIdentity::Relay { RelayHostID { "screens-host" } }), "Studio", refused, {});
    detail.resize(800, 500);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    ASSERT_TRUE(spinUntil([&] { return detail.shown() == ServerDetailView::Shown::failed; }));
    test::settle();
    const QImage picture = grab(detail);
    keep(picture, "remote-host-connection-failed.png");
    EXPECT_FALSE(picture.isNull());
}

} // namespace
} // namespace vorlix
