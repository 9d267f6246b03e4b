// The server's project icons, carried by its icon streams (Icons/).
#include "AppServer/Server/AppServer.h"

#include "AppServer/Icons/IconStreams.h"

#include <utility>

namespace vorlix {

const AppIcon* AppServer::cachedIcon(const AgentProject::ID& projectID) const
{
    return m_iconStreams->cachedIcon(projectID);
}

void AppServer::setCachedIcon(const AgentProject::ID& projectID, std::optional<AppIcon> icon)
{
    m_iconStreams->setCachedIcon(projectID, std::move(icon));
}

void AppServer::restartIconSend(const ConnectionID& connectionID, const AppServerSubscriptionID& subscriptionID, const AgentProject::ID& projectID)
{
    m_iconStreams->restartIconSend(connectionID, subscriptionID, projectID);
}

void AppServer::iconDidChange(const AgentProject::ID& projectID)
{
    m_iconStreams->iconDidChange(projectID);
}

std::optional<Data> AppServer::compressedIconData(const Data& imageData)
{
    return IconStreams::compressedIconData(imageData);
}

} // namespace vorlix
