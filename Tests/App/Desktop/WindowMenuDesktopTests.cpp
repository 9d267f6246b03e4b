// What other desktops' menu bars give every application, in the whole application on a desktop
// with a window manager: File ▸ Close (Ctrl+W) closes the window in front, Home coming back when
// the last project window goes, and the Window menu minimises the window in front (Ctrl+M) and
// lists the open windows, marking the minimised ones and bringing the one chosen back to the
// front; Home, opened again with File ▸ Open… (Ctrl+O) beside the project windows, is listed
// with them.
#include "App/Desktop/DesktopFixture.h"

#include "App/Menus/MenuCommands.h"
#include "App/Settings/AppSettingsView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <X11/keysym.h>

namespace vorlix {
namespace {

using test::spinUntil;

class WindowMenuDesktop : public test::DesktopIntegration {
protected:
    ProjectWindowContent* openProject(const std::string& id, const std::string& name)
    {
        AppServerProjectRecord record;
        record.name = name;
        addProject(id, record);
        auto* window = open(test::existingAgentProject(id));
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(spinUntil([&] { return window->windowTitle() == QString::fromStdString(name); }));
        return window;
    }

    static bool inFront(QWidget* window) { return isInFront(window); }

    // The Window menu as `window`'s bar draws it: its entries' titles, "*" before the checked one.
    QStringList windowMenu(QWidget& window)
    {
        app->menuCommands().refresh();
        QStringList entries;
        QMenu* menu = drawnWindowMenu(window);
        if (!menu)
            return entries;
        for (QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : (action->isChecked() ? QStringLiteral("*") : QString()) + action->text());
        return entries;
    }
    // Opens the window's Window menu with a click on its title and clicks the entry.
    void chooseFromWindowMenu(QWidget& window, const QString& title)
    {
        SCOPED_TRACE(title.toStdString());
        QMenuBar* bar = MenuCommands::menuBar(window);
        QMenu* menu = drawnWindowMenu(window);
        ASSERT_TRUE(bar && menu);
        input.click(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center()));
        ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << "the Window menu did not open";
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == title)
                entry = action;
        ASSERT_TRUE(entry) << "not listed";
        input.click(menu->mapToGlobal(menu->actionGeometry(entry).center()));
    }
    static QMenu* drawnWindowMenu(QWidget& window)
    {
        QMenuBar* bar = MenuCommands::menuBar(window);
        if (!bar)
            return nullptr;
        for (QAction* action : bar->actions())
            if (action->objectName() == QStringLiteral("window"))
                return action->menu();
        return nullptr;
    }
};

TEST_F(WindowMenuDesktop, CtrlWClosesTheWindowInFrontAndClosingTheLastProjectWindowBringsHomeBack)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    auto* project = openProject("p1", "Weather");
    ASSERT_TRUE(project);
    ASSERT_TRUE(spinUntil([&] { return !homeShows(); })) << "opening a project leaves Home";
    ASSERT_TRUE(inFront(project));

    input.key(XK_comma, test::DesktopInput::Control::held);
    QWidget* settings = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (settings = app->windows().window(AppSettingsView::windowID)) && settings->isVisible(); }));
    ASSERT_TRUE(inFront(settings));
    input.key(XK_w, test::DesktopInput::Control::held);
    EXPECT_TRUE(spinUntil([&] { return !settings->isVisible(); })) << "Ctrl+W left Settings open";

    // The project window is in front again; closing it, the last one, brings Home back.
    ASSERT_TRUE(inFront(project));
    const OpenProject value = project->project();
    input.key(XK_w, test::DesktopInput::Control::held);
    EXPECT_TRUE(gone(value)) << "Ctrl+W left the project window open";
    EXPECT_TRUE(spinUntil([&] { return homeShows(); })) << "Home did not come back after the last project window closed";
    ASSERT_TRUE(inFront(home()));
    input.key(XK_w, test::DesktopInput::Control::held);
    EXPECT_TRUE(spinUntil([&] { return !homeShows(); })) << "Ctrl+W left Home open";
}

