#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "Service/Analytics/Analytics.h"
#include "Foundation/PropertyList/PropertyListFile.h"
#include "Platform/Analytics/AnalyticsSDK.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "StandIns/RuntimeImages/RuntimeImages.h"
#include "StandIns/XcodeTools/PropertyListWriter.h"
#include "StandIns/XcodeTools/XcodebuildFirstLaunch.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::SimulatorSandbox;
using test::spinUntil;
using test::StandInMachine;
using Step = SimulatorSetupManager::Step;
using Platform = RequiredRuntimePlatform;

// A manager over a fresh machine; what analytics was told is read back from the file it writes.
class SimulatorSetupManagerTest : public ::testing::Test {
protected:
    SimulatorSetupManagerTest() { machine.emplace(); }
    ~SimulatorSetupManagerTest() override
    {
        if (manager)
            waitUntilQuiet(*manager);
    }
    // Lets the manager's last tool runs end before it and its machine go.
    static void waitUntilQuiet(const SimulatorSetupManager& setup)
    {
        EXPECT_TRUE(spinUntil([&] { return !setup.state().task() && !setup.isReportingXcodeVersion(); }, std::chrono::seconds(30)));
    }

    void removeXcode() { machine->removeXcode(); }
    void withdrawLicense() { machine->withdrawLicense(); }
    void uninstallRuntime(const std::string& bundle) { machine->uninstallRuntime(bundle); }
    void installRuntime(const std::string& folder) { machine->installRuntime(folder); }

    SimulatorSetupManager& makeManager()
    {
        manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
        settle();
        return *manager;
    }
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] { return !manager->state().isLoading(); }, std::chrono::seconds(30)));
    }

    std::optional<Step> step() const { return manager->state().currentStep(); }

    std::vector<std::string> setupEvents() const
    {
        std::vector<std::string> events;
        for (const JSON& line : analyticsLines())
            if (line.value("event_type", "").starts_with("[Simulator Setup] ")) {
                std::string text = line.at("event_type").get<std::string>();
                if (const auto property = line.at("event_properties").find("step"); property != line.at("event_properties").end())
                    text += " " + property->get<std::string>();
                events.push_back(text);
            }
        return events;
    }
    std::optional<std::string> reportedXcodeVersion() const
    {
        std::optional<std::string> version;
        for (const JSON& line : analyticsLines())
            if (line.value("event_type", "") == "$identify")
                if (const JSON& set = line.at("user_properties").at("$set"); set.contains("xcode_version"))
                    version = set.at("xcode_version").get<std::string>();
        return version;
    }
    std::vector<JSON> analyticsLines() const
    {
        std::vector<JSON> lines;
        std::ifstream in(analytics.sdkClient().eventsFile());
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(JSON::parse(line));
        return lines;
    }

    test::DrainEventsAtEnd drain;
    std::optional<StandInMachine> machine;
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    std::unique_ptr<SimulatorSetupManager> manager;
};

// Each case is a machine of its own, in a process of its own: the simulator frameworks keep
// what they found of the machine they were first asked about.
struct TreeCondition {
    const char* name;
    std::function<void(StandInMachine&)> change;
    std::set<Platform> required;
    std::optional<Step> expected;
};

const std::set<Platform> iOSOnly { Platform::iOS };
const std::set<Platform> iOSAndWatchOS { Platform::iOS, Platform::watchOS };

