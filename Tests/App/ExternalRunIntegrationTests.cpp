// The Simulator app from the whole application's project window, over the stand-in Xcode: the
// Run of the run-target popover builds the agent's project with the stand-in xcodebuild and
// launches it on a device of Xcode's own set, shown in the stand-in Simulator app; its Stop
// ends the run.
#include "StandInProjectWindowFixture.h"

#include "App/ProjectWindow/LoggedInView.h"
#include "App/ProjectWindow/PreviewControllers.h"
#include "App/RunTargets/ExternalRunnerToolbarButton.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "Base/Files/AppPaths.h"
#include "Base/Files/SystemPaths.h"
#include "BuildPipeline/EmbeddedSetOverride.h"
#include "Foundation/Git/GitRepository.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Simulator/SimulatorHosting/XcodeSimulatorDevicePool.h"
#include "StandIns/DeviceSetStore/InstalledApps.h"
#include "StandIns/XcodeTools/XcodeTools.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"
#include "XcodeProject/BaseProject/BaseProject.h"

#include <QFrame>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace vorlix::external_run_integration_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::awaitTask;
using test::spinUntil;

const AgentProjectID trailID("trail");
constexpr const char* trailBundleID = "app.vorlix.trail";
constexpr const char* consoleLine = "Trail is running";

// The agent's committed iPhone app: one SwiftUI file that prints a line when it starts.
void writeTrailProject(const fs::path& folder)
{
    const std::string source = std::string("import SwiftUI\n\n@main\nstruct TrailApp: App {\n"
                                           "    init() {\n        print(\"")
        + consoleLine
        + "\")\n    }\n\n    var body: some Scene {\n        WindowGroup {\n            Text(\"Trail\")\n        }\n    }\n}\n";
    const BaseProject project("Trail", std::nullopt, "1.0", "1", trailBundleID, {}, "17.0", std::nullopt, std::nullopt,
        { BaseProject::File { "App/TrailApp.swift", source } }, SupportedPlatforms(true, false, false, false), {});
    test::writeCommittedProject(folder, project);
}

// What simctl was asked to do: each run's words after "simctl" and its "--set".
std::string describeCommands(const std::vector<std::vector<std::string>>& commands)
{
    std::string text;
    for (const auto& command : commands) {
        text += "\n   simctl";
        for (const std::string& word : command)
            text += " " + word;
    }
    return text;
}

std::vector<std::vector<std::string>> simctlCommands(const std::vector<JSON>& invocations)
{
    std::vector<std::vector<std::string>> commands;
    for (const JSON& line : invocations) {
        std::vector<std::string> words { line.at("tool").get<std::string>() };
        for (const JSON& argument : line.at("arguments"))
            words.push_back(argument.get<std::string>());
        const auto simctl = std::ranges::find(words, "simctl");
        if (simctl == words.end())
            continue;
        std::vector<std::string> command(simctl + 1, words.end());
        if (command.size() >= 2 && command.front() == "--set")
            command.erase(command.begin(), command.begin() + 2);
        commands.push_back(std::move(command));
    }
    return commands;
}

bool contains(const std::vector<std::vector<std::string>>& commands, const std::vector<std::string>& wanted)
{
    return std::ranges::find(commands, wanted) != commands.end();
}

class ExternalRunIntegration : public test::StandInProjectWindowIntegration {
protected:
    // The server keeps its projects where the program's own server does: in the library folder,
    // where the window finds the folder it builds for a run outside it.
    VorlixApp::Options appOptions() override
    {
        VorlixApp::Options options = ProjectWindowIntegration::appOptions();
        options.serverEnvironment = [made = options.serverEnvironment] {
            AppServer::Environment environment = made();
            environment.baseDirectoryURL = AppPaths::library() / "Vorlix";
            return environment;
        };
        return options;
    }

    void SetUp() override
    {
        machine.sandbox.recordInvocations();
        StandInProjectWindowIntegration::SetUp();
    }

    // Besides the fixture's, the run's device of Xcode's own set goes back, and the tools the
    // stop still ran end before the test does.
    void returnOtherDevices() override
    {
        returnLentDevices(XcodeSimulatorDevicePool::shared());
        awaitTask(XcodeSimulatorDevicePool::shared().resetDeviceSet(), 60s);
    }

    void TearDown() override
    {
        StandInProjectWindowIntegration::TearDown();
        test::awaitChildProcessesEnded();
    }

    // Signed in, with this machine's simulator set-up done, the project's window open.
    LoggedInView* openTrail()
    {
        signInAndLoad();
        writeTrailProject(app->appServer()->agentProvisioning().projectDirectoryURL(trailID));
        AppServerProjectRecord record;
        record.name = "Trail";
        record.supportedPlatforms = SupportedPlatforms(true, false, false, false);
        addProject(trailID.rawValue(), record);
        if (!asTimeGoesBy([&] { return app->simulatorSetupManager().state().isComplete(); }, 60s)) {
            ADD_FAILURE() << "the stand-in machine's simulator set-up never completed";
            return nullptr;
        }
        auto* window = open(test::existingAgentProject(trailID.rawValue()));
        if (!window || !window->loggedInView() || !window->loggedInView()->toolbar()) {
            ADD_FAILURE() << "the project's window did not open with its toolbars";
            return nullptr;
        }
        return window->loggedInView();
    }

    // The Simulator app's row of the open popover; rebuilt whenever the window's values change.
    static QToolButton* simulatorAppRun(ExternalRunnerToolbarButton& button)
    {
        ExternalRunnerToolbarPopover* popover = button.destinationsPopover();
        if (!popover || !popover->widget())
            return nullptr;
        auto* row = popover->widget()->findChild<QFrame*>(QStringLiteral("Xcode Simulator"));
        return row ? row->findChild<QToolButton*>(QStringLiteral("Run")) : nullptr;
    }

