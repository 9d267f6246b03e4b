// The toolbar's run button over a stand-in machine's real simulator setup: it opens the list of
// run destinations, and starts a Simulator-app run that waited for the setup once it completes.
#include "App/RunTargets/ExternalRunnerToolbarButton.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Base/Process/Process.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <QFrame>

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::spinUntil;
using test::StandInMachine;

class ExternalRunnerToolbarButtonTest : public ::testing::Test {
protected:
    // The button goes first because it holds a plain pointer to the manager. The manager's
    // background work is then given up to 30 seconds to end while the members it was built from
    // still exist; the members themselves are destroyed after this body.
    ~ExternalRunnerToolbarButtonTest() override
    {
        button.reset();
        if (manager)
            spinUntil([&] { return !manager->state().task() && !manager->isReportingXcodeVersion(); }, std::chrono::seconds(30));
    }

    // Calling this again destroys the previous manager, so a button made for that one has to be
    // reset beforehand.
    void startSetup()
    {
        manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
        settle();
    }
    // Runs the event loop until the manager has finished looking at the machine. A failed
    // assertion leaves this helper alone, and the calling test goes on.
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] { return !manager->state().isLoading(); }, std::chrono::seconds(30)));
    }
    // Completes a setup that waited for the licence. Accepting it does not by itself tell the
    // manager, so a refresh has to follow, and the state is read only after that look has settled.
    void acceptLicenseAndRecheck()
    {
        ASSERT_TRUE(Process::runBlocking({ .arguments = { "xcodebuild", "-license", "accept" } }).status.isSuccess());
        manager->refresh();
        settle();
        ASSERT_TRUE(manager->state().isComplete());
    }

    // The app supports iPhone and Mac, which gives the button both a Simulator run and a Mac run
    // to count. The closures capture the fixture, and the binding lets the button lower the same
    // showSetup flag that a test raises.
    ExternalRunnerToolbarButton::Inputs inputs(bool canRun = true)
    {
        ExternalRunnerToolbarPopover::Inputs destinations;
        destinations.supportedPlatforms = SupportedPlatforms(true, false, true, false);
        destinations.canRun = canRun;
        destinations.xcodeSimulatorPreviewMenuActions.supportedPlatforms = destinations.supportedPlatforms;
        destinations.xcodeSimulatorPreviewMenuActions.run = [this] { ++simulatorRuns; };
        destinations.macPreviewMenuActions.run = [this] { ++macRuns; };
        return { std::move(destinations), Binding<bool>::of(showSetup) };
    }
    // The reference is good until the button is reset or this is called again, since either
    // destroys the button it names.
    ExternalRunnerToolbarButton& show(ExternalRunnerToolbarButton::Inputs in)
    {
        button = std::make_unique<ExternalRunnerToolbarButton>(std::move(in), SimulatorSetupEnvironment { manager.get(), &analytics, {} });
        button->show();
        return *button;
    }

    // Members are destroyed in reverse order, so this one, declared first, goes last. For the same
    // reason the manager stands below the runtimes and analytics it is built from.
    test::DrainEventsAtEnd drain;
    StandInMachine machine;
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    std::unique_ptr<SimulatorSetupManager> manager;
    Observable<bool> showSetup { false };
    std::unique_ptr<ExternalRunnerToolbarButton> button;
    int simulatorRuns = 0;
    int macRuns = 0;
};

TEST_F(ExternalRunnerToolbarButtonTest, IsDisabledWhileTheProjectCannotRunAndNoStatusChangesIt)
{
    startSetup();
    ExternalRunnerToolbarButton& shown = show(inputs(false));
    const QImage icon = shown.icon().pixmap(16).toImage();
    EXPECT_FALSE(shown.isEnabled());
    // Qt ignores a click on a disabled button, so no popover may open.
    shown.click();
    EXPECT_FALSE(shown.isShowingDestinationsPopover());
    const RunStatus statuses[] = { RunStatus::building(), RunStatus::running(), RunStatus::error("failed", RunStatus::ErrorKind::build),
        RunStatus::preparingDevice(), RunStatus::idle() };
    for (const RunStatus& status : statuses) {
        // Both values are tried under each status, so enablement is shown to follow canRun alone:
        // the button is enabled while building and disabled while idle if canRun says so. Text,
        // tooltip and icon must match the first picture throughout.
        for (const bool canRun : { false, true }) {
            auto in = inputs(canRun);
            in.destinations.xcodeSimulatorPreviewMenuActions.status = status;
            in.destinations.macPreviewMenuActions.status = status;
            in.destinations.physicalPreviewMenuActions.status = status;
            shown.setInputs(in);
            EXPECT_EQ(shown.isEnabled(), canRun);
            EXPECT_EQ(shown.text(), "Run on…");
            EXPECT_EQ(shown.toolTip(), "Run on…");
            EXPECT_EQ(shown.icon().pixmap(16).toImage(), icon);
        }
    }
}

