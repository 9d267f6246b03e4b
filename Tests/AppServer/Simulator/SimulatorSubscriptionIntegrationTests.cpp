// The "simulator" subscription and the simulator setup gate in a real server over a stand-in
// machine: what a subscriber is told while the setup is incomplete, the runtimes a project
// needs, the slots resumed for remote viewers, the bring-up once the setup completes, and the
// rule that holds a preview's automatic run back.
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Simulator/SimulatorGateRig.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Process/Process.h"

#include <gtest/gtest.h>

namespace vorlix::simulatorSubscriptionTests {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using Platform = RequiredRuntimePlatform;
using Source = test::SimulatorGateRig::Source;

const AgentProject::ID here { "p1" };
const AgentProject::ID elsewhere { "p2" };

class SimulatorSubscriptionTest : public test::SimulatorGateRig {
protected:
    std::shared_ptr<AppServerSimulatorSession> open(const AgentProject::ID& projectID)
    {
        return server().projectSessions().projectSession(projectID)->simulatorSession;
    }
    void git(const std::filesystem::path& folder, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "git", "-C", folder.string() });
        ASSERT_TRUE(Process::runBlocking({ .arguments = arguments }).status.isSuccess()) << testing::PrintToString(arguments);
    }
};

TEST_F(SimulatorSubscriptionTest, WhileTheSetupIsIncompleteEverySubscriberIsToldOnceAndOneWaitRuns)
{
    machine.withdrawLicense();
    const SimulatorSetupManager& setup = useSetupManager();
    ASSERT_EQ(setup.state().currentStep(), SimulatorSetupManager::Step::acceptLicense);
    const auto session = open(here);

    auto& window = connect(Source::local);
    subscribeSimulator(window, "open", here);
    subscribeSimulator(window, "closed", elsewhere);
    EXPECT_EQ(snapshots(window), (std::vector<std::string> { "open setupIncomplete", "closed setupIncomplete" }));
    EXPECT_TRUE(server().simulatorSessions().simulatorSetup().isWaiting());
    // The open project counts its subscriber, but gets no previews yet.
    EXPECT_EQ(session->subscriberCount, 1);
    EXPECT_FALSE(session->previewController);

    // The run is held back without asking git: even a project with history, and one that is
    // not open, whose session is not made for it.
    std::filesystem::create_directories(session->projectURL);
    git(session->projectURL, { "init", "-q", "-b", "main" });
    git(session->projectURL, { "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "First" });
    EXPECT_TRUE(awaitTask(test::simulatorSessions(server()).shouldSuppressAutoRun(here)));
    EXPECT_TRUE(awaitTask(test::simulatorSessions(server()).shouldSuppressAutoRun(elsewhere)));
    EXPECT_FALSE(server().projectSessions().hasSession(elsewhere));
    EXPECT_TRUE(server().simulatorSessions().simulatorSetup().isWaiting());

    // A rescan that finds new platforms tells the project's watchers again, and them only.
    server().simulatorSessions().operations().supportedPlatformsDidChange(here, SupportedPlatforms(true, true, false, false));
    EXPECT_EQ(snapshots(window), std::vector<std::string> { "open setupIncomplete" });
}

TEST_F(SimulatorSubscriptionTest, AWatchProjectNeedsTheWatchRuntimeAndSubscribersGetThePreviewOnceItIsThere)
{
    machine.uninstallRuntime("watchOS 11.2");
    SimulatorSetupManager& setup = useSetupManager();
    ASSERT_TRUE(setup.state().isComplete());
    const auto session = open(here);
    auto& window = connect(Source::local);

    // Without known platforms the project is an iPhone app: iOS alone is asked for.
    subscribeSimulator(window, "phone", here);
    EXPECT_EQ(snapshots(window), std::vector<std::string> { "phone ready" });
    EXPECT_EQ(setup.requiredRuntimePlatforms(), (std::set<Platform> { Platform::iOS }));
    ASSERT_TRUE(session->previewController);

    server().projectTracking().setSupportedPlatforms(here, SupportedPlatforms(true, false, false, true));
    subscribeSimulator(window, "watch", here);
    EXPECT_EQ(setup.requiredRuntimePlatforms(), (std::set<Platform> { Platform::iOS, Platform::watchOS }));
    EXPECT_EQ(snapshots(window), std::vector<std::string> { "watch setupIncomplete" });
    EXPECT_TRUE(server().simulatorSessions().simulatorSetup().isWaiting());

    // Once the runtime is installed the wait ends, and every subscription of the project gets
    // the preview group.
    settleSetup();
    machine.installRuntime("watchOS 11.2");
    awaitTask(setup.refreshAndWait(), 60s);
    ASSERT_TRUE(setup.state().isComplete());
    std::vector<std::string> received;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            for (auto& snapshot : snapshots(window))
                received.push_back(snapshot);
            return received.size() >= 2;
        },
        60s));
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string> { "phone ready", "watch ready" }));
    EXPECT_FALSE(server().simulatorSessions().simulatorSetup().isWaiting());
}

