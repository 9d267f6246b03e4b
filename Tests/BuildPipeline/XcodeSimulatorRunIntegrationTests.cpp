/*
 * Runs the Xcode simulator destination against sandboxed tools, from borrowing a device through
 * booting it to giving it back. The fixture opens the device set under the home directory's
 * Library, and a test can put a device there for the pool to lend. Loans made through a
 * destination show up in the records of the pool it was given, so a test acts on the one and
 * checks the other. Faults, environment variables and settings reach beyond a single object, which
 * is why the order of setup and cleanup matters.
 */
#include "Base/Files/AppPaths.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Settings/UserDefaults.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "BuildPipeline/Run/XcodeSimulatorRunDestination.h"
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/Models/DeveloperDirectory.h"
#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"
#include "Simulator/SimulatorHosting/XcodeSimulatorDevicePool.h"
#include "StandIns/XcodeTools/XcodeTools.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::failureAs;
using Family = Device::Family;

constexpr std::string_view bootSelector = "bootAsyncWithOptions:completionHandler:";

class XcodeSimulatorRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the service context is asked for, so that a developer directory remembered
        // from an earlier test is not the one in force.
        awaitTask(DeveloperDirectory::developerDirectoryPath(true));
        context = awaitTask(CoreSimulatorActor::shared().serviceContext(developer().string()));
        // The folder has to be there before the set is opened on it.
        fs::create_directories(xcodeSet());
        set.emplace(context->deviceSet(xcodeSet().string()));
    }

    void TearDown() override
    {
        // Faults go first, so that neither the cleanup below nor a later test meets an injected
        // error; pending events then run before the set's runtimes are ended.
        ObjectRuntime::setFaults({});
        test::drainEvents();
        test::SimulatorSandbox::endRuntimes(xcodeSet());
    }

    static fs::path xcodeSet() { return AppPaths::home() / "Library" / "Developer" / "CoreSimulator" / "Devices"; }
    fs::path developer() const { return sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer"; }

    // Makes a device in the fixture's set and waits for the asynchronous call to finish. Type and
    // runtime are looked up by display name, so both names must be among those the context offers.
    CoreDevice create(const std::string& name)
    {
        const auto types = context->supportedDeviceTypes();
        const auto runtimes = context->supportedRuntimes();
        const auto type = std::ranges::find_if(types, [](const CoreDeviceType& t) { return t.name() == "iPhone 16 Pro"; });
        const auto runtime = std::ranges::find_if(runtimes, [](const CoreDeviceRuntime& r) { return r.name() == "iOS 18.2"; });
        return *CoreDevice::make(awaitTask(CoreDeviceSet::createDevice(*set, name, *type, *runtime)));
    }

    // Members are destroyed in reverse order: the pool goes first, and the sandbox outlives
    // everything that was set up on top of it.
    test::SimulatorSandbox sandbox;
    std::shared_ptr<CoreServiceContext> context;
    std::optional<CoreDeviceSet> set;
    XcodeSimulatorDevicePool pool;
};

TEST_F(XcodeSimulatorRunTest, APreparedDeviceIsBootedAndShownAndGoesDownWhenReleased)
{
    const CoreDevice core = create("Phone");
    const XcodeSimulatorRunDestination destination(pool, std::nullopt, Family::iphone);
    const auto result = awaitTask(destination.prepareDevice(false));
    ASSERT_TRUE(result.preparedDevice());
    const Device device = result.preparedDevice()->device;
    // The pool lent the device made above instead of making another, hence the same ID and a false
    // isNew.
    EXPECT_EQ(device.id, core.id());
    EXPECT_FALSE(result.preparedDevice()->isNew);
    EXPECT_FALSE(result.preparedDevice()->bezelImage);
    EXPECT_TRUE(fs::exists(SystemPaths::path(std::string(openRequestsPath)))) << "the Simulator app was asked for";
    awaitTask(destination.waitForBoot(device, {}));
    EXPECT_TRUE(awaitTask(destination.isDeviceBooted(device)));

    awaitTask(destination.releaseDevice(device));
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    // Asked of the device itself and not through the destination, so this shows a real shutdown
    // and not just a closed loan.
    EXPECT_FALSE(core.isBooted());
    // The loan is over: the device is no longer this run's, which is not an error.
    EXPECT_FALSE(awaitTask(destination.isDeviceBooted(device)));
    const auto notBooted = failureAs<RunDestinationError>(destination.install(AppBundle("/nowhere/App.app", "app.vorlix.none"), device));
    ASSERT_TRUE(notBooted);
    EXPECT_EQ(notBooted->errorCase(), RunDestinationError::Case::simulatorHostError);
}

