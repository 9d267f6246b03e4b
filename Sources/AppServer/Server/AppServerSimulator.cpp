// What other parts of the server ask of its simulator sessions (Simulator/), and the simulator
// budget and project questions the sessions ask of the server. Those tests vary go through the
// sessions' port.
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
