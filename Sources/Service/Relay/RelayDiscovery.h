#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Observation/Observable.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Service/Relay/RelayWire.h"
#include "Net/Socket/ReconnectingSocket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

// The live list of hosts registered at the service's relay, from one "/relay/discover"
// socket. Between start() and stop() it keeps the socket healthy by itself: pings, a check
// after the machine wakes, and a reopening with a growing delay after a loss, during which the
// last known hosts stay listed. Main thread only.
class RelayDiscovery {
public:
    static constexpr std::chrono::seconds pingInterval { 10 };
    static constexpr std::chrono::seconds openingTimeout { 60 };
    // The platform's default for its websocket tasks: the list is small, and a peer that sends
    // more is cut off rather than buffered.
    static constexpr std::int64_t maximumMessageSize = 1024 * 1024;
    static constexpr std::uint16_t goingAway = 1001;

    // Starts nothing. The clock times pings and reopenings; wakes are listened for on the bus at
    // `wakeBusAddress` (the system bus when empty).
    RelayDiscovery(VorlixClientEnvironment environment, std::string sessionToken, Clock& clock = Clock::current(), std::string wakeBusAddress = {});
    ~RelayDiscovery();
    RelayDiscovery(const RelayDiscovery&) = delete;
    RelayDiscovery& operator=(const RelayDiscovery&) = delete;

    // Opens the socket unless one is open or pending.
    void start();
    // Ends the socket, any pending reopening and the wake checks, and empties the list.
    void stop();

    const Observable<std::vector<RelayHost>>& hosts() const { return m_state->hosts; }
    const Observable<ServerConnectionState>& connectionState() const { return m_state->socket->connectionState(); }
    const ReconnectBackoff& backoff() const { return m_state->socket->backoff(); }

private:
    struct State {
        std::optional<ReconnectingSocket> socket;
        Observable<std::vector<RelayHost>> hosts;
    };
    using Weak = std::weak_ptr<State>;

    static ReconnectingSocket::Handlers handlers(Weak weak);
    static void openSocket(const std::shared_ptr<State>& state, ServerConnectionState target);
    static Task<> reopen(Weak weak, std::stop_token stop);
    static void handleFrame(State& state, const WebSocketTask::Message& frame);
    static void handleText(State& state, const std::string& text);
    static void apply(State& state, const RelayDiscoveryMessage& message);
    static void handleDisconnect(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
