// The console in a signed-in project window of the whole application: where it starts, and a
// failed build on this Mac opening it and reaching the composer through "Add to Chat".
#include "ProjectWindowFixture.h"

#include "App/Console/ConsolePanel.h"
#include "App/Console/ConsolePanelBottomBar.h"
#include "App/Console/ConsolePanelContentView.h"
#include "App/ProjectWindow/LoggedInView.h"
#include "App/State/AppStateManager.h"
#include "App/State/ProjectStateManager.h"
#include "App/State/ProjectWindowEnvironment.h"

#include <gtest/gtest.h>

#include <QPushButton>

namespace vorlix {
namespace {

using test::ProjectWindowIntegration;
using test::spinUntil;

TEST_F(ProjectWindowIntegration, AFailedMacBuildOpensTheConsoleAndAddToChatFillsTheComposer)
{
    signInAndLoad();
    addProject("p1", {});
    const OpenProject project = test::existingAgentProject("p1");
    auto* window = open(project);
    ASSERT_TRUE(window && window->loggedInView());
    auto* view = window->loggedInView()->projectView();
    ASSERT_TRUE(view && view->consolePanel());
    const auto environment = window->loggedInView()->environment();
    EXPECT_EQ(view->environment(), environment);
    EXPECT_EQ(environment->agentProjectState.value(), controller().projectList().state(AgentProjectID("p1"))) << "the open project's state";
    EXPECT_FALSE(view->isConsoleExpanded().value()) << "a new window starts collapsed";
    EXPECT_EQ(environment->selectedSourceID().get(), ConsoleSource::ID::embedded);
    EXPECT_EQ(view->consolePanelHeight().value(), 240);

    auto& draft = app->projectStateManager()->state(project)->message;
    draft.set("Please look");
    app->appStateManager().shouldFocusPrompt.set(false);
    auto mac = std::make_shared<MacPreviewController>(nullptr, MacRunDestination {});
    environment->macPreviewController.set(mac);
    mac->setLastRunTrigger(RunTrigger::manual);
    mac->emitEvent({ PreviewGroupEvent::BuildOutputChanged { "main.swift:2:2: error: stop\n" } });
    mac->emitEvent({ PreviewGroupEvent::StatusChanged { RunStatus::error("Build failed.", RunStatus::ErrorKind::build) } });
    ASSERT_TRUE(spinUntil([&] { return view->isConsoleExpanded().value(); })) << "the failed build opens the console";
    EXPECT_EQ(view->consolePanel()->contentView()->shownText(), "main.swift:2:2: error: stop");
    EXPECT_EQ(environment->selectedSourceID().get(), ConsoleSource::ID::mac) << "the source that printed took the selection";

    auto* addToChat = view->consolePanel()->bottomBar()->addToChatButton();
    ASSERT_FALSE(addToChat->isHidden());
    addToChat->click();
    EXPECT_EQ(draft.value(), std::string("Please look\n\n") + consoleFixItPromptPrefix + "main.swift:2:2: error: stop");
}

} // namespace
} // namespace vorlix
