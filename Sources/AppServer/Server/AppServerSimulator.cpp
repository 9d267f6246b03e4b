// The questions the simulator sessions (Simulator/) ask of the server: the budget's retry of
// the slots it held back, whether a project has committed history, and the sessions' devices
// as the server hands them out. The retry goes through the sessions' operations, so that a
// recorder put in front of them sees it.
#include "AppServer/Server/AppServer.h"

#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Simulator/SimulatorSessions.h"

#include <utility>

namespace vorlix {

Task<> AppServer::resumeBudgetLimitedSlots(std::stop_token stop)
{
    return m_simulatorSessions->port().resumeBudgetLimitedSlots(std::move(stop));
}

Task<bool> AppServer::hasCommittedHistory(AgentProject::ID projectID, std::stop_token stop)
{
    // Copied before the wait: the repository is a value, the server may go meanwhile.
    const AgentProjectGitRepository repository = projectSession(projectID)->gitRepository;
    co_return co_await repository.hasCommittedHistory(stop);
}

WeakPort<SimulatorDeviceInfos> AppServer::simulatorDevices()
{
    return WeakPort<SimulatorDeviceInfos>(m_simulatorSessions.get());
}

} // namespace vorlix