TEST_F(XcodeSimulatorRunTest, ABootFailureGivesTheDeviceBackBeforeItIsReported)
{
    create("Phone");
    // The fault is keyed by class and selector, so it strikes at the boot call, whose completion
    // then reports this error.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(bootSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 1, "Unable to boot the device.") } } });
    const XcodeSimulatorRunDestination destination(pool, std::nullopt, Family::iphone);
    const auto failure = failureAs<RunDestinationError>(destination.prepareDevice(false));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), RunDestinationError::Case::simulatorHostError);
    EXPECT_TRUE(pool.borrowedDeviceRecords().empty());
    EXPECT_FALSE(fs::exists(SystemPaths::path(std::string(openRequestsPath)))) << "nothing to show";

    // Only the fault changes between the two attempts, so the second one tests what the first left
    // behind.
    ObjectRuntime::setFaults({});
    const auto again = awaitTask(destination.prepareDevice(false));
    ASSERT_TRUE(again.preparedDevice()) << "the device was free to lend again";
    awaitTask(destination.releaseDevice(again.preparedDevice()->device));
}

TEST_F(XcodeSimulatorRunTest, ARefusalForWantOfBudgetHoldsNothingAndIsNoError)
{
    // The Xcode pool lends outside the budget; a budgeted pool shows what the destination does
    // with a refusal.
    const char* previous = std::getenv(std::string(CoreDeviceSet::pathVariable).c_str());
    // Copied into a string because setenv may invalidate the pointer getenv gave; nullopt keeps an
    // unset variable apart from an empty one.
    const std::optional<std::string> savedSetPath = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), sandbox.deviceSet().c_str(), 1);
    // The budget is a single device, so the loan held below uses it up and the destination's own
    // request has to be refused.
    SimulatorBudget::Setting::write(SimulatorBudget::fixed(1), *UserDefaults::standard());
    {
        // The inner block ends the pool before the set path is put back.
        EmbeddedDevicePool budgeted;
        const DeviceBorrowResult held = awaitTask(budgeted.borrowDevice(
            DeviceRequest { .name = std::nullopt, .deviceFamily = Family::iphone, .runtime = {}, .shouldPrioritize = false }));
        ASSERT_TRUE(held.device());
        const XcodeSimulatorRunDestination destination(budgeted, std::nullopt, Family::iphone);
        EXPECT_TRUE(awaitTask(destination.prepareDevice(true)).isLimitedByBudget());
        // The one entry in each list belongs to the loan held above; a refusal that left a record,
        // a budget ID or a place in the order behind would make it two.
        EXPECT_EQ(budgeted.borrowedDeviceRecords().size(), 1u);
        EXPECT_EQ(budgeted.borrowBudgetIDs().size(), 1u);
        EXPECT_EQ(budgeted.budgetCoordinator().budgetOrder().size(), 1u);
        // The loan goes back and its events run while the pool still exists.
        awaitTask(budgeted.returnDevice(*held.device()));
        test::drainEvents();
    }
    if (savedSetPath)
        ::setenv(std::string(CoreDeviceSet::pathVariable).c_str(), savedSetPath->c_str(), 1);
    else
        ::unsetenv(std::string(CoreDeviceSet::pathVariable).c_str());
}

} // namespace
} // namespace vorlix
