#include "App/Settings/AppPreviewSettingsView.h"
#include "App/Settings/SimulatorBudgetSettingsRow.h"
#include "App/SimulatorSetup/DownloadRuntimeStepView.h"
#include "App/SimulatorSetup/RuntimeStepControls.h"
#include "App/SimulatorSetup/SetupStepViews.h"
#include "App/SimulatorSetup/SimulatorSetupView.h"
#include "App/State/AppStateManager.h"
#include "Service/Analytics/Analytics.h"
#include "Platform/Analytics/AnalyticsSDK.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace vorlix {
namespace {

using test::spinUntil;
using test::StandInMachine;
using Step = SimulatorSetupManager::Step;

// The setup's click events analytics wrote, without the product every event is stamped with.
std::vector<JSON> readClickEvents(const Analytics& analytics)
{
    std::vector<JSON> events;
    std::ifstream in(analytics.sdkClient().eventsFile());
    for (std::string line; std::getline(in, line);) {
        const JSON event = JSON::parse(line);
        // An event without a type reads as the empty string and is skipped along with other kinds
        // of event, so callers can compare the whole list with the clicks they made.
        if (!event.value("event_type", "").starts_with("[Simulator Setup] Clicked"))
            continue;
        JSON properties = event.at("event_properties");
        properties.erase("product");
        events.push_back(JSON { { "event", event.at("event_type") }, { "properties", std::move(properties) } });
    }
    return events;
}

// The wizard over a stand-in machine and the real manager and runtimes; the browser is the one
// thing faked, recording what it was asked to open.
class SimulatorSetupWizardTest : public ::testing::Test {
protected:
    ~SimulatorSetupWizardTest() override
    {
        // The view goes first because it holds a plain pointer to the manager. The members are
        // destroyed only after this body, so the waits below let background checks, version
        // reports and downloads end while the manager, runtimes and machine still exist.
        view.reset();
        if (manager)
            spinUntil([&] { return !manager->state().task() && !manager->isReportingXcodeVersion(); }, std::chrono::seconds(30));
        spinUntil([&] { return !runtimes.hasDownloadTask(RequiredRuntimePlatform::iOS); });
    }

    // The manager is passed as a plain pointer and is null until a test creates it, which the
    // macOS step's test relies on. The browser callback records every address, even when
    // `browserOpens` makes it report failure, so `opened` counts attempts and not successes.
    SimulatorSetupEnvironment environment()
    {
        return { manager.get(), &analytics,
            SetupWorkspace(
                [this](const QUrl& url) {
                    opened.push_back(url.toString().toStdString());
                    return browserOpens;
                },
                QUrl("https://help.example/setup")) };
    }
    // The machine must already be in the state under test, because the manager starts its first
    // check when constructed. On return that check has ended and the view shows its outcome.
    SimulatorSetupView& showWizard()
    {
        manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
        view = std::make_unique<SimulatorSetupView>(environment());
        view->show();
        settle();
        return *view;
    }
    // A timeout is a fatal failure, but it leaves only this helper, not the test that called it;
    // ASSERT macros also require the void return type.
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] { return !manager->state().isLoading(); }, std::chrono::seconds(30)));
    }

    // Looks a widget up by object name beneath the wizard; null if there is none of that name and
    // type, so absence can be tested too.
    template<typename Widget>
    Widget* find(const char* name) const
    {
        return view->findChild<Widget*>(QString::fromLatin1(name));
    }
    // A missing label reads as an empty string, so a wrong or absent card fails a comparison
    // instead of crashing the test.
    QString text(const char* name) const
    {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    std::vector<JSON> clickEvents() const { return readClickEvents(analytics); }

    // Members are destroyed in reverse order: this one goes last, after everything that might
    // still post events, and the machine outlives the runtimes, analytics, manager and view that
    // are declared after it.
    test::DrainEventsAtEnd drain;
    StandInMachine machine;
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    std::unique_ptr<SimulatorSetupManager> manager;
    std::unique_ptr<SimulatorSetupView> view;
    std::vector<std::string> opened;
    bool browserOpens = true;
};

