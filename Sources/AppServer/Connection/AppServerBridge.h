#pragma once

#include "AppServer/Connection/AppServerEventBatcher.h"
#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "Net/Transport/AppTransport.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Logging/Logger.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

namespace vorlix {

// The server side of every connection a client on another machine opens: the listeners hand
// it each accepted transport. After the hello exchange the client is served through the same
// connection, request chain and fair event queue as the application's own windows; requests
// are copied from the transport into the connection and events, batched, back out.
class AppServerBridge {
public:
    using EventBatcher = AppServerEventBatcher;

    // The one version accepted (exactly) and reported.
    static constexpr std::int64_t protocolVersion = currentProtocolVersion;
    // A client that sends no hello in this time is dropped, as a client gives up on a server.
    static constexpr std::chrono::seconds helloTimeout { 15 };
    // A client that stops reading is dropped once this much of its events waits here; it
    // reconnects and its snapshots restore its state.
    static constexpr std::size_t pendingByteBudget = std::size_t(256) << 20;

    // Returns once the client was rejected or dropped, or the bridged connection ended and was
    // torn down; the transport is closed by then, exactly once. Never fails. The connection is
    // opened through the server, held weakly: none once it is gone.
    static Task<> serve(std::shared_ptr<AppTransport> transport, WeakPort<ConnectionOpener> server, std::stop_token stop = {},
        Clock& clock = Clock::current());
    // The same with a budget of the caller's.
    static Task<> serveWithBudget(std::shared_ptr<AppTransport> transport, WeakPort<ConnectionOpener> server, std::size_t byteBudget,
        std::stop_token stop = {}, Clock& clock = Clock::current());

    // This machine's name as clients see it; "Mac" when the system gives none.
    static std::string hostName();
    static const Logger& logger();
};

} // namespace vorlix
