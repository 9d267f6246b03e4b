#include "Service/Relay/RelayDiscovery.h"

#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Service/Transport/DefaultRequestHeaders.h"

#include <algorithm>

namespace vorlix {

namespace {

const Logger& relayDiscoveryLogger()
{
    static const Logger instance("VorlixClient", "RelayDiscovery");
    return instance;
}

} // namespace

RelayDiscovery::RelayDiscovery(VorlixClientEnvironment environment, std::string sessionToken, Clock& clock, std::string wakeBusAddress)
    : m_state(std::make_shared<State>())
{
    auto request = [environment, sessionToken = std::move(sessionToken)] {
        return WebSocketTask::Request { relayURL("/relay/discover", environment), defaultRequestHeaders(sessionToken), openingTimeout };
    };
    m_state->socket.emplace(ReconnectingSocket::Configuration { std::move(request), maximumMessageSize, pingInterval, goingAway,
                                std::move(wakeBusAddress), &relayDiscoveryLogger() },
        handlers(m_state), clock);
}

RelayDiscovery::~RelayDiscovery()
{
    m_state->socket->stop();
}

ReconnectingSocket::Handlers RelayDiscovery::handlers(Weak weak)
{
    ReconnectingSocket::Handlers handlers;
    handlers.message = [weak](const WebSocketTask::Message& frame) {
        if (auto state = weak.lock())
            handleFrame(*state, frame);
    };
    handlers.loss = [weak](ReconnectingSocket::Loss loss, const std::exception_ptr& error) {
        auto state = weak.lock();
        if (!state)
            return;
        if (loss == ReconnectingSocket::Loss::receiveEnded)
            relayDiscoveryLogger().info("Discovery receive loop ended: {}", describeFailure(error));
        else
            relayDiscoveryLogger().info("Discovery ping failed: {}", describeFailure(error));
        handleDisconnect(state);
    };
    handlers.wake = [] { relayDiscoveryLogger().info("System wake — checking discovery health"); };
    handlers.reconnecting = [](double delay) { relayDiscoveryLogger().info("Discovery reconnecting in {:.1f}s", delay); };
    handlers.reopen = [weak](std::stop_token stop) { return reopen(weak, stop); };
    handlers.revive = [weak] {
        if (auto state = weak.lock())
            openSocket(state, ServerConnectionState::reconnecting);
    };
    return handlers;
}

void RelayDiscovery::start()
{
    auto& socket = *m_state->socket;
    if (socket.connectionState().value() != ServerConnectionState::disconnected)
        return;
    socket.setShouldReconnect(true);
    socket.startWakeChecks();
    openSocket(m_state, ServerConnectionState::connecting);
}

void RelayDiscovery::stop()
{
    State& state = *m_state;
    const bool wasConnected = state.socket->connectionState().value() != ServerConnectionState::disconnected;
    state.socket->stop();
    if (wasConnected) {
        state.socket->setConnectionState(ServerConnectionState::disconnected);
        state.hosts.set({});
    }
}

void RelayDiscovery::openSocket(const std::shared_ptr<State>& state, ServerConnectionState target)
{
    state->socket->open(target);
    state->socket->startPings();
    relayDiscoveryLogger().info("Discovery {}", target == ServerConnectionState::reconnecting ? "reconnecting" : "connecting");
}

Task<> RelayDiscovery::reopen(Weak weak, std::stop_token stop)
{
    if (auto state = weak.lock(); state && !stop.stop_requested())
        openSocket(state, ServerConnectionState::reconnecting);
    co_return;
}

void RelayDiscovery::handleFrame(State& state, const WebSocketTask::Message& frame)
{
    if (const auto* text = std::get_if<std::string>(&frame))
        handleText(state, *text);
    else
        relayDiscoveryLogger().error("Unexpected binary frame on discovery connection");
}

void RelayDiscovery::handleText(State& state, const std::string& text)
{
    RelayDiscoveryMessage message;
    try {
        message = JSONDecoder().decode<RelayDiscoveryMessage>(std::string_view(text));
    } catch (const Error& error) {
        // Only a frame that decodes confirms the connection.
        relayDiscoveryLogger().error("Failed to decode discovery message: {}", error.description());
        return;
    }
    if (state.socket->connectionState().value() != ServerConnectionState::connected) {
        state.socket->setConnectionState(ServerConnectionState::connected);
        state.socket->backoff().delay = 0;
        relayDiscoveryLogger().info("Discovery connected");
    }
    apply(state, message);
}

void RelayDiscovery::apply(State& state, const RelayDiscoveryMessage& message)
{
    auto hosts = state.hosts.value();
    const auto sameID = [](const RelayHostID& id) { return [&id](const RelayHost& host) { return host.id == id; }; };
    if (const auto* snapshot = std::get_if<RelayDiscoveryMessage::Snapshot>(&message.value)) {
        state.hosts.set(snapshot->hosts);
        relayDiscoveryLogger().info("Discovery snapshot: {} hosts", snapshot->hosts.size());
    } else if (const auto* connected = std::get_if<RelayDiscoveryMessage::HostConnected>(&message.value)) {
        auto found = std::find_if(hosts.begin(), hosts.end(), sameID(connected->host.id));
        if (found != hosts.end())
            *found = connected->host;
        else
            hosts.push_back(connected->host);
        state.hosts.set(std::move(hosts));
        relayDiscoveryLogger().info("Host connected: {}", connected->host.name);
    } else if (const auto* updated = std::get_if<RelayDiscoveryMessage::HostUpdated>(&message.value)) {
        auto found = std::find_if(hosts.begin(), hosts.end(), sameID(updated->host.id));
        if (found != hosts.end()) {
            *found = updated->host;
            state.hosts.set(std::move(hosts));
        }
        relayDiscoveryLogger().info("Host updated: {}", updated->host.name);
    } else {
        const auto& gone = std::get<RelayDiscoveryMessage::HostDisconnected>(message.value);
        std::erase_if(hosts, sameID(gone.hostId));
        state.hosts.set(std::move(hosts));
        relayDiscoveryLogger().info("Host disconnected: {}", gone.hostId.rawValue);
    }
}

void RelayDiscovery::handleDisconnect(const std::shared_ptr<State>& state)
{
    auto& socket = *state->socket;
    socket.tearDown();
    if (socket.shouldReconnect()) {
        socket.scheduleReconnect();
        return;
    }
    socket.setConnectionState(ServerConnectionState::disconnected);
    state->hosts.set({});
}

} // namespace vorlix