TEST_F(SimulatorSetupWizardTest, ShowsOnlyTheSpinnerWhileLoadingAndOnceComplete)
{
    // showWizard() would wait for the check to end, so the parts are built by hand to catch the
    // state while it is still loading.
    manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
    view = std::make_unique<SimulatorSetupView>(environment());
    view->show();
    ASSERT_TRUE(manager->state().isLoading());
    EXPECT_TRUE(view->spinner()->isVisible());
    EXPECT_FALSE(view->screen()->isVisible());
    EXPECT_EQ(view->card(), nullptr);
    settle();
    // Nothing was taken away from the machine, so the first check finds the setup complete and no
    // card is ever made.
    ASSERT_TRUE(manager->state().isComplete());
    EXPECT_TRUE(view->spinner()->isVisible());
    EXPECT_FALSE(view->screen()->isVisible());
    EXPECT_EQ(view->card(), nullptr);
}

TEST_F(SimulatorSetupWizardTest, ARecheckKeepsTheCardUntilTheNextState)
{
    machine.withdrawLicense();
    showWizard();
    ASSERT_EQ(view->shownStep(), Step::acceptLicense);
    // The pointer is kept so that the check during the reload can tell the same card from a new
    // one with the same content.
    QWidget* card = view->card();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(text("setup-step-title"), "Agree to Apple's terms");
    // Runs the machine's own command line tool, which undoes withdrawLicense() from outside the
    // wizard. The manager learns of it only through the refresh that follows.
    ASSERT_TRUE(Process::runBlocking({ .arguments = { "xcodebuild", "-license", "accept" } }).status.isSuccess());
    manager->refresh();
    ASSERT_TRUE(manager->state().isLoading());
    // Loading after a step has been shown differs from the first load: the old card stays and no
    // spinner appears, which keeps the window from flickering on each recheck.
    EXPECT_EQ(view->card(), card);
    EXPECT_FALSE(view->spinner()->isVisible());
    settle();
    EXPECT_TRUE(manager->state().isComplete());
    EXPECT_EQ(view->card(), nullptr);
    EXPECT_TRUE(view->spinner()->isVisible());
}

// The settings' App Preview tab shows the wizard in place of its settings until the setup is complete.
TEST_F(SimulatorSetupWizardTest, TheAppPreviewSettingsShowTheWizardUntilTheSetupIsComplete)
{
    machine.withdrawLicense();
    manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
    auto defaults = UserDefaults::makeInMemory();
    AppStateManager state(defaults);
    AppPreviewSettingsView::Environment settings { &state, defaults };
    // The pane gets the same manager through environment(), so the manager has to exist before
    // this line.
    settings.simulatorSetup = environment();
    AppPreviewSettingsView pane(std::move(settings));
    pane.show();
    // The wizard is there while the first check is still running, so the settings do not show
    // briefly before a step replaces them.
    ASSERT_NE(pane.setupView(), nullptr);
    EXPECT_FALSE(pane.budgetRow()->picker()->isVisible());
    settle();
    ASSERT_NE(pane.setupView(), nullptr);
    EXPECT_EQ(pane.setupView()->shownStep(), Step::acceptLicense);
    EXPECT_TRUE(pane.setupView()->card()->isVisible());

    ASSERT_TRUE(Process::runBlocking({ .arguments = { "xcodebuild", "-license", "accept" } }).status.isSuccess());
    manager->refresh();
    // A recheck alone does not bring the settings back; that takes a state that is complete.
    EXPECT_NE(pane.setupView(), nullptr);
    settle();
    ASSERT_TRUE(manager->state().isComplete());
    EXPECT_EQ(pane.setupView(), nullptr);
    EXPECT_TRUE(pane.budgetRow()->picker()->isVisible());
}

