// What the application asks of the server's simulator sessions (Simulator/): the budget they
// share, after the user changed it, the erase of their simulators, and their devices for the
// in-process client.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Simulator/SimulatorSessions.h"

#include <utility>

namespace vorlix {

Task<> AppServer::simulatorBudgetDidChange(std::stop_token stop)
{
    return m_simulatorSessions->operations().resumeBudgetLimitedSlots(std::move(stop));
}

Task<> AppServer::eraseSimulatorDevices(std::stop_token stop)
{
    return m_simulatorSessions->eraseAllDevices(std::move(stop));
}

WeakPort<SimulatorDeviceInfos> AppServer::simulatorDevices()
{
    return WeakPort<SimulatorDeviceInfos>(m_simulatorSessions.get());
}

} // namespace vorlix