TEST_F(WindowMenuDesktop, TheWindowMenuMinimizesTheWindowInFrontAndBringsAListedWindowBack)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    auto* weather = openProject("p1", "Weather");
    auto* recipes = openProject("p2", "Recipes");
    ASSERT_TRUE(weather && recipes);
    ASSERT_TRUE(inFront(recipes));
    // The windows in the order they were opened, the one in front checked; Home is closed.
    EXPECT_EQ(windowMenu(*recipes), QStringList({ "Minimize", "-", "Weather", "*Recipes" }));

    input.key(XK_m, test::DesktopInput::Control::held);
    EXPECT_TRUE(spinUntil([&] { return recipes->isMinimized(); })) << "Ctrl+M did not minimise the window";
    ASSERT_TRUE(bringToFront(weather));
    EXPECT_EQ(windowMenu(*weather), QStringList({ "Minimize", "-", "*Weather", "Recipes" }));
    // The minimised window is marked; the one in front is not.
    for (QAction* action : drawnWindowMenu(*weather)->actions()) {
        if (action->text() == QStringLiteral("Recipes")) {
            EXPECT_FALSE(action->icon().isNull()) << "the minimised window is not marked";
        } else if (action->text() == QStringLiteral("Weather")) {
            EXPECT_TRUE(action->icon().isNull()) << "the window in front is marked as minimised";
        }
    }

    // Chosen from the menu with the mouse, the minimised window comes back in front.
    QMenuBar* bar = MenuCommands::menuBar(*weather);
    QMenu* menu = drawnWindowMenu(*weather);
    ASSERT_TRUE(bar && menu);
    input.click(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center()));
    ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << "the Window menu did not open";
    QAction* entry = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Recipes"))
            entry = action;
    ASSERT_TRUE(entry);
    input.click(menu->mapToGlobal(menu->actionGeometry(entry).center()));
    EXPECT_TRUE(spinUntil([&] { return !recipes->isMinimized() && recipes->isVisible() && QApplication::activeWindow() == recipes; }))
        << "the chosen window did not come back in front";
}

TEST_F(WindowMenuDesktop, CtrlOBringsHomeBackBesideTheProjectWindowsAndTheWindowMenuListsIt)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    auto* weather = openProject("p1", "Weather");
    ASSERT_TRUE(weather);
    ASSERT_TRUE(spinUntil([&] { return !homeShows(); })) << "opening a project leaves Home";
    ASSERT_TRUE(inFront(weather));
    EXPECT_EQ(windowMenu(*weather), QStringList({ "Minimize", "-", "*Weather" }));

    // File ▸ Open… from the project window: Home opens beside it and both are listed, in the
    // order they were first made.
    input.key(XK_o, test::DesktopInput::Control::held);
    ASSERT_TRUE(spinUntil([&] { return homeShows(); })) << "Ctrl+O did not open Home";
    ASSERT_TRUE(inFront(home()));
    EXPECT_TRUE(weather->isVisible()) << "Home closed the project window";
    EXPECT_EQ(windowMenu(*home()), QStringList({ "Minimize", "-", "*Home", "Weather" }));

    // Either comes to the front from the other's Window menu, and Home stays open and listed.
    ASSERT_NO_FATAL_FAILURE(chooseFromWindowMenu(*home(), QStringLiteral("Weather")));
    ASSERT_TRUE(inFront(weather));
    EXPECT_TRUE(homeShows());
    EXPECT_EQ(windowMenu(*weather), QStringList({ "Minimize", "-", "Home", "*Weather" }));
    ASSERT_NO_FATAL_FAILURE(chooseFromWindowMenu(*weather, QStringLiteral("Home")));
    EXPECT_TRUE(inFront(home()));
}

} // namespace
} // namespace vorlix
