#pragma once

#include "ProjectProtocol/Connection/AppClient.h"
#include "Base/Core/Error.h"

#include <memory>
#include <optional>

namespace vorlix::bench {

// A client with nothing to connect to, for benchmarks that drive a controller themselves.
class NoServer : public AppClient {
public:
    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token) override { return fail(); }
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID&) const override { return std::nullopt; }

private:
    static Task<std::shared_ptr<AppServerConnection>> fail()
    {
        throw GenericError("no server");
        co_return std::shared_ptr<AppServerConnection>();
    }
};

} // namespace vorlix::bench
