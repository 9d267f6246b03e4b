#include "Service/Relay/RelayHostConnection.h"

#include "Base/Async/Detach.h"
#include "Base/Async/Race.h"
#include "Base/Logging/Logger.h"
#include "Service/Transport/DefaultRequestHeaders.h"

#include <QString>
#include <QStringDecoder>

namespace vorlix {

namespace {

const Logger& relayHostConnectionLogger()
{
    static const Logger instance("VorlixClient", "RelayHost");
    return instance;
}

std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.displayDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

bool isValidUTF8(const Data& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works when its result becomes a QString, so the text is made though unused.
    const QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

} // namespace

RelayHostConnection::RelayHostConnection(VorlixClientEnvironment environment, std::string sessionToken, Clock& clock, std::string wakeBusAddress)
    : m_state(std::make_shared<State>())
{
    auto request = [environment, sessionToken = std::move(sessionToken)] {
        return WebSocketTask::Request { relayURL("/relay/host", environment), defaultRequestHeaders(sessionToken), openingTimeout };
    };
    m_state->socket.emplace(ReconnectingSocket::Configuration { std::move(request), maximumMessageSize, pingInterval, goingAway,
                                std::move(wakeBusAddress), &relayHostConnectionLogger() },
        handlers(m_state), clock);
}

RelayHostConnection::~RelayHostConnection()
{
    // A reopening holds the state while it registers; without its owner it must end now.
    m_state->socket->stop();
    tearDown(*m_state);
}

ReconnectingSocket::Handlers RelayHostConnection::handlers(Weak weak)
{
    ReconnectingSocket::Handlers handlers;
    handlers.message = [weak](const WebSocketTask::Message& message) {
        auto state = weak.lock();
        if (!state)
            return;
        if (const auto* text = std::get_if<std::string>(&message))
            handleControlMessage(state, *text);
        else
            handleDataFrame(*state, std::get<Data>(message));
    };
    handlers.loss = [weak](ReconnectingSocket::Loss loss, const std::exception_ptr& error) {
        if (auto state = weak.lock())
            handleLoss(state, loss, error);
    };
    handlers.wake = [] { relayHostConnectionLogger().info("System wake — checking relay host health"); };
    handlers.reconnecting = [](double delay) { relayHostConnectionLogger().info("Relay host reconnecting in {:.1f}s", delay); };
    handlers.reopen = [weak](std::stop_token stop) { return reopen(weak, stop); };
    handlers.revive = [weak] {
        if (auto state = weak.lock())
            scheduleReconnect(state);
    };
    return handlers;
}

Task<> RelayHostConnection::connect(
    std::string name, std::optional<std::int64_t> protocolVersion, std::optional<RelayHostDeviceType> deviceType, std::stop_token stop)
{
    return connectOn(m_state, std::move(name), protocolVersion, deviceType, std::move(stop));
}

Task<> RelayHostConnection::connectOn(std::shared_ptr<State> state, std::string name, std::optional<std::int64_t> protocolVersion,
    std::optional<RelayHostDeviceType> deviceType, std::stop_token stop)
{
    if (state->socket->connectionState().value() != ServerConnectionState::disconnected)
        throw RelayError(RelayError::Case::alreadyConnected);
    state->registeredName = std::move(name);
    state->registeredProtocolVersion = protocolVersion;
    state->registeredDeviceType = deviceType;
    try {
        co_await performConnect(state, ServerConnectionState::connecting, stop);
    } catch (...) {
        // A first attempt that failed ends here, whatever failed first: disconnected, streams
        // finished, as a loss before reopening is armed does.
        if (!state->socket->shouldReconnect()) {
            state->socket->setConnectionState(ServerConnectionState::disconnected);
            finishStreams(*state);
        }
        throw;
    }
    state->socket->setShouldReconnect(true);
    state->socket->startWakeChecks();
}

Task<> RelayHostConnection::performConnect(std::shared_ptr<State> state, ServerConnectionState target, std::stop_token stop)
{
    state->socket->open(target);

    auto pending = std::make_shared<PendingRegistration>();
    state->registration = pending;
    detach(sendRegistration(state, pending, makeMeta(*state)), relayHostConnectionLogger());

    // A relay that takes the socket and never answers must not hold the caller for ever.
    try {
        auto waiting = pending->done.wait(stop);
        auto bounded = race<void>(std::move(waiting), openingTimeout, stop, state->socket->clock());
        co_await std::move(bounded);
    } catch (const TimeoutError&) {
        tearDown(*state);
        throw WebSocketTaskError(WebSocketTaskError::Case::timedOut, "no registration from the relay");
    } catch (...) {
        // A stop that came after the registration: clients announced behind it go too.
        dropAllClients(*state);
        tearDown(*state);
        throw;
    }
    if (pending->error) {
        tearDown(*state);
        std::rethrow_exception(pending->error);
    }
    state->hostId.set(pending->hostId);
    state->socket->setConnectionState(ServerConnectionState::connected);
    state->socket->backoff().delay = 0;
    state->socket->startPings();
    relayHostConnectionLogger().info("Registered as host {}", pending->hostId->rawValue);
}

RelayHostMetaMessage RelayHostConnection::makeMeta(const State& state)
{
    return RelayHostMetaMessage { "host_meta", state.registeredName.value_or(std::string()), state.registeredDeviceType,
        state.registeredProtocolVersion, state.registeredProtocolVersion };
}

Task<> RelayHostConnection::sendRegistration(Weak weak, std::shared_ptr<PendingRegistration> pending, RelayHostMetaMessage meta)
{
    std::exception_ptr failure;
    try {
        auto state = weak.lock();
        if (!state)
            co_return;
        auto sending = sendMeta(*state, meta, {});
        state.reset();
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    auto state = weak.lock();
    if (failure && state && state->registration == pending) {
        state->registration.reset();
        pending->error = failure;
        pending->done.set();
    }
}

Task<> RelayHostConnection::sendMeta(const State& state, const RelayHostMetaMessage& meta, std::stop_token stop)
{
    const auto& socket = state.socket->current();
    if (!socket)
        throw RelayError(RelayError::Case::notConnected);
    return socket->send(JSONEncoder().encode(meta), std::move(stop));
}

AsyncStream<RelayHostConnection::ClientEvent> RelayHostConnection::events()
{
    auto [stream, continuation] = AsyncStream<ClientEvent>::makeStream();
    const auto id = m_state->nextStreamID++;
    Weak weak = m_state;
    continuation.setOnTermination([weak, id](AsyncStream<ClientEvent>::Termination) {
        if (auto state = weak.lock())
            state->eventContinuations.erase(id);
    });
    m_state->eventContinuations.emplace(id, continuation);
    return std::move(stream);
}

Task<> RelayHostConnection::send(RelayClientID to, Data data, std::stop_token stop)
{
    return sendFrame(m_state, std::move(to), true, std::move(data), std::move(stop));
}

Task<> RelayHostConnection::send(RelayClientID to, std::string text, std::stop_token stop)
{
    return sendFrame(m_state, std::move(to), false, Data(text.begin(), text.end()), std::move(stop));
}

Task<> RelayHostConnection::sendFrame(std::shared_ptr<State> state, RelayClientID to, bool isBinary, Data payload, std::stop_token stop)
{
    if (!state->socket->current() || state->socket->connectionState().value() != ServerConnectionState::connected)
        throw RelayError(RelayError::Case::notConnected);
    // Only a parsed UUID becomes a header.
    auto frame = makeMuxHeader(to.rawValue, isBinary);
    if (!frame)
        throw RelayError(RelayError::Case::invalidClientId);
    frame->insert(frame->end(), payload.begin(), payload.end());
    auto socket = state->socket->current();
    state.reset();
    co_await socket->send(std::move(*frame), stop);
}

Task<> RelayHostConnection::updateName(std::string name, std::stop_token stop)
{
    return updateNameOn(m_state, std::move(name), std::move(stop));
}

Task<> RelayHostConnection::updateNameOn(std::shared_ptr<State> state, std::string name, std::stop_token stop)
{
    if (state->socket->connectionState().value() != ServerConnectionState::connected)
        throw RelayError(RelayError::Case::notConnected);
    state->registeredName = name;
    auto sending = sendMeta(*state, makeMeta(*state), stop);
    state.reset();
    co_await std::move(sending);
    relayHostConnectionLogger().info("Updated host name to {}", name);
}

void RelayHostConnection::disconnect()
{
    State& state = *m_state;
    const bool wasConnected = state.socket->connectionState().value() != ServerConnectionState::disconnected;
    state.socket->stop();
    state.registeredName.reset();
    state.registeredProtocolVersion.reset();
    state.registeredDeviceType.reset();
    if (wasConnected) {
        dropAllClients(state);
        tearDown(state);
        state.socket->setConnectionState(ServerConnectionState::disconnected);
        finishStreams(state);
    }
}

void RelayHostConnection::handleControlMessage(const std::shared_ptr<State>& state, const std::string& text)
{
    RelayServerToHostMessage message;
    try {
        message = JSONDecoder().decode<RelayServerToHostMessage>(std::string_view(text));
    } catch (const Error& error) {
        relayHostConnectionLogger().error("Failed to decode control message: {}", error.description());
        return;
    }
    if (const auto* registered = std::get_if<RelayServerToHostMessage::Registered>(&message.value)) {
        if (auto pending = std::exchange(state->registration, nullptr)) {
            pending->hostId = registered->hostId;
            pending->done.set();
        }
        return;
    }
    // Clients count from the registration on: the relay may announce one right behind it,
    // before the connect waiting for the registration has gone on.
    if (state->registration || !state->socket->current())
        return;
    if (const auto* connected = std::get_if<RelayServerToHostMessage::ClientConnected>(&message.value)) {
        auto ids = state->connectedClientIds.value();
        ids.insert(connected->clientId);
        state->connectedClientIds.set(std::move(ids));
        emitEvent(*state, ClientEvent { ClientEvent::Connected { connected->clientId } });
        relayHostConnectionLogger().info("Client connected: {}", connected->clientId.rawValue);
        return;
    }
    const auto& gone = std::get<RelayServerToHostMessage::ClientDisconnected>(message.value);
    auto ids = state->connectedClientIds.value();
    ids.erase(gone.clientId);
    state->connectedClientIds.set(std::move(ids));
    emitEvent(*state, ClientEvent { ClientEvent::Disconnected { gone.clientId } });
    relayHostConnectionLogger().info("Client disconnected: {}", gone.clientId.rawValue);
}

void RelayHostConnection::handleDataFrame(State& state, const Data& message)
{
    auto frame = parseMuxFrame(message);
    if (!frame) {
        relayHostConnectionLogger().error("Mux frame too short or invalid type: {} bytes", message.size());
        return;
    }
    RelayClientID client { frame->clientId };
    if (frame->isBinary) {
        emitEvent(state, ClientEvent { ClientEvent::DataFrame { std::move(client), std::move(frame->payload) } });
        return;
    }
    if (!isValidUTF8(frame->payload)) {
        relayHostConnectionLogger().error("Invalid UTF-8 in text frame from {}, dropping", client.rawValue);
        return;
    }
    emitEvent(state, ClientEvent { ClientEvent::TextFrame { std::move(client), std::string(frame->payload.begin(), frame->payload.end()) } });
}

void RelayHostConnection::emitEvent(State& state, const ClientEvent& event)
{
    auto continuations = state.eventContinuations;
    for (auto& [id, continuation] : continuations)
        static_cast<void>(continuation.yield(event));
}

void RelayHostConnection::dropAllClients(State& state)
{
    const auto ids = state.connectedClientIds.value();
    for (const auto& id : ids)
        emitEvent(state, ClientEvent { ClientEvent::Disconnected { id } });
    state.connectedClientIds.set({});
    state.hostId.set(std::nullopt);
}

void RelayHostConnection::finishStreams(State& state)
{
    auto continuations = std::move(state.eventContinuations);
    state.eventContinuations.clear();
    for (auto& [id, continuation] : continuations)
        continuation.finish();
}

void RelayHostConnection::tearDown(State& state)
{
    state.socket->tearDown();
    if (auto pending = std::exchange(state.registration, nullptr)) {
        pending->error = std::make_exception_ptr(RelayError(RelayError::Case::disconnected));
        pending->done.set();
    }
}

void RelayHostConnection::handleLoss(const std::shared_ptr<State>& state, ReconnectingSocket::Loss loss, const std::exception_ptr& error)
{
    if (loss == ReconnectingSocket::Loss::receiveEnded)
        relayHostConnectionLogger().info("Relay host receive loop ended: {}", describe(error));
    else
        relayHostConnectionLogger().info("Relay host ping failed: {}", describe(error));
    const bool registrationPending = state->registration != nullptr;
    dropAllClients(*state);
    tearDown(*state);
    if (!registrationPending)
        scheduleReconnect(state);
}

void RelayHostConnection::checkHealth()
{
    m_state->socket->checkHealth();
}

void RelayHostConnection::scheduleReconnect(const std::shared_ptr<State>& state)
{
    if (!state->socket->shouldReconnect() || !state->registeredName) {
        state->socket->setConnectionState(ServerConnectionState::disconnected);
        finishStreams(*state);
        return;
    }
    state->socket->scheduleReconnect();
}

Task<> RelayHostConnection::reopen(Weak weak, std::stop_token stop)
{
    auto state = weak.lock();
    if (!state)
        co_return;
    try {
        co_await performConnect(state, ServerConnectionState::reconnecting, stop);
    } catch (...) {
        if (stop.stop_requested())
            co_return;
        relayHostConnectionLogger().error("Relay host reconnect failed: {}", describe(std::current_exception()));
        tearDown(*state);
        scheduleReconnect(state);
    }
}

} // namespace vorlix