    static std::string logsOf(const PreviewControllers& previews)
    {
        std::string text;
        for (const auto& slot : previews.xcodeSimPreviewController()->state().previewSlots().value())
            for (const std::string& line : slot.deviceLogs)
                text += "\n" + slot.label + ": " + line;
        return text;
    }

    std::string describe(const PreviewControllers& previews)
    {
        std::string text;
        if (const auto& group = previews.xcodeSimPreviewController()) {
            const RunStatus status = group->status().value();
            text += "status " + std::string(rawValue(status.statusCase())) + " " + status.errorMessage().value_or("");
            if (const auto output = group->buildOutput())
                text += "\nbuild output:\n" + *output;
        } else {
            text += "no Simulator-app group";
        }
        for (const auto& record : m_log.records())
            text += "\n" + record.category + ": " + record.message;
        return text;
    }
};

TEST_F(ExternalRunIntegration, RunOnTheSimulatorAppFromThePopoverLaunchesTheProjectThereUntilStopped)
{
    LoggedInView* view = openTrail();
    ASSERT_TRUE(view);
    PreviewControllers& previews = *view->previews();
    auto* button = dynamic_cast<ExternalRunnerToolbarButton*>(view->toolbar()->itemWidget(ProjectWindowToolbar::runTargetItem));
    ASSERT_TRUE(button) << "the detail toolbar has no run-target button";
    ASSERT_TRUE(spinUntil([&] { return button->isEnabled() && previews.xcodeSimPreviewController(); }));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->isShowingDestinationsPopover());
    QToolButton* run = simulatorAppRun(*button);
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), "Run on Xcode Simulator");
    QTest::mouseClick(run, Qt::LeftButton);

    // Built with the stand-in xcodebuild and launched on a device of Xcode's set, whose console
    // reaches the run's slot as the app prints; the popover, still open, offers to stop it.
    const auto group = previews.xcodeSimPreviewController();
    const auto printed = [&] {
        const auto groupSlots = group->state().previewSlots().value();
        return groupSlots.size() == 1 && std::ranges::any_of(groupSlots.front().deviceLogs, [](const std::string& line) {
            return line.find(consoleLine) != std::string::npos;
        });
    };
    ASSERT_TRUE(asTimeGoesBy([&] { return group->status().value().isRunning() && printed(); })) << describe(
        previews) << "\nconsole:" << logsOf(previews) << "\nsimctl:" << describeCommands(simctlCommands(machine.sandbox.invocations()));
    ASSERT_TRUE(spinUntil([&] {
        QToolButton* shown = simulatorAppRun(*button);
        return shown && shown->property("symbol") == "stop.circle.fill";
    })) << "the popover's row never showed the run";
    EXPECT_EQ(simulatorAppRun(*button)->toolTip(), "Stop Running");

    // The stand-in machine made one device in Xcode's own set, booted it, showed the Simulator
    // app, and installed and launched the app there.
    const standin::DeviceSetStore xcodeSet(CoreDeviceSet::xcodeDefaultSetURL());
    const auto devices = xcodeSet.devices();
    ASSERT_EQ(devices.size(), 1u);
    const UUID udid = devices.front().udid;
    EXPECT_EQ(xcodeSet.effectiveState(devices.front()), standin::DeviceSetStore::booted);
    const auto held = group->state().previewSlots().value().front().deviceDescriptor;
    ASSERT_TRUE(held);
    EXPECT_EQ(UUID::fromString(held->id), udid) << "the run holds another device than the one Xcode's set made";
    EXPECT_TRUE(standin::installedApp(xcodeSet, udid, trailBundleID)) << "the built app is not on the device";
    const auto commands = simctlCommands(machine.sandbox.invocations());
    EXPECT_TRUE(std::ranges::any_of(commands, [&](const auto& command) {
        return command.size() == 3 && command[0] == "install" && command[1] == udid.uuidString();
    })) << describeCommands(commands);
    EXPECT_TRUE(contains(commands, std::vector<std::string> { "launch", "--console-pty", udid.uuidString(), trailBundleID }))
        << describeCommands(commands);
    std::ifstream openRequests(SystemPaths::path(std::string(openRequestsPath)));
    const std::string requests((std::istreambuf_iterator<char>(openRequests)), std::istreambuf_iterator<char>());
    EXPECT_NE(requests.find("Simulator"), std::string::npos) << "the Simulator app was never asked for";

    // Stop, from the same row: the run ends and the device its loan booted goes down.
    QTest::mouseClick(simulatorAppRun(*button), Qt::LeftButton);
    EXPECT_TRUE(asTimeGoesBy([&] { return group->status().value().statusCase() == RunStatus::Case::idle; })) << describe(previews);
    EXPECT_TRUE(spinUntil([&] {
        QToolButton* shown = simulatorAppRun(*button);
        return shown && shown->property("symbol") == "play.circle.fill";
    }));
    EXPECT_TRUE(asTimeGoesBy([&] { return XcodeSimulatorDevicePool::shared().borrowedDeviceRecords().empty(); }, 60s));
    EXPECT_TRUE(asTimeGoesBy(
        [&] {
            const auto after = xcodeSet.device(udid);
            return after && xcodeSet.effectiveState(*after) == standin::DeviceSetStore::shutdown;
        },
        60s));
    button->destinationsPopover()->close();
}

} // namespace vorlix::external_run_integration_tests
