#include "Service/Streams/WebsocketClient.h"

#include "Base/Async/Race.h"
#include "Base/Core/Date.h"
#include "Base/JSON/JSONRecord.h"
#include "Service/Transport/DefaultRequestHeaders.h"

namespace vorlix {

namespace {

struct HandshakeMessage {
    std::string type = "handshake";
    std::int64_t protocolVersion = 0;
    std::string displayName;

    static constexpr auto codingFields()
    {
        return std::tuple {
            jsonField("type", &HandshakeMessage::type),
            jsonField("protocol_version", &HandshakeMessage::protocolVersion),
            jsonField("display_name", &HandshakeMessage::displayName),
        };
    }
};

// The service's answer to the handshake: its identifier for the connection, or its refusal.
struct ReplyMessage {
    bool accepted = false;
    std::string idOrMessage;
};

ReplyMessage decodeReply(const std::string& text)
{
    const JSONDecoder decoder;
    const JSON json = JSONDecoder::parse(text);
    const Decoding d(json, decoder);
    const Decoding type = d.nested("type");
    const std::string kind = type.decode<std::string>();
    if (kind == "handshake_response")
        return ReplyMessage { true, d.decode<std::string>("id") };
    if (kind == "error")
        return ReplyMessage { false, d.decode<std::string>("message") };
    type.throwDataCorrupted("Cannot initialize ReplyMessage from invalid String value " + kind);
}

Task<WebSocketTask::Message> greet(
    std::shared_ptr<WebSocketTask> socket, std::int64_t protocolVersion, std::string displayName, std::stop_token stop)
{
    const std::string text = JSONEncoder().encode(HandshakeMessage { "handshake", protocolVersion, std::move(displayName) });
    co_await socket->send(Data(text.begin(), text.end()), stop);
    Console::line("Sent handshake");
    auto frame = co_await socket->receive(stop);
    Console::line("Got handshake");
    co_return frame;
}

} // namespace

std::string WebsocketError::description() const
{
    switch (m_case) {
    case Case::serverError: return "Server error: " + m_message;
    case Case::unexpectedMessageReceived: return "Unexpected message received";
    case Case::alreadyConnected: return "Already connected or connecting";
    }
    return "websocket error";
}

WebsocketClient::WebsocketClient(QUrl url, std::string subProtocol, std::optional<std::string> sessionToken, Clock& clock)
    : m_state(std::make_shared<State>())
{
    m_state->url = std::move(url);
    m_state->subProtocol = std::move(subProtocol);
    m_state->sessionToken = std::move(sessionToken);
    m_state->clock = &clock;
}

WebsocketClient::~WebsocketClient()
{
    // The loops hold the socket; without its owner nobody would ever end it.
    if (const auto& socket = m_state->task.value())
        socket->cancel();
}

const Logger& WebsocketClient::logger()
{
    static const Logger instance("VorlixClient", "WebsocketClient");
    return instance;
}

JSONDecoder WebsocketClient::makeIncomingDecoder()
{
    JSONDecoder decoder;
    decoder.dateDecodingStrategy = DateDecodingStrategy::custom([](const Decoding& d) {
        const std::string text = d.decode<std::string>();
        const auto date = Date::parseISO8601(text, Date::FractionalSeconds::With);
        if (!date)
            d.throwDataCorrupted("Date parsing failed");
        return *date;
    });
    return decoder;
}

WebSocketTask::Observer WebsocketClient::socketObserver()
{
    return WebSocketTask::Observer {
        [](const std::string& subProtocol) { Console::line("Opened with protocol: " + (subProtocol.empty() ? std::string("(none)") : subProtocol)); },
        [](int) { Console::line("Closed socket"); },
        [](const std::exception_ptr& error) {
            if (!error)
                return;
            if (isCancellation(error))
                return;
            Console::line("WebSocket task completed with error: " + describeFailure(error));
        },
    };
}

void WebsocketClient::noteConnecting(const QUrl& url)
{
    Console::line("Connecting to " + url.toString().toStdString());
}

void WebsocketClient::noteReceiveEnded()
{
    Console::line("Reached end of websocket connection");
    Console::line("Disconnecting");
}

std::shared_ptr<WebSocketTask> WebsocketClient::open(State& state)
{
    if (state.connectionState.value() != ServerConnectionState::disconnected)
        throw WebsocketError::alreadyConnected();
    state.connectionState.set(ServerConnectionState::connecting);
    noteConnecting(state.url);
    auto socket = WebSocketTask::make(WebSocketTask::Request { state.url, defaultRequestHeaders(state.sessionToken), openingTimeout }, *state.clock);
    socket->setMaximumMessageSize(maximumMessageSize);
    socket->setObserver(socketObserver());
    state.task.set(socket);
    socket->resume();
    return socket;
}

Task<std::string> WebsocketClient::exchangeHandshake(
    std::shared_ptr<WebSocketTask> socket, std::int64_t protocolVersion, std::string displayName, Clock& clock, std::stop_token stop)
{
    try {
        // A service that upgrades and never answers must not keep the opening for ever.
        // Named, not a temporary inside the co_await: g++ 12 frees such temporaries twice.
        auto exchange = [socket, protocolVersion, displayName](std::stop_token inner) {
            return greet(socket, protocolVersion, displayName, inner);
        };
        auto timed = withTimeout(openingTimeout, std::move(exchange), stop, clock);
        auto frame = co_await std::move(timed);
        const auto* text = std::get_if<std::string>(&frame);
        if (!text)
            throw WebsocketError::unexpectedMessageReceived();
        const ReplyMessage reply = decodeReply(*text);
        if (!reply.accepted)
            throw WebsocketError::serverError(reply.idOrMessage);
        Console::line("Handshake complete!");
        co_return reply.idOrMessage;
    } catch (const TimeoutError&) {
        socket->cancel();
        throw;
    }
}

Task<std::string> WebsocketClient::handshake(
    std::shared_ptr<State> state, std::shared_ptr<WebSocketTask> socket, std::int64_t protocolVersion, std::string displayName, std::stop_token stop)
{
    try {
        auto exchange = exchangeHandshake(socket, protocolVersion, std::move(displayName), *state->clock, stop);
        std::string id = co_await std::move(exchange);
        state->connectionState.set(ServerConnectionState::connected);
        co_return id;
    } catch (...) {
        state->connectionState.set(ServerConnectionState::disconnected);
        throw;
    }
}

Task<> WebsocketClient::sendBytes(std::shared_ptr<State> state, Data bytes, std::stop_token stop)
{
    auto socket = state->task.value();
    if (!socket)
        throw SocketNotConnectedError();
    co_await socket->send(std::move(bytes), stop);
}

void WebsocketClient::disconnect()
{
    auto socket = m_state->task.value();
    if (!socket)
        return;
    socket->cancel();
    m_state->task.set(nullptr);
}

void WebsocketClient::loopEnded(State& state)
{
    Console::line("Disconnecting");
    state.connectionState.set(ServerConnectionState::disconnected);
}

void WebsocketClient::decodeFailed(const std::exception_ptr& error)
{
    Console::line("Failed to decode message from JSON " + describeFailure(error));
}

} // namespace vorlix
