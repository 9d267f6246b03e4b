#pragma once

#include "Simulator/Models/SimulatorBudget.h"
#include "Simulator/PrivateSimulatorBridge/CoreDeviceSet.h"
#include "Simulator/PrivateSimulatorBridge/CoreServiceContext.h"
#include "Simulator/SimulatorHosting/DevicePool.h"
#include "Simulator/SimulatorHosting/DevicePoolBorrowedRecord.h"
#include "Simulator/SimulatorHosting/SimulatorBudgetCoordinator.h"

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>

namespace vorlix {

// What the code shared by both pools reaches of a pool: its state, which that code changes in
// place, and the hooks in which the pools differ. The budget bookkeeping is written here once;
// a pool whose usesBudget is false skips all of it.
//
// Pools are process-wide instances that live until the process ends, so the shared coroutines
// below keep using the pool across their suspensions. Everything runs on the
// CoreSimulatorActor's thread, and every suspension lets other pool operations run: records
// and grants are looked up again after each one.
class InternalDevicePool : public DevicePool {
public:
    using BorrowedRecords = std::unordered_map<Device::ID, DevicePoolBorrowedRecord>;
    using BudgetIDs = std::unordered_map<Device::ID, UUID>;

    // None until the pool has opened its set.
    virtual std::shared_ptr<CoreServiceContext>& context() = 0;
    virtual std::optional<CoreDeviceSet>& deviceSet() = 0;
    // One record per lent device.
    virtual BorrowedRecords& borrowedDeviceRecords() = 0;
    // Created on first use.
    virtual SimulatorBudgetCoordinator& budgetCoordinator() = 0;
    // The grant each lent device holds, in the pool's own coordinator, slot or none.
    virtual BudgetIDs& borrowBudgetIDs() = 0;
    virtual std::filesystem::path deviceSetURL() const = 0;
    virtual bool isEmbedded() const = 0;
    virtual bool usesBudget() const = 0;
    // Ends the services the pool runs for the device (location, pasteboard).
    virtual void stopDeviceServices(const Device& device) = 0;
    // Makes a lent simulator ready for its new borrower.
    virtual Task<> prepareForReuse(CoreDevice device, std::stop_token stop = {}) = 0;
    // Each in turn; a failure is logged and the next one goes on.
    virtual Task<> deleteDevices(std::vector<CoreDevice> devices, CoreDeviceSet set, std::stop_token stop = {}) = 0;
    // Forgets every service the pool runs for its devices.
    virtual void resetDeviceServices() = 0;

    // For each device whose grant and borrow are current, in order: marks the grant retained
    // or not (one that is not goes behind the devices that kept running); then stops what lost
    // its slot. Stale devices are skipped.
    Task<> setRetained(bool retained, std::vector<Device> devices, std::stop_token stop = {}) final;
    // The application's setting changed: the coordinator follows it, and what lost its slot stops.
    Task<> updateBudget(SimulatorBudget budget, std::stop_token stop = {});
    // Gives every grant back and forgets them; shuts nothing down.
    void releaseAllBudget();
    // Shuts down every lent simulator that is booted while its grant has no slot (it stays lent,
    // with its grant), and gives back the grants of devices no longer lent. Never fails; a stop
    // ends it before the next shutdown, leaving the rest to the next sweep.
    Task<> enforceBudgetRevocations(std::stop_token stop = {});

    // The budget steps around the borrow and the return that lend and take back devices.
    // The borrow proper: stores the lent device's record and answers the device.
    using LendDevice = std::function<Task<Device>(std::stop_token)>;

    // A borrow within the budget: a grant is taken first and given back when it has no slot
    // (answering limitedByBudget), when the lending fails, or when a stop comes (cancelled); a
    // lent device keeps it.
    Task<DeviceBorrowResult> borrowWithinBudget(DeviceRequest request, LendDevice lend, std::stop_token stop = {});
    // The budget step of a return: the device's grant is given back.
    void releaseBudget(const Device::ID& device);

    // The operations both pools share.
    Task<std::vector<DeviceModel>> deviceModels(std::set<Device::Family> families, std::stop_token stop = {}) override;
    // Within the budget: an existing device that fits the request, else a new one, prepared for
    // its borrower. A loan ended while the device was being prepared fails the borrow.
    Task<DeviceBorrowResult> borrowDevice(DeviceRequest request, std::stop_token stop = {}) override;
    // Boots what is not booted yet (a device made for its loan with the crash dialog held off)
    // and marks it to be shut down on return; turns an iPad to landscape.
    Task<Device> bootDevice(Device device, BootOptions options, std::stop_token stop = {}) override;
    // Ends the loan once a device booted by its loan has shut down; stale values change nothing.
    Task<> returnDevice(Device device, std::stop_token stop = {}) override;
    // A picture of the lent simulator's main screen, by its own capture service, as a PNG file
    // (the destination, its extension made ".png", else a new file in the temporary folder)
    // and the file's bytes. The value must be booting or booted; nothing is written for a
    // failed lookup. The file is the caller's, whatever happens.
    Task<SimulatorScreenshot> captureScreenshot(Device device, std::optional<std::filesystem::path> destination,
        std::stop_token stop = {}) override;
    // Keeps the value's loan and isNew; everything else is read anew.
    Task<Device> refreshedDevice(Device device, std::stop_token stop = {}) override;

    // Opens the set on demand. A set whose folder went is dropped with everything lent from it
    // before it opens again.
    Task<> ensureDeviceSet(std::stop_token stop = {});
    // Drops the open set and every loan and grant from it, then hands its devices to
    // deleteDevices, which the stop reaches. Never fails.
    Task<> resetDeviceSet(std::stop_token stop = {});
    // A copy of the loan's record. Throws deviceNotEmbedded without one, and
    // deviceBorrowedByAnotherWindow when the value is of another loan.
    DevicePoolBorrowedRecord borrowedRecord(const Device& device);
    // The live simulator of a loan, stored back in its record. A simulator missing from the set
    // or from the disk drops the whole set.
    Task<CoreDevice> coreDevice(Device device, std::stop_token stop = {});
    // Waits, polling every half second without end, until the simulator reports a terminal boot
    // status; calls onSlowBoot once on the first poll after a minute. Answers the simulator it
    // resolved once at the start.
    Task<CoreDevice> verifyBootCompletion(Device device, std::function<void()> onSlowBoot = {}, std::stop_token stop = {});
    // Read from the simulator now.
    Device makeDevice(const CoreDevice& device, UUID borrowToken, bool isNew) const;
    // Borrows begun and not yet ended, a stopped one until its last framework call has answered.
    int borrowsInFlight() const { return m_borrowsInFlight.load(); }

private:
    Task<Device> lendDevice(DeviceRequest request, std::stop_token stop);

    std::atomic<int> m_borrowsInFlight { 0 };
};

} // namespace vorlix
