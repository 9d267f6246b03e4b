/*
 * Runs the budget code that device pools share against a simulator sandbox, through a pool that
 * adds little of its own. That pool hands the inherited code references to its records, grants and
 * coordinator, so the tests read and alter the same state. In a budgeted pool a borrow first takes
 * a grant, and a booted device whose grant loses its slot is shut down by a sweep but stays lent.
 * The tests therefore look at three things side by side: which grants hold slots, which loans
 * exist and which devices are booted.
 */
#include "Platform/ObjectRuntime/ObjectRuntime.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/SimulatorHosting/InternalDevicePool.h"
#include "StandIns/DeviceSetStore/DeviceSetStore.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::failureAs;
using Cause = SimulatorHostError::Case;

constexpr std::string_view shutdownSelector = "shutdownAsyncWithCompletionQueue:completionHandler:";

// The least pool the shared budget code runs in: it lends the devices it was given, first free
// one first, boots them, and on return gives the grant back and stops a booted device.
class TestPool final : public InternalDevicePool {
public:
    TestPool(std::shared_ptr<CoreServiceContext> context, CoreDeviceSet set, std::vector<CoreDevice> devices, SimulatorBudget budget,
        bool budgeted)
        : m_context(std::move(context))
        , m_deviceSet(std::move(set))
        , m_devices(std::move(devices))
        , m_coordinator(budget)
        , m_budgeted(budgeted)
    {
    }

    // How often the borrow proper ran, and whether the next one fails.
    int lendings = 0;
    bool failNextLending = false;

    Task<std::vector<DeviceModel>> deviceModels(std::set<Device::Family>, std::stop_token) override { co_return {}; }

    Task<DeviceBorrowResult> borrowDevice(DeviceRequest request, std::stop_token stop = {}) override
    {
        // The inherited code does not run the closure when the budget refuses the borrow or a stop
        // was already requested. The closure keeps a pointer to this pool, so the pool must
        // outlive the task.
        co_return co_await borrowWithinBudget(std::move(request), [this](std::stop_token) -> Task<Device> { co_return lend(); }, stop);
    }

    Task<Device> bootDevice(Device device, BootOptions options, std::stop_token stop = {}) override
    {
        // Copied out of the record before suspending, since the record may be erased while the
        // boot runs. recordOf throws for a stale token, so a value from an ended loan cannot boot
        // the device.
        const CoreDevice core = recordOf(device).device;
        co_await CoreDevice::boot(core, options.frameworkOptions(), stop);
        co_return makeDevice(core, device.borrowToken);
    }

    Task<SimulatorScreenshot> captureScreenshot(Device, std::optional<fs::path>, std::stop_token) override
    {
        // The co_return below is never reached, but it makes this function a coroutine. Without it
        // the throw would leave the call itself and not arrive through the awaited task.
        throw SimulatorHostError(Cause::failedToCaptureSimulatorScreenshot);
        co_return {};
    }

    // Ends a loan only if the token is that of the current borrow; a stale value is passed over
    // without an error. The device is copied out before its record is erased, and the record is
    // erased before the shutdown suspends, so the iterator is not used after other work may have
    // changed the map.
    Task<> returnDevice(Device device, std::stop_token stop = {}) override
    {
        const auto record = m_records.find(device.id);
        if (record == m_records.end() || record->second.borrowToken != device.borrowToken)
            co_return;
        releaseBudget(device.id);
        stopDeviceServices(device);
        const CoreDevice core = record->second.device;
        m_records.erase(record);
        if (core.isBooted())
            co_await CoreDevice::shutdown(core, stop);
    }

    Task<Device> refreshedDevice(Device device, std::stop_token) override { co_return makeDevice(recordOf(device).device, device.borrowToken); }

