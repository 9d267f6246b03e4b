/*
 * Runs the device pool that lends simulators from Xcode's own device set, and checks what it does
 * to devices it did not create. The fixture creates devices through its own handle on that set,
 * while the pool borrows, boots and returns them, so each side can be checked against the other.
 * Recorded runtime sends show whether a shutdown was asked for, and injected faults make one fail.
 * The last test covers opening the Simulator app through the open tool.
 */
#include "Base/Files/AppPaths.h"
#include "Base/Files/SystemPaths.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/XcodeSimulatorDevicePool.h"
#include "StandIns/XcodeTools/XcodeTools.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vorlix::xcodeSimulatorDevicePoolIntegrationTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using Family = Device::Family;

constexpr std::string_view shutdownSelector = "shutdownAsyncWithCompletionQueue:completionHandler:";

// A file that cannot be opened gives an empty list, the same as an empty file.
std::vector<std::string> linesOf(const fs::path& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

DeviceRequest named(const std::string& name)
{
    return DeviceRequest {
        .name = DeviceRequest::NameMatch::exact(name), .deviceFamily = Family::iphone, .runtime = {}, .shouldPrioritize = false
    };
}

// The devices live in Xcode's own set under the test's HOME, made there as a person's Xcode
// would have made them.
class XcodeSimulatorDevicePoolTest : public ::testing::Test {
protected:
    // Recording starts before anything else so that later sends can be counted. The developer
    // directory is resolved before the service context is asked for, and the set's folder is made
    // before the set is opened on it.
    void SetUp() override
    {
        ObjectRuntime::recordSends();
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        context = awaitTask(CoreSimulatorActor::shared().serviceContext(developer().string()));
        fs::create_directories(xcodeSet());
        set.emplace(context->deviceSet(xcodeSet().string()));
    }

    // Faults belong to the runtime as a whole and not to this fixture, so they are cleared first;
    // otherwise they would reach the next test. Pending events run before the runtimes of the set
    // are ended.
    void TearDown() override
    {
        ObjectRuntime::setFaults({});
        test::drainEvents();
        test::SimulatorSandbox::endRuntimes(xcodeSet());
    }

    static fs::path xcodeSet() { return AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices"; }
    fs::path developer() const { return sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer"; }

    CoreDevice create(const std::string& name)
    {
        const auto types = context->supportedDeviceTypes();
        const auto runtimes = context->supportedRuntimes();
        const auto type = std::ranges::find_if(types, [](const CoreDeviceType& t) { return t.name() == "iPhone 16 Pro"; });
        const auto runtime = std::ranges::find_if(runtimes, [](const CoreDeviceRuntime& r) { return r.name() == "iOS 18.2"; });
        return *CoreDevice::make(awaitTask(CoreDeviceSet::createDevice(*set, name, *type, *runtime)));
    }

    // Throws where a test would use ASSERT, because that macro cannot be used in a function that
    // returns a value. The exception fails the calling test.
    Device borrow(const std::string& name)
    {
        const DeviceBorrowResult result = awaitTask(pool.borrowDevice(named(name)));
        if (!result.device())
            throw std::runtime_error("the borrow was refused");
        return *result.device();
    }

    // Counts over everything recorded so far, so a caller interested in one step compares the
    // count before and after it.
    static std::size_t shutdownsSent()
    {
        return std::ranges::count(ObjectRuntime::sends(), RtSend { "SimDevice", std::string(shutdownSelector) });
    }

    // Declared first, so it is constructed before the pool, set and context and destroyed after
    // them.
    test::SimulatorSandbox sandbox;
    std::shared_ptr<CoreServiceContext> context;
    std::optional<CoreDeviceSet> set;
    XcodeSimulatorDevicePool pool;
};

TEST_F(XcodeSimulatorDevicePoolTest, LendsFromXcodesSetOutsideTheBudget)
{
    EXPECT_EQ(pool.deviceSetURL(), xcodeSet());
    EXPECT_EQ(XcodeSimulatorDevicePool::shared().deviceSetURL(), xcodeSet());
    const CoreDevice phone = create("Phone");
    const Device device = borrow("Phone");
    EXPECT_EQ(device.id, phone.id());
    EXPECT_FALSE(device.isEmbedded);
    EXPECT_TRUE(pool.borrowBudgetIDs().empty());
    EXPECT_FALSE(pool.borrowedDeviceRecords().at(device.id).shouldShutdownOnRelease);
}

TEST_F(XcodeSimulatorDevicePoolTest, AReturnShutsDownOnlyADeviceItsLoanBooted)
{
    struct Case {
        const char* name;
        bool bootedBeforeTheLoan;
        bool shutDownDuringTheLoan;
        std::size_t shutdownsOnReturn;
        bool bootedAfterwards;
    };
    // The columns are: booted before the loan, shut down during it, shutdowns sent by the return,
    // and still booted afterwards. Only the first row has a device that the loan booted and that
    // still runs at the return, so it alone expects 1.
    const Case cases[] = {
        { "booted by the loan", false, false, 1, false },
        { "booted before the loan", true, false, 0, true },
        { "booted by the loan, already shut down", false, true, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CoreDevice core = create(c.name);
        // Boots behind the pool's back, so that the pool meets a device that is already running
        // when it lends it.
        if (c.bootedBeforeTheLoan)
            awaitTask(CoreDevice::boot(core, { { "persist", false } }));
        const Device lent = borrow(c.name);
        // A device that is already running is not prepared for reuse: it stays booted.
        EXPECT_EQ(lent.state, c.bootedBeforeTheLoan ? Device::State::booted : Device::State::shutdown);
        const Device booted = awaitTask(pool.bootDevice(lent, BootOptions::defaultOptions()));
        awaitTask(pool.verifyBootCompletion(booted));
        EXPECT_EQ(pool.borrowedDeviceRecords().at(lent.id).shouldShutdownOnRelease, !c.bootedBeforeTheLoan);
        if (c.shutDownDuringTheLoan)
            awaitTask(CoreDevice::shutdown(core));

        // Taken after the shutdown made during the loan, so the difference holds just what the
        // return itself sends.
        const std::size_t before = shutdownsSent();
        awaitTask(pool.returnDevice(booted));
        EXPECT_EQ(shutdownsSent() - before, c.shutdownsOnReturn);
        EXPECT_FALSE(pool.borrowedDeviceRecords().contains(lent.id));
        EXPECT_EQ(core.isBooted(), c.bootedAfterwards);
        if (core.isBooted())
            awaitTask(CoreDevice::shutdown(core));
    }
}

TEST_F(XcodeSimulatorDevicePoolTest, AFailedShutdownOnReturnStillEndsTheLoanAndAStaleValueChangesNothing)
{
    create("Phone");
    const Device lent = borrow("Phone");
    const Device booted = awaitTask(pool.bootDevice(lent, BootOptions::defaultOptions()));
    awaitTask(pool.verifyBootCompletion(booted));

    Device stale = booted;
    // The device id still matches a current loan, but the token does not. The return must
    // therefore leave the record in place, or an old copy could end somebody else's loan.
    stale.borrowToken = UUID::random();
    awaitTask(pool.returnDevice(stale));
    EXPECT_TRUE(pool.borrowedDeviceRecords().contains(lent.id));

    // Makes the shutdown's completion report an error. The return below must still come back
    // without throwing and drop the record.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(shutdownSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "The device would not shut down.") } } });
    awaitTask(pool.returnDevice(booted));
    EXPECT_FALSE(pool.borrowedDeviceRecords().contains(lent.id));
}

TEST_F(XcodeSimulatorDevicePoolTest, DroppingTheSetDeletesNothingFromXcodesSet)
{
    const CoreDevice first = create("First");
    create("Second");
    const Device lent = borrow("First");
    awaitTask(pool.bootDevice(lent, BootOptions::defaultOptions()));

    awaitTask(pool.resetDeviceSet());
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    EXPECT_FALSE(pool.deviceSet());
    EXPECT_FALSE(pool.context());
    // Asked through the fixture's own handle, since the pool has let go of its set. Both the lent
    // device and the one not lent must still be there.
    EXPECT_EQ(set->devices().size(), 2u);
    EXPECT_TRUE(fs::exists(first.devicePath(xcodeSet()) / "device.plist"));
    EXPECT_TRUE(first.isBooted()) << "the user's simulator is left running";
    awaitTask(CoreDevice::shutdown(first));
}

TEST_F(XcodeSimulatorDevicePoolTest, OpeningTheSimulatorAppAsksOpenAndNeverFails)
{
    const fs::path requests = SystemPaths::path(std::string(openRequestsPath));
    awaitTask(XcodeSimulatorDevicePool::openSimulatorApp());
    const std::vector<std::string> lines = linesOf(requests);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(JSON::parse(lines[0]).at("arguments"), (JSON { "-a", "Simulator" }));

    // A failing "open", and none on the search path at all, both return normally.
    sandbox.setFaults(
        { { "tools", { { { "tool", "open" }, { "stderr", "Unable to find application named 'Simulator'" }, { "exitStatus", 1 } } } } });
    awaitTask(XcodeSimulatorDevicePool::openSimulatorApp());
    const char* path = std::getenv("PATH");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::string savedPath = path ? path : "";
    const fs::path empty = sandbox.root() / "empty-bin";
    fs::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    awaitTask(XcodeSimulatorDevicePool::openSimulatorApp());
    ::setenv("PATH", savedPath.c_str(), 1);
    // Still the one line from the first call: neither later attempt added a request.
    EXPECT_EQ(linesOf(requests).size(), 1u);
}

} // namespace
} // namespace vorlix::xcodeSimulatorDevicePoolIntegrationTests
