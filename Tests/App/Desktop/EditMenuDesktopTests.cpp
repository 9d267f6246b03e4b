// The Edit menu in the whole application on a desktop with a window manager: Focus Message
// Field (Ctrl+/) and Send Message (Ctrl+Return) act on the composer of the window in front,
// whichever window was opened first, and the text-editing group before them (Undo, Redo, Cut,
// Copy, Paste, Delete, Select All) acts on the text field that has the keyboard, chosen with
// the mouse from the menu or with its keys in the field, once.
#include "App/Desktop/DesktopFixture.h"

#include "App/Composer/InputField.h"
#include "App/Menus/MenuCommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include <X11/keysym.h>

namespace vorlix {
namespace {

using test::spinUntil;

class EditMenuDesktop : public test::DesktopIntegration {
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

    // The message field of the window's composer, once it shows.
    static QPlainTextEdit* messageField(QWidget& window)
    {
        QPlainTextEdit* field = nullptr;
        spinUntil([&] {
            auto* composer = test::findView<InputField>(window);
            field = composer && composer->isVisible() ? composer->editor() : nullptr;
            return field && field->isVisible();
        });
        return field;
    }

    static QMenu* drawnMenu(QWidget& window, const char* id)
    {
        QMenuBar* bar = MenuCommands::menuBar(window);
        if (!bar)
            return nullptr;
        for (QAction* action : bar->actions())
            if (action->objectName() == QLatin1String(id))
                return action->menu();
        return nullptr;
    }

    // The Edit menu as the window's bar draws it: titles, "-" for a separator, "~" before a
    // disabled entry.
    QStringList editMenu(QWidget& window)
    {
        app->menuCommands().refresh();
        QStringList entries;
        if (QMenu* menu = drawnMenu(window, "edit"))
            for (QAction* action : menu->actions())
                entries << (action->isSeparator() ? QStringLiteral("-") : (action->isEnabled() ? QString() : QStringLiteral("~")) + action->text());
        return entries;
    }

    // Opens the Edit menu with a click on its title and clicks the entry.
    void choose(QWidget& window, const char* entryID)
    {
        SCOPED_TRACE(entryID);
        QMenuBar* bar = MenuCommands::menuBar(window);
        QMenu* menu = drawnMenu(window, "edit");
        ASSERT_TRUE(bar && menu);
        input.click(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).center()));
        ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << "the Edit menu did not open";
        QAction* entry = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            entry = nullptr;
            for (QAction* action : menu->actions())
                if (action->objectName() == QLatin1String(entryID))
                    entry = action;
            return entry && entry->isEnabled();
        })) << "the entry is not there or not enabled";
        input.click(menu->mapToGlobal(menu->actionGeometry(entry).center()));
        ASSERT_TRUE(spinUntil([&] { return !menu->isVisible(); })) << "the menu stayed open";
    }
};

TEST_F(EditMenuDesktop, FocusMessageFieldAndSendMessageActOnTheWindowInFront)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    // Weather's composer is made first: it was the one that took every request.
    auto* weather = openProject("p1", "Weather");
    auto* recipes = openProject("p2", "Recipes");
    ASSERT_TRUE(weather && recipes);
    QPlainTextEdit* weatherField = messageField(*weather);
    QPlainTextEdit* recipesField = messageField(*recipes);
    ASSERT_TRUE(weatherField && recipesField);

    ASSERT_TRUE(bringToFront(weather));
    ASSERT_TRUE(spinUntil([&] { return weatherField->hasFocus(); })) << "the keys go to " << focusName();
    input.type(QStringLiteral("weather draft"));
    ASSERT_TRUE(spinUntil([&] { return weatherField->toPlainText() == QStringLiteral("weather draft"); }));

    ASSERT_TRUE(bringToFront(recipes));
    ASSERT_TRUE(spinUntil([&] { return recipesField->hasFocus(); })) << "the keys go to " << focusName();
    input.type(QStringLiteral("recipes draft"));
    ASSERT_TRUE(spinUntil([&] { return recipesField->toPlainText() == QStringLiteral("recipes draft"); }));

    // Tab takes the keyboard out of the field; Ctrl+/ brings it back, in the window in front.
    for (QWidget* front : { static_cast<QWidget*>(recipes), static_cast<QWidget*>(weather) }) {
        SCOPED_TRACE(front->windowTitle().toStdString());
        ASSERT_TRUE(bringToFront(front));
        QPlainTextEdit* field = front == recipes ? recipesField : weatherField;
        ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); })) << "the keys go to " << focusName();
        input.key(XK_Tab);
        ASSERT_TRUE(spinUntil([&] { return !field->hasFocus(); })) << "Tab left the keyboard in the field";
        input.key(XK_slash, test::DesktopInput::Control::held);
        EXPECT_TRUE(spinUntil([&] { return field->hasFocus(); })) << "Ctrl+/ did not focus the message field in front";
        EXPECT_FALSE(app->appStateManager().shouldFocusPrompt.value());
    }

    // Ctrl+Return sends the draft of the window in front and leaves the other's.
    ASSERT_TRUE(bringToFront(recipes));
    input.key(XK_Return, test::DesktopInput::Control::held);
    EXPECT_TRUE(spinUntil([&] { return recipesField->toPlainText().isEmpty(); })) << "the draft in front did not go: " << recipesField->toPlainText().toStdString();
    EXPECT_EQ(weatherField->toPlainText(), QStringLiteral("weather draft")) << "the draft behind went";
    EXPECT_FALSE(app->appStateManager().shouldSendMessage.value());

    ASSERT_TRUE(bringToFront(weather));
    input.key(XK_Return, test::DesktopInput::Control::held);
    EXPECT_TRUE(spinUntil([&] { return weatherField->toPlainText().isEmpty(); })) << "the second window's draft did not go";
}

