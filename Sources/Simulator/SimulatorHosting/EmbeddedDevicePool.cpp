#include "Simulator/SimulatorHosting/EmbeddedDevicePool.h"

#include "Base/Async/Detach.h"
#include "Base/Async/LoggingFailure.h"
#include "Base/Async/Sleep.h"
#include "Base/Core/Error.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Simulator/PrivateSimulatorBridge/CoreSimulatorActor.h"

namespace vorlix {

namespace {

namespace fs = std::filesystem;
using Cause = SimulatorHostError::Case;

// How often a quit looks again at a simulator that is still booting.
constexpr std::chrono::milliseconds bootSettlePollInterval { 100 };

const Logger& embeddedDevicePoolLogger()
{
    static const Logger instance("vorlix", "EmbeddedDevicePool");
    return instance;
}

} // namespace

EmbeddedDevicePool& EmbeddedDevicePool::shared()
{
    static EmbeddedDevicePool* const pool = new EmbeddedDevicePool();
    return *pool;
}

std::string EmbeddedDevicePool::deviceSetPath()
{
    return CoreDeviceSet::defaultSetURL().string();
}

fs::path EmbeddedDevicePool::deviceSetURL() const
{
    return CoreDeviceSet::defaultSetURL();
}

SimulatorBudgetCoordinator& EmbeddedDevicePool::budgetCoordinator()
{
    if (!m_budgetCoordinator)
        m_budgetCoordinator.emplace(SimulatorBudget::Setting::read(*UserDefaults::standard()).value_or(SimulatorBudget::recommended()));
    return *m_budgetCoordinator;
}

Task<> EmbeddedDevicePool::eraseAllDevices(std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const bool hasDeviceSet
        = co_await loggingFailure(ensureDeviceSet(stop), embeddedDevicePoolLogger(), Logger::Level::Debug, "no device set to erase: {}");
    if (!hasDeviceSet)
        co_return;
    co_await resetDeviceSet(stop);
}

Task<> EmbeddedDevicePool::returnDevice(Device device, std::stop_token)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const auto record = m_borrowedDeviceRecords.find(device.id);
    if (record == m_borrowedDeviceRecords.end() || record->second.borrowToken != device.borrowToken)
        co_return;
    if (m_shuttingDownDeviceIDs.contains(device.id))
        co_return;
    releaseBudget(device.id);
    stopDeviceServices(device);
    const CoreDevice core = record->second.device;
    if (core.isBooted()) {
        // Lent until the shutdown ends, so nobody borrows a simulator that is going down.
        m_shuttingDownDeviceIDs.insert(device.id);
        const Event ended;
        m_shutdownsEnded.insert_or_assign(device.id, ended);
        detach(shutDownReturned(core, device.name, m_alive, ended), embeddedDevicePoolLogger());
        co_return;
    }
    m_borrowedDeviceRecords.erase(record);
    embeddedDevicePoolLogger().debug("{} ({}) returned", device.id.description(), device.name);
}

Task<> EmbeddedDevicePool::returnAllDevices(std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    std::vector<Device> lent;
    lent.reserve(m_borrowedDeviceRecords.size());
    for (const auto& [id, record] : m_borrowedDeviceRecords)
        lent.push_back(makeDevice(record.device, record.borrowToken, record.isNew));
    for (Device& device : lent)
        co_await returnDevice(std::move(device), stop);
    // Read after the returns: their shutdowns and those that were running before.
    std::vector<Event> shutdowns;
    shutdowns.reserve(m_shutdownsEnded.size());
    for (const auto& [id, ended] : m_shutdownsEnded)
        shutdowns.push_back(ended);
    for (const Event& ended : shutdowns)
        co_await ended.wait(stop);
    co_await shutDownUnlent(stop);
}

Task<> EmbeddedDevicePool::shutDownUnlent(std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    if (!m_deviceSet)
        co_return;
    for (const CoreDevice& device : m_deviceSet->devices()) {
        // Read at each step: a borrow may have begun while an earlier shutdown ran.
        if (m_borrowedDeviceRecords.contains(device.id()))
            continue;
        while (device.state() == Device::State::booting)
            co_await sleep(bootSettlePollInterval, stop);
        if (!device.isBooted() || m_borrowedDeviceRecords.contains(device.id()))
            continue;
        if (co_await shutDownUnlentDevice(device, "as it ran unlent", stop))
            embeddedDevicePoolLogger().debug("{} ({}) was running unlent and is shut down", device.id().description(), device.name());
    }
}

