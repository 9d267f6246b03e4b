#include "ProjectClient/Connection/RelayServerConnect.h"

#include "ProjectProtocol/Connection/EncryptedTransport.h"
#include "ProjectClient/Connection/RelayTransport.h"
#include "Service/Relay/RelayClientConnection.h"

namespace vorlix {

Task<std::shared_ptr<RemoteAppClient>> RelayServerConnect::connect(
    RelayHostID host, VorlixClientEnvironment environment, std::string token, std::optional<AppInfo> appInfo, std::stop_token stop)
{
    auto connection = std::make_shared<RelayClientConnection>(std::move(environment), std::move(token));
    connection->connect(host);
    auto transport = std::make_shared<RelayTransport>(connection);
    std::shared_ptr<EncryptedTransport> encrypted;
    try {
        encrypted = co_await EncryptedTransport::make(transport, stop);
    } catch (...) {
        // A failed exchange leaves the relay connection to us.
        connection->disconnect();
        throw;
    }
    if (!appInfo) {
        connection->disconnect();
        throw AppInfo::MissingBundleInfo();
    }
    AppServerHello hello;
    hello.protocolVersion = currentProtocolVersion;
    hello.deviceType = AppServerDeviceType::mac;
    hello.deviceName = AppServerHello::thisDeviceName();
    hello.connectionSource = AppServerConnectionSource::Remote { *appInfo };
    co_return std::make_shared<RemoteAppClient>(std::move(encrypted), std::move(hello));
}

} // namespace vorlix