const std::vector<TreeCondition>& treeConditions()
{
    static const std::vector<TreeCondition> cases {

        { "ready", [](auto&) {}, iOSAndWatchOS, std::nullopt },
        { "no Xcode", [](auto& t) { t.removeXcode(); }, iOSOnly, Step::installXcode },
        { "Xcode 15.4", [](auto& t) { t.setXcodeVersion("15.4"); }, iOSOnly, Step::checkXcodeVersion },
        { "Xcode 16.0", [](auto& t) { t.switchXcode("16.0"); }, iOSOnly, std::nullopt },
        { "Xcode 26.0", [](auto& t) { t.switchXcode("26.0"); }, iOSOnly, std::nullopt },
        { "unreadable version", [](auto& t) { t.setXcodeVersion("sixteen"); }, iOSOnly, Step::checkXcodeVersion },
        { "licence not agreed", [](auto& t) { t.withdrawLicense(); }, iOSOnly, Step::acceptLicense },
        { "licence of an older Xcode", [](auto& t) { t.setXcodeVersion("16.4"); }, iOSOnly, Step::acceptLicense },
        { "components missing", [](auto& t) { t.removeComponents(); }, iOSOnly, Step::installRequiredComponents },
        { "no iOS runtime", [](auto& t) { t.uninstallRuntime("iOS 18.2"); }, iOSAndWatchOS, Step::downloadiOSRuntime },
        { "no watchOS runtime", [](auto& t) { t.uninstallRuntime("watchOS 11.2"); }, iOSAndWatchOS, Step::downloadWatchOSRuntime },
        { "no watchOS runtime, iOS only", [](auto& t) { t.uninstallRuntime("watchOS 11.2"); }, iOSOnly, std::nullopt },
        { "neither runtime",
            [](auto& t) {
                t.uninstallRuntime("watchOS 11.2");
                t.uninstallRuntime("iOS 18.2");
            },
            iOSAndWatchOS, Step::downloadiOSRuntime },
        // The runtime left is not the one that goes with the SDK.
        { "only an older iOS", [](auto& t) { t.uninstallRuntime("iOS 18.2"); }, iOSOnly, Step::downloadiOSRuntime },
        { "licence complaint, 69",
            [](auto& t) {
                t.playFirstLaunchStatus({ { "stderr", "You have not agreed to the Xcode license agreements." }, { "exitStatus", 69 } });
            },
            iOSOnly, Step::acceptLicense },
        { "other complaint, 69",
            [](auto& t) {
                t.playFirstLaunchStatus({ { "stderr", "Components are missing." }, { "exitStatus", 69 } });
            },
            iOSOnly, Step::installRequiredComponents },
        { "terms, 0",
            [](auto& t) {
                t.playFirstLaunchStatus({ { "stdout", "See the Terms." }, { "exitStatus", 0 } });
            },
            iOSOnly, Step::acceptLicense },
        { "no words, 1",
            [](auto& t) {
                t.playFirstLaunchStatus({ { "stderr", "Something failed." }, { "exitStatus", 1 } });
            },
            iOSOnly, Step::acceptLicense },
        { "too much output",
            [](auto& t) {
                t.playFirstLaunchStatus({ { "stdout", std::string(5000, 'x') }, { "exitStatus", 0 } });
            },
            iOSOnly, Step::acceptLicense },
        { "ended by a signal",
            [](auto& t) {
                t.playFirstLaunchStatus({ { "signal", 9 } });
            },
            iOSOnly, Step::acceptLicense },
    };
    return cases;
}

class TreeConditionTest : public SimulatorSetupManagerTest, public ::testing::WithParamInterface<std::size_t> { };

TEST_P(TreeConditionTest, FindsTheFirstOutstandingStep)
{
    const TreeCondition& condition = treeConditions()[GetParam()];
    condition.change(*machine);
    manager = std::make_unique<SimulatorSetupManager>(runtimes, analytics);
    manager->updateRequiredRuntimePlatforms(condition.required);
    settle();
    EXPECT_EQ(step(), condition.expected);
    EXPECT_EQ(manager->state().isComplete(), !condition.expected);
}

INSTANTIATE_TEST_SUITE_P(SimulatorSetupManager, TreeConditionTest, ::testing::Range(std::size_t(0), treeConditions().size()),
    [](const ::testing::TestParamInfo<std::size_t>& param) {
        std::string name;
        for (const char c : std::string(treeConditions()[param.param].name))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

TEST_F(SimulatorSetupManagerTest, AReadyMachineCompletesWithoutSetupEventsAndReportsItsXcode)
{
    SimulatorSetupManager& setup = makeManager();
    EXPECT_TRUE(setup.state().isComplete());
    EXPECT_TRUE(setupEvents().empty());
    ASSERT_TRUE(spinUntil([&] { return reportedXcodeVersion().has_value(); }));
    EXPECT_EQ(reportedXcodeVersion(), "16.2");
    bool returned = false;
    TaskHandle wait([&](std::stop_token stop) -> Task<> {
        co_await setup.waitForSetupComplete(stop);
        returned = true;
    });
    EXPECT_TRUE(returned);
    // A completed setup is not looked at again.
    setup.refresh();
    EXPECT_TRUE(setup.state().isComplete());
}

TEST_F(SimulatorSetupManagerTest, AMachineWithoutXcodeReportsTheSetupThenItsStep)
{
    removeXcode();
    SimulatorSetupManager& setup = makeManager();
    EXPECT_EQ(step(), Step::installXcode);
    EXPECT_EQ(setupEvents(),
        (std::vector<std::string> {
            "[Simulator Setup] Simulator Setup appeared", "[Simulator Setup] Simulator Setup Step appeared installXcode" }));
    // A re-check keeps the step on show and, ending on the same step, tells nobody.
    setup.refresh();
    ASSERT_TRUE(setup.state().isLoading());
    EXPECT_EQ(step(), Step::installXcode);
    EXPECT_TRUE(setup.state().task());
    settle();
    EXPECT_EQ(step(), Step::installXcode);
    EXPECT_EQ(setupEvents().size(), 2u);
}

TEST_F(SimulatorSetupManagerTest, WaitersResumeInOrderOnceTheFixedStepIsCheckedAgain)
{
    uninstallRuntime("iOS 18.2");
    SimulatorSetupManager& setup = makeManager();
    ASSERT_EQ(step(), Step::downloadiOSRuntime);
    std::vector<std::string> order;
    TaskHandle first([&](std::stop_token stop) -> Task<> {
        co_await setup.waitForSetupComplete(stop);
        order.push_back("first after " + std::to_string(setupEvents().size()) + " events");
    });
    TaskHandle second([&](std::stop_token stop) -> Task<> {
        co_await setup.waitForSetupComplete(stop);
        order.push_back("second");
    });
    // Checking again while the runtime is still missing releases nobody.
    awaitTask(setup.refreshAndWait());
    EXPECT_EQ(step(), Step::downloadiOSRuntime);
    test::drainEvents();
    EXPECT_TRUE(order.empty());

    installRuntime("iOS 18.2");
    awaitTask(setup.refreshAndWait());
    EXPECT_TRUE(setup.state().isComplete());
    ASSERT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string> { "first after 3 events", "second" }));
    EXPECT_EQ(setupEvents().back(), "[Simulator Setup] Simulator Setup completed");
}

