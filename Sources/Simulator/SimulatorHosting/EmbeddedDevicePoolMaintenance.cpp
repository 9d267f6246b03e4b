#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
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
    // Without CoreSimulator, SimulatorKit could not be used either.
    const bool loaded = co_await loggingFailure(CoreSimulatorActor::loadFrameworks(stop), embeddedDevicePoolMaintenanceLogger(),
        Logger::Level::Debug, "preloading CoreSimulator failed: {}");
    if (!loaded)
        co_return;
    co_await loggingFailure(HIDClient::loadSimulatorKit(stop), embeddedDevicePoolMaintenanceLogger(), Logger::Level::Debug,
        "preloading SimulatorKit failed: {}");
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
    const bool hasDeviceSet = co_await loggingFailure(
        ensureDeviceSet(stop), embeddedDevicePoolMaintenanceLogger(), Logger::Level::Debug, "no device set to clear: {}");
    if (!hasDeviceSet)
        co_return;
    if (!m_deviceSet)
        co_return;
    // One look at the set: devices made meanwhile belong to borrows and stay.
    const CoreDeviceSet set = *m_deviceSet;
    for (const CoreDevice& device : set.devices()) {
        if (m_borrowedDeviceRecords.contains(device.id()))
            continue;
        if (device.isBooted()) {
            co_await shutDownUnlentDevice(device, "before deleting it", stop);
            // Someone may have borrowed it while it shut down.
            if (m_borrowedDeviceRecords.contains(device.id()))
                continue;
        }
        co_await loggingFailure(CoreDeviceSet::deleteDevice(set, device, stop), embeddedDevicePoolMaintenanceLogger(), Logger::Level::Debug,
            "deleting {} failed: {}", device.id().description());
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
