#pragma once

#include "ProjectClient/Connection/RemoteAppClient.h"
#include "Base/Async/Task.h"
#include "Service/Environment/AppInfo.h"
#include "Service/Records/RelayHostID.h"
#include "Net/Environment/VorlixClientEnvironment.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// How this machine reaches the project server of another one through the relay.
struct RelayServerConnect {
    // One attempt: the relay connection to `host` for the environment and session token, the
    // key exchange over it, and a client that greets the host as this machine. Without
    // `appInfo` it fails with AppInfo::MissingBundleInfo; a failed attempt closes its relay
    // connection.
    static Task<std::shared_ptr<RemoteAppClient>> connect(RelayHostID host, VorlixClientEnvironment environment, std::string token,
        std::optional<AppInfo> appInfo, std::stop_token stop = {});
};

} // namespace vorlix
