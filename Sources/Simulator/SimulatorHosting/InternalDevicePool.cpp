#include "Simulator/SimulatorHosting/InternalDevicePool.h"

#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/PrivateSimulatorBridge/DeviceProvisioner.h"
#include "Simulator/SimulatorHosting/CrashReporterDialogSuppressor.h"

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Case;

const Logger& internalDevicePoolLogger()
{
    static const Logger instance("vorlix", "DevicePool");
    return instance;
}

SimulatorHostError withDetails(Cause cause, std::string details)
{
    return SimulatorHostError(cause, SimulatorHostError::Details { .internalDetails = std::move(details) });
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
                internalDevicePoolLogger().debug(
                    "shutting down {} over budget failed: {}", id.description(), describeFailure(std::current_exception()));
        }
    }
}

Task<> InternalDevicePool::ensureDeviceSet(std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const fs::path folder = deviceSetURL();
    if (deviceSet()) {
        std::error_code error;
        if (fs::exists(folder, error))
            co_return;
        internalDevicePoolLogger().debug("the device set at {} is gone", folder.string());
        co_await resetDeviceSet(stop);
        // Another caller may have opened it again meanwhile.
        if (deviceSet())
            co_return;
    }
    std::shared_ptr<CoreServiceContext> opened = co_await CoreSimulatorActor::activeServiceContext(stop);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        internalDevicePoolLogger().debug("cannot create the device set folder {}", folder.string());
        throw SimulatorHostError(Cause::failedToCreateDeviceSetDirectory,
            SimulatorHostError::Details { .underlyingError = std::make_exception_ptr(std::system_error(error, folder.string())) });
    }
    CoreDeviceSet set = opened->deviceSet(folder.string());
    context() = std::move(opened);
    deviceSet() = std::move(set);
    internalDevicePoolLogger().debug("opened the device set at {}", folder.string());
}

Task<> InternalDevicePool::resetDeviceSet(std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const std::optional<CoreDeviceSet> old = deviceSet();
    std::vector<CoreDevice> devices = old ? old->devices() : std::vector<CoreDevice> {};
    borrowedDeviceRecords().clear();
    releaseAllBudget();
    resetDeviceServices();
    // Cleared before the only suspension, so nobody picks up a half-reset pool.
    context().reset();
    deviceSet().reset();
    if (old)
        co_await deleteDevices(std::move(devices), *old, stop);
}

DevicePoolBorrowedRecord InternalDevicePool::borrowedRecord(const Device& device)
{
    auto& records = borrowedDeviceRecords();
    const auto record = records.find(device.id);
    if (record == records.end()) {
        internalDevicePoolLogger().debug("{} is not lent by this pool", device.id.description());
        throw SimulatorHostError(Cause::deviceNotEmbedded);
    }
    if (record->second.borrowToken != device.borrowToken) {
        internalDevicePoolLogger().debug("{} is lent to another borrower", device.id.description());
        throw SimulatorHostError(Cause::deviceBorrowedByAnotherWindow);
    }
    return record->second;
}

Task<CoreDevice> InternalDevicePool::coreDevice(Device device, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    internalDevicePoolLogger().debug("looking up {} ({})", device.id.description(), device.name);
    borrowedRecord(device);
    co_await ensureDeviceSet(stop);
    const auto record = borrowedDeviceRecords().find(device.id);
    if (record == borrowedDeviceRecords().end())
        throw withDetails(Cause::deviceNoLongerAvailable, "Device " + device.id.description() + " invalidated during device set recovery");
    if (!deviceSet())
        throw SimulatorHostError(Cause::simulatorDeviceSetUnavailable);
    for (CoreDevice& found : deviceSet()->devices()) {
        if (found.id() != device.id)
            continue;
        if (!found.isPresentOnDisk(deviceSetURL()))
            break;
        record->second.device = found;
        co_return CoreDevice(found);
    }
    co_await resetDeviceSet(stop);
    throw withDetails(Cause::deviceNoLongerAvailable, "Missing or invalid device " + device.id.description());
}

Device InternalDevicePool::makeDevice(const CoreDevice& device, UUID borrowToken, bool isNew) const
{
    const auto runtime = device.runtime();
    const auto type = device.deviceType();
    return Device {
        .id = device.id(),
        .name = device.name(),
        .runtimeName = runtime ? runtime->name : std::nullopt,
        .runtimeVersion = runtime ? runtime->version : std::nullopt,
        .family = type ? familyFromModelName(type->name.value_or("")) : Device::Family::unknown,
        .hasActionButton = type && type->hasActionButton(),
        .state = device.state(),
        .isEmbedded = isEmbedded(),
        .isNew = isNew,
        .borrowToken = borrowToken,
    };
}

Task<std::vector<DeviceModel>> InternalDevicePool::deviceModels(std::set<Device::Family> families, std::stop_token stop)
{
    co_await ensureDeviceSet(stop);
    CoreSimulatorActor::shared().assertIsCurrent();
    if (!deviceSet())
        throw SimulatorHostError(Cause::simulatorDeviceSetUnavailable);
    co_return DeviceProvisioner::deviceModels(*deviceSet(), families, deviceSetURL());
}

