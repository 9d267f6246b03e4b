#include "Simulator/SimulatorHosting/XcodeSimulatorDevicePool.h"

#include "Base/Async/Detach.h"
#include "Base/Async/Sleep.h"
#include "Base/Logging/Logger.h"
#include "Base/Process/Process.h"
#include "Base/Settings/UserDefaults.h"

namespace vorlix {

namespace {

const Logger& xcodeSimulatorDevicePoolLogger()
{
    static const Logger instance("vorlix", "XcodeSimulatorDevicePool");
    return instance;
}

} // namespace

XcodeSimulatorDevicePool& XcodeSimulatorDevicePool::shared()
{
    static XcodeSimulatorDevicePool* const pool = new XcodeSimulatorDevicePool();
    return *pool;
}

std::filesystem::path XcodeSimulatorDevicePool::deviceSetURL() const
{
    return CoreDeviceSet::xcodeDefaultSetURL();
}

SimulatorBudgetCoordinator& XcodeSimulatorDevicePool::budgetCoordinator()
{
    if (!m_budgetCoordinator)
        m_budgetCoordinator.emplace(SimulatorBudget::Setting::read(*UserDefaults::standard()).value_or(SimulatorBudget::recommended()));
    return *m_budgetCoordinator;
}

Task<> XcodeSimulatorDevicePool::prepareForReuse(CoreDevice, std::stop_token stop)
{
    checkCancellation(stop);
    co_return;
}

Task<> XcodeSimulatorDevicePool::deleteDevices(std::vector<CoreDevice>, CoreDeviceSet, std::stop_token stop)
{
    checkCancellation(stop);
    co_return;
}

Task<> XcodeSimulatorDevicePool::openSimulatorApp(std::stop_token stop)
{
    Process::Configuration configuration {
        .arguments = { "open", "-a", "Simulator" }, .standardOutput = Process::Output::Discard, .standardError = Process::Output::Discard
    };
    try {
        const Process::Result result = co_await Process::run(std::move(configuration), stop);
        if (!result.status.isSuccess())
            xcodeSimulatorDevicePoolLogger().debug("open -a Simulator ended {}", result.status.description());
    } catch (...) {
        if (!isCancellation(std::current_exception()))
            xcodeSimulatorDevicePoolLogger().debug("open -a Simulator failed: {}", describeFailure(std::current_exception()));
    }
}

} // namespace vorlix
