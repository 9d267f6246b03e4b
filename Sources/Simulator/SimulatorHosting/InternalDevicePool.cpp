#include "Simulator/SimulatorHosting/InternalDevicePool.h"

#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

namespace {

const Logger& logger()
{
    static const Logger instance("vorlix", "DevicePool");
    return instance;
}

} // namespace

Task<DeviceBorrowResult> InternalDevicePool::borrowWithinBudget(DeviceRequest request, LendDevice lend, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    if (!usesBudget())
        co_return DeviceBorrowResult::borrowed(co_await lend(stop));

    const UUID budgetID = budgetCoordinator().registerGrant(request.shouldPrioritize);
    // The new grant may have taken the slot of a retained device, which must stop first.
    co_await enforceBudgetRevocations(stop);
    if (stop.stop_requested()) {
        budgetCoordinator().release(budgetID);
        throw SimulatorHostError(SimulatorHostError::Case::cancelled);
    }
    if (!budgetCoordinator().hasBudget(budgetID)) {
        budgetCoordinator().release(budgetID);
        co_return DeviceBorrowResult::limitedByBudget();
    }
    std::optional<Device> device;
    try {
        device = co_await lend(stop);
    } catch (...) {
        budgetCoordinator().release(budgetID);
        throw;
    }
    // A pair left by an earlier borrow of this device would lose its grant here: give it back
    // rather than leave a grant nobody holds.
    if (const auto earlier = borrowBudgetIDs().find(device->id); earlier != borrowBudgetIDs().end() && earlier->second != budgetID)
        budgetCoordinator().release(earlier->second);
    borrowBudgetIDs().insert_or_assign(device->id, budgetID);
    co_return DeviceBorrowResult::borrowed(std::move(*device));
}

void InternalDevicePool::releaseBudget(const Device::ID& device)
{
    if (!usesBudget())
        return;
    const auto pair = borrowBudgetIDs().find(device);
    if (pair == borrowBudgetIDs().end())
        return;
    const UUID budgetID = pair->second;
    borrowBudgetIDs().erase(pair);
    budgetCoordinator().release(budgetID);
}

Task<> InternalDevicePool::setRetained(bool retained, std::vector<Device> devices, std::stop_token stop)
{
    if (!usesBudget())
        co_return;
    CoreSimulatorActor::shared().assertIsCurrent();
    for (const Device& device : devices) {
        const auto pair = borrowBudgetIDs().find(device.id);
        if (pair == borrowBudgetIDs().end())
            continue;
        // Returned or lent again since the caller got it.
        const auto record = borrowedDeviceRecords().find(device.id);
        if (record == borrowedDeviceRecords().end() || record->second.borrowToken != device.borrowToken)
            continue;
        budgetCoordinator().setRetained(retained, pair->second);
        // Active again: behind the devices that kept running.
        if (!retained)
            budgetCoordinator().requeue(pair->second);
    }
    co_await enforceBudgetRevocations(stop);
}

Task<> InternalDevicePool::updateBudget(SimulatorBudget budget, std::stop_token stop)
{
    if (!usesBudget())
        co_return;
    CoreSimulatorActor::shared().assertIsCurrent();
    budgetCoordinator().setBudget(budget);
    co_await enforceBudgetRevocations(stop);
}

void InternalDevicePool::releaseAllBudget()
{
    if (!usesBudget())
        return;
    for (const auto& [device, budgetID] : borrowBudgetIDs())
        budgetCoordinator().release(budgetID);
    borrowBudgetIDs().clear();
}

Task<> InternalDevicePool::enforceBudgetRevocations(std::stop_token stop)
{
    if (!usesBudget() || borrowBudgetIDs().empty())
        co_return;
    CoreSimulatorActor::shared().assertIsCurrent();
    // Complete before the first shutdown: the shutdowns suspend, and other operations change the
    // tables meanwhile.
    std::vector<Device::ID> revoked;
    for (const auto& [device, budgetID] : borrowBudgetIDs())
        if (!budgetCoordinator().hasBudget(budgetID))
            revoked.push_back(device);

    for (const Device::ID& id : revoked) {
        // Looked up again: an earlier shutdown may have let a return, a borrow or a budget change
        // run. A device whose grant went, or got its slot back, is no longer this sweep's.
        const auto pair = borrowBudgetIDs().find(id);
        if (pair == borrowBudgetIDs().end() || budgetCoordinator().hasBudget(pair->second))
            continue;
        const auto record = borrowedDeviceRecords().find(id);
        if (record == borrowedDeviceRecords().end()) {
            // No longer lent: nobody will return it, so its grant goes with the pair, or it would
            // take a slot again once one frees.
            const UUID budgetID = pair->second;
            borrowBudgetIDs().erase(pair);
            budgetCoordinator().release(budgetID);
            continue;
        }
        // Still lent: it stops but keeps its record and grant, and gets its slot back when one frees.
        const CoreDevice device = record->second.device;
        if (!device.isBooted())
            continue;
        if (stop.stop_requested())
            co_return;
        try {
            co_await CoreDevice::shutdown(device, stop);
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                logger().debug("shutting down {} over budget failed: {}", id.description(), describeFailure(std::current_exception()));
        }
    }
}

} // namespace vorlix
