/*
 * Forwards each switch to the project server through a QPointer, which turns null when the server
 * is destroyed. A holder may keep the switches longer than the server: late calls then do nothing.
 */
#include "App/Entry/AppServerSwitches.h"
#include "AppServer/Sync/ServiceProjectList.h"

#include "AppServer/Server/AppServer.h"

namespace vorlix {

AppServerSwitches::AppServerSwitches(AppServer& server) : m_server(&server)
{ }

void AppServerSwitches::stopLocalNetworkListener()
{
    if (m_server)
        m_server->stopBonjourListener();
}

void AppServerSwitches::startRelayHostUnderHostName()
{
    if (m_server)
        m_server->startRelayHostUnderHostName();
}

void AppServerSwitches::stopRelayHost()
{
    if (m_server)
        m_server->stopRelayHost();
}

void AppServerSwitches::broadcastGitHubConnected(bool isConnected)
{
    if (m_server)
        m_server->serviceProjectList().broadcastGitHubConnected(isConnected);
}

} // namespace vorlix