TEST_F(SimulatorSetupWizardTest, EachStepsButtonTellsAnalyticsAndOpensItsHelpPage)
{
    // `event` is empty for a step whose button reports no click, and `footer` is empty for a card
    // without a footer.
    struct Case {
        const char* condition;
        std::function<void(StandInMachine&)> change;
        Step step;
        QString title;
        QString button;
        QString footer;
        std::optional<JSON> event;
    };
    const std::vector<Case> cases {
        { "no Xcode", [](auto& m) { m.removeXcode(); }, Step::installXcode, "Install Xcode", "Open App Store", "",
            JSON { { "event", "[Simulator Setup] Clicked Open App Store" }, { "properties", { { "step", "installXcode" } } } } },
        { "old Xcode", [](auto& m) { m.setXcodeVersion("15.4"); }, Step::checkXcodeVersion, "Update Xcode", "Open App Store",
            "Xcode 16.0 or later is required.",
            JSON { { "event", "[Simulator Setup] Clicked Open App Store" },
                { "properties", { { "step", "checkXcodeVersion" }, { "requiresMacOSUpdate", false } } } } },
        { "licence", [](auto& m) { m.withdrawLicense(); }, Step::acceptLicense, "Agree to Apple's terms", "Open Xcode",
            "Xcode will prompt you to review and accept the license.",
            JSON { { "event", "[Simulator Setup] Clicked Open Xcode" }, { "properties", { { "step", "acceptLicense" } } } } },
        { "components", [](auto& m) { m.removeComponents(); }, Step::installRequiredComponents, "Install required components", "Open Xcode",
            "Click \"Download & Install\" to continue.", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // Each case has its own machine, runtimes, analytics and manager, so one missing piece
        // cannot carry over to the next. The change comes before the manager is built, since its
        // first check must already see it.
        StandInMachine caseMachine;
        c.change(caseMachine);
        SimulatorRuntimes caseRuntimes;
        Analytics caseAnalytics { AnalyticsProduct::vorlix };
        SimulatorSetupManager caseManager(caseRuntimes, caseAnalytics);
        ASSERT_TRUE(spinUntil([&] { return !caseManager.state().isLoading(); }, std::chrono::seconds(30)));
        ASSERT_EQ(caseManager.state().currentStep(), c.step);
        opened.clear();
        // Only the fake browser is wanted from the fixture. Its own manager was never created
        // here, so the case's manager and analytics replace both pointers before the view is
        // built.
        SimulatorSetupEnvironment env = environment();
        env.manager = &caseManager;
        env.analytics = &caseAnalytics;
        SimulatorSetupView wizard(env);
        wizard.show();
        ASSERT_TRUE(wizard.card());
        auto* title = wizard.card()->findChild<QLabel*>("setup-step-title");
        auto* button = wizard.card()->findChild<QPushButton*>("setup-step-button");
        auto* footer = wizard.card()->findChild<QLabel*>("setup-card-footer");
        EXPECT_EQ(title->text(), c.title);
        EXPECT_EQ(button->text(), c.button);
        EXPECT_EQ(footer ? footer->text() : QString(), c.footer);
        // Every case's analytics writes to the one file of the test's home.
        const std::size_t eventsBefore = readClickEvents(caseAnalytics).size();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
        // The help address is the base URL with the step's raw value after the "#", so each step
        // lands on its own section.
        EXPECT_EQ(
            opened, std::vector<std::string> { "https://help.example/setup#" + std::string(SimulatorSetupManager::rawValue(c.step)) });
        std::vector<JSON> events = readClickEvents(caseAnalytics);
        // Drops the events of earlier cases: if the file held 2 before the click, the first 2 are
        // erased and only this click's event can remain.
        events.erase(events.begin(), events.begin() + std::ptrdiff_t(eventsBefore));
        EXPECT_EQ(events, c.event ? std::vector<JSON> { *c.event } : std::vector<JSON> {});
        // The case's manager and runtimes are locals that end with this iteration, so their
        // background work has to finish first.
        ASSERT_TRUE(
            spinUntil([&] { return !caseManager.state().task() && !caseManager.isReportingXcodeVersion(); }, std::chrono::seconds(30)));
    }
}

TEST_F(SimulatorSetupWizardTest, AnOldMacOSSendsTheUserToSoftwareUpdateOnce)
{
    // The values are written by hand and the step is built alone, so the outcome does not depend
    // on the macOS the test runs on.
    CheckXcodeVersionValues values;
    values.requiresMacOSUpdate = true;
    values.runningMacOSVersion = { 15, 3, 1 };
    CheckXcodeVersionStepView step(environment(), values);
    EXPECT_EQ(step.button()->text(), "Open System Settings");
    EXPECT_EQ(step.findChild<QLabel*>("setup-step-title")->text(), "Update macOS");
    EXPECT_EQ(CheckXcodeVersionStepView::requirementText(values), "macOS 15.4 or later is required. You're on macOS 15.3.1.");
    // A patch number of zero is left out: 15.3.1 is written in full, 15.3.0 becomes 15.3.
    values.runningMacOSVersion = { 15, 3, 0 };
    EXPECT_EQ(CheckXcodeVersionStepView::requirementText(values), "macOS 15.4 or later is required. You're on macOS 15.3.");
    QTest::mouseClick(step.button(), Qt::LeftButton);
    // The first link opened: the second is not tried.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(clickEvents(),
        (std::vector<JSON> { JSON { { "event", "[Simulator Setup] Clicked Open System Settings" },
            { "properties", { { "step", "checkXcodeVersion" }, { "requiresMacOSUpdate", true } } } } }));
    // Neither link opens: then the System Settings application.
    opened.clear();
    browserOpens = false;
    step.openSoftwareUpdateSettings();
    // With every opening refused, all the choices are tried in turn: two links and then the
    // application, which makes three attempts.
    EXPECT_EQ(opened.size(), 3u);
}

