#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

#include "Base/Async/Detach.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"
#include "Simulator/PrivateSimulatorBridge/HIDClient.h"

namespace vorlix {

namespace {

const Logger& embeddedDevicePoolMaintenanceLogger()
{
    static const Logger instance("vorlix", "EmbeddedDevicePool");
    return instance;
}

} // namespace

Task<> EmbeddedDevicePool::preloadSimulatorFrameworks(std::stop_token stop)
{
    try {
        co_await CoreSimulatorActor::loadFrameworks(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        // Without CoreSimulator, SimulatorKit could not be used either.
        embeddedDevicePoolMaintenanceLogger().debug("preloading CoreSimulator failed: {}", describeFailure(std::current_exception()));
        co_return;
    }
    try {
        co_await HIDClient::loadSimulatorKit(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        embeddedDevicePoolMaintenanceLogger().debug("preloading SimulatorKit failed: {}", describeFailure(std::current_exception()));
    }
}

void EmbeddedDevicePool::startLocationForwarding(const Device& device)
{
    const auto record = m_borrowedDeviceRecords.find(device.id);
    if (record == m_borrowedDeviceRecords.end() || record->second.borrowToken != device.borrowToken)
        return;
    locationUpdateRegistry().registerDevice(device, record->second.device);
}

Task<> EmbeddedDevicePool::deleteUnborrowedDevices(std::stop_token stop)
{
    try {
        co_await ensureDeviceSet(stop);
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
        embeddedDevicePoolMaintenanceLogger().debug("no device set to clear: {}", describeFailure(std::current_exception()));
        co_return;
    }
    if (!m_deviceSet)
        co_return;
    // One look at the set: devices made meanwhile belong to borrows and stay.
    const CoreDeviceSet set = *m_deviceSet;
    for (const CoreDevice& device : set.devices()) {
        if (m_borrowedDeviceRecords.contains(device.id()))
            continue;
        if (device.isBooted()) {
            co_await shutDownBeforeDeleting(device, stop);
            // Someone may have borrowed it while it shut down.
            if (m_borrowedDeviceRecords.contains(device.id()))
                continue;
        }
        try {
            co_await CoreDeviceSet::deleteDevice(set, device, stop);
        } catch (...) {
            if (isCancellation(std::current_exception()))
                throw;
            embeddedDevicePoolMaintenanceLogger().debug(
                "deleting {} failed: {}", device.id().description(), describeFailure(std::current_exception()));
        }
    }
}

bool EmbeddedDevicePool::isWithinBudget(const Device& device)
{
    const auto record = m_borrowedDeviceRecords.find(device.id);
    if (record == m_borrowedDeviceRecords.end() || record->second.borrowToken != device.borrowToken)
        return false;
    const auto budgetID = m_borrowBudgetIDs.find(device.id);
    return budgetID != m_borrowBudgetIDs.end() && budgetCoordinator().hasBudget(budgetID->second);
}

} // namespace vorlix
