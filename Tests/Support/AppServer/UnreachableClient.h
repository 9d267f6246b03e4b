#pragma once

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Connection/AppClient.h"
#include "Base/Core/Error.h"
#include "Support/AppServer/Settle.h"

#include <memory>
#include <optional>

namespace vorlix::test {

// A client that never reaches a server: a controller over it keeps the states a test gives it.
class UnreachableClient : public AppClient {
public:
    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token = {}) override
    {
        throw GenericError("no server in this test");
        co_return std::shared_ptr<AppServerConnection> {};
    }
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID&) const override { return std::nullopt; }
};

// A controller over that client, given its states by the test; its connecting has ended by
// the time the test starts, and leaves nothing behind.
struct OfflineControllerRig {
    std::shared_ptr<AgentProjectController> controller = AgentProjectController::make(std::make_shared<UnreachableClient>(), std::nullopt);

    OfflineControllerRig() { settle(); }
    ~OfflineControllerRig()
    {
        controller.reset();
        settle();
    }
};

} // namespace vorlix::test