TEST_F(EditMenuDesktop, TheTextEditingGroupActsOnTheFieldThatHasTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    auto* weather = openProject("p1", "Weather");
    ASSERT_TRUE(weather && bringToFront(weather));
    QPlainTextEdit* field = messageField(*weather);
    ASSERT_TRUE(field);
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); })) << "the keys go to " << focusName();
    QApplication::clipboard()->clear();

    // An empty field has nothing to undo, cut, copy or select; Paste is always offered.
    EXPECT_EQ(editMenu(*weather), QStringList({ "~Undo", "~Redo", "-", "~Cut", "~Copy", "Paste", "~Delete", "~Select All", "-",
                                      "Focus Message Field", "~Send Message" }));

    input.type(QStringLiteral("tip jar"));
    ASSERT_TRUE(spinUntil([&] { return field->toPlainText() == QStringLiteral("tip jar"); }));
    EXPECT_EQ(editMenu(*weather), QStringList({ "Undo", "~Redo", "-", "~Cut", "~Copy", "Paste", "~Delete", "Select All", "-",
                                      "Focus Message Field", "Send Message" }));

    ASSERT_NO_FATAL_FAILURE(choose(*weather, "edit.selectAll"));
    EXPECT_TRUE(spinUntil([&] { return field->textCursor().selectedText() == QStringLiteral("tip jar"); })) << "Select All selected nothing";
    EXPECT_TRUE(field->hasFocus()) << "the menu left the keyboard elsewhere";
    ASSERT_NO_FATAL_FAILURE(choose(*weather, "edit.cut"));
    EXPECT_TRUE(spinUntil([&] { return field->toPlainText().isEmpty(); })) << "Cut left " << field->toPlainText().toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("tip jar"));
    ASSERT_NO_FATAL_FAILURE(choose(*weather, "edit.paste"));
    EXPECT_TRUE(spinUntil([&] { return field->toPlainText() == QStringLiteral("tip jar"); })) << "Paste gave " << field->toPlainText().toStdString();
    ASSERT_NO_FATAL_FAILURE(choose(*weather, "edit.undo"));
    EXPECT_TRUE(spinUntil([&] { return field->toPlainText().isEmpty(); })) << "Undo left " << field->toPlainText().toStdString();
    ASSERT_NO_FATAL_FAILURE(choose(*weather, "edit.redo"));
    EXPECT_TRUE(spinUntil([&] { return field->toPlainText() == QStringLiteral("tip jar"); })) << "Redo gave " << field->toPlainText().toStdString();

    // The keys in the field act once, not again through the menu's shortcuts.
    input.key(XK_a, test::DesktopInput::Control::held);
    input.key(XK_c, test::DesktopInput::Control::held);
    input.key(XK_End);
    input.key(XK_v, test::DesktopInput::Control::held);
    EXPECT_TRUE(spinUntil([&] { return field->toPlainText() == QStringLiteral("tip jartip jar"); })) << "the keys gave " << field->toPlainText().toStdString();
    QTest::qWait(200);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("tip jartip jar"));

    // Out of a text field the group is off, its keys left to the view that has the keyboard.
    input.key(XK_Tab);
    ASSERT_TRUE(spinUntil([&] { return !field->hasFocus(); }));
    const QStringList outside = editMenu(*weather);
    ASSERT_GE(outside.size(), 8);
    EXPECT_EQ(outside.mid(0, 8), QStringList({ "~Undo", "~Redo", "-", "~Cut", "~Copy", "~Paste", "~Delete", "~Select All" }))
        << "with the keyboard on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

} // namespace
} // namespace vorlix
