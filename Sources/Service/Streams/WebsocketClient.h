#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Detach.h"
#include "Base/Async/Task.h"
#include "Base/Core/Error.h"
#include "Base/JSON/JSONCodec.h"
#include "Base/Logging/Console.h"
#include "Base/Observation/Observable.h"
#include "Net/Socket/ServerConnectionState.h"
#include "Net/WebSocket/WebSocketTask.h"

#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// How a live stream's handshake ended when it did not succeed.
class WebsocketError : public Error {
public:
    enum class Case {
        serverError, // the service refused, with its message
        unexpectedMessageReceived, // a binary frame where the reply belonged
        alreadyConnected, // an opening while the client was not disconnected
    };

    static WebsocketError serverError(std::string message) { return WebsocketError(Case::serverError, std::move(message)); }
    static WebsocketError unexpectedMessageReceived() { return WebsocketError(Case::unexpectedMessageReceived, {}); }
    static WebsocketError alreadyConnected() { return WebsocketError(Case::alreadyConnected, {}); }

    Case errorCase() const { return m_case; }
    // The service's message, for serverError.
    const std::string& message() const { return m_message; }
    std::string description() const override;

private:
    WebsocketError(Case errorCase, std::string message) : m_case(errorCase), m_message(std::move(message)) { }
    Case m_case;
    std::string m_message;
};

// The one socket of a live project stream: opens the websocket, performs the stream's JSON
// handshake, hands each later text frame to its owner as a decoded message, and sends the
// owner's messages as binary frames of UTF-8 JSON. It never reconnects by itself.
//
// Main thread only. What it writes about its work goes to standard output (Console), one line
// per event. Its handshake and receive loop work on shared state, so dropping the client while
// they run is safe: the socket is cancelled and they end.
class WebsocketClient {
public:
    class SocketNotConnectedError : public Error {
    public:
        enum class Case { notConnected };
        Case errorCase() const { return Case::notConnected; }
        std::string description() const override { return "Socket is not connected"; }
    };

    template<class Incoming>
    struct Connection {
        std::string id; // the service's identifier of this connection
        AsyncStream<Incoming> messages; // ends when the socket does
    };

    // Opens nothing. The sub-protocol name is kept but never sent: the service negotiates none.
    // The clock times the opening and the handshake.
    WebsocketClient(QUrl url, std::string subProtocol, std::optional<std::string> sessionToken, Clock& clock = Clock::current());
    ~WebsocketClient();
    WebsocketClient(const WebsocketClient&) = delete;
    WebsocketClient& operator=(const WebsocketClient&) = delete;

    const QUrl& url() const { return m_state->url; }
    const std::string& subProtocol() const { return m_state->subProtocol; }
    const Observable<ServerConnectionState>& connectionState() const { return m_state->connectionState; }
    // The current socket: set by each opening, cleared only by disconnect().
    const Observable<std::shared_ptr<WebSocketTask>>& task() const { return m_state->task; }

    // Starts the socket at once. The task ends with the handshake: the reply's identifier and
    // the decoded incoming messages, or the error that ended it (the state is then back to
    // disconnected). Refused with WebsocketError::alreadyConnected unless disconnected. The
    // handshake has the opening request's 60 seconds to complete.
    template<class Incoming>
    Task<Connection<Incoming>> connect(std::int64_t protocolVersion, std::string displayName, std::stop_token stop = {})
    {
        return connectOn<Incoming>(m_state, protocolVersion, std::move(displayName), std::move(stop));
    }

    // Encodes the message with default settings and sends it as one binary frame on the
    // current socket, whatever the connection state.
    template<class Outgoing>
    Task<> send(const Outgoing& message, std::stop_token stop = {})
    {
        const std::string text = JSONEncoder().encode(message);
        return sendBytes(m_state, Data(text.begin(), text.end()), std::move(stop));
    }

    // Cancels the current socket and clears it; the receive loop then ends.
    void disconnect();

