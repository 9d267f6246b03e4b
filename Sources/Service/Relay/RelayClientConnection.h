#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/StreamBudget.h"
#include "Base/Async/Task.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Core/Data.h"
#include "Base/Observation/Observable.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Service/Records/RelayHostID.h"
#include "Net/Socket/ServerConnectionState.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

namespace vorlix {

class WebSocketTask;

// This machine's end of a connection to one remote relay host through the service's relay
// ("/relay/connect/<host>"). Frames pass through unread to every consumer; it never
// reconnects by itself. Main thread only.
class RelayClientConnection {
public:
    // One received frame: the bytes of a data frame or the text of a text frame.
    using Message = std::variant<Data, std::string>;

    static constexpr std::int64_t maximumMessageSize = 3 * 1024 * 1024;
    static constexpr std::uint16_t goingAway = 1001;
    // What may wait for one consumer of messages(): ten frames of the largest size. A consumer
    // that reads holds nothing here; one that stops reading has its stream ended once this much
    // waits for it, rather than keeping whatever the relay sends.
    static constexpr std::size_t defaultConsumerBacklogLimit = std::size_t(32) << 20;

    RelayClientConnection(VorlixClientEnvironment environment, std::string sessionToken, Clock& clock = Clock::current(),
        std::size_t consumerBacklogLimit = defaultConsumerBacklogLimit);
    ~RelayClientConnection();
    RelayClientConnection(const RelayClientConnection&) = delete;
    RelayClientConnection& operator=(const RelayClientConnection&) = delete;

    // Starts the socket and reports connected at once: a refused upgrade shows as the first
    // receive failing, which disconnects. Frames sent before the upgrade completes are held
    // and delivered once it has. Throws alreadyConnected unless disconnected; the host's
    // identifier must make one path segment (not empty, "." or ".."), or it throws
    // VorlixClientError's encoding case.
    void connect(const RelayHostID& host);

    // Frames received from now on, for one consumer; ends on disconnect(), or once frames of
    // more than the backlog limit wait for it (those frames are lost to it; others go on).
    AsyncStream<Message> messages();

    // notConnected without a live socket; a socket's send error unchanged.
    Task<> send(Data data, std::stop_token stop = {});
    Task<> send(std::string text, std::stop_token stop = {});

    // Closes everything; does nothing when already disconnected.
    void disconnect();

    const Observable<ServerConnectionState>& connectionState() const { return m_state->connectionState; }

private:
    struct State {
        VorlixClientEnvironment environment = VorlixClientEnvironment::production;
        std::string sessionToken;
        Clock* clock = nullptr;
        std::shared_ptr<WebSocketTask> task;
        TaskHandle receiveLoopTask;
        std::size_t consumerBacklogLimit = defaultConsumerBacklogLimit;
        std::map<std::uint64_t, StreamBudget<Message>> messageConsumers;
        std::uint64_t nextStreamID = 0;
        Observable<ServerConnectionState> connectionState { ServerConnectionState::disconnected };
    };

    static Task<> receiveLoop(std::weak_ptr<State> weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop);
    static Task<> sendOn(std::shared_ptr<State> state, bool isText, Data payload, std::stop_token stop);
    static void disconnectState(State& state);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
