// Where the whole application's windows open and grow on a real X server: Home growing out of the
// sign-in screen after a sign-in, the first project window in the middle of Home's screen, and
// project windows opening one after another.
#include "App/Entry/VorlixApp.h"
#include "App/Home/HomeView.h"
#include "App/Home/HomeWindowContent.h"
#include "App/Screens/ScreensDesktop.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::spinUntil;

std::string place(const QRect& frame)
{
    return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + "x" + std::to_string(frame.height());
}

// The sign-in screen stood where the user put it: Home grows around its middle, and where that
// would pass the screen's edge, it stays inside.
TEST(WindowPlacementScreens, HomeGrowsAroundTheSignInScreenAndStaysOnItsScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // In the middle of the screen, and in its bottom-right corner.
    const QPoint corners[] = { available.center() - QPoint(240, 214), available.bottomRight() - QPoint(490, 440) };
    for (const QPoint& at : corners) {
        test::ScreensDesktop desktop("tok-placement-1");
        VorlixApp app(desktop.options());
        app.start();
        ASSERT_TRUE(spinUntil([&] { return app.windows().window("home-window") && app.windows().window("home-window")->isVisible(); }));
        auto* home = qobject_cast<HomeWindowContent*>(app.windows().window("home-window"));
        ASSERT_TRUE(home);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
        home->move(at);
        ASSERT_TRUE(spinUntil([&] { return home->frameGeometry().topLeft() == at; })) << place(home->frameGeometry());
        const QRect signingIn = home->frameGeometry();

        awaitTask(app.client().exchangeHandoffCode("code", "verifier"));
        ASSERT_TRUE(spinUntil([&] { return qobject_cast<HomeView*>(home->shown()) && home->width() >= 900; }));
        QTest::qWait(300);
        const QRect grown = home->frameGeometry();
        EXPECT_TRUE(available.contains(grown)) << place(grown) << " on " << place(available);
        const QPoint wanted = signingIn.center();
        const bool fitsAroundIt = available.contains(QRect(QPoint(0, 0), grown.size()).translated(wanted - QRect(QPoint(0, 0), grown.size()).center()));
        if (fitsAroundIt)
            EXPECT_LE((grown.center() - wanted).manhattanLength(), 2) << place(grown) << " grew out of " << place(signingIn);
        else
            EXPECT_NE(grown.topLeft(), signingIn.topLeft()) << "it kept its top-left corner: " << place(grown);
        app.client().signOut();
        test::settle();
    }
    test::settle();
}

// The first project window opens in the middle of the screen Home is on, made smaller where it
// does not fit: on the second, smaller screen it is narrower than it would be on the first.
TEST(WindowPlacementScreens, TheFirstProjectWindowOpensInTheMiddleOfHomesScreenAndFitsIt)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    const auto screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2) << "the launcher gives this program a second X screen";
    for (QScreen* screen : { screens[0], screens[1] }) {
        SCOPED_TRACE(place(screen->geometry()));
        test::ScreensDesktop desktop("tok-placement-3");
        VorlixApp app(desktop.options());
        app.start();
        awaitTask(app.client().exchangeHandoffCode("code", "verifier"));
        ASSERT_TRUE(spinUntil([&] { return app.agentProjectController() && app.agentProjectController()->hasCompletedInitialLoad.value(); }));
        const auto project = awaitTask(
            app.agentProjectController()->createProject(std::nullopt, "Weather", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        QWidget* home = app.windows().openWindow("home-window");
        ASSERT_TRUE(home);
        if (home->screen() != screen) {
            home->hide();
            home->setScreen(screen);
            home->move(screen->availableGeometry().topLeft() + QPoint(10, 10));
            home->show();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(home));
        // The window manager turns a request down while the window closed last still holds
        // the focus it gave it (a loaded machine gets there late): asked again a while later.
        QElapsedTimer sinceAsked;
        home->activateWindow();
        sinceAsked.start();
        ASSERT_TRUE(spinUntil([&] {
            if (QApplication::activeWindow() != home && sinceAsked.elapsed() > 500) {
                home->activateWindow();
                sinceAsked.restart();
            }
            return QApplication::activeWindow() == home;
        }));

        QWidget* window = app.windows().openProjectWindow(OpenProject::existing(ProjectReference(project)));
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect available = screen->availableGeometry();
        EXPECT_EQ(window->screen(), screen);
        QTest::qWait(200);
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << place(frame) << " on " << place(available);
        if (window->minimumWidth() < available.width()) {
            EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1) << place(frame) << " on " << place(available);
        }
        EXPECT_LE(std::abs(frame.center().y() - available.center().y()), 1) << place(frame) << " on " << place(available);
        window->close();
        app.client().signOut();
        test::settle();
    }
}

// Each project window opens a step below and right of the one before it, and starts again at the
// top of the screen where the next would pass its bottom edge.
TEST(WindowPlacementScreens, ProjectWindowsCascadeAndNeverPassTheScreensBottom)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    test::ScreensDesktop desktop("tok-placement-2");
    VorlixApp app(desktop.options());
    app.start();
    awaitTask(app.client().exchangeHandoffCode("code", "verifier"));
    ASSERT_TRUE(spinUntil([&] { return app.agentProjectController() && app.agentProjectController()->hasCompletedInitialLoad.value(); }));
    std::vector<AgentProject::ID> projects;
    for (const char* name : { "Weather", "Habit Tracker", "Recipes", "Timer" })
        projects.push_back(awaitTask(
            app.agentProjectController()->createProject(std::nullopt, name, SupportedPlatforms(true, false, false, false), SystemAdditions {})));

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    std::vector<QWidget*> windows;
    for (const auto& project : projects) {
        QWidget* window = app.windows().openProjectWindow(OpenProject::existing(ProjectReference(project)));
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (windows.empty()) {
            // The first where the user left it, low on the screen.
            window->move(available.left() + 100, available.top() + available.height() - window->height() - 40);
            ASSERT_TRUE(spinUntil([&] { return window->frameGeometry().top() == available.top() + available.height() - window->height() - 40; }));
        }
        windows.push_back(window);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const QRect frame = windows[i]->frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << "window " << i << " at " << place(frame) << " on " << place(available);
        if (i == 0)
            continue;
        const QRect before = windows[i - 1]->frameGeometry();
        EXPECT_EQ(frame.left(), before.left() + 28) << "window " << i;
        if (before.bottom() + 28 <= available.bottom())
            EXPECT_EQ(frame.top(), before.top() + 28) << "window " << i;
        else
            EXPECT_EQ(frame.top(), available.top()) << "window " << i << " starts again at the top";
    }
    for (QWidget* window : windows)
        window->close();
    app.client().signOut();
    test::settle();
}

} // namespace
} // namespace vorlix
