// Every popover the windows open, on a desktop: the whole application signed in against the
// test's own service, its windows under a window manager, worked with presses and keys that the
// X server makes. An open popup holds the whole application's input, so each popover must close
// on a click outside it and on Escape, and the application must answer afterwards (Ctrl+,
// opens Settings).
#include "App/Desktop/DesktopFixture.h"

#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/ControlBarButtons.h"
#include "App/Composer/SessionPickerControl.h"
#include "App/Home/BetaBadge.h"
#include "App/Home/HomeView.h"
#include "App/NewProject/NewProjectPlatformPicker.h"
#include "App/NewProject/NewProjectView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindowToolbar.h"
#include "App/RunTargets/ExternalRunnerToolbarButton.h"
#include "App/Settings/AppSettingsView.h"

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <X11/keysym.h>

namespace vorlix {
namespace {

using test::spinUntil;

class DesktopPopovers : public test::DesktopIntegration {
protected:
    bool inFront(QWidget* window) { return bringToFront(window); }

    // A place in `window`, away from the popup and the trigger, that a click does nothing at.
    static QPoint outside(const QWidget& window, const QWidget& popup, const QWidget& trigger)
    {
        const QRect popupArea(popup.mapToGlobal(QPoint(0, 0)), popup.size());
        const QRect triggerArea(trigger.mapToGlobal(QPoint(0, 0)), trigger.size());
        for (const QPointF at : { QPointF(0.25, 0.6), QPointF(0.75, 0.6), QPointF(0.25, 0.3), QPointF(0.75, 0.3), QPointF(0.5, 0.9) }) {
            const QPoint candidate = window.mapToGlobal(QPoint(int(window.width() * at.x()), int(window.height() * at.y())));
            if (!popupArea.adjusted(-20, -20, 20, 20).contains(candidate) && !triggerArea.adjusted(-20, -20, 20, 20).contains(candidate))
                return candidate;
        }
        ADD_FAILURE() << "no place outside the popover";
        return window.mapToGlobal(QPoint(4, window.height() - 4));
    }

    QWidget* opened(QWidget& trigger)
    {
        input.click(trigger);
        spinUntil([] { return QApplication::activePopupWidget() && QApplication::activePopupWidget()->isVisible(); }, std::chrono::seconds(5));
        return QApplication::activePopupWidget();
    }

    // Opens the popover from its trigger in `window`, closes it with a click outside, opens it
    // again and closes it with Escape; then the application still takes its shortcuts.
    void expectClosesOnAClickOutsideAndOnEscape(const std::string& name, QWidget& window, QWidget& trigger)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(inFront(&window));
        ASSERT_TRUE(trigger.isVisible());
        QWidget* popup = opened(trigger);
        ASSERT_TRUE(popup) << "the popover did not open";
        input.click(outside(window, *popup, trigger));
        EXPECT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }, std::chrono::seconds(5)))
            << "a click outside left the popover open";
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);

        popup = opened(trigger);
        ASSERT_TRUE(popup) << "the popover did not open again";
        input.key(XK_Escape);
        EXPECT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }, std::chrono::seconds(5))) << "Escape left the popover open";
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);

        // The window takes input again: its menu bar's Ctrl+, opens Settings.
        ASSERT_TRUE(spinUntil([&] { return isActive(&window); }));
        input.key(XK_comma, test::DesktopInput::Control::held);
        QWidget* settings = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            settings = app->windows().window(AppSettingsView::windowID);
            return settings && settings->isVisible();
        })) << "Ctrl+, did not open Settings after the popover closed";
        if (settings)
            settings->close();
        spinUntil([&] { return !settings || !settings->isVisible(); });
    }
};

TEST_F(DesktopPopovers, TheProjectWindowsPopoversCloseOnAClickOutsideAndOnEscape)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    AppServerProjectRecord record;
    record.name = "Weather";
    addProject("p1", record);
    auto* window = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(window && window->loggedInView() && window->loggedInView()->toolbar());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* run = dynamic_cast<ExternalRunnerToolbarButton*>(window->loggedInView()->toolbar()->itemWidget(ProjectWindowToolbar::runTargetItem));
    ASSERT_TRUE(run);
    ASSERT_TRUE(spinUntil([&] { return run->isEnabled(); }));
    expectClosesOnAClickOutsideAndOnEscape("Run on…", *window, *run);

    // The toolbar button closes its open list, and does not open it again with the same click.
    ASSERT_TRUE(inFront(window));
    ASSERT_TRUE(opened(*run));
    EXPECT_TRUE(run->isShowingDestinationsPopover());
    input.click(*run);
    EXPECT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_FALSE(run->isShowingDestinationsPopover());

    // The composer's two pickers, once the transcript shows them.
    QPointer<QWidget> trigger;
    ASSERT_TRUE(spinUntil([&] {
        auto* sessions = test::findView<SessionPickerControl>(*window);
        trigger = sessions && sessions->trigger() && sessions->trigger()->isVisible() ? sessions->trigger() : nullptr;
        return trigger != nullptr;
    })) << "no conversation picker shows";
    expectClosesOnAClickOutsideAndOnEscape("the conversation picker", *window, *trigger);
    ASSERT_TRUE(spinUntil([&] {
        auto* models = test::findView<AgentModelPickerControl>(*window);
        trigger = models && models->trigger() && models->trigger()->isVisible() ? models->trigger() : nullptr;
        return trigger != nullptr;
    })) << "no model picker shows";
    expectClosesOnAClickOutsideAndOnEscape("the model picker", *window, *trigger);
}