    std::shared_ptr<CoreServiceContext>& context() override { return m_context; }
    std::optional<CoreDeviceSet>& deviceSet() override { return m_deviceSet; }
    // The inherited code and the tests work on this very map, not on a copy. This lets a test end
    // a loan without going through returnDevice.
    BorrowedRecords& borrowedDeviceRecords() override { return m_records; }
    SimulatorBudgetCoordinator& budgetCoordinator() override { return m_coordinator; }
    BudgetIDs& borrowBudgetIDs() override { return m_budgetIDs; }
    fs::path deviceSetURL() const override { return m_deviceSet->setPath().value_or(""); }
    bool isEmbedded() const override { return true; }
    bool usesBudget() const override { return m_budgeted; }
    void stopDeviceServices(const Device&) override { }
    Task<> prepareForReuse(CoreDevice, std::stop_token) override { co_return; }
    Task<> deleteDevices(std::vector<CoreDevice>, CoreDeviceSet, std::stop_token) override { co_return; }
    void resetDeviceServices() override { }

private:
    static Device makeDevice(const CoreDevice& core, UUID borrowToken)
    {
        return Device { .id = core.id(), .name = core.name(), .runtimeName = {}, .runtimeVersion = {}, .family = Device::Family::iphone,
            .hasActionButton = false, .state = core.state(), .isEmbedded = true, .isNew = false, .borrowToken = borrowToken };
    }

    // Throws unless the device is lent and the token belongs to its current loan. The reference
    // points into the map, so callers take what they need from it before they suspend.
    const DevicePoolBorrowedRecord& recordOf(const Device& device) const
    {
        const auto record = m_records.find(device.id);
        if (record == m_records.end() || record->second.borrowToken != device.borrowToken)
            throw SimulatorHostError(Cause::deviceNoLongerAvailable);
        return record->second;
    }

    // Lends the first device without a record, so devices go out in the order they were given, and
    // one is free again as soon as its record is erased. The device is not booted here. A new
    // token is drawn for each loan, which makes values from earlier loans of the same device
    // stale.
    Device lend()
    {
        // Counted before the possible failure, so a failed lending counts too. The exchange below
        // clears the flag, so only one lending fails.
        ++lendings;
        if (std::exchange(failNextLending, false))
            throw SimulatorHostError(Cause::failedToPrepareSimulator);
        const auto free = std::ranges::find_if(m_devices, [&](const CoreDevice& device) { return !m_records.contains(device.id()); });
        if (free == m_devices.end())
            throw SimulatorHostError(Cause::deviceNoLongerAvailable);
        const UUID token = UUID::random();
        m_records.insert_or_assign(free->id(),
            DevicePoolBorrowedRecord { .device = *free, .borrowToken = token, .isNew = false, .isHardwareKeyboardEnabled = false,
                .shouldShutdownOnRelease = true, .visibleBundleIdentifier = {} });
        return makeDevice(*free, token);
    }

    std::shared_ptr<CoreServiceContext> m_context;
    std::optional<CoreDeviceSet> m_deviceSet;
    std::vector<CoreDevice> m_devices;
    BorrowedRecords m_records;
    SimulatorBudgetCoordinator m_coordinator;
    BudgetIDs m_budgetIDs;
    bool m_budgeted;
};