TEST_F(SimulatorSetupWizardTest, DeletePreviousVersionsCountsSizesAsGigabytes)
{
    // A runtime's size is optional; only the size matters to the label, so the rest keeps its
    // defaults.
    const auto runtime = [](std::optional<std::int64_t> size) {
        InstalledRuntime installed;
        installed.sizeBytes = size;
        return installed;
    };
    // Gigabytes are decimal: 7013000000 bytes give 7.01. Unknown sizes add nothing, so 7013000000
    // and 3900000000 with an unknown between them give 10.91. When no size is known, or there are
    // no runtimes, the label has no figure at all.
    const std::vector<std::pair<std::vector<InstalledRuntime>, QString>> cases {
        { {}, "Delete previous versions" },
        { { runtime(std::nullopt), runtime(std::nullopt) }, "Delete previous versions" },
        { { runtime(7013000000) }, "Delete previous versions (7.01 GB)" },
        { { runtime(7013000000), runtime(std::nullopt), runtime(3900000000) }, "Delete previous versions (10.91 GB)" },
    };
    for (const auto& [previous, label] : cases)
        EXPECT_EQ(DownloadRuntimeStepView::deletePreviousVersionsLabel(previous), label);
}

// The runtime step over a machine without the iOS runtime that goes with its Xcode, but with an
// older one, a kept one nobody may delete, and the watchOS runtime.
class DownloadRuntimeStepTest : public SimulatorSetupWizardTest {
protected:
    DownloadRuntimeStepTest()
    {
        // Taking away iOS 18.2 is what makes the wizard stop at the download step. The runtime
        // added next is marked as not deletable, so it must be neither counted nor removed.
        machine.uninstallRuntime("iOS 18.2");
        standin::runtimeImages::install(machine.sandbox.root(),
            JSON { { "folder", "iOS 17.4" }, { "identifier", "com.apple.CoreSimulator.SimRuntime.iOS-17-4" }, { "name", "iOS 17.4" },
                { "versionString", "17.4" }, { "platformIdentifier", "com.apple.platform.iphonesimulator" },
                { "supportedDeviceTypes", JSON::array() }, { "build", "21E213" }, { "deletable", false }, { "sizeBytes", 6000000000 } });
    }

