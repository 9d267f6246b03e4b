#include "Client/Relay/RelayDiscovery.h"

#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Client/Relay/RelaySocketHealth.h"
#include "Client/Transport/DefaultRequestHeaders.h"
#include "Net/WebSocket/WebSocketTask.h"

#include <algorithm>

namespace vorlix {

namespace {

const Logger& logger()
{
    static const Logger instance("VorlixClient", "RelayDiscovery");
    return instance;
}

} // namespace

RelayDiscovery::RelayDiscovery(VorlixClientEnvironment environment, std::string sessionToken, Clock& clock, std::string wakeBusAddress)
    : m_state(std::make_shared<State>())
{
    m_state->environment = environment;
    m_state->sessionToken = std::move(sessionToken);
    m_state->clock = &clock;
    m_state->wakeBusAddress = std::move(wakeBusAddress);
}

RelayDiscovery::~RelayDiscovery()
{
    m_state->shouldReconnect = false;
    m_state->wakeTask.cancel();
    m_state->reconnectTask.cancel();
    tearDown(*m_state);
}

void RelayDiscovery::start()
{
    auto& state = m_state;
    if (state->connectionState.value() != ServerConnectionState::disconnected)
        return;
    state->shouldReconnect = true;
    // A stopped observer may not have noticed yet: a start right after a stop needs a new one.
    if (state->wakeTask.isFinished() || state->wakeTask.isCancelled()) {
        auto onWake = relaySocketHealth::whileAlive(Weak(state), [](const std::shared_ptr<State>& current) {
            logger().info("System wake — checking discovery health");
            checkHealth(current);
        });
        state->wakeTask = TaskHandle([onWake, address = state->wakeBusAddress](std::stop_token stop) {
            return relaySocketHealth::everyWake(address, onWake, stop);
        });
    }
    openSocket(state, ServerConnectionState::connecting);
}

void RelayDiscovery::stop()
{
    State& state = *m_state;
    state.shouldReconnect = false;
    state.reconnectTask.cancel();
    state.wakeTask.cancel();
    state.backoff.delay = 0;
    if (state.connectionState.value() != ServerConnectionState::disconnected) {
        tearDown(state);
        state.connectionState.set(ServerConnectionState::disconnected);
        state.hosts.set({});
    }
}

void RelayDiscovery::openSocket(const std::shared_ptr<State>& state, ServerConnectionState target)
{
    state->connectionState.set(target);
    auto socket = WebSocketTask::make(
        WebSocketTask::Request { relayURL("/relay/discover", state->environment), defaultRequestHeaders(state->sessionToken), openingTimeout },
        *state->clock);
    socket->setMaximumMessageSize(maximumMessageSize);
    state->task = socket;
    socket->resume();
    state->receiveLoopTask = TaskHandle([weak = Weak(state), socket](std::stop_token stop) { return receiveLoop(weak, socket, stop); });
    auto tick = relaySocketHealth::whileAlive(Weak(state), [](const std::shared_ptr<State>& current) { sendPing(current); });
    state->pingTask = TaskHandle([tick, clock = state->clock](std::stop_token stop) {
        return relaySocketHealth::everyInterval(pingInterval, clock, tick, stop);
    });
    logger().info("Discovery {}", target == ServerConnectionState::reconnecting ? "reconnecting" : "connecting");
}

void RelayDiscovery::tearDown(State& state)
{
    state.pingTask.cancel();
    state.receiveLoopTask.cancel();
    if (auto socket = std::exchange(state.task, nullptr))
        socket->cancel(goingAway);
}

Task<> RelayDiscovery::receiveLoop(Weak weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop)
{
    for (;;) {
        WebSocketTask::Message frame;
        try {
            frame = co_await socket->receive(stop);
        } catch (...) {
            // Our own tearDown stops the loop first: that is no loss to handle.
            if (stop.stop_requested())
                co_return;
            if (auto state = weak.lock()) {
                logger().info("Discovery receive loop ended: {}", describeFailure(std::current_exception()));
                handleDisconnect(state);
            }
            co_return;
        }
        auto state = weak.lock();
        if (!state || stop.stop_requested())
            co_return;
        if (const auto* text = std::get_if<std::string>(&frame))
            handleText(*state, *text);
        else
            logger().error("Unexpected binary frame on discovery connection");
    }
}

void RelayDiscovery::handleText(State& state, const std::string& text)
{
    RelayDiscoveryMessage message;
    try {
        message = JSONDecoder().decode<RelayDiscoveryMessage>(std::string_view(text));
    } catch (const Error& error) {
        // Only a frame that decodes confirms the connection.
        logger().error("Failed to decode discovery message: {}", error.description());
        return;
    }
    if (state.connectionState.value() != ServerConnectionState::connected) {
        state.connectionState.set(ServerConnectionState::connected);
        state.backoff.delay = 0;
        logger().info("Discovery connected");
    }
    apply(state, message);
}

void RelayDiscovery::apply(State& state, const RelayDiscoveryMessage& message)
{
    auto hosts = state.hosts.value();
    const auto sameID = [](const RelayHostID& id) { return [&id](const RelayHost& host) { return host.id == id; }; };
    if (const auto* snapshot = std::get_if<RelayDiscoveryMessage::Snapshot>(&message.value)) {
        state.hosts.set(snapshot->hosts);
        logger().info("Discovery snapshot: {} hosts", snapshot->hosts.size());
    } else if (const auto* connected = std::get_if<RelayDiscoveryMessage::HostConnected>(&message.value)) {
        auto found = std::find_if(hosts.begin(), hosts.end(), sameID(connected->host.id));
        if (found != hosts.end())
            *found = connected->host;
        else
            hosts.push_back(connected->host);
        state.hosts.set(std::move(hosts));
        logger().info("Host connected: {}", connected->host.name);
    } else if (const auto* updated = std::get_if<RelayDiscoveryMessage::HostUpdated>(&message.value)) {
        auto found = std::find_if(hosts.begin(), hosts.end(), sameID(updated->host.id));
        if (found != hosts.end()) {
            *found = updated->host;
            state.hosts.set(std::move(hosts));
        }
        logger().info("Host updated: {}", updated->host.name);
    } else {
        const auto& gone = std::get<RelayDiscoveryMessage::HostDisconnected>(message.value);
        std::erase_if(hosts, sameID(gone.hostId));
        state.hosts.set(std::move(hosts));
        logger().info("Host disconnected: {}", gone.hostId.rawValue);
    }
}

void RelayDiscovery::handleDisconnect(const std::shared_ptr<State>& state)
{
    tearDown(*state);
    if (state->shouldReconnect) {
        scheduleReconnect(state);
        return;
    }
    state->connectionState.set(ServerConnectionState::disconnected);
    state->hosts.set({});
}

void RelayDiscovery::scheduleReconnect(const std::shared_ptr<State>& state)
{
    const double delay = state->backoff.nextDelay();
    state->connectionState.set(ServerConnectionState::reconnecting);
    logger().info("Discovery reconnecting in {:.1f}s", delay);
    state->reconnectTask = TaskHandle(
        [weak = Weak(state), delay, clock = state->clock](std::stop_token stop) { return reconnectAfter(weak, delay, clock, stop); });
}

Task<> RelayDiscovery::reconnectAfter(Weak weak, double seconds, Clock* clock, std::stop_token stop)
{
    if (!co_await relaySocketHealth::waitSeconds(seconds, clock, stop))
        co_return;
    if (auto state = weak.lock())
        openSocket(state, ServerConnectionState::reconnecting);
}

void RelayDiscovery::sendPing(const std::shared_ptr<State>& state)
{
    if (!state->task || state->connectionState.value() != ServerConnectionState::connected)
        return;
    detach(awaitPong(state, state->task, state->clock), logger());
}

Task<> RelayDiscovery::awaitPong(Weak weak, std::shared_ptr<WebSocketTask> socket, Clock* clock)
{
    const auto failure = (co_await relaySocketHealth::ping(socket, pingInterval, clock)).failure;
    auto state = weak.lock();
    // A ping of an earlier socket says nothing about the current one.
    if (!failure || !state || state->task != socket || state->connectionState.value() != ServerConnectionState::connected)
        co_return;
    logger().info("Discovery ping failed: {}", describeFailure(failure));
    handleDisconnect(state);
}

void RelayDiscovery::checkHealth(const std::shared_ptr<State>& state)
{
    const auto current = state->connectionState.value();
    if (current == ServerConnectionState::connected)
        sendPing(state);
    else if (state->shouldReconnect && current == ServerConnectionState::disconnected)
        openSocket(state, ServerConnectionState::reconnecting);
}

} // namespace vorlix
