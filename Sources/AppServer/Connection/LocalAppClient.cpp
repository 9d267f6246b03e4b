#include "AppServer/Connection/LocalAppClient.h"

#include "AppServer/Server/AppServer.h"
#include "Base/Core/Error.h"

namespace vorlix {

LocalAppClient::LocalAppClient(AppServer& server) : m_server(&server) { }

Task<std::shared_ptr<AppServerConnection>> LocalAppClient::connect(std::stop_token stop)
{
    if (!m_server)
        throw GenericError("The project server is no longer running.");
    return m_server->openConnection(AppServerConnectionSource::Local {}, std::move(stop));
}

std::optional<AppServerFileSystemInfo> LocalAppClient::fileSystemInfo(const AgentProject::ID& projectID) const
{
    return AppServerFileSystemInfo { projectID, m_server };
}

} // namespace vorlix