    // Waits for the list of downloads as well as the wizard, because the step appears before the
    // list has loaded. It uses EXPECT, since ASSERT cannot be used in a function that returns a
    // value.
    DownloadRuntimeStepView& showStep()
    {
        showWizard();
        EXPECT_EQ(view->shownStep(), Step::downloadiOSRuntime);
        auto* step = dynamic_cast<DownloadRuntimeStepView*>(view->card());
        EXPECT_TRUE(step);
        EXPECT_TRUE(spinUntil(
            [&] { return runtimes.downloadStatus(RequiredRuntimePlatform::iOS).is<DownloadStatus::Loaded>(); }, std::chrono::seconds(30)));
        return *step;
    }
    // Asks the machine what is installed rather than the wizard, so a download or deletion counts
    // only if it really happened there.
    bool hasBundle(const std::string& bundle) const
    {
        const auto bundles = machine.installedBundles();
        return std::find(bundles.begin(), bundles.end(), bundle) != bundles.end();
    }
};

TEST_F(DownloadRuntimeStepTest, AnUncheckedBoxDownloadsWithoutDeletingAndTheSetupCompletes)
{
    DownloadRuntimeStepView& step = showStep();
    EXPECT_EQ(text("runtime-name"), "iOS 18.2 Simulator");
    // Only the deletable older iOS counts: not the kept one, not watchOS.
    ASSERT_EQ(step.previousRuntimes().size(), 1u);
    EXPECT_EQ(step.previousRuntimes()[0].build, "21F79");
    EXPECT_FALSE(step.deleteCheckbox()->isHidden());
    EXPECT_EQ(step.deleteCheckbox()->text(), "Delete previous versions (7.01 GB)");
    EXPECT_FALSE(step.footerMessage()->isVisibleTo(view.get()));
    // Clicks near the left edge, at half height, where the box itself is drawn. A checkbox reacts
    // only over its indicator and label, and the default click at the widget's centre could miss
    // both when it is stretched wide.
    QTest::mouseClick(step.deleteCheckbox(), Qt::LeftButton, {}, QPoint(4, step.deleteCheckbox()->height() / 2));
    ASSERT_FALSE(step.shouldDeleteOldRuntimes());
    QTest::mouseClick(step.downloadButton(), Qt::LeftButton);
    // The wizard is not refreshed by hand: the end of the download has to lead to a new check that
    // finds the setup complete.
    ASSERT_TRUE(spinUntil([&] { return manager->state().isComplete(); }, std::chrono::seconds(60)));
    EXPECT_EQ(clickEvents(),
        (std::vector<JSON> { JSON { { "event", "[Simulator Setup] Clicked Download Runtime" },
            { "properties",
                { { "step", "downloadiOSRuntime" }, { "runtimePlatform", "iOS" }, { "deleteOldRuntimes", false },
                    { "runtimeBuild", "22C150" } } } } }));
    EXPECT_TRUE(hasBundle("iOS 18.2"));
    EXPECT_TRUE(hasBundle("iOS 17.5"));
}

