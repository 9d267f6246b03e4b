// Where the application's windows open on a desktop whose window manager places every window it
// is told no place for: Home, Settings and About open in the middle of the screen of the window
// in front, also when they open again after being closed and moved half off the screen, and
// never past the screen's edges; About shows no menu bar and Escape closes it; project windows
// cascade and start again at the top rather than pass the screen's bottom.
#include "App/Desktop/DesktopFixture.h"

#include "App/Menus/MenuCommands.h"
#include "App/Settings/AppSettingsView.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <X11/keysym.h>

namespace vorlix {
namespace {

using test::spinUntil;

std::string place(const QRect& frame)
{
    return std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " + std::to_string(frame.width()) + "x" + std::to_string(frame.height());
}

class WindowPlacementDesktop : public test::DesktopIntegration {
protected:
    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The window's frame once the window manager has framed it and it has stopped moving and
    // growing for a while.
    static QRect settledFrame(QWidget& window)
    {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QRect frame;
        for (int look = 0; look < 20; ++look) {
            const QRect now = window.frameGeometry();
            if (now == frame && window.geometry() != now)
                break;
            frame = now;
            QTest::qWait(250);
        }
        return window.frameGeometry();
    }

    // On the screen, whole.
    static QRect expectOnTheScreen(QWidget& window)
    {
        const QRect frame = settledFrame(window);
        EXPECT_TRUE(available().contains(frame)) << place(frame) << " on " << place(available());
        return frame;
    }

    // On the screen, whole, in its middle.
    static void expectCentredOnTheScreen(QWidget& window, const std::string& what)
    {
        SCOPED_TRACE(what);
        const QRect frame = expectOnTheScreen(window);
        EXPECT_LE(std::abs(frame.center().x() - available().center().x()), 2) << place(frame) << " on " << place(available());
        EXPECT_LE(std::abs(frame.center().y() - available().center().y()), 2) << place(frame) << " on " << place(available());
    }

    // Half off the screen's bottom-right corner, as a person may leave it, then closed.
    void moveHalfOffAndClose(QWidget& window)
    {
        window.move(available().bottomRight() - QPoint(window.width() / 2, window.height() / 2));
        spinUntil([&] { return !available().contains(window.frameGeometry()); }, std::chrono::seconds(3));
        ASSERT_TRUE(bringToFront(&window));
        input.key(XK_w, test::DesktopInput::Control::held);
        ASSERT_TRUE(spinUntil([&] { return !window.isVisible(); })) << "Ctrl+W left it open";
    }

    // Chooses the entry from the window's menu bar with the mouse, as a person does.
    void chooseFromMenu(QWidget& window, const QString& menuID, const QString& entryID)
    {
        QMenuBar* bar = MenuCommands::menuBar(window);
        ASSERT_TRUE(bar && bar->isVisible());
        QMenu* menu = nullptr;
        for (QAction* action : bar->actions())
            if (action->objectName() == menuID)
                menu = action->menu();
        ASSERT_TRUE(menu);
        input.click(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center()));
        ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << "the menu did not open";
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->objectName() == entryID)
                entry = action;
        ASSERT_TRUE(entry);
        input.click(menu->mapToGlobal(menu->actionGeometry(entry).center()));
    }
};

TEST_F(WindowPlacementDesktop, HomeSettingsAndAboutOpenInTheMiddleOfTheScreenEachTimeAndAboutClosesWithEscape)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    // Grown out of the sign-in screen, which opened in the middle, around that screen's middle.
    expectOnTheScreen(*home());

    AppServerProjectRecord record;
    record.name = "Weather";
    addProject("p1", record);
    auto* project = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(project && bringToFront(project));

    for (const char* time : { "first", "again, after it was left half off the screen" }) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(bringToFront(project));
        input.key(XK_comma, test::DesktopInput::Control::held);
        QWidget* settings = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (settings = app->windows().window(AppSettingsView::windowID)) && settings->isVisible(); }));
        expectCentredOnTheScreen(*settings, "Settings");
        ASSERT_NO_FATAL_FAILURE(moveHalfOffAndClose(*settings));
    }

    for (const char* time : { "first", "again, after it was left half off the screen" }) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(bringToFront(project));
        ASSERT_NO_FATAL_FAILURE(chooseFromMenu(*project, QStringLiteral("application"), QStringLiteral("app.about")));
        QWidget* about = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (about = app->windows().window("about")) && about->isVisible(); }));
        expectCentredOnTheScreen(*about, "About");
        // A window of its content's size: the menus would be cut off at its edge.
        const QMenuBar* bar = MenuCommands::menuBar(*about);
        EXPECT_TRUE(!bar || !bar->isVisible()) << "About shows a menu bar";
        ASSERT_TRUE(bringToFront(about));
        if (std::string_view(time) == "first") {
            input.key(XK_Escape);
            EXPECT_TRUE(spinUntil([&] { return !about->isVisible(); })) << "Escape left About open";
        } else {
            ASSERT_NO_FATAL_FAILURE(moveHalfOffAndClose(*about));
        }
    }

    // Home comes back when the last project window closes: in the middle again, not where the
    // window manager puts a window it was told no place for, nor where it was moved off to.
    home()->move(available().bottomRight() - QPoint(100, 100));
    ASSERT_TRUE(bringToFront(project));
    input.key(XK_w, test::DesktopInput::Control::held);
    ASSERT_TRUE(spinUntil([&] { return homeShows(); })) << "Home did not come back";
    expectCentredOnTheScreen(*home(), "Home after the last project window closed");
}

// The windows each open a step below and right of the one before; the one that would pass the
// bottom of the screen, with its menu bar and frame, starts again at the top.
TEST_F(WindowPlacementDesktop, CascadedProjectWindowsStartAgainAtTheTopRatherThanPassTheScreensBottom)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    std::vector<QWidget*> windows;
    for (const char* id : { "p1", "p2", "p3", "p4" }) {
        AppServerProjectRecord record;
        record.name = id;
        addProject(id, record);
        auto* window = open(test::existingAgentProject(id));
        ASSERT_TRUE(window);
        const QRect frame = settledFrame(*window);
        if (windows.empty()) {
            // The first low on the screen, where a second one a step lower would pass the
            // bottom by a little less than a menu bar's height.
            const int top = available().top() + available().height() - frame.height() - 28 + 10;
            window->move(available().left() + 40, top);
            ASSERT_TRUE(spinUntil([&] { return window->frameGeometry().top() == top; })) << place(window->frameGeometry());
            ASSERT_TRUE(bringToFront(window));
        }
        windows.push_back(window);
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        SCOPED_TRACE("window " + std::to_string(i));
        const QRect frame = windows[i]->frameGeometry();
        EXPECT_TRUE(available().contains(frame)) << place(frame) << " on " << place(available());
        if (i == 0)
            continue;
        const QRect before = windows[i - 1]->frameGeometry();
        EXPECT_EQ(frame.left(), before.left() + 28);
        if (i == 1) {
            EXPECT_EQ(frame.top(), available().top()) << "the second did not start again at the top";
        } else {
            EXPECT_EQ(frame.top(), before.top() + 28);
        }
    }
}

} // namespace
} // namespace vorlix
