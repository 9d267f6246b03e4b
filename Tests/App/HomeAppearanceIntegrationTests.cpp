// The appearance monitor against a scripted desktop portal on a private bus, and the home
// window's content following it: the home view takes the desktop's scheme, the sign-in screen
// stays dark.
#include "App/Home/HomeView.h"
#include "App/Home/SystemColorSchemeMonitor.h"
#include "App/State/AppStateManager.h"
#include "App/SignIn/WelcomeScreen.h"
#include "App/Home/HomeWindowContent.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/ScriptedAppearancePortal.h"
#include "Support/ScriptedPresenter.h"
#include "Support/SecretServiceHarness.h"
#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

namespace vorlix::homeAppearanceIntegrationTests {
namespace {

using Scheme = SystemColorSchemeMonitor::Scheme;
using test::awaitTask;
using test::ScriptedAppearancePortal;
using test::spinUntil;

TEST(SystemColorSchemeMonitor, ThePortalsSchemeWinsAndItsSwitchesAreFollowed)
{
    auto keyring = test::SecretServiceHarness::start();
    // The portal starts out dark while the application's palette is light, so a monitor that
    // reports dark must have got it from the portal and not from its fallback.
    ScriptedAppearancePortal portal(keyring->busAddress(), ScriptedAppearancePortal::dark);
    ASSERT_TRUE(portal.isReady());
    SystemColorSchemeMonitor monitor(keyring->busAddress());
    ASSERT_TRUE(spinUntil([&] { return monitor.scheme() == Scheme::dark; }));
    // The starting value takes a single read of the portal.
    EXPECT_EQ(portal.readCount(), 1);
    std::vector<Scheme> told;
    // Observing begins after the monitor has reached dark, so the first scheme recorded is the
    // switch to light.
    auto watch = monitor.schemeChanges().observe([&](Scheme scheme) { told.push_back(scheme); });
    ASSERT_TRUE(portal.setColorScheme(ScriptedAppearancePortal::light));
    ASSERT_TRUE(spinUntil([&] { return monitor.scheme() == Scheme::light; }));
    ASSERT_TRUE(portal.setColorScheme(ScriptedAppearancePortal::dark));
    ASSERT_TRUE(spinUntil([&] { return monitor.scheme() == Scheme::dark; }));
    // No preference: the application's palette decides (light here).
    ASSERT_TRUE(portal.setColorScheme(ScriptedAppearancePortal::noPreference));
    ASSERT_TRUE(spinUntil([&] { return monitor.scheme() == Scheme::light; }));
    // Three switches give three reports in order. The last one comes from the fallback: dropping
    // the preference while dark was in force changes the scheme to the palette's light.
    EXPECT_EQ(told, (std::vector<Scheme> { Scheme::light, Scheme::dark, Scheme::light }));
}

TEST(SystemColorSchemeMonitor, WithoutAPortalThePalettesLightnessDecidesOnEveryPaletteChange)
{
    auto keyring = test::SecretServiceHarness::start(test::SecretServiceHarness::Service::Absent);
    // The palette belongs to the whole application, so it is kept here and put back at the end of
    // each pass. The second pass and later tests count on starting from a light one.
    const QPalette original = QApplication::palette();
    // Covers two ways of having no portal: a running bus on which nobody offers one, and a null
    // address.
    for (const QString& bus : { keyring->busAddress(), QString() }) {
        SystemColorSchemeMonitor monitor(bus);
        // Light is expected from the start, so there is no change to wait for. Settling first
        // gives an unwanted late change the chance to show.
        test::settle();
        EXPECT_EQ(monitor.scheme(), Scheme::light);
        QApplication::setPalette(Theme::darkPalette(original));
        ASSERT_TRUE(spinUntil([&] { return monitor.scheme() == Scheme::dark; }));
        QApplication::setPalette(original);
        ASSERT_TRUE(spinUntil([&] { return monitor.scheme() == Scheme::light; }));
    }
}

bool isDrawnDark(const QWidget& widget)
{
    // Lightness runs from 0 to 255 and is split in the middle: a window grey of 40 counts as dark,
    // one of 240 as light.
    return widget.palette().color(QPalette::Window).lightness() < 128;
}

TEST(HomeAppearance, TheHomeViewFollowsTheDesktopAndTheSignInScreenStaysDark)
{
    auto keyring = test::SecretServiceHarness::start();
    ScriptedAppearancePortal portal(keyring->busAddress(), ScriptedAppearancePortal::light);
    ASSERT_TRUE(portal.isReady());
    SystemColorSchemeMonitor monitor(keyring->busAddress());
    // The scheme cannot show that the portal has answered, since portal and palette both say light
    // here. The read count can.
    ASSERT_TRUE(spinUntil([&] { return portal.readCount() == 1; }));

    test::HttpTestServer service;
    service.setHandler([](const test::HttpRequest& request) {
        // The exchange is the one route answered. It is enough to sign u1 in, and whatever else
        // the home view asks for gets a 404.
        if (request.path == "/users/handoff-codes/exchange")
            return test::HttpResponse::json(200,
                JSON({ { "user", { { "id", "u1" }, { "email", "u1@example.com" }, { "instructions", "" } } }, { "session_token", "tok-look-9" } }).dump());
        return test::HttpResponse::json(404, R"({"message":"Not found"})");
    });
    VorlixClient client(VorlixClientEnvironment::makeLocal(service.port()), AnalyticsProduct::vorlix);
    AppStateManager appState(UserDefaults::makeInMemory());
    // The environment holds plain pointers to the client and the state manager. Both are declared
    // before the content, so they are destroyed after it.
    HomeView::Environment home;
    home.client = &client;
    home.appStateManager = &appState;
    home.defaults = UserDefaults::makeInMemory();
    Observable<bool> read { true };
    HomeWindowContent content(client, std::make_shared<test::ScriptedPresenter>(), read, home, &monitor);
    content.show();
    ASSERT_TRUE(qobject_cast<WelcomeScreen*>(content.shown()));
    EXPECT_EQ(content.colorScheme(), Scheme::dark);
    EXPECT_TRUE(isDrawnDark(content));
    portal.setColorScheme(ScriptedAppearancePortal::dark);
    portal.setColorScheme(ScriptedAppearancePortal::light);
    ASSERT_TRUE(spinUntil([&] { return monitor.scheme() == Scheme::light; }));
    // The monitor says light at this point, yet the content keeps dark for as long as the sign-in
    // screen is shown.
    EXPECT_EQ(content.colorScheme(), Scheme::dark);

    // Signing in swaps the screen by the time the task is done, so the checks that follow do not
    // wait. The scheme goes to the monitor's light in the same step.
    awaitTask(client.exchangeHandoffCode("code", "verifier"));
    ASSERT_TRUE(qobject_cast<HomeView*>(content.shown()));
    EXPECT_EQ(content.colorScheme(), Scheme::light);
    EXPECT_FALSE(isDrawnDark(content));
    EXPECT_FALSE(isDrawnDark(*content.shown()));

    portal.setColorScheme(ScriptedAppearancePortal::dark);
    // A switch of the portal reaches the content over the bus and through the monitor, so it has
    // to be waited for, unlike the swap at sign-in and sign-out.
    ASSERT_TRUE(spinUntil([&] { return content.colorScheme() == Scheme::dark; }));
    EXPECT_TRUE(isDrawnDark(*content.shown()));
    portal.setColorScheme(ScriptedAppearancePortal::light);
    ASSERT_TRUE(spinUntil([&] { return content.colorScheme() == Scheme::light; }));
    EXPECT_FALSE(isDrawnDark(*content.shown()));

    client.signOut();
    ASSERT_TRUE(qobject_cast<WelcomeScreen*>(content.shown()));
    // The desktop is light again by now, so dark can come from nothing but the return to the
    // sign-in screen.
    EXPECT_EQ(content.colorScheme(), Scheme::dark);
    test::settle();
}

} // namespace
} // namespace vorlix::homeAppearanceIntegrationTests