TEST_F(DownloadRuntimeStepTest, TheCheckedBoxDeletesOnlyTheVersionsItCounted)
{
    DownloadRuntimeStepView& step = showStep();
    // The box starts checked, so deleting is the default and the test clicks only the download
    // button.
    ASSERT_TRUE(step.shouldDeleteOldRuntimes());
    QTest::mouseClick(step.downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return manager->state().isComplete(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(hasBundle("iOS 18.2"));
    EXPECT_FALSE(hasBundle("iOS 17.5"));
    // The kept runtime is also an older iOS, so its survival shows that the deletion respects the
    // mark and does not go by version alone.
    EXPECT_TRUE(hasBundle("iOS 17.4"));
    EXPECT_TRUE(hasBundle("watchOS 11.2"));
}

TEST_F(DownloadRuntimeStepTest, ACancelledDownloadLeavesNoRuntimeBehind)
{
    // Ten progress lines, a second apart.
    machine.sandbox.setFaults(JSON { { "tools", JSON::array({ { { "tool", "xcodebuild" }, { "downloadBytesPerSecond", 750000000 } } }) } });
    // The slow tool is configured before the step appears, leaving time to cancel while progress
    // is being reported.
    DownloadRuntimeStepView& step = showStep();
    QTest::mouseClick(step.downloadButton(), Qt::LeftButton);
    // No wait is needed here: the click itself moves the status to downloading.
    ASSERT_TRUE(runtimes.downloadStatus(RequiredRuntimePlatform::iOS).isDownloading());
    // Nothing to stop cleanly while the stage has no fraction.
    EXPECT_FALSE(step.progressView()->isEnabled());
    EXPECT_FALSE(step.deleteCheckbox()->isEnabled());
    // The progress view becomes clickable once there is a fraction to show, and clicking it then
    // cancels.
    ASSERT_TRUE(spinUntil([&] { return step.progressView()->progress().has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(step.progressView()->isEnabled());
    QTest::mouseClick(step.progressView(), Qt::LeftButton);
    // The status goes back to the loaded list at once, so the download button returns before the
    // tool has actually stopped.
    EXPECT_TRUE(runtimes.downloadStatus(RequiredRuntimePlatform::iOS).is<DownloadStatus::Loaded>());
    EXPECT_TRUE(step.downloadButton()->isVisibleTo(view.get()));
    EXPECT_EQ(clickEvents().back().at("event"), "[Simulator Setup] Clicked Cancel Runtime Download");
    // Cancelling only starts the stop. The download task must be gone and the child processes
    // reaped before the disk is examined, or a late write could slip past the checks.
    ASSERT_TRUE(spinUntil([&] { return !runtimes.hasDownloadTask(RequiredRuntimePlatform::iOS) && test::unreapedChildCount() == 0; }));
    test::drainEvents();
    // Checked twice, in the machine's list of installed bundles and in the runtimes folder, so
    // that a partial bundle the list does not mention is caught as well.
    EXPECT_FALSE(hasBundle("iOS 18.2"));
    EXPECT_FALSE(std::filesystem::exists(standin::runtimeImages::runtimesFolder(machine.sandbox.root()) / "iOS 18.2.simruntime"));
    // With no runtime installed the wizard has to stay on this step and not take the cancelled
    // download for a finished one.
    EXPECT_EQ(view->shownStep(), Step::downloadiOSRuntime);
}

TEST_F(DownloadRuntimeStepTest, AListThatCannotLoadOffersTryAgain)
{
    // The manager finishes its check before the index address is broken, so the failure belongs to
    // the step's own list and not to the setup check. The view is created only after the address
    // has changed.
    manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
    settle();
    ASSERT_EQ(manager->state().currentStep(), Step::downloadiOSRuntime);
    // Copied into a string, because the pointer getenv returns may no longer be valid once setenv
    // replaces the value. The variable has to be set at this point.
    const std::string goodIndex = std::getenv("VORLIX_RUNTIME_INDEX_URL");
    ::setenv("VORLIX_RUNTIME_INDEX_URL", "file:///nonexistent/index.dvtdownloadableindex", 1);
    view = std::make_unique<SimulatorSetupView>(environment());
    view->show();
    auto* step = dynamic_cast<DownloadRuntimeStepView*>(view->card());
    ASSERT_TRUE(step);
    ASSERT_TRUE(spinUntil([&] { return step->retryView() && step->retryView()->isVisibleTo(view.get()); }, std::chrono::seconds(30)));
    EXPECT_EQ(step->retryView()->title(), "Failed to load iOS simulators");
    EXPECT_EQ(step->retryView()->systemImage(), "exclamationmark.triangle");
    // The footer carries the reason for the failure; its wording is not fixed here, only that
    // there is one.
    EXPECT_TRUE(step->footerMessage()->isVisibleTo(view.get()));
    EXPECT_FALSE(step->footerMessage()->text().isEmpty());
    EXPECT_FALSE(step->deleteCheckbox()->isVisibleTo(view.get()));
    ::setenv("VORLIX_RUNTIME_INDEX_URL", goodIndex.c_str(), 1);
    // The good address is back before the click, so trying again must read the variable anew and
    // load the list in the same step view, without rebuilding the wizard.
    QTest::mouseClick(step->retryView()->tryAgainButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return step->downloadButton()->isVisibleTo(view.get()); }, std::chrono::seconds(30)));
    EXPECT_FALSE(step->footerMessage()->isVisibleTo(view.get()));
}

} // namespace
} // namespace vorlix
