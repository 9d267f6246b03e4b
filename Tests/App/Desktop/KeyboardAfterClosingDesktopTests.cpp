// Where the keys go once something that took them closes, in the whole application on a desktop
// with a window manager: the version history. The words typed next arrive in the composer,
// without a click on it first, and a Space opens nothing.
#include "App/Desktop/DesktopFixture.h"

#include "App/Composer/InputField.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/ProjectWindowToolbar.h"
#include "App/Transcript/AgentProjectVersionHistorySidebar.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <X11/keysym.h>

namespace vorlix {
namespace {

using test::spinUntil;

class KeyboardAfterClosing : public test::DesktopIntegration {
protected:
    // The project's window in front, with the keyboard in its composer's message field.
    ProjectWindowContent* openProject()
    {
        AppServerProjectRecord record;
        record.name = "Weather";
        addProject("p1", record);
        auto* window = open(test::existingAgentProject("p1"));
        if (!window || !QTest::qWaitForWindowExposed(window) || !bringToFront(window))
            return nullptr;
        field = nullptr;
        spinUntil([&] {
            auto* composer = test::findView<InputField>(*window);
            field = composer && composer->isVisible() ? composer->editor() : nullptr;
            return field && field->isVisible();
        });
        if (!field)
            return nullptr;
        // Where a person starts: the keyboard in the message field.
        input.click(*field);
        return spinUntil([&] { return field->hasFocus(); }) ? window : nullptr;
    }

    // The words typed now arrive in the composer, and Space with them: nothing reopens; the
    // field is emptied again afterwards.
    void expectTheComposerTakesTheWords(const std::string& after)
    {
        SCOPED_TRACE(after);
        ASSERT_TRUE(field);
        EXPECT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; })) << "something still holds the keys";
        input.type(QStringLiteral("still here"));
        EXPECT_TRUE(spinUntil([&] { return field->toPlainText() == QStringLiteral("still here"); }))
            << "after " << after << " the composer holds \"" << field->toPlainText().toStdString() << "\"; the keys go to " << focusName();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a key opened " << QApplication::activePopupWidget()->metaObject()->className();
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        field->clear();
        field->setFocus(Qt::MouseFocusReason);
        spinUntil([&] { return field->hasFocus(); });
    }

    QPlainTextEdit* field = nullptr;
};

TEST_F(KeyboardAfterClosing, ClosingTheVersionHistoryGivesTheKeysBackToTheComposer)
{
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
        ASSERT_TRUE(spinUntil([&] { return view->sidebarContentMode() == LoggedInView::SidebarContentMode::conversation; }))
            << how << " left the history open";
        ASSERT_TRUE(spinUntil([&] { return field->isVisible(); }));
        expectTheComposerTakesTheWords(std::string("closing the history with ") + how);
    }
}

} // namespace
} // namespace vorlix