    // The decoder of incoming messages: dates are ISO 8601 with fractional seconds, anything
    // else fails with "Date parsing failed".
    static JSONDecoder makeIncomingDecoder();

    // The pieces of a stream's socket, for an owner that opens the socket elsewhere (the edit
    // stream, on Net's reconnecting socket) and must still behave as this client does.
    //
    // The handshake on a socket just opened: sends the greeting, takes the reply within the
    // opening's 60 seconds and returns the service's identifier of the connection. Throws
    // WebsocketError for a refusal or a binary reply; TimeoutError (the socket is then
    // cancelled) when no reply comes.
    static Task<std::string> exchangeHandshake(
        std::shared_ptr<WebSocketTask> socket, std::int64_t protocolVersion, std::string displayName, Clock& clock, std::stop_token stop = {});
    // What the client notes of a socket's opening, close and failure.
    static WebSocketTask::Observer socketObserver();
    static void noteConnecting(const QUrl& url);
    static void noteReceiveEnded();
    // One received frame as an incoming message, noted as the receive loop notes it; nothing
    // for a binary frame or one that does not decode.
    template<class Incoming>
    static std::optional<Incoming> decodeFrame(const JSONDecoder& decoder, const WebSocketTask::Message& frame)
    {
        Console::line("Got next message");
        const auto* text = std::get_if<std::string>(&frame);
        if (!text) {
            Console::line("Unexpected data message received.");
            return std::nullopt;
        }
        try {
            return decoder.decode<Incoming>(std::string_view(*text));
        } catch (...) {
            decodeFailed(std::current_exception());
            return std::nullopt;
        }
    }

    static constexpr std::int64_t maximumMessageSize = 500'000'000;
    static constexpr std::chrono::seconds openingTimeout { 60 };

private:
    struct State {
        QUrl url;
        std::string subProtocol;
        std::optional<std::string> sessionToken;
        Clock* clock;
        Observable<ServerConnectionState> connectionState { ServerConnectionState::disconnected };
        Observable<std::shared_ptr<WebSocketTask>> task;
    };

    // Steps of the opening that run at once; throws alreadyConnected.
    static std::shared_ptr<WebSocketTask> open(State& state);
    // The handshake's exchange; fails (and sets disconnected) on any error.
    static Task<std::string> handshake(
        std::shared_ptr<State> state, std::shared_ptr<WebSocketTask> socket, std::int64_t protocolVersion, std::string displayName, std::stop_token stop);
    static Task<> sendBytes(std::shared_ptr<State> state, Data bytes, std::stop_token stop);
    static void loopEnded(State& state);
    static void decodeFailed(const std::exception_ptr& error);
    static const Logger& logger();

    template<class Incoming>
    static Task<Connection<Incoming>> connectOn(
        std::shared_ptr<State> state, std::int64_t protocolVersion, std::string displayName, std::stop_token stop)
    {
        auto socket = open(*state);
        std::string id = co_await handshake(state, socket, protocolVersion, std::move(displayName), stop);
        auto [messages, continuation] = AsyncStream<Incoming>::makeStream();
        detach(receiveLoop<Incoming>(state, socket, continuation), logger());
        co_return Connection<Incoming> { std::move(id), std::move(messages) };
    }

    // Runs until a receive fails; stopping the consumer does not end it, cancelling the socket does.
    template<class Incoming>
    static Task<> receiveLoop(
        std::shared_ptr<State> state, std::shared_ptr<WebSocketTask> socket, typename AsyncStream<Incoming>::Continuation continuation)
    {
        const JSONDecoder decoder = makeIncomingDecoder();
        for (;;) {
            WebSocketTask::Message frame;
            try {
                frame = co_await socket->receive();
            } catch (...) {
                Console::line("Reached end of websocket connection");
                continuation.finish();
                loopEnded(*state);
                co_return;
            }
            if (auto message = decodeFrame<Incoming>(decoder, frame))
                static_cast<void>(continuation.yield(std::move(*message)));
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace vorlix
