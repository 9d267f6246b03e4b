// The simulator setup as the server's simulator work sees it.
#include "AppServer/Server/AppServer.h"
#include "AppServer/SimulatorSetup/SimulatorSetupWait.h"

namespace vorlix {

SimulatorSetupWait& AppServer::simulatorSetup()
{
    if (!m_simulatorSetup)
        m_simulatorSetup = std::make_unique<SimulatorSetupWait>();
    return *m_simulatorSetup;
}

} // namespace vorlix
