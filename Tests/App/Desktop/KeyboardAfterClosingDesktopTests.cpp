// Where the keys go once something that took them closes, in the whole application on a desktop
// with a window manager: the version history, each menu of the menu bar closed with Escape, and
// the project window's popovers closed with Escape. Each time the words typed next arrive in the
// composer, without a click on it first, and a Space or Return opens nothing.
#include "App/Desktop/DesktopFixture.h"

#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/ControlBarButtons.h"
#include "App/Composer/InputField.h"
#include "App/Composer/SessionPickerControl.h"
#include "App/Menus/MenuCommands.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindowToolbar.h"
#include "App/RunTargets/ExternalRunnerToolbarButton.h"
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <X11/keysym.h>

namespace vorlix {
namespace {

using test::spinUntil;

// Each test calls signInAndLoad, then openProject, which puts the keyboard in the message field
// and stores that field in `field`. The test then opens something with a real click, closes it,
// and hands over to expectTheComposerTakesTheWords, which types with no click of its own first.
// That order matters: a click on the field in between would restore the focus and hide the very
// loss being tested.
class KeyboardAfterClosing : public test::DesktopIntegration {
protected:
    // The project's window in front, with the keyboard in its composer's message field.
    ProjectWindowContent* openProject()
    {
        AppServerProjectRecord record;
        record.name = "Weather";
        addProject("p1", record);
        auto* window = open(test::existingAgentProject("p1"));
        // Made-up input lands on whatever the screen shows at that place, so the window has to be
        // exposed and in front before the first click. The null return lets the calling test stop
        // with its own message.
        if (!window || !QTest::qWaitForWindowExposed(window) || !bringToFront(window))
            return nullptr;
        field = nullptr;
        // Looked up anew on each poll, because the composer may not exist yet, or may exist and
        // still be hidden. A try that finds no visible composer sets the field back to null.
        spinUntil([&] {
            auto* composer = test::findView<InputField>(*window);
            field = composer && composer->isVisible() ? composer->editor() : nullptr;
            return field && field->isVisible();
        });
        if (!field)
            return nullptr;
        // Where a person starts: the keyboard in the message field.
        input.click(*field);
        // Success means that the keyboard is in the field, not just that the window opened; this
        // is why callers print focusName() when they get null.
        return spinUntil([&] { return field->hasFocus(); }) ? window : nullptr;
    }

    // The words typed now arrive in the composer, and Space with them: nothing reopens; the
    // field is emptied again afterwards.
    void expectTheComposerTakesTheWords(const std::string& after)
    {
        SCOPED_TRACE(after);
        // A fatal assertion returns from this helper alone; the calling test goes on to its next
        // statement.
        ASSERT_TRUE(field);
        // An open popup grabs the keys, so typing before it is gone would test the popup and not
        // the focus it leaves behind.
        EXPECT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; })) << "something still holds the keys";
        // The Space between the two words matters: a button that kept the focus would be pressed
        // by it and open its popup again.
        input.type(QStringLiteral("still here"));
        EXPECT_TRUE(spinUntil([&] { return field->toPlainText() == QStringLiteral("still here"); }))
            << "after " << after << " the composer holds \"" << field->toPlainText().toStdString() << "\"; the keys go to " << focusName();
        // The streamed text is evaluated only when the check fails, that is when there is a popup,
        // so the pointer in it is not null there.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a key opened " << QApplication::activePopupWidget()->metaObject()->className();
        // The checks above don't end the helper, so a popup opened by mistake is closed here, or
        // it would take the keys of the next round too.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The text is compared whole, so leftovers would spoil the next round: it would read
        // "still herestill here". Focus is set directly as well, so that one failed round doesn't
        // make the following ones fail.
        field->clear();
        field->setFocus(Qt::MouseFocusReason);
        spinUntil([&] { return field->hasFocus(); });
    }

    // Null until openProject finds the composer's editor. The window owns the widget; this is a
    // plain pointer that does not notice its deletion.
    QPlainTextEdit* field = nullptr;
};

