#include "Service/Relay/RelayClientConnection.h"

#include "Base/Async/Detach.h"
#include "Base/Logging/Logger.h"
#include "Service/Endpoints/PathSegment.h"
#include "Service/Relay/RelayWire.h"
#include "Service/Transport/DefaultRequestHeaders.h"
#include "Net/WebSocket/WebSocketTask.h"

namespace vorlix {

namespace {

const Logger& relayClientConnectionLogger()
{
    static const Logger instance("VorlixClient", "RelayClient");
    return instance;
}

// A waiting frame costs its bytes and what holding it takes besides them, so that a flood of
// empty frames also reaches the limit.
std::size_t chargeFor(const RelayClientConnection::Message& message)
{
    constexpr std::size_t perFrame = 64;
    return perFrame + std::visit([](const auto& payload) { return payload.size(); }, message);
}

} // namespace

RelayClientConnection::RelayClientConnection(
    VorlixClientEnvironment environment, std::string sessionToken, Clock& clock, std::size_t consumerBacklogLimit)
    : m_state(std::make_shared<State>())
{
    m_state->environment = environment;
    m_state->sessionToken = std::move(sessionToken);
    m_state->clock = &clock;
    m_state->consumerBacklogLimit = consumerBacklogLimit;
}

RelayClientConnection::~RelayClientConnection()
{
    disconnectState(*m_state);
}

void RelayClientConnection::connect(const RelayHostID& host)
{
    if (m_state->connectionState.value() != ServerConnectionState::disconnected)
        throw RelayError(RelayError::Case::alreadyConnected);
    // The identifier comes from the service's list: one path segment, whatever it holds.
    const std::string segment = requirePathSegment(host.rawValue);
    m_state->connectionState.set(ServerConnectionState::connecting);
    auto socket = WebSocketTask::make(
        WebSocketTask::Request { relayURL("/relay/connect/" + segment, m_state->environment), defaultRequestHeaders(m_state->sessionToken) },
        *m_state->clock);
    socket->setMaximumMessageSize(maximumMessageSize);
    m_state->task = socket;
    socket->resume();
    m_state->connectionState.set(ServerConnectionState::connected);
    m_state->receiveLoopTask = TaskHandle(
        [weak = std::weak_ptr<State>(m_state), socket](std::stop_token stop) { return receiveLoop(weak, socket, stop); });
    relayClientConnectionLogger().info("Connected to host {}", host.rawValue);
}

AsyncStream<RelayClientConnection::Message> RelayClientConnection::messages()
{
    auto [stream, continuation] = AsyncStream<Message>::makeStream();
    const auto id = m_state->nextStreamID++;
    std::weak_ptr<State> weak = m_state;
    continuation.setOnTermination([weak, id](AsyncStream<Message>::Termination) {
        if (auto state = weak.lock())
            state->messageConsumers.erase(id);
    });
    m_state->messageConsumers.emplace(id, StreamBudget<Message>(continuation, m_state->consumerBacklogLimit, chargeFor));
    return std::move(stream);
}

Task<> RelayClientConnection::receiveLoop(std::weak_ptr<State> weak, std::shared_ptr<WebSocketTask> socket, std::stop_token stop)
{
    for (;;) {
        WebSocketTask::Message frame;
        try {
            frame = co_await socket->receive(stop);
        } catch (...) {
            if (stop.stop_requested())
                co_return;
            if (auto state = weak.lock()) {
                relayClientConnectionLogger().info("Client receive loop ended: {}", describeFailure(std::current_exception()));
                disconnectState(*state);
            }
            co_return;
        }
        auto state = weak.lock();
        if (!state)
            co_return;
        Message message = std::holds_alternative<Data>(frame) ? Message(std::get<Data>(std::move(frame))) : Message(std::get<std::string>(std::move(frame)));
        auto consumers = state->messageConsumers;
        for (auto& [id, consumer] : consumers) {
            if (consumer.yield(message) != StreamBudget<Message>::Outcome::OverBudget)
                continue;
            relayClientConnectionLogger().error("Ending a reader of relay frames: more than {} bytes wait for it", consumer.limit());
            consumer.continuation().finish();
        }
    }
}

Task<> RelayClientConnection::send(Data data, std::stop_token stop)
{
    return sendOn(m_state, false, std::move(data), std::move(stop));
}

Task<> RelayClientConnection::send(std::string text, std::stop_token stop)
{
    return sendOn(m_state, true, Data(text.begin(), text.end()), std::move(stop));
}

Task<> RelayClientConnection::sendOn(std::shared_ptr<State> state, bool isText, Data payload, std::stop_token stop)
{
    if (!state->task || state->connectionState.value() != ServerConnectionState::connected)
        throw RelayError(RelayError::Case::notConnected);
    auto socket = state->task;
    state.reset();
    WebSocketTask::Message frame = isText ? WebSocketTask::Message(std::string(payload.begin(), payload.end())) : WebSocketTask::Message(std::move(payload));
    co_await socket->send(std::move(frame), stop);
}

void RelayClientConnection::disconnect()
{
    disconnectState(*m_state);
}

void RelayClientConnection::disconnectState(State& state)
{
    if (state.connectionState.value() == ServerConnectionState::disconnected)
        return;
    state.connectionState.set(ServerConnectionState::disconnected);
    state.receiveLoopTask.cancel();
    if (auto socket = std::exchange(state.task, nullptr))
        socket->cancel(goingAway);
    auto consumers = std::move(state.messageConsumers);
    state.messageConsumers.clear();
    for (auto& [id, consumer] : consumers)
        consumer.continuation().finish();
}

} // namespace vorlix
