#pragma once

#include "Base/Async/Clock.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Observation/Observable.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Client/Relay/RelayWire.h"
#include "Client/Streams/ReconnectBackoff.h"
#include "Client/Streams/ServerConnectionState.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class WebSocketTask;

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
    const Observable<ServerConnectionState>& connectionState() const { return m_state->connectionState; }
    const ReconnectBackoff& backoff() const { return m_state->backoff; }

private:
    struct State {
        VorlixClientEnvironment environment = VorlixClientEnvironment::production;
        std::string sessionToken;
        Clock* clock = nullptr;
        std::string wakeBusAddress;
        std::shared_ptr<WebSocketTask> task;
        TaskHandle receiveLoopTask;
        TaskHandle reconnectTask;
        TaskHandle pingTask;
        TaskHandle wakeTask;
        ReconnectBackoff backoff;
        bool shouldReconnect = false;
        Observable<ServerConnectionState> connectionState { ServerConnectionState::disconnected };
        Observable<std::vector<RelayHost>> hosts;
    };
    using Weak = std::weak_ptr<State>;

    static void openSocket(const std::shared_ptr<State>& state, ServerConnectionState target);
    static void tearDown(State& state);
    static Task<> receiveLoop(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop);
    static void handleText(State& state, const std::string& text);
    static void apply(State& state, const RelayDiscoveryMessage& message);
    static void handleDisconnect(const std::shared_ptr<State>& state);
    static void scheduleReconnect(const std::shared_ptr<State>& state);
    static Task<> reconnectAfter(Weak weak, double seconds, Clock* clock, std::stop_token stop);
    static void sendPing(const std::shared_ptr<State>& state);
    static Task<> awaitPong(Weak weak, std::shared_ptr<WebSocketTask> socket, Clock* clock);
    static void checkHealth(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