// Sets up a sandboxed device set with the devices A, B and C, all of one type and runtime, and
// helpers that borrow and boot through a pool. The fixture keeps its own handles to the devices,
// so their state can be read even after a pool has ended a loan.
class DevicePoolBudgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path developer = sandbox.root() / "Applications" / "Xcode.app" / "Contents" / "Developer";
        context = awaitTask(CoreSimulatorActor::shared().serviceContext(developer.string()));
        set.emplace(context->deviceSet(sandbox.deviceSet().string()));
        const auto types = context->supportedDeviceTypes();
        const auto runtimes = context->supportedRuntimes();
        const auto type = std::ranges::find_if(types, [](const CoreDeviceType& t) { return t.name() == "iPhone 16 Pro"; });
        const auto runtime = std::ranges::find_if(runtimes, [](const CoreDeviceRuntime& r) { return r.name() == "iOS 18.2"; });
        ASSERT_NE(type, types.end());
        ASSERT_NE(runtime, runtimes.end());
        for (const char* name : { "A", "B", "C" }) {
            const RtObject made = awaitTask(CoreDeviceSet::createDevice(*set, name, *type, *runtime));
            devices.push_back(*CoreDevice::make(made));
        }
    }

    std::unique_ptr<TestPool> makePool(SimulatorBudget budget, bool budgeted = true)
    {
        return std::make_unique<TestPool>(context, *set, devices, budget, budgeted);
    }

    static DeviceRequest request(bool prioritized = false)
    {
        return DeviceRequest { .name = {}, .deviceFamily = Device::Family::iphone, .runtime = {}, .shouldPrioritize = prioritized };
    }

    // For tests that count on room in the budget: a refusal throws here and fails the test,
    // whereas the pool's own call reports it in the result.
    static Device borrow(TestPool& pool, bool prioritized = false)
    {
        const DeviceBorrowResult result = awaitTask(pool.borrowDevice(request(prioritized)));
        if (!result.device())
            throw std::runtime_error("the borrow was limited by the budget");
        return *result.device();
    }

    // Borrowed and booted, one after another.
    static std::vector<Device> running(TestPool& pool, int count)
    {
        // The result is in the order of the grants, so the first device is the one that keeps its
        // slot when the budget shrinks to one.
        std::vector<Device> lent;
        for (int i = 0; i < count; ++i)
            lent.push_back(awaitTask(pool.bootDevice(borrow(pool), BootOptions::defaultOptions())));
        return lent;
    }

    // Asks the simulator's device, because Device::state is a snapshot from when the value was
    // made. The id must belong to one of the fixture's devices, as the search result is used
    // directly.
    bool isBooted(const Device& device) const
    {
        return std::ranges::find_if(devices, [&](const CoreDevice& d) { return d.id() == device.id; })->isBooted();
    }

    static UUID grantOf(TestPool& pool, const Device& device) { return pool.borrowBudgetIDs().at(device.id); }

    // Counts among the recorded sends, so a test calls recordSends before the work it measures.
    static std::size_t shutdownsSent()
    {
        return std::ranges::count(ObjectRuntime::sends(), RtSend { "SimDevice", std::string(shutdownSelector) });
    }

    // Declared first and so destroyed last, after the context, set and devices that work inside
    // it.
    test::SimulatorSandbox sandbox;
    std::shared_ptr<CoreServiceContext> context;
    std::optional<CoreDeviceSet> set;
    std::vector<CoreDevice> devices;
};

TEST_F(DevicePoolBudgetTest, ABorrowTakesAGrantOrIsRefusedLeavingNoneBehind)
{
    const auto pool = makePool(SimulatorBudget::fixed(1));
    const Device a = running(*pool, 1).front();
    const UUID grant = grantOf(*pool, a);
    // budgetOrder lists just the grants that hold a slot. A grant that waits is absent from it,
    // though borrowBudgetIDs still has it.
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grant });
    // The default boot asks for nothing to persist and no environment.
    EXPECT_EQ(standin::DeviceSetStore(sandbox.deviceSet()).device(a.id.rawValue)->bootOptions, (JSON { { "persist", false } }));

    for (const bool prioritized : { false, true }) {
        SCOPED_TRACE(prioritized);
        EXPECT_TRUE(awaitTask(pool->borrowDevice(request(prioritized))).isLimitedByBudget());
        EXPECT_TRUE(isBooted(a));
        EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grant });
        EXPECT_EQ(pool->borrowBudgetIDs().size(), 1u);
        EXPECT_EQ(pool->borrowedDeviceRecords().size(), 1u);
    }
    EXPECT_EQ(pool->lendings, 1);

    // With room, a failing borrow gives its grant back.
    awaitTask(pool->updateBudget(SimulatorBudget::fixed(2)));
    pool->failNextLending = true;
    const auto failed = failureAs<SimulatorHostError>(pool->borrowDevice(request()));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->cause(), Cause::failedToPrepareSimulator);
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grant });
    // So does a stopped one, before it lends anything.
    std::stop_source stopped;
    stopped.request_stop();
    const auto cancelled = failureAs<SimulatorHostError>(pool->borrowDevice(request(), stopped.get_token()));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->cause(), Cause::cancelled);
    // One lending that worked and one that failed; the refused and stopped borrows never reached
    // the closure.
    EXPECT_EQ(pool->lendings, 2);
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grant });
    awaitTask(pool->updateBudget(SimulatorBudget::fixed(1)));

    // A stale value returns nothing; the real return gives the grant back. Had a refused or failed
    // borrow left its grant registered, that grant would now take the freed slot.
    Device stale = a;
    stale.borrowToken = UUID::random();
    awaitTask(pool->returnDevice(stale));
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grant });
    awaitTask(pool->returnDevice(a));
    EXPECT_TRUE(pool->borrowBudgetIDs().empty());
    EXPECT_TRUE(pool->budgetCoordinator().budgetOrder().empty());
    EXPECT_FALSE(isBooted(a));
    EXPECT_TRUE(awaitTask(pool->borrowDevice(request())).device());
}

