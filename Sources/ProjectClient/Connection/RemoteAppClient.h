#pragma once

#include "ProjectProtocol/Connection/AppClient.h"
#include "ProjectClient/Connection/AppServerConnectionError.h"
#include "Net/Transport/AppTransport.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "Base/Async/Clock.h"
#include "Base/Logging/Logger.h"

#include <chrono>
#include <memory>

namespace vorlix {

// The client of a project server on another machine, over any transport: it introduces itself
// with its hello, waits for the server's answer, and then reads events from and sends requests
// over the transport as one JSON document each. Copies share the transport. It owns the
// transport: a failed hello exchange or a closed connection closes it.
class RemoteAppClient : public AppClient {
public:
    // The hello exchange only; a transport's own key agreement came before the client existed.
    static constexpr std::chrono::seconds handshakeTimeout { 15 };

    RemoteAppClient(std::shared_ptr<AppTransport> transport, AppServerHello hello, Clock& clock = Clock::current());

    // Fails with AppServerConnectionError: rejected by the server ("Unknown reason" when it
    // gave none), or disconnectedDuringHandshake when the transport ends or no answer comes in
    // time; an answer that does not decode fails with its decoding error.
    Task<std::shared_ptr<AppServerConnection>> connect(std::stop_token stop = {}) override;
    // A remote client reads project files only through the protocol.
    std::optional<AppServerFileSystemInfo> fileSystemInfo(const AgentProject::ID&) const override { return std::nullopt; }
    // Nor does it ever have a slot's device information (AppClient's answer): it watches
    // slots as streams.

    const std::shared_ptr<AppTransport>& transport() const { return m_transport; }
    const AppServerHello& hello() const { return m_hello; }

    static const Logger& logger();

private:
    static Task<std::shared_ptr<AppServerConnection>> connectOver(
        std::shared_ptr<AppTransport> transport, AppServerHello hello, Clock* clock, std::stop_token stop);
    static Task<std::shared_ptr<AppServerConnection>> handshake(
        std::shared_ptr<AppTransport> transport, AppServerHello hello, std::stop_token stop);

    std::shared_ptr<AppTransport> m_transport;
    AppServerHello m_hello;
    Clock* m_clock;
};

} // namespace vorlix