TEST_F(SimulatorSetupManagerTest, ANewPlatformReopensACompletedSetupAndReportsItsStepAndCompletionOnce)
{
    uninstallRuntime("watchOS 11.2");
    SimulatorSetupManager& setup = makeManager();
    ASSERT_TRUE(setup.state().isComplete());
    const std::uint64_t changes = setup.stateChanges().value();
    setup.updateRequiredRuntimePlatforms({ Platform::iOS });
    EXPECT_EQ(setup.stateChanges().value(), changes);

    setup.updateRequiredRuntimePlatforms(SimulatorSetupManager::requiredPlatforms(true));
    ASSERT_TRUE(setup.state().isLoading());
    EXPECT_EQ(step(), std::nullopt);
    settle();
    EXPECT_EQ(step(), Step::downloadWatchOSRuntime);
    installRuntime("watchOS 11.2");
    awaitTask(setup.refreshAndWait());
    EXPECT_TRUE(setup.state().isComplete());
    EXPECT_EQ(setupEvents(),
        (std::vector<std::string> { "[Simulator Setup] Simulator Setup appeared",
            "[Simulator Setup] Simulator Setup Step appeared downloadWatchOSRuntime", "[Simulator Setup] Simulator Setup completed" }));
}

TEST_F(SimulatorSetupManagerTest, OnlyTheLatestOfTwoChecksApplies)
{
    withdrawLicense();
    SimulatorSetupManager& setup = makeManager();
    ASSERT_EQ(step(), Step::acceptLicense);
    // The first re-check still sees the licence missing; only the second, after it was
    // agreed to, may say so.
    setup.refresh();
    ASSERT_TRUE(Process::runBlocking({ .arguments = { "xcodebuild", "-license", "accept" } }).status.isSuccess());
    const std::uint64_t changes = setup.stateChanges().value();
    awaitTask(setup.refreshAndWait());
    EXPECT_TRUE(setup.state().isComplete());
    // The second refresh's loading state and its result; nothing of the first.
    test::drainEvents();
    EXPECT_EQ(setup.stateChanges().value(), changes + 2);
}

TEST_F(SimulatorSetupManagerTest, TheServerGoesOnAtOnceOrWaitsOnceForTheSetup)
{
    SimulatorSetupWait wait;
    // A server outside the application has nobody to ask.
    EXPECT_TRUE(wait.allowsSimulatorWork({ Platform::iOS }));

    uninstallRuntime("watchOS 11.2");
    SimulatorSetupManager& setup = makeManager();
    wait.setManager(&setup);
    EXPECT_TRUE(wait.allowsSimulatorWork({ Platform::iOS }));
    EXPECT_FALSE(wait.allowsSimulatorWork({ Platform::iOS, Platform::watchOS }));
    EXPECT_FALSE(wait.allowsSimulatorWork({ Platform::iOS, Platform::watchOS }));
    EXPECT_TRUE(wait.isWaiting());
    settle();
    EXPECT_EQ(step(), Step::downloadWatchOSRuntime);
    installRuntime("watchOS 11.2");
    awaitTask(setup.refreshAndWait());
    ASSERT_TRUE(spinUntil([&] { return wait.completions().value() == 1; }));
    EXPECT_FALSE(wait.isWaiting());
    EXPECT_TRUE(wait.allowsSimulatorWork({ Platform::iOS, Platform::watchOS }));
}

} // namespace
} // namespace vorlix
