// The new-project screen on a desktop, worked with presses and keys that the X server makes:
// opened from Home's "+" or with Ctrl+N it takes the words typed at once in its prompt field,
// and every choice on it hands the keyboard back there; the Agent button's switch turns the new
// project into a classic one, and the composer then takes the next click and the keys typed
// after it; Tab walks the screen in reading order, and every control it reaches shows it.
#include "App/Desktop/DesktopFixture.h"

#include "App/Composer/AgentModelPickerControl.h"
#include "App/Composer/ControlBarButtons.h"
#include "App/NewProject/NewProjectPlatformPicker.h"
#include "App/NewProject/NewProjectView.h"
#include "App/Transcript/AgentPopoverContent.h"
#include "Transcript/Cells/TranscriptCell.h"
#include "UIShared/Theme/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <X11/keysym.h>

namespace vorlix {
namespace {

using test::spinUntil;

class NewProjectScreenDesktop : public test::DesktopIntegration {
protected:
    // The screen of the project window that shows one.
    NewProjectView* shownScreen()
    {
        NewProjectView* screen = nullptr;
        spinUntil([&] {
            auto* window = app->windows().projectWindow(OpenProject::makeNew(ProjectSource::agent));
            screen = window ? test::findView<NewProjectView>(*window) : nullptr;
            return screen && screen->isVisible() && isActive(screen->window());
        });
        return screen;
    }

    // What the keys reach, for a message.
    static std::string focusName()
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return "nothing";
        return std::string(focus->metaObject()->className()) + " \"" + focus->accessibleName().toStdString() + "\" in "
            + focus->window()->windowTitle().toStdString();
    }

    // Types `words` and expects the prompt field to hold `expected` afterwards, nothing opened.
    void expectTypedIntoThePrompt(const QString& words, const QString& expected, const char* after)
    {
        SCOPED_TRACE(after);
        QPlainTextEdit* editor = m_screen->composer()->editor();
        EXPECT_TRUE(spinUntil([&] { return editor->hasFocus(); })) << "the keys go to " << focusName();
        input.type(words);
        EXPECT_TRUE(spinUntil([&] { return editor->toPlainText() == expected; })) << "the prompt holds \"" << editor->toPlainText().toStdString() << "\"";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a key opened a popover";
    }

    NewProjectView* m_screen = nullptr;
};

// How much of the widget the X server draws in the accent colour: its focus ring, where it has one.
int accentPixels(const QWidget& widget)
{
    QTest::qWait(150);
    const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    const QImage picture = widget.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QColor accent = Theme(widget.palette()).color(Theme::Role::Accent);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor seen = picture.pixelColor(x, y);
            if (std::abs(seen.red() - accent.red()) < 40 && std::abs(seen.green() - accent.green()) < 40 && std::abs(seen.blue() - accent.blue()) < 40)
                ++count;
        }
    return count;
}

// Tab walks the screen as it reads and every control it reaches shows that it has the keyboard:
// without a sign, Space toggles a chip nobody can see.
TEST_F(NewProjectScreenDesktop, TabWalksTheScreenInReadingOrderAndEachControlItReachesShowsIt)
{
    m_screen = openTheNewProjectScreen();
    ASSERT_TRUE(m_screen);
    ASSERT_TRUE(bringToFront(m_screen->window()));
    InputField* composer = m_screen->composer();
    // Something to send, so that "Send" takes part.
    expectTypedIntoThePrompt(QStringLiteral("A"), QStringLiteral("A"), "the screen opened");
    const NewProjectPlatformPicker& picker = *m_screen->platformPicker();
    const std::vector<std::pair<QWidget*, const char*>> walk {
        { composer->attachmentMenu(), "the paperclip" },
        { composer->modelPicker()->trigger(), "the model" },
        { composer->sendButton(), "Send" },
        { picker.chip(NewProjectPlatformChoice::iPhone), "the iPhone chip" },
        { picker.chip(NewProjectPlatformChoice::iPad), "the iPad chip" },
        { picker.chip(NewProjectPlatformChoice::mac), "the Mac chip" },
        { picker.chip(NewProjectPlatformChoice::watch), "the Apple Watch chip" },
        { picker.extensionsButton(), "Extensions" },
        { m_screen->agentButton(), "Agent" },
    };
    std::vector<int> unfocused;
    for (const auto& [control, name] : walk)
        unfocused.push_back(accentPixels(*control));
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const auto& [control, name] = walk[i];
        SCOPED_TRACE(name);
        input.key(XK_Tab);
        ASSERT_TRUE(spinUntil([&] { return control->hasFocus(); })) << "Tab went to " << focusName();
        EXPECT_GT(accentPixels(*control), unfocused[i] + 2 * (control->width() + control->height())) << "it draws no focus";
    }
    // Round again to the prompt, whose sign is its text cursor.
    input.key(XK_Tab);
    EXPECT_TRUE(spinUntil([&] { return composer->editor()->hasFocus(); })) << "Tab went to " << focusName();
}

