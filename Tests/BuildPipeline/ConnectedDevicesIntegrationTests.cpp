#include "Base/Files/SystemPaths.h"
#include "BuildPipeline/Run/ConnectedDevicesManager.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "StandIns/XcodeTools/Devicectl.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using Family = Device::Family;

// The devices the stand-in tool reports from now on.
void connect(const JSON& devices)
{
    test::writeFile(SystemPaths::path(std::string(devicesPath)), devices.dump());
}

// The identifiers stay fixed so that it is the same phone throughout; "connected" makes it count
// as paired, "disconnected" leaves it listed but unpaired.
JSON phone(const std::string& tunnelState)
{
    return { { "name", "Ana's iPhone" }, { "identifier", "DEV-1" }, { "udid", "00008120-001A2B3C4D5E6F70" }, { "deviceType", "iPhone15,2" },
        { "tunnelState", tunnelState } };
}

class ConnectedDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before recording starts, so that whatever this runs is not among the recorded
        // calls.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        sandbox.recordInvocations();
    }

    std::size_t listings() const
    {
        std::size_t count = 0;
        for (const JSON& call : sandbox.invocations())
            if (call.at("tool") == "devicectl")
                ++count;
        return count;
    }

    // Lets the refresh that is due run until it sleeps again, beside the other sleepers.
    void settle(std::size_t expectedListings, std::size_t sleepers = 1)
    {
        // Both waits are needed: the listing is recorded while the tool runs, and the new alarm
        // shows that the manager has finished with it. Each sleeper is one alarm, one for the
        // refresh loop and one for a pending wait for pairing.
        ASSERT_TRUE(test::spinUntil([&] { return listings() == expectedListings; }));
        ASSERT_TRUE(test::spinUntil([&] { return sandbox.clock().pendingAlarmCount() == sleepers; }));
    }

    test::SimulatorSandbox sandbox;
};

TEST_F(ConnectedDevicesTest, RefreshesEveryThreeSecondsOnlyWhileAWindowObserves)
{
    connect(JSON::array({ phone("disconnected") }));
    ConnectedDevicesManager manager(sandbox.clock());
    manager.startObserving();
    // A second observer must not start a second loop, so one listing and one sleeper are expected
    // next.
    manager.startObserving();
    settle(1);
    ASSERT_EQ(manager.connectedDevices().value().at(Family::iphone).size(), 1u);
    EXPECT_FALSE(manager.connectedDevices().value().at(Family::iphone)[0].isPaired);

    connect(JSON::array({ phone("connected") }));
    sandbox.clock().advance(2999ms);
    // One millisecond short of the interval. Draining lets anything already due run, so an
    // unchanged count means that nothing was due.
    test::drainEvents();
    EXPECT_EQ(listings(), 1u);
    sandbox.clock().advance(1ms);
    settle(2);
    EXPECT_TRUE(manager.connectedDevices().value().at(Family::iphone)[0].isPaired);

    // One window of two went: refreshing goes on; the second stops it, keeping the list.
    manager.stopObserving();
    EXPECT_TRUE(manager.isRefreshing());
    manager.stopObserving();
    EXPECT_FALSE(manager.isRefreshing());
    EXPECT_EQ(manager.activeProjectCount(), 0);
    // One stop more than there were starts: the count stays at 0 and does not go negative.
    manager.stopObserving();
    EXPECT_EQ(manager.activeProjectCount(), 0);
    connect(JSON::array());
    // Long enough for three more refreshes, had the loop still been alive.
    sandbox.clock().advance(10s);
    test::drainEvents();
    EXPECT_EQ(listings(), 2u);
    EXPECT_EQ(manager.connectedDevices().value().at(Family::iphone).size(), 1u);
    test::drainEvents();
}

TEST_F(ConnectedDevicesTest, WaitsBoundedlyForADeviceToBePaired)
{
    connect(JSON::array({ phone("disconnected") }));
    ConnectedDevicesManager manager(sandbox.clock());
    manager.startObserving();
    settle(1);

    // Listed but never paired: ten looks, three seconds apart, then nothing.
    auto waiting = manager.waitForPairedDevice("DEV-1");
    for (int look = 0; look < ConnectedDevicesManager::pairedDeviceLooks; ++look) {
        sandbox.clock().advance(3s);
        // Listing 1 came from the start, so look 0 expects 2 and the tenth look expects 11. The
        // waiter sleeps beside the refresh loop until its last look, after which one sleeper is
        // left.
        settle(static_cast<std::size_t>(look) + 2, look + 1 < ConnectedDevicesManager::pairedDeviceLooks ? 2 : 1);
    }
    EXPECT_EQ(awaitTask(std::move(waiting)), std::nullopt);

    // Paired meanwhile: found at the look after the refresh that saw it.
    auto found = manager.waitForPairedDevice("DEV-1");
    connect(JSON::array({ phone("connected") }));
    sandbox.clock().advance(3s);
    // Twelfth listing, with the waiter still asleep although the list now has the phone as paired.
    // The next three seconds bring the look that finds it.
    settle(12, 2);
    ASSERT_TRUE(manager.connectedDevices().value().at(Family::iphone)[0].isPaired);
    sandbox.clock().advance(3s);
    const auto device = awaitTask(std::move(found));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->udid, "00008120-001A2B3C4D5E6F70");
    settle(13);
    manager.stopObserving();
    test::drainEvents();
}

} // namespace
} // namespace vorlix
