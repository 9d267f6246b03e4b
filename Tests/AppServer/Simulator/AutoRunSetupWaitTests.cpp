// An automatic run on a machine whose simulator setup is not complete: the server's real setup
// wait over a manager that looks at a stand-in machine without Xcode.
#include "AppServer/AppServerTestSupport.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Simulator/AppServerSimulatorSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupManager.h"
#include "ProjectProtocol/SimulatorSetup/SimulatorSetupWait.h"
#include "Service/Analytics/Analytics.h"
#include "Simulator/Runtimes/SimulatorRuntimes.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/StandInMachine.h"

#include <gtest/gtest.h>

namespace vorlix::autoRunSetupWaitTests {
namespace {

using test::awaitTask;
using namespace std::chrono_literals;

TEST(AutoRunSetupWait, AnAutomaticRunWaitsForTheSetupAndTellsTheWatchersWhy)
{
    // Declared first and so destroyed last, after the server and the setup manager.
    test::DrainEventsAtEnd drain;
    test::StandInMachine machine;
    // Must come before the manager is made, so that its first look already finds no Xcode.
    machine.removeXcode();
    SimulatorRuntimes runtimes;
    Analytics analytics { AnalyticsProduct::vorlix };
    SimulatorSetupManager setup(runtimes, analytics);
    // The manager starts out loading, and only a settled state says whether the setup is
    // incomplete.
    ASSERT_TRUE(test::spinUntil([&] { return !setup.state().isLoading(); }, 30s));
    ASSERT_FALSE(setup.state().isComplete());

    test::ServerFixture fixture;
    AppServer& server = *fixture.server;
    server.simulatorSessions().simulatorSetup().setManager(&setup);
    const AgentProject::ID projectID("p1");
    const auto projectSession = server.projectSessions().projectSession(projectID);
    const auto session = projectSession->simulatorSession;
    // The test holds both ends of the stream, so it can tell whether the request put a change into
    // it.
    auto [changes, continuation] = AsyncStream<AutoRunChange>::makeStream();
    session->autoRunContinuation = continuation;
    session->subscriberCount = 1;
    test::QueueSubscriber watcher;
    watcher.open(server);
    watcher.subscribe(server, "s", "simulator", SimulatorSubscription { projectID });

    projectSession->shouldAutoRunAfterTurn = true;
    awaitTask(server.simulatorSessions().autoRunRequests().requestAutoRun(projectID));
    const auto told = watcher.take();
    ASSERT_EQ(told.size(), 1u);
    // A message reads "<subscription> <JSON>", so decoding starts after the first blank.
    const auto message = JSONDecoder().decode<SimulatorServerMessages::Value>(told.front().substr(told.front().find(' ') + 1));
    const auto* snapshot = std::get_if<SimulatorSnapshotState>(&message);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(std::holds_alternative<SimulatorSnapshotState::SetupIncomplete>(snapshot->value));
    // The request has already returned while the setup wait goes on: it does not hold its caller
    // until the setup is complete.
    EXPECT_TRUE(server.simulatorSessions().simulatorSetup().isWaiting());
    // Ending the stream lets next() return at once. An empty result then shows that no run change
    // had been queued.
    continuation.finish();
    EXPECT_FALSE(awaitTask(changes.next()));

    session->autoRunContinuation.reset();
    session->subscriberCount = 0;
    watcher.close();
    // Takes the borrowed manager away from the server, then waits for the manager's own work to
    // end before it is destroyed.
    server.simulatorSessions().simulatorSetup().setManager(nullptr);
    EXPECT_TRUE(test::spinUntil([&] { return !setup.state().task() && !setup.isReportingXcodeVersion(); }, 30s));
}

} // namespace
} // namespace vorlix::autoRunSetupWaitTests