TEST_F(SimulatorSubscriptionTest, SetupCompletionBringsEveryWatchedProjectUpAndResumesOnlyTheRemotelyWatchedOne)
{
    machine.withdrawLicense();
    SimulatorSetupManager& setup = useSetupManager();
    const auto local = open(here);
    const auto remote = open(elsewhere);
    auto& window = connect(Source::local);
    auto& phone = connect(Source::remote);
    subscribeSimulator(window, "here", here);
    subscribeSimulator(phone, "elsewhere", elsewhere);
    EXPECT_EQ(snapshots(window), std::vector<std::string> { "here setupIncomplete" });
    EXPECT_EQ(snapshots(phone), std::vector<std::string> { "elsewhere setupIncomplete" });
    // A second check while the first waits starts no other wait.
    EXPECT_FALSE(awaitTask(test::simulatorSessions(server()).isSimulatorSetupComplete(SupportedPlatforms(true, false, false, false))));
    EXPECT_TRUE(server().simulatorSessions().simulatorSetup().isWaiting());

    ASSERT_TRUE(Process::runBlocking({ .arguments = { "xcodebuild", "-license", "accept" } }).status.isSuccess());
    awaitTask(setup.refreshAndWait(), 60s);
    ASSERT_TRUE(setup.state().isComplete());
    std::vector<std::string> received;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            for (auto* subscriber : { &window, &phone })
                for (auto& snapshot : snapshots(*subscriber))
                    received.push_back(snapshot);
            return received.size() >= 2;
        },
        60s));
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string> { "elsewhere ready", "here ready" }));
    EXPECT_TRUE(local->previewController);
    EXPECT_TRUE(remote->previewController);
    EXPECT_FALSE(local->resumeAllSlotsTask);
    EXPECT_TRUE(remote->resumeAllSlotsTask);
}

TEST_F(SimulatorSubscriptionTest, WithoutASetupManagerARemoteSubscriberReplacesTheResumeTaskAndALocalOneLeavesIt)
{
    const auto session = open(here);
    auto& window = connect(Source::local);
    auto& phone = connect(Source::remote);

    subscribeSimulator(window, "window", here);
    EXPECT_EQ(snapshots(window), std::vector<std::string> { "window ready" });
    ASSERT_TRUE(session->previewController);
    EXPECT_FALSE(session->resumeAllSlotsTask);

    subscribeSimulator(phone, "phone", here);
    EXPECT_EQ(snapshots(phone), std::vector<std::string> { "phone ready" });
    const auto first = session->resumeAllSlotsTask;
    ASSERT_TRUE(first);
    subscribeSimulator(phone, "again", here);
    ASSERT_TRUE(session->resumeAllSlotsTask);
    EXPECT_NE(session->resumeAllSlotsTask, first);
    EXPECT_TRUE(test::spinUntil([&] { return first->isFinished(); }));
    const auto second = session->resumeAllSlotsTask;
    subscribeSimulator(window, "window again", here);
    EXPECT_EQ(session->resumeAllSlotsTask, second);
    EXPECT_EQ(session->subscriberCount, 4);

    // A project that is not open gets nothing, and no session is made for it.
    subscribeSimulator(phone, "closed", elsewhere);
    EXPECT_EQ(snapshots(phone), std::vector<std::string> { "again ready" });
    EXPECT_FALSE(server().projectSessions().hasSession(elsewhere));
}

TEST_F(SimulatorSubscriptionTest, WithTheSetupCompleteOnlyARepositoryWithoutCommitsHoldsTheRunBack)
{
    const auto session = open(here);
    const auto folder = session->projectURL;
    std::filesystem::create_directories(folder);
    struct Step {
        const char* name;
        std::function<void()> change;
        bool suppressed;
    };
    const std::vector<Step> steps {
        { "no repository", [] {}, true },
        { "no commit yet",
            [&] {
                git(folder, { "init", "-q", "-b", "main" });
            },
            true },
        { "first commit",
            [&] {
                git(folder, { "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m", "First" });
            },
            false },
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(awaitTask(test::simulatorSessions(server()).shouldSuppressAutoRun(here)), step.suppressed) << step.name;
    }
    // The same with a manager whose setup is complete.
    useSetupManager();
    ASSERT_TRUE(manager->state().isComplete());
    EXPECT_FALSE(awaitTask(test::simulatorSessions(server()).shouldSuppressAutoRun(here)));
    EXPECT_TRUE(awaitTask(test::simulatorSessions(server()).isSimulatorSetupComplete(SupportedPlatforms(false, false, true, false))));
    EXPECT_FALSE(server().simulatorSessions().simulatorSetup().isWaiting());
}

} // namespace
} // namespace vorlix::simulatorSubscriptionTests