TEST_F(DevicePoolBudgetTest, ARetainedDeviceGivesUpItsSlotAndStaleValuesChangeNothing)
{
    const auto pool = makePool(SimulatorBudget::fixed(1));
    const Device a = running(*pool, 1).front();
    const UUID grant = grantOf(*pool, a);

    // A value from an earlier borrow, and a device never lent: both skipped.
    Device stale = a;
    stale.borrowToken = UUID::random();
    Device stranger = a;
    stranger.id = Device::ID { UUID::random() };
    awaitTask(pool->setRetained(true, { stale, stranger }));
    // Had either value retained the real device, its slot would be open and this borrow would
    // succeed.
    EXPECT_TRUE(awaitTask(pool->borrowDevice(request())).isLimitedByBudget());
    EXPECT_TRUE(isBooted(a));

    // Retained, its slot goes to the next borrow, and it stops but stays lent with its grant.
    awaitTask(pool->setRetained(true, { a }));
    const Device b = borrow(*pool);
    EXPECT_FALSE(isBooted(a));
    EXPECT_TRUE(pool->borrowedDeviceRecords().contains(a.id));
    EXPECT_EQ(grantOf(*pool, a), grant);
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grantOf(*pool, b) });

    // Active again, it queues behind the device that kept running, and nothing restarts it.
    awaitTask(pool->setRetained(false, { a }));
    EXPECT_FALSE(isBooted(a));
    EXPECT_FALSE(pool->budgetCoordinator().hasBudget(grant));
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grantOf(*pool, b) });
    // This return empties the only slot, which passes to the waiting grant without a new borrow.
    awaitTask(pool->returnDevice(b));
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grant });
}

TEST_F(DevicePoolBudgetTest, ABudgetChangeReachesRunningDevices)
{
    const auto pool = makePool(SimulatorBudget::fixed(3));
    const auto lent = running(*pool, 3);
    // updateBudget changes the limit and also stops the devices that lose by it. Of three grants
    // the earliest keeps the one slot, so lent[1] and lent[2] shut down.
    awaitTask(pool->updateBudget(SimulatorBudget::fixed(1)));
    EXPECT_TRUE(isBooted(lent[0]));
    EXPECT_FALSE(isBooted(lent[1]));
    EXPECT_FALSE(isBooted(lent[2]));
    EXPECT_EQ(pool->borrowedDeviceRecords().size(), 3u);
    EXPECT_EQ(pool->borrowBudgetIDs().size(), 3u);
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grantOf(*pool, lent[0]) });

    // Room again gives the slots back and boots nothing.
    awaitTask(pool->updateBudget(SimulatorBudget::fixed(3)));
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder().size(), 3u);
    EXPECT_FALSE(isBooted(lent[1]));
    EXPECT_FALSE(isBooted(lent[2]));
}

TEST_F(DevicePoolBudgetTest, APoolOutsideTheBudgetIsNeverLimited)
{
    // The limit of 1 has no effect because usesBudget returns false; in a budgeted pool the second
    // borrow below would be refused.
    const auto pool = makePool(SimulatorBudget::fixed(1), false);
    const Device a = borrow(*pool);
    const Device b = borrow(*pool);
    // Both run, and an environment reaches the boot.
    awaitTask(pool->bootDevice(a, BootOptions::defaultOptions()));
    awaitTask(pool->bootDevice(b, BootOptions { .environment = { { "A", "1" } } }));
    EXPECT_TRUE(isBooted(a) && isBooted(b));
    EXPECT_EQ(standin::DeviceSetStore(sandbox.deviceSet()).device(b.id.rawValue)->bootOptions,
        (JSON { { "env", { { "A", "1" } } }, { "persist", false } }));
    awaitTask(pool->setRetained(true, { a, b }));
    awaitTask(pool->updateBudget(SimulatorBudget::fixed(1)));
    EXPECT_TRUE(pool->borrowBudgetIDs().empty());
    EXPECT_TRUE(pool->budgetCoordinator().budgetOrder().empty());
    awaitTask(pool->returnDevice(a));
    EXPECT_TRUE(pool->budgetCoordinator().budgetOrder().empty());
}