TEST_F(ExternalRunnerToolbarButtonTest, OpensTheDestinationsBelowItselfShowsNewValuesAndClosesWhenTheProjectCannotRun)
{
    startSetup();
    ExternalRunnerToolbarButton& shown = show(inputs());
    shown.click();
    ASSERT_TRUE(shown.isShowingDestinationsPopover());
    ExternalRunnerToolbarPopover* popover = shown.destinationsPopover();
    EXPECT_TRUE(popover->isVisible());
    // The popover has to start at or below the button's lower edge, compared in screen coordinates
    // because it is a window of its own.
    EXPECT_GE(popover->geometry().top(), shown.mapToGlobal(QPoint(0, shown.height())).y());
    ASSERT_TRUE(popover->widget()->findChild<QFrame*>("My Mac"));
    auto in = inputs();
    in.destinations.macPreviewMenuActions.status = RunStatus::running();
    shown.setInputs(in);
    // New inputs must reach the popover that is already open; replacing it would make the list
    // flicker or close under the user.
    EXPECT_EQ(shown.destinationsPopover(), popover);
    EXPECT_EQ(popover->inputs().macPreviewMenuActions.status, RunStatus::running());
    shown.click();
    EXPECT_FALSE(shown.isShowingDestinationsPopover());
    shown.click();
    ASSERT_TRUE(shown.isShowingDestinationsPopover());
    // Losing the ability to run closes the open list as well as disabling the button.
    shown.setInputs(inputs(false));
    EXPECT_FALSE(shown.isShowingDestinationsPopover());
}

TEST_F(ExternalRunnerToolbarButtonTest, SetupCompletingWhileItsPopoverIsOpenClosesItAndRunsTheSimulatorAppOnce)
{
    // The licence has to be withdrawn before the manager takes its first look, or the setup would
    // already count as complete.
    machine.withdrawLicense();
    startSetup();
    ASSERT_FALSE(manager->state().isComplete());
    ExternalRunnerToolbarButton& shown = show(inputs());
    // Raising the flag opens the popover at once, without a turn of the event loop in between.
    showSetup.set(true);
    ASSERT_TRUE(shown.setupPopover());
    EXPECT_TRUE(shown.setupPopover()->isVisible());
    EXPECT_GE(shown.setupPopover()->width(), 380);
    acceptLicenseAndRecheck();
    EXPECT_FALSE(showSetup.value());
    EXPECT_FALSE(shown.setupPopover());
    // The run that waited is the Simulator app's, so the Mac's counter has to stay at zero.
    EXPECT_EQ(simulatorRuns, 1);
    EXPECT_EQ(macRuns, 0);
    // The setup stays complete: a later look starts nothing.
    manager->refresh();
    settle();
    EXPECT_EQ(simulatorRuns, 1);
}

TEST_F(ExternalRunnerToolbarButtonTest, WithoutASimulatorRunTheCompletedSetupOnlyClosesItsPopover)
{
    machine.withdrawLicense();
    startSetup();
    auto in = inputs();
    // The popover must still close when there is no run to start, and the missing action must not
    // be called.
    in.destinations.xcodeSimulatorPreviewMenuActions.run = nullptr;
    ExternalRunnerToolbarButton& shown = show(in);
    showSetup.set(true);
    acceptLicenseAndRecheck();
    EXPECT_FALSE(showSetup.value());
    EXPECT_FALSE(shown.setupPopover());
    EXPECT_EQ(simulatorRuns, 0);
}

TEST_F(ExternalRunnerToolbarButtonTest, SetupCompleteFromTheStartOrCompletingWithoutItsPopoverStartsNothing)
{
    startSetup();
    ASSERT_TRUE(manager->state().isComplete());
    show(inputs());
    // The state is complete before and after this look. What starts a run is the change to
    // complete while the setup popover is open, so nothing happens here.
    manager->refresh();
    settle();
    EXPECT_EQ(simulatorRuns, 0);

    // startSetup replaces the manager, and the button still points at the old one, so it has to go
    // first.
    button.reset();
    machine.withdrawLicense();
    startSetup();
    ASSERT_FALSE(manager->state().isComplete());
    ExternalRunnerToolbarButton& shown = show(inputs());
    // A click opens the list of destinations and not the setup popover. Setup then completes with
    // the flag down: no run was waiting, so none starts, and the list stays open.
    shown.click();
    ASSERT_TRUE(shown.isShowingDestinationsPopover());
    acceptLicenseAndRecheck();
    EXPECT_EQ(simulatorRuns, 0);
    EXPECT_TRUE(shown.isShowingDestinationsPopover());
    EXPECT_FALSE(showSetup.value());
}

TEST_F(ExternalRunnerToolbarButtonTest, ClosingTheSetupPopoverByHandLowersTheWindowsFlag)
{
    machine.withdrawLicense();
    startSetup();
    ExternalRunnerToolbarButton& shown = show(inputs());
    showSetup.set(true);
    ASSERT_TRUE(shown.setupPopover());
    // Closing the popover directly goes past the flag, so the button has to write false back.
    // Otherwise the flag would still say the setup is showing.
    shown.setupPopover()->close();
    EXPECT_FALSE(showSetup.value());
    EXPECT_FALSE(shown.setupPopover());
}

} // namespace
} // namespace vorlix
