#pragma once

#include "AppServer/Ports/ConnectionOpener.h"
#include "AppServer/Lifetime/WeakPort.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Logging/Logger.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Service/Relay/RelayHostConnection.h"
#include "Service/Relay/RelayWire.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

namespace vorlix {

// Lets clients on other machines reach the project server through the service's relay, where
// the local network cannot be used: registers this machine as a relay host and gives every
// relay client a transport of its own, encrypted end to end and served like a local-network
// connection (hello, then requests and events). Main thread only.
class RelayServerListener {
public:
    // What one relay client may have sent that the server has not taken yet. Past it the
    // client is dropped: nothing a client sends may grow our memory without bound.
    static constexpr std::size_t defaultClientByteBudget = std::size_t(64) << 20;

    // Starts nothing. The clock times the key exchanges, the hellos and the host connection.
    RelayServerListener(WeakPort<ConnectionOpener> server, std::function<void()> onClientConnected, Clock& clock = Clock::current(),
        std::size_t clientByteBudget = defaultClientByteBudget);
    ~RelayServerListener();
    RelayServerListener(const RelayServerListener&) = delete;
    RelayServerListener& operator=(const RelayServerListener&) = delete;

    // Registers this machine under `name` and serves relay clients from then on. Does nothing
    // while a host connection exists; throws what the registration throws.
    Task<> start(VorlixClientEnvironment environment, std::string sessionToken, std::string name, std::stop_token stop = {});
    // Ends every client and the registration.
    void stop();

    // The clients whose bytes reach a transport, and those with a bridge (kept until the relay
    // says the client left).
    std::size_t clientTransportCount() const { return m_state->clientTransports.size(); }
    std::size_t clientBridgeCount() const { return m_state->clientBridgeTasks.size(); }

    static const Logger& logger();

private:
    class ClientTransport;
    struct State {
        WeakPort<ConnectionOpener> server;
        std::function<void()> onClientConnected;
        Clock* clock = nullptr;
        std::size_t clientByteBudget = defaultClientByteBudget;
        std::shared_ptr<RelayHostConnection> hostConnection;
        TaskHandle eventLoopTask;
        std::map<RelayClientID, TaskHandle> clientBridgeTasks;
        std::map<RelayClientID, std::shared_ptr<ClientTransport>> clientTransports;
    };
    using Weak = std::weak_ptr<State>;
    struct ClientEvent;

    static Task<> startOn(std::shared_ptr<State> state, VorlixClientEnvironment environment, std::string sessionToken, std::string name,
        std::stop_token stop);
    static Task<> eventLoop(Weak weak, std::shared_ptr<AsyncStream<RelayHostConnection::ClientEvent>> events, std::stop_token stop);
    static void clientConnected(const std::shared_ptr<State>& state, const RelayClientID& client);
    static void clientDisconnected(State& state, const RelayClientID& client);
    static void deliver(const std::shared_ptr<State>& state, const RelayClientID& client, Data payload, bool isText);
    static void dropClient(State& state, const RelayClientID& client, const std::shared_ptr<ClientTransport>& transport);
    static Task<> bridge(Weak weak, RelayClientID client, std::shared_ptr<ClientTransport> transport, WeakPort<ConnectionOpener> server,
        Clock* clock, std::size_t budget, std::stop_token stop);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