TEST_F(KeyboardAfterClosing, ClosingTheVersionHistoryGivesTheKeysBackToTheComposer)
{
    // Without the wrapper, a fatal failure inside signInAndLoad would end that function only, and
    // the test would run on without a loaded session.
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ProjectWindowContent* window = openProject();
    ASSERT_TRUE(window) << "the keys go to " << focusName();
    LoggedInView* view = window->loggedInView();
    QWidget* clock = view->toolbar()->itemWidget(ProjectWindowToolbar::versionControlItem);
    ASSERT_TRUE(clock);
    ASSERT_TRUE(spinUntil([&] { return clock->isEnabled(); }));

    // Opened with the clock button each time; closed with its Cancel, with Escape, and with the
    // clock button again, the keyboard in the history's list or in the composer.
    enum class Close { cancel, escape, button };
    // All three rounds use the same window, so the second and third also show that the history
    // opens again after being closed another way.
    for (const Close close : { Close::cancel, Close::escape, Close::button }) {
        const char* how = close == Close::cancel ? "Cancel" : close == Close::escape ? "Escape" : "the clock button";
        SCOPED_TRACE(how);
        input.click(*clock);
        ASSERT_TRUE(spinUntil([&] { return view->versionHistory() && view->versionHistory()->isVisible(); })) << "the history did not open";
        if (close == Close::escape) {
            input.key(XK_Escape);
        } else if (close == Close::cancel) {
            ASSERT_TRUE(spinUntil([&] { return view->versionHistory()->cancelButton()->isVisible(); }));
            input.click(*view->versionHistory()->cancelButton());
        } else {
            input.click(*clock);
        }
        // The mode tells that the history has given up its place; the field may show a moment
        // later, hence the separate wait for it before typing.
        ASSERT_TRUE(spinUntil([&] { return view->sidebarContentMode() == LoggedInView::SidebarContentMode::conversation; }))
            << how << " left the history open";
        ASSERT_TRUE(spinUntil([&] { return field->isVisible(); }));
        expectTheComposerTakesTheWords(std::string("closing the history with ") + how);
    }
}

TEST_F(KeyboardAfterClosing, EscapeOnAMenuOfTheMenuBarGivesTheKeysBackToTheComposer)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ProjectWindowContent* window = openProject();
    ASSERT_TRUE(window) << "the keys go to " << focusName();
    QMenuBar* bar = MenuCommands::menuBar(*window);
    ASSERT_TRUE(bar);
    // Collects the titles of the menus really tried, for the count after the loop.
    QStringList titles;
    for (QAction* action : bar->actions()) {
        QMenu* menu = action->menu();
        if (!menu || !action->isVisible())
            continue;
        titles << action->text();
        SCOPED_TRACE(action->text().toStdString());
        // actionGeometry is relative to the bar, while input takes screen positions, hence the
        // mapping.
        input.click(bar->mapToGlobal(bar->actionGeometry(action).center()));
        ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << "the menu did not open";
        input.key(XK_Escape);
        ASSERT_TRUE(spinUntil([&] { return !menu->isVisible(); })) << "Escape left the menu open";
        expectTheComposerTakesTheWords("Escape on the " + action->text().toStdString() + " menu");
    }
    // Keeps the loop from passing by doing nothing: if the bar had no visible menus, no round
    // would run and nothing above would fail.
    EXPECT_GE(titles.size(), 5) << titles.join(", ").toStdString();

    // After a glance at the Window menu, Return sends the message typed: it neither opens the
    // menu again nor runs its first item (which minimizes the window).
    QAction* windowMenu = nullptr;
    // Found by object name, so the wording of the title plays no part.
    for (QAction* action : bar->actions())
        if (action->menu() && action->menu()->objectName() == QLatin1String("window"))
            windowMenu = action;
    ASSERT_TRUE(windowMenu);
    input.click(bar->mapToGlobal(bar->actionGeometry(windowMenu).center()));
    ASSERT_TRUE(spinUntil([&] { return windowMenu->menu()->isVisible(); }));
    input.key(XK_Escape);
    ASSERT_TRUE(spinUntil([&] { return !windowMenu->menu()->isVisible(); }));
    input.type(QStringLiteral("hello"));
    ASSERT_TRUE(spinUntil([&] { return field->toPlainText() == QStringLiteral("hello"); })) << "the keys go to " << focusName();
    input.key(XK_Return);
    // Waiting for the field to empty also shows that Return has been handled, so the two checks
    // below look at its outcome and not at a moment before it.
    EXPECT_TRUE(spinUntil([&] { return field->toPlainText().isEmpty(); })) << "Return did not send the message";
    EXPECT_FALSE(windowMenu->menu()->isVisible()) << "Return opened the menu again";
    EXPECT_FALSE(window->isMinimized()) << "Return ran the menu's first item";
}

