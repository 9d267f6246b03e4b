// The new-project screen on a desktop, worked with presses and keys that the X server makes:
// the Agent button's switch turns the new project into a classic one, and the composer then
// takes the next click and the keys typed after it.
#include "App/Desktop/DesktopFixture.h"

#include "App/NewProject/NewProjectPlatformPicker.h"
#include "App/NewProject/NewProjectView.h"
#include "App/Transcript/AgentPopoverContent.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace vorlix {
namespace {

using test::spinUntil;

using NewProjectScreenDesktop = test::DesktopIntegration;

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