TEST_F(DesktopPopovers, TheNewProjectScreensPopoversCloseOnAClickOutsideAndOnEscape)
{
    NewProjectView* screen = openTheNewProjectScreen();
    ASSERT_TRUE(screen);
    QWidget* window = screen->window();
    ASSERT_TRUE(screen->platformPicker());
    expectClosesOnAClickOutsideAndOnEscape("Extensions", *window, *screen->platformPicker()->extensionsButton());
    ASSERT_TRUE(screen->showsAgentButton());
    expectClosesOnAClickOutsideAndOnEscape("Agent", *window, *screen->agentButton());
}

// The new-project screen's popovers open below their buttons, as their design has them (over
// nothing of the screen's heading and chips), or above where the screen has no room below; the
// conversation picker near the window's edge opens over its window, not hanging past it.
TEST_F(DesktopPopovers, PopoversOpenBelowTheirTriggersWhereThereIsRoomAndOverTheirWindow)
{
    NewProjectView* screen = openTheNewProjectScreen();
    ASSERT_TRUE(screen);
    QWidget* window = screen->window();
    ASSERT_TRUE(inFront(window));
    const QRect available = window->screen()->availableGeometry();
    for (const auto& [name, trigger] : { std::pair<const char*, QWidget*> { "Extensions", screen->platformPicker()->extensionsButton() },
             std::pair<const char*, QWidget*> { "Agent", screen->agentButton() } }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(inFront(window));
        QWidget* popup = opened(*trigger);
        ASSERT_TRUE(popup) << "the popover did not open";
        const QRect area(popup->mapToGlobal(QPoint(0, 0)), popup->size());
        const QRect button(trigger->mapToGlobal(QPoint(0, 0)), trigger->size());
        if (button.bottom() + area.height() + 4 <= available.bottom())
            EXPECT_GT(area.top(), button.bottom()) << "it opened over the screen above its button";
        else
            EXPECT_LT(area.bottom(), button.top()) << "with no room below, it covers its button";
        EXPECT_TRUE(available.contains(area));
        input.key(XK_Escape);
        ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    }

    AppServerProjectRecord record;
    record.name = "Weather";
    addProject("p1", record);
    auto* project = open(test::existingAgentProject("p1"));
    ASSERT_TRUE(project && inFront(project));
    QPointer<QWidget> trigger;
    ASSERT_TRUE(spinUntil([&] {
        auto* sessions = test::findView<SessionPickerControl>(*project);
        trigger = sessions && sessions->trigger() && sessions->trigger()->isVisible() ? sessions->trigger() : nullptr;
        return trigger != nullptr;
    })) << "no conversation picker shows";
    QWidget* popup = opened(*trigger);
    ASSERT_TRUE(popup) << "the conversation picker did not open";
    const QRect area(popup->mapToGlobal(QPoint(0, 0)), popup->size());
    EXPECT_GE(area.left(), project->geometry().left()) << "the conversation picker hangs past its window's edge";
    input.key(XK_Escape);
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
}

TEST_F(DesktopPopovers, HomesPopoversCloseOnAClickOutsideAndOnEscape)
{
    answerWithAClassicProject();
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ASSERT_TRUE(spinUntil([&] { return app->client().session()->hasNonLearnProject(); }));
    auto* view = home()->findChild<HomeView*>();
    ASSERT_TRUE(view);
    view->setSidebarShown(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(home()));
    BetaBadge* badge = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (badge = test::findView<BetaBadge>(*home())) && badge->isVisible(); }));
    expectClosesOnAClickOutsideAndOnEscape("the agent tab's More Info", *home(), *badge);

    // No agent project yet: the empty list explains them. (Its page is made with the list: the
    // agent tab is chosen again, from the classic one, to have it made for this user.)
    auto* sidebar = home()->findChild<QListWidget*>("home-sidebar");
    ASSERT_TRUE(sidebar);
    ASSERT_TRUE(inFront(home()));
    for (const char* tab : { "Classic", "Agent" }) {
        const auto rows = sidebar->findItems(QString::fromLatin1(tab), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << tab;
        input.click(sidebar->viewport()->mapToGlobal(sidebar->visualItemRect(rows.front()).center()));
        ASSERT_TRUE(spinUntil([&] { return sidebar->currentItem() && sidebar->currentItem()->text() == QString::fromLatin1(tab); }))
            << tab << " is not chosen; " << (sidebar->currentItem() ? sidebar->currentItem()->text().toStdString() : "none") << " is";
    }
    QPushButton* moreInformation = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        moreInformation = home()->findChild<QPushButton*>(QStringLiteral("more-information-button"));
        return moreInformation && moreInformation->isVisible();
    }));
    expectClosesOnAClickOutsideAndOnEscape("the empty list's More Information", *home(), *moreInformation);
}

} // namespace
} // namespace vorlix