TEST_F(DevicePoolBudgetTest, TheSweepStopsOnlyBootedDevicesThatLostTheirSlot)
{
    const auto pool = makePool(SimulatorBudget::fixed(3));
    const auto lent = running(*pool, 2);
    // Borrowed but not booted, so it holds a grant with nothing to shut down.
    const Device c = borrow(*pool);
    ObjectRuntime::recordSends();

    // Every grant holding its slot: nothing happens.
    awaitTask(pool->enforceBudgetRevocations());
    EXPECT_EQ(shutdownsSent(), 0u);
    EXPECT_TRUE(isBooted(lent[0]) && isBooted(lent[1]));

    // The second and third lose their slots: the booted one stops, the one never booted is left
    // alone, and both stay lent with their grants.
    pool->budgetCoordinator().setBudget(SimulatorBudget::fixed(1));
    awaitTask(pool->enforceBudgetRevocations());
    EXPECT_EQ(shutdownsSent(), 1u);
    EXPECT_TRUE(isBooted(lent[0]));
    EXPECT_FALSE(isBooted(lent[1]));
    EXPECT_EQ(pool->borrowedDeviceRecords().size(), 3u);
    EXPECT_EQ(pool->borrowBudgetIDs().size(), 3u);
}

TEST_F(DevicePoolBudgetTest, AFailingShutdownDoesNotStopTheSweep)
{
    const auto pool = makePool(SimulatorBudget::fixed(3));
    const auto lent = running(*pool, 3);
    ObjectRuntime::recordSends();
    // Makes a shutdown complete with an error. The two sends counted below then show that the
    // sweep went on to the second device after the first had failed.
    ObjectRuntime::setFaults({ .completionErrors = { { { "SimDevice", std::string(shutdownSelector) },
                                   RtError("com.apple.CoreSimulator.SimError", 164, "Unable to shutdown device") } } });
    pool->budgetCoordinator().setBudget(SimulatorBudget::fixed(1));
    awaitTask(pool->enforceBudgetRevocations());
    ObjectRuntime::setFaults({});
    EXPECT_EQ(shutdownsSent(), 2u);
    EXPECT_TRUE(isBooted(lent[1]) && isBooted(lent[2]));
    EXPECT_EQ(pool->borrowedDeviceRecords().size(), 3u);
    EXPECT_EQ(pool->borrowBudgetIDs().size(), 3u);
}

TEST_F(DevicePoolBudgetTest, RecordsChangedDuringAShutdownAreReadAgain)
{
    struct Row {
        std::string name;
        // What other work does to the pool while the first shutdown runs.
        std::function<void(TestPool&, const std::vector<Device>&)> meanwhile;
        // How many grants are left in the pool, the untouched holder's included.
        std::size_t grantsLeft;
    };
    // In the first row the device already being stopped keeps its grant, as does lent[0], while
    // the grant of the other ended loan is given back: 3 - 1 = 2. In the second row there is room
    // for 3 again, so the other device is no longer revoked and all three grants stay.
    const std::vector<Row> table = {
        { "both loans ended", [](TestPool& pool, const std::vector<Device>& lent) {
             pool.borrowedDeviceRecords().erase(lent[1].id);
             pool.borrowedDeviceRecords().erase(lent[2].id);
         },
            2 },
        { "both slots came back", [](TestPool& pool, const std::vector<Device>&) { pool.budgetCoordinator().setBudget(SimulatorBudget::fixed(3)); },
            3 },
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        const auto pool = makePool(SimulatorBudget::fixed(3));
        const auto lent = running(*pool, 3);
        pool->budgetCoordinator().setBudget(SimulatorBudget::fixed(1));
        // Runs up to its first shutdown, whichever of the two revoked devices that is.
        auto sweep = pool->enforceBudgetRevocations();
        // Has to come between starting the sweep and awaiting it, so that the records change while
        // the first shutdown is pending.
        row.meanwhile(*pool, lent);
        awaitTask(std::move(sweep));
        // The first one stops; the other is no longer the sweep's and keeps running.
        EXPECT_TRUE(isBooted(lent[0]));
        // Exactly one of the two has stopped. The test does not rely on which one the sweep takes
        // first and finds the other by its state.
        EXPECT_NE(isBooted(lent[1]), isBooted(lent[2]));
        EXPECT_EQ(pool->borrowBudgetIDs().size(), row.grantsLeft);
        const Device& other = isBooted(lent[1]) ? lent[1] : lent[2];
        EXPECT_EQ(pool->borrowBudgetIDs().contains(other.id), row.grantsLeft == 3);
        // Stop everything for the next row's pool.
        for (const CoreDevice& device : devices)
            if (device.isBooted())
                awaitTask(CoreDevice::shutdown(device));
    }
}

