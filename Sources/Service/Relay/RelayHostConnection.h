#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Observation/Observable.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Service/Records/RelayHostID.h"
#include "Service/Relay/RelayHostDeviceType.h"
#include "Service/Relay/RelayWire.h"
#include "Net/Socket/ReconnectingSocket.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>

namespace vorlix {

// Makes this machine reachable through the service's relay: registers it as a host on one
// "/relay/host" socket, carries every relay client's traffic in mux frames on it, keeps it
// alive with pings and after the machine wakes, and reopens it with a growing delay after a
// loss until disconnect(). Payloads are passed on, never read or logged. Main thread only.
class RelayHostConnection {
public:
    struct ClientEvent {
        struct Connected {
            RelayClientID clientId;
            bool operator==(const Connected&) const = default;
        };
        struct Disconnected {
            RelayClientID clientId;
            bool operator==(const Disconnected&) const = default;
        };
        struct DataFrame {
            RelayClientID clientId;
            Data payload;
            bool operator==(const DataFrame&) const = default;
        };
        struct TextFrame {
            RelayClientID clientId;
            std::string payload;
            bool operator==(const TextFrame&) const = default;
        };
        std::variant<Connected, Disconnected, DataFrame, TextFrame> value;
        bool operator==(const ClientEvent&) const = default;
    };

    static constexpr std::chrono::seconds pingInterval { 10 };
    static constexpr std::chrono::seconds openingTimeout { 60 };
    static constexpr std::int64_t maximumMessageSize = 3 * 1024 * 1024;
    static constexpr std::uint16_t goingAway = 1001;

    // Starts nothing. The clock times pings, reopenings and the registration; wakes are
    // listened for on the bus at `wakeBusAddress` (the system bus when empty).
    RelayHostConnection(VorlixClientEnvironment environment, std::string sessionToken, Clock& clock = Clock::current(), std::string wakeBusAddress = {});
    ~RelayHostConnection();
    RelayHostConnection(const RelayHostConnection&) = delete;
    RelayHostConnection& operator=(const RelayHostConnection&) = delete;

    // Registers under the name and returns once the service has confirmed it (hostId is then
    // set). Refused with alreadyConnected unless disconnected. A registration the service does
    // not confirm within 60 seconds fails. A failed first connect leaves the connection
    // disconnected with every event stream finished.
    Task<> connect(std::string name, std::optional<std::int64_t> protocolVersion, std::optional<RelayHostDeviceType> deviceType,
        std::stop_token stop = {});

    // Events from now on, for one consumer. Streams outlive reopenings; they end on
    // disconnect() or on a loss when reopening is not armed.
    AsyncStream<ClientEvent> events();

    // One mux frame to a client: notConnected unless registered, invalidClientId unless the
    // identifier is a UUID; a socket's send error unchanged.
    Task<> send(RelayClientID to, Data data, std::stop_token stop = {});
    Task<> send(RelayClientID to, std::string text, std::stop_token stop = {});

    // Registers again under a new name while connected.
    Task<> updateName(std::string name, std::stop_token stop = {});

    // Ends everything; safe in any state.
    void disconnect();

    // Pings when connected; reopens when armed and disconnected; otherwise nothing.
    void checkHealth();

    const Observable<ServerConnectionState>& connectionState() const { return m_state->socket->connectionState(); }
    const Observable<std::optional<RelayHostID>>& hostId() const { return m_state->hostId; }
    const Observable<std::set<RelayClientID>>& connectedClientIds() const { return m_state->connectedClientIds; }
    const ReconnectBackoff& backoff() const { return m_state->socket->backoff(); }

private:
    struct PendingRegistration {
        Event done;
        std::optional<RelayHostID> hostId;
        std::exception_ptr error;
    };
    struct State {
        std::optional<ReconnectingSocket> socket;
        std::optional<std::string> registeredName;
        std::optional<std::int64_t> registeredProtocolVersion;
        std::optional<RelayHostDeviceType> registeredDeviceType;
        std::map<std::uint64_t, AsyncStream<ClientEvent>::Continuation> eventContinuations;
        std::uint64_t nextStreamID = 0;
        std::shared_ptr<PendingRegistration> registration;
        Observable<std::optional<RelayHostID>> hostId;
        Observable<std::set<RelayClientID>> connectedClientIds;
    };
    using Weak = std::weak_ptr<State>;

    static ReconnectingSocket::Handlers handlers(Weak weak);
    static Task<> connectOn(std::shared_ptr<State> state, std::string name, std::optional<std::int64_t> protocolVersion,
        std::optional<RelayHostDeviceType> deviceType, std::stop_token stop);
    static Task<> performConnect(std::shared_ptr<State> state, ServerConnectionState target, std::stop_token stop);
    static Task<> sendRegistration(Weak weak, std::shared_ptr<PendingRegistration> pending, RelayHostMetaMessage meta);
    static Task<> sendMeta(const State& state, const RelayHostMetaMessage& meta, std::stop_token stop);
    static Task<> sendFrame(std::shared_ptr<State> state, RelayClientID to, bool isBinary, Data payload, std::stop_token stop);
    static Task<> updateNameOn(std::shared_ptr<State> state, std::string name, std::stop_token stop);
    static RelayHostMetaMessage makeMeta(const State& state);
    static void handleControlMessage(const std::shared_ptr<State>& state, const std::string& text);
    static void handleDataFrame(State& state, const Data& message);
    static void emitEvent(State& state, const ClientEvent& event);
    static void dropAllClients(State& state);
    static void finishStreams(State& state);
    static void tearDown(State& state);
    static void handleLoss(const std::shared_ptr<State>& state, ReconnectingSocket::Loss loss, const std::exception_ptr& error);
    static void scheduleReconnect(const std::shared_ptr<State>& state);
    static Task<> reopen(Weak weak, std::stop_token stop);

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