Task<bool> EmbeddedDevicePool::shutDownUnlentDevice(CoreDevice device, std::string_view purpose, std::stop_token stop)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    const Device::ID id = device.id();
    UnlentShutdown underWay { ++m_unlentShutdownCount, Event() };
    m_unlentShutdowns.insert_or_assign(id, underWay);
    const bool shutDown = co_await loggingFailure(
        CoreDevice::shutdown(device, stop), embeddedDevicePoolLogger(), Logger::Level::Debug, "shutting down {} {} failed: {}", id.description(), purpose);
    if (const auto found = m_unlentShutdowns.find(id); found != m_unlentShutdowns.end() && found->second.number == underWay.number)
        m_unlentShutdowns.erase(found);
    underWay.ended.set();
    co_return shutDown;
}

Task<> EmbeddedDevicePool::shutDownReturned(CoreDevice device, std::string name, std::weak_ptr<int> alive, Event ended)
{
    const Device::ID id = device.id();
    try {
        co_await CoreDevice::shutdown(device);
    } catch (const SimulatorHostError& failure) {
        embeddedDevicePoolLogger().debug("shutting down {} ({}) failed: {}", id.description(), name, failure.description());
    } catch (...) {
        const SimulatorHostError failure(Cause::failedToShutDownSimulator, SimulatorHostError::Details { .underlyingError = std::current_exception() });
        embeddedDevicePoolLogger().debug("shutting down {} ({}) failed: {}", id.description(), name, failure.description());
    }
    if (alive.lock())
        finishShutdown(id, name);
    ended.set();
}

void EmbeddedDevicePool::finishShutdown(const Device::ID& id, const std::string& name)
{
    CoreSimulatorActor::shared().assertIsCurrent();
    m_borrowedDeviceRecords.erase(id);
    m_shuttingDownDeviceIDs.erase(id);
    m_shutdownsEnded.erase(id);
    embeddedDevicePoolLogger().debug("{} ({}) shut down and returned", id.description(), name);
}

void EmbeddedDevicePool::stopDeviceServices(const Device& device)
{
    if (m_locationUpdateRegistry)
        m_locationUpdateRegistry->unregisterDevice(device);
    if (m_pasteboardSyncRegistry)
        m_pasteboardSyncRegistry->unregisterDevice(device);
}

LocationUpdateRegistry& EmbeddedDevicePool::locationUpdateRegistry()
{
    if (!m_locationUpdateRegistry)
        m_locationUpdateRegistry.emplace();
    return *m_locationUpdateRegistry;
}

PasteboardSyncRegistry& EmbeddedDevicePool::pasteboardSyncRegistry()
{
    if (!m_pasteboardSyncRegistry)
        m_pasteboardSyncRegistry.emplace();
    return *m_pasteboardSyncRegistry;
}

Task<> EmbeddedDevicePool::deleteDevices(std::vector<CoreDevice> devices, CoreDeviceSet set, std::stop_token stop)
{
    for (const CoreDevice& device : devices) {
        // The framework refuses to delete a booted device; a failed shutdown is logged and the
        // deletion tried all the same.
        if (device.isBooted())
            co_await shutDownUnlentDevice(device, "before deleting it", stop);
        try {
            co_await CoreDeviceSet::deleteDevice(set, device, stop);
        } catch (...) {
            embeddedDevicePoolLogger().debug("deleting {} ({}) from {} failed: {}", device.id().description(), device.name(),
                set.setPath().value_or(""), describeFailure(std::current_exception()));
        }
    }
}

void EmbeddedDevicePool::resetDeviceServices()
{
    m_shuttingDownDeviceIDs.clear();
    m_shutdownsEnded.clear();
    for (auto& [id, underWay] : m_unlentShutdowns)
        underWay.ended.set();
    m_unlentShutdowns.clear();
    if (m_locationUpdateRegistry)
        m_locationUpdateRegistry->removeAll();
    if (m_pasteboardSyncRegistry)
        m_pasteboardSyncRegistry->removeAll();
}

} // namespace vorlix