TEST_F(KeyboardAfterClosing, EscapeOnAPopoverOfTheProjectWindowGivesTheKeysBackToTheComposer)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ProjectWindowContent* window = openProject();
    ASSERT_TRUE(window) << "the keys go to " << focusName();
    // A QPointer turns null when its widget is destroyed, so a toolbar or composer that rebuilds
    // its controls leaves no dangling pointer here.
    QPointer<QWidget> run = window->loggedInView()->toolbar()->itemWidget(ProjectWindowToolbar::runTargetItem);
    ASSERT_TRUE(run);
    ASSERT_TRUE(spinUntil([&] { return run->isEnabled(); }));
    QPointer<QWidget> sessions;
    QPointer<QWidget> models;
    // Both triggers must be visible in the same poll; a hidden one counts as null and the wait
    // goes on.
    ASSERT_TRUE(spinUntil([&] {
        auto* sessionPicker = test::findView<SessionPickerControl>(*window);
        auto* modelPicker = test::findView<AgentModelPickerControl>(*window);
        sessions = sessionPicker && sessionPicker->trigger() && sessionPicker->trigger()->isVisible() ? sessionPicker->trigger() : nullptr;
        models = modelPicker && modelPicker->trigger() && modelPicker->trigger()->isVisible() ? modelPicker->trigger() : nullptr;
        return sessions && models;
    })) << "the composer's pickers do not show";

    for (const auto& [name, trigger] : { std::pair { "Run on…", run }, std::pair { "the conversation picker", sessions },
             std::pair { "the model picker", models } }) {
        SCOPED_TRACE(name);
        // The pairs hold copies of the QPointers, which still follow their widgets: a trigger
        // destroyed during an earlier round is caught here before it is dereferenced.
        ASSERT_TRUE(trigger);
        input.click(*trigger);
        // Asks the application for its active popup, so one check serves all three popovers
        // whatever their classes.
        ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() && QApplication::activePopupWidget()->isVisible(); },
            std::chrono::seconds(5)))
            << "the popover did not open";
        input.key(XK_Escape);
        ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }, std::chrono::seconds(5))) << "Escape left it open";
        expectTheComposerTakesTheWords(std::string("Escape on ") + name);
    }
}

TEST_F(KeyboardAfterClosing, EscapeOnTheProjectSettingsSheetGivesTheKeysBackToTheComposer)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ProjectWindowContent* window = openProject();
    ASSERT_TRUE(window) << "the keys go to " << focusName();
    QWidget* settings = window->loggedInView()->toolbar()->itemWidget(ProjectWindowToolbar::projectSettingsItem);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(spinUntil([&] { return settings->isEnabled(); }));
    input.click(*settings);
    QPointer<QWidget> sheet;
    // The sheet must be active, not just present, or Escape could go to the window behind it.
    ASSERT_TRUE(spinUntil([&] {
        sheet = QApplication::activeModalWidget();
        return sheet && isActive(sheet);
    })) << "the sheet did not open";
    input.key(XK_Escape);
    // Closing may hide the sheet or delete it; a deleted one reads as null through the QPointer,
    // and both count as closed.
    ASSERT_TRUE(spinUntil([&] { return !sheet || !sheet->isVisible(); })) << "Escape left the sheet open";
    // The window manager hands activation back in its own time, and the helper waits only for
    // popups, not for this. Keys typed earlier could miss the window.
    ASSERT_TRUE(spinUntil([&] { return isActive(window); }));
    expectTheComposerTakesTheWords("Escape on the project's settings");
}

} // namespace
} // namespace vorlix