TEST_F(NewProjectScreenDesktop, OpenedFromHomeOrWithCtrlNTheScreenTakesTheWordsTypedAtOnce)
{
    answerWithAClassicProject();
    ASSERT_NO_FATAL_FAILURE(signInAndLoad());
    ASSERT_TRUE(spinUntil([&] { return app->client().session()->hasNonLearnProject(); }));
    for (const char* way : { "Home's +", "Ctrl+N" }) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(bringToFront(home()));
        if (std::string_view(way) == "Ctrl+N") {
            input.key(XK_n, test::DesktopInput::Control::held);
        } else {
            auto* plus = home()->findChild<QToolButton*>(QStringLiteral("new-project"));
            ASSERT_TRUE(plus && plus->isEnabled());
            // Its menu's first item, "New Project…", chosen with the keys as a person may. The
            // menu runs its own loop from the press until it closes, so the keys are given from
            // inside it.
            bool menuOpened = false;
            QTimer::singleShot(500, [&] {
                menuOpened = QApplication::activePopupWidget() != nullptr;
                input.key(XK_Down);
                input.key(XK_Return);
            });
            input.click(*plus);
            ASSERT_TRUE(spinUntil([&] { return menuOpened; })) << "the menu did not open";
        }
        m_screen = shownScreen();
        ASSERT_TRUE(m_screen) << "the new-project screen is not in front";
        m_screen->composer()->editor()->clear();
        expectTypedIntoThePrompt(QStringLiteral("A tip calculator"), QStringLiteral("A tip calculator"), "the screen opened");
        close(m_screen->window());
        ASSERT_TRUE(spinUntil([&] { return homeShows(); }));
    }
}

TEST_F(NewProjectScreenDesktop, EveryChoiceOnTheScreenHandsTheKeyboardBackToThePrompt)
{
    m_screen = openTheNewProjectScreen();
    ASSERT_TRUE(m_screen);
    ASSERT_TRUE(bringToFront(m_screen->window()));
    QString prompt = QStringLiteral("A tip");
    expectTypedIntoThePrompt(prompt, prompt, "the screen opened");

    // A platform chip.
    input.click(*m_screen->platformPicker()->chip(NewProjectPlatformChoice::iPad));
    ASSERT_TRUE(spinUntil([&] { return m_screen->platformPicker()->chip(NewProjectPlatformChoice::iPad)->isSelected(); }));
    expectTypedIntoThePrompt(QStringLiteral(" calculator"), prompt += QStringLiteral(" calculator"), "an iPad chip was chosen");

    // An extension switched on in the Extensions popover, which Escape closes.
    input.click(*m_screen->platformPicker()->extensionsButton());
    ASSERT_TRUE(spinUntil([&] { return m_screen->platformPicker()->extensionSwitches().size() == 3; })) << "Extensions did not open";
    QCheckBox* widget = m_screen->platformPicker()->extensionSwitches().front();
    input.click(*widget);
    ASSERT_TRUE(spinUntil([&] { return widget->isChecked(); }));
    input.key(XK_Escape);
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    expectTypedIntoThePrompt(QStringLiteral(" with"), prompt += QStringLiteral(" with"), "a widget was switched on");

    // A model from the composer's model picker.
    auto* models = m_screen->composer()->modelPicker();
    ASSERT_TRUE(models && models->trigger()->isVisible());
    input.click(*models->trigger());
    ASSERT_TRUE(spinUntil([&] { return models->rows().size() > 1; })) << "the model picker did not open";
    input.click(*models->rows().back());
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; })) << "choosing a model left the picker open";
    expectTypedIntoThePrompt(QStringLiteral(" tips"), prompt += QStringLiteral(" tips"), "a model was chosen");

    // The Agent button's popover, closed again with Escape.
    ASSERT_TRUE(m_screen->agentButton()->isVisible());
    input.click(*m_screen->agentButton());
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; })) << "the Agent popover did not open";
    input.key(XK_Escape);
    ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    expectTypedIntoThePrompt(QStringLiteral(" now"), prompt += QStringLiteral(" now"), "the Agent popover closed");
}

TEST_F(NewProjectScreenDesktop, AfterTheAgentSwitchIsTurnedOffTheComposerTakesTheClickAndTheTypedPrompt)
{
    NewProjectView* screen = openTheNewProjectScreen();
    ASSERT_TRUE(screen);
    auto* window = dynamic_cast<ProjectWindowContent*>(screen->window());
    ASSERT_TRUE(window && bringToFront(window));
    ASSERT_TRUE(spinUntil([&] { return screen->agentButton()->isVisible(); }));
    QPlainTextEdit* editor = screen->composer()->editor();

    input.click(*screen->agentButton());
    AgentPopoverContent* popover = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (popover = dynamic_cast<AgentPopoverContent*>(QApplication::activePopupWidget())) != nullptr; }));
    QCheckBox* agent = popover->agentSwitch();
    ASSERT_TRUE(agent && agent->isChecked());
    input.click(*agent);
    ASSERT_TRUE(spinUntil([&] { return !NewProjectView::isAgentProject(window->project()); })) << "the switch did not make the project classic";

    // The click on the composer closes the popover and puts the text cursor there.
    input.click(*editor);
    EXPECT_TRUE(spinUntil([] { return QApplication::activePopupWidget() == nullptr; })) << "the popover stayed open";
    EXPECT_TRUE(spinUntil([&] { return editor->hasFocus(); })) << "the keys go to "
                                                                << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    input.type(QStringLiteral("A tip calculator"));
    EXPECT_TRUE(spinUntil([&] { return editor->toPlainText() == QStringLiteral("A tip calculator"); })) << editor->toPlainText().toStdString();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a key opened a popover";
}

} // namespace
} // namespace vorlix
