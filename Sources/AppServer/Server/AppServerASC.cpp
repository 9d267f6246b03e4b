// App Store Connect set-up for agents: the server's operations carried out by its set-up service
// (Server/AppStoreConnectSetup.*).
#include "AppServer/Server/AppServer.h"

#include "AppServer/Server/AppStoreConnectSetup.h"

namespace vorlix {

void AppServer::cancelPendingASCSetups()
{
    m_ascSetup->cancelPending();
}

std::optional<std::filesystem::path> AppServer::ascExecutableURL()
{
    return AppStoreConnectSetup::ascExecutableURL();
}

Task<bool> AppServer::isASCLoggedIn(std::filesystem::path ascPath, std::string keyID, std::stop_token stop)
{
    return AppStoreConnectSetup::isASCLoggedIn(std::move(ascPath), std::move(keyID), std::move(stop));
}

Task<bool> AppServer::loginASC(
    std::filesystem::path ascPath, DevelopmentSigningCredentials::ASCCredentials credentials, std::stop_token stop)
{
    return AppStoreConnectSetup::loginASC(std::move(ascPath), std::move(credentials), std::move(stop));
}

} // namespace vorlix