Task<DeviceBorrowResult> InternalDevicePool::borrowDevice(DeviceRequest request, std::stop_token stop)
{
    internalDevicePoolLogger().debug("borrowing {}", request.description());
    struct InFlight {
        explicit InFlight(std::atomic<int>& count) : count(count) { ++count; }
        ~InFlight() { --count; }
        std::atomic<int>& count;
    } inFlight(m_borrowsInFlight);
    // Named, not temporaries inside the await: g++ 12 destroys those twice.
    LendDevice lend = [this, request](std::stop_token lending) { return lendDevice(request, lending); };
    DeviceRequest wanted = request;
    co_return co_await borrowWithinBudget(std::move(wanted), std::move(lend), stop);
}

Task<Device> InternalDevicePool::lendDevice(DeviceRequest request, std::stop_token stop)
{
    co_await ensureDeviceSet(stop);
    CoreSimulatorActor::shared().assertIsCurrent();
    if (!context())
        throw SimulatorHostError(Cause::simulatorContextUnavailable);
    if (!deviceSet())
        throw SimulatorHostError(Cause::simulatorDeviceSetUnavailable);
    const std::shared_ptr<CoreServiceContext> serviceContext = context();
    const CoreDeviceSet set = *deviceSet();

    std::set<Device::ID> lent;
    for (const auto& [id, record] : borrowedDeviceRecords())
        lent.insert(id);
    std::optional<CoreDevice> device = DeviceProvisioner::reusableDevice(set, *serviceContext, request, lent, deviceSetURL());
    const bool isNew = !device;
    if (!device)
        device = co_await DeviceProvisioner::createDevice(set, serviceContext, request, stop);

    // Lent from here on, before the next suspension, so a concurrent borrow cannot choose it.
    const UUID token = UUID::random();
    borrowedDeviceRecords().insert_or_assign(device->id(),
        DevicePoolBorrowedRecord { .device = *device, .borrowToken = token, .isNew = isNew, .isHardwareKeyboardEnabled = false,
            .shouldShutdownOnRelease = isEmbedded(), .visibleBundleIdentifier = {} });
    try {
        co_await prepareForReuse(*device, stop);
    } catch (...) {
        // Only this loan's record: another loan may hold the device by now.
        if (const auto record = borrowedDeviceRecords().find(device->id());
            record != borrowedDeviceRecords().end() && record->second.borrowToken == token)
            borrowedDeviceRecords().erase(record);
        throw;
    }
    const auto record = borrowedDeviceRecords().find(device->id());
    if (record == borrowedDeviceRecords().end() || record->second.borrowToken != token)
        throw withDetails(Cause::deviceNoLongerAvailable,
            "Borrowed simulator " + device->id().description() + " invalidated while preparing for use.");
    Device result = makeDevice(*device, token, isNew);
    internalDevicePoolLogger().debug("lent {} ({}, {})", result.id.description(), result.name, result.runtimeName.value_or("no runtime"));
    co_return result;
}

Task<Device> InternalDevicePool::bootDevice(Device device, BootOptions options, std::stop_token stop)
{
    CoreDevice core = co_await coreDevice(device, stop);
    const bool isNew = borrowedRecord(device).isNew;
    if (!core.isBooted()) {
        if (isNew)
            CrashReporterDialogSuppressor::shared().suppressDialog();
        RtValue::Dictionary frameworkOptions = options.frameworkOptions();
        co_await CoreDevice::boot(core, std::move(frameworkOptions), stop);
        // The loan may have ended while the boot ran; the simulator then stays booted.
        DevicePoolBorrowedRecord record = borrowedRecord(device);
        record.device = core;
        record.shouldShutdownOnRelease = true;
        borrowedDeviceRecords().insert_or_assign(device.id, std::move(record));
    }
    if (device.family == Device::Family::ipad) {
        try {
            core.setOrientation(DeviceOrientation::landscapeLeft);
        } catch (const SimulatorHostError& failure) {
            internalDevicePoolLogger().debug("turning {} to landscape failed: {}", device.id.description(), failure.description());
        }
    }
    co_return makeDevice(core, device.borrowToken, isNew);
}

Task<> InternalDevicePool::returnDevice(Device device, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const auto found = borrowedDeviceRecords().find(device.id);
    if (found == borrowedDeviceRecords().end() || found->second.borrowToken != device.borrowToken)
        co_return;
    const DevicePoolBorrowedRecord record = found->second;
    releaseBudget(device.id);
    stopDeviceServices(device);
    // Still lent while it shuts down, so nobody borrows it meanwhile.
    if (record.shouldShutdownOnRelease && record.device.isBooted()) {
        try {
            co_await CoreDevice::shutdown(record.device, stop);
        } catch (...) {
            if (!isCancellation(std::current_exception()))
                internalDevicePoolLogger().debug(
                    "shutting down {} failed: {}", device.id.description(), describeFailure(std::current_exception()));
        }
    }
    // Only this loan's record: another loan may have begun while the shutdown ran.
    if (const auto current = borrowedDeviceRecords().find(device.id);
        current != borrowedDeviceRecords().end() && current->second.borrowToken == device.borrowToken)
        borrowedDeviceRecords().erase(current);
    internalDevicePoolLogger().debug("{} ({}) returned", device.id.description(), device.name);
}

Task<Device> InternalDevicePool::refreshedDevice(Device device, std::stop_token stop)
{
    const CoreDevice core = co_await coreDevice(device, stop);
    CoreSimulatorActor::shared().assertIsCurrent();
    co_return makeDevice(core, device.borrowToken, device.isNew);
}

} // namespace vorlix
