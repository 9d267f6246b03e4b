// The menu bar as the X server shows it: a project window with its View menu open, and the
// About window. The pictures are kept in the build folder to look at.
#include "App/Entry/VorlixApp.h"
#include "App/Menus/MenuCommands.h"
#include "App/Screens/ScreensDesktop.h"
#include "ProjectClient/Controller/AgentProjectController.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Support/AppServer/Settle.h"
#include "Support/AwaitTask.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::awaitTask;
using test::keep;
using test::spinUntil;

// Being exposed and being active are separate steps: the window system grants activation later, so
// it is waited for on its own. The result is false if either wait runs out, and the second wait is
// skipped when the first fails.
bool inFront(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
    return QTest::qWaitForWindowExposed(&window) && spinUntil([&] { return QApplication::activeWindow() == &window; });
}

TEST(MenuBarScreens, AProjectWindowWithItsViewMenuOpenAndTheAboutWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Tests/Support/run-under-xvfb";
    test::ScreensDesktop desktop("tok-menus-5");
    ASSERT_TRUE(desktop.portal.isReady());
    const auto options = desktop.options();
    // Declared outside the application's block, so it is there before the application starts and
    // is destroyed only after it.
    BundleInfo::Override declared(BundleInfo { "app.vorlix", "1.4", "212" });
    {
        // The block ends the application while the desktop it runs on still exists, and the last
        // settle runs after that.
        VorlixApp app(options);
        app.start();
        ASSERT_TRUE(spinUntil([&] { return app.windows().window("home-window") && app.windows().window("home-window")->isVisible(); }));
        awaitTask(app.client().exchangeHandoffCode("code", "verifier"));
        // The controller is absent at first, so the pointer is tested before its load flag. The
        // project is created only once the initial load is done.
        ASSERT_TRUE(spinUntil([&] { return app.agentProjectController() && app.agentProjectController()->hasCompletedInitialLoad.value(); }));
        const auto projectID = awaitTask(
            app.agentProjectController()->createProject(std::nullopt, "Weather", SupportedPlatforms(true, false, false, false), SystemAdditions {}));
        const auto project = OpenProject::existing(ProjectReference(projectID));
        QWidget* window = app.windows().openProjectWindow(project);
        ASSERT_TRUE(window);
        window->resize(1200, 760);
        ASSERT_TRUE(inFront(*window));
        app.menuCommands().refresh();

        QMenuBar* bar = MenuCommands::menuBar(*window);
        ASSERT_TRUE(bar && bar->isVisible());
        auto* view = bar->findChild<QMenu*>("view");
        ASSERT_TRUE(view);
        // Making the title the bar's active action opens its menu without a mouse click.
        bar->setActiveAction(view->menuAction());
        ASSERT_TRUE(spinUntil([&] { return view->isVisible(); }));
        // A menu counts as visible before its pixels have reached the screen, so the picture waits
        // a little longer.
        QTest::qWait(300);
        // An open menu is a top-level window of its own, so the whole screen is grabbed; a picture
        // of the project window alone would lack it.
        const QImage screen = window->screen()->grabWindow(0).toImage();
        keep(screen, "project-window-view-menu.png");
        // The open menu is drawn below its title in the bar, inside the picture.
        const QRect menu = view->geometry();
        EXPECT_TRUE(screen.rect().contains(menu.center())) << menu.x() << "," << menu.y();
        EXPECT_GE(menu.top(), bar->mapToGlobal(QPoint(0, 0)).y());
        // The middle of the menu is compared with a pixel near the screen's bottom right corner.
        // Equal colours would suggest that no menu was drawn there.
        EXPECT_NE(screen.pixelColor(menu.center()), screen.pixelColor(QPoint(screen.width() - 2, screen.height() - 2)));
        view->hide();
        bar->setActiveAction(nullptr);

        app.menuCommands().perform("app.about");
        QWidget* about = app.windows().window("about");
        ASSERT_TRUE(about && inFront(*about));
        QTest::qWait(300);
        const QImage picture = about->screen()->grabWindow(about->winId()).toImage();
        keep(picture, "about-window.png");
        // Dividing by the ratio compares in window units: 400 pixels at a ratio of 2 count as 200.
        EXPECT_GE(picture.width() / picture.devicePixelRatio(), 200);
        about->close();
        window->close();
        // Objects marked for deferred deletion are deleted here, before the sign-out. Neither
        // window pointer is used after this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        test::settle();
        app.client().signOut();
        test::settle();
    }
    test::settle();
}

} // namespace
} // namespace vorlix
