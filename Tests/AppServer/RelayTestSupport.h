#pragma once

#include "ProjectClient/Connection/RemoteAppClient.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "ProjectProtocol/Connection/EncryptedTransport.h"
#include "ProjectClient/Connection/RelayTransport.h"
#include "Base/Logging/Logger.h"
#include "Service/Relay/RelayClientConnection.h"
#include "Support/AwaitTask.h"
#include "Support/FakeRelay.h"

#include <algorithm>
#include <memory>
#include <string>

namespace vorlix::test {

// A client on another machine as the home window makes one: a relay connection to the fake
// relay's host, the relay transport over it, and (once asked) encryption and the hello.
struct RelayClient {
    std::shared_ptr<RelayClientConnection> connection;
    std::shared_ptr<RelayTransport> transport;
    // The relay's identifier of this client, as the host knows it.
    std::string id;

    RelayClient(FakeRelay& relay, const std::string& token, const std::string& hostId = "host-1",
        std::size_t backlogLimit = RelayClientConnection::defaultConsumerBacklogLimit)
        : connection(std::make_shared<RelayClientConnection>(
            VorlixClientEnvironment::makeLocal(relay.port()), token, Clock::current(), backlogLimit))
    {
        const auto before = relay.joinedClients();
        connection->connect(RelayHostID { hostId });
        transport = std::make_shared<RelayTransport>(connection);
        EXPECT_TRUE(spinUntil([&] { return relay.joinedClients().size() == before.size() + 1; })) << "the relay did not join the client";
        for (const auto& joined : relay.joinedClients())
            if (std::find(before.begin(), before.end(), joined) == before.end())
                id = joined;
    }

    std::shared_ptr<EncryptedTransport> encrypted() { return awaitTask(EncryptedTransport::make(transport)); }
};

inline AppServerHello remoteHello()
{
    AppServerHello hello;
    hello.protocolVersion = currentProtocolVersion;
    hello.deviceType = AppServerDeviceType::mac;
    hello.deviceName = "Laptop";
    hello.connectionSource = AppServerConnectionSource::Remote { AppInfo { "app.vorlix.vorlix", "1", "1.0", Platform::macOS } };
    return hello;
}

// How many captured messages are exactly the text.
inline std::size_t linesEqualTo(const Logger::Capture& capture, std::string_view text)
{
    std::size_t count = 0;
    for (const auto& record : capture.records())
        count += record.message == text ? 1 : 0;
    return count;
}

} // namespace vorlix::test