TEST_F(DevicePoolBudgetTest, AStopEndsTheSweepBeforeItsNextShutdown)
{
    const auto pool = makePool(SimulatorBudget::fixed(3));
    const auto lent = running(*pool, 3);
    ObjectRuntime::recordSends();
    pool->budgetCoordinator().setBudget(SimulatorBudget::fixed(1));
    std::stop_source stop;
    // The sweep reaches its first shutdown within this call, so the stop request arrives while
    // that shutdown is pending.
    auto sweep = pool->enforceBudgetRevocations(stop.get_token());
    stop.request_stop();
    awaitTask(std::move(sweep));
    // The shutdown under way goes on in the simulator; the other revoked device is left running.
    EXPECT_EQ(shutdownsSent(), 1u);
    // The task may end before the shutdown does, so the state is polled. Once the device has
    // stopped, exactly one of the two still runs.
    EXPECT_TRUE(test::spinUntil([&] { return isBooted(lent[1]) != isBooted(lent[2]); }));
    EXPECT_TRUE(isBooted(lent[0]));
    EXPECT_EQ(pool->borrowBudgetIDs().size(), 3u);
}

TEST_F(DevicePoolBudgetTest, TheGrantOfADeviceNoLongerLentIsGivenBackForTheNextBorrow)
{
    const auto pool = makePool(SimulatorBudget::fixed(2));
    const Device a = borrow(*pool);
    const Device b = borrow(*pool);
    // The loan of the second ended without its return reaching the budget.
    pool->borrowedDeviceRecords().erase(b.id);
    // A budget change also gives back a grant whose device has no record. Had the second device's
    // grant stayed, it would take the only slot when the first is returned, and the order would
    // not be empty.
    awaitTask(pool->updateBudget(SimulatorBudget::fixed(1)));
    EXPECT_FALSE(pool->borrowBudgetIDs().contains(b.id));
    awaitTask(pool->returnDevice(a));
    EXPECT_TRUE(pool->budgetCoordinator().budgetOrder().empty());
    const Device next = borrow(*pool);
    EXPECT_EQ(pool->budgetCoordinator().budgetOrder(), std::vector<UUID> { grantOf(*pool, next) });
    awaitTask(pool->returnDevice(next));

    // A device lent again while the pair of its ended loan still holds a slot: the old grant goes
    // back, so the return leaves nothing holding a slot.
    awaitTask(pool->updateBudget(SimulatorBudget::fixed(2)));
    const Device first = borrow(*pool);
    pool->borrowedDeviceRecords().erase(first.id);
    // The budget of 2 matters here: the grant of the ended loan still holds one slot, and this
    // borrow needs another.
    const Device again = borrow(*pool);
    // Erasing the record freed the first device, so it is lent again. The case rests on both loans
    // being of the same device.
    ASSERT_EQ(again.id, first.id);
    awaitTask(pool->returnDevice(again));
    EXPECT_TRUE(pool->budgetCoordinator().budgetOrder().empty());
}

} // namespace
} // namespace vorlix
