#pragma once

#include "Base/Async/AsyncStream.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Event.h"
#include "Base/Async/Task.h"
#include "Base/Core/Data.h"
#include "Base/Core/Error.h"
#include "Net/HTTP/HTTPRequest.h"

#include <QUrl>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

class QWebSocket;

namespace vorlix {

// Why a websocket task could not open, send, receive or ping.
class WebSocketTaskError : public Error {
public:
    enum class Case {
        // The task was cancelled by its owner. A stop like any other: the error wraps a
        // CancelledError, so isCancellation() knows it however deep it is wrapped.
        cancelled,
        timedOut, // the opening did not complete within the request's timeout
        upgradeFailed, // no connection, or the server refused the upgrade
        closed, // the peer closed the socket, or the connection was lost
        messageTooLarge, // an incoming message passed the maximum message size
    };

    WebSocketTaskError(Case errorCase, std::string detail = {}, std::optional<int> closeCode = std::nullopt);

    Case errorCase() const { return m_case; }
    const std::string& detail() const { return m_detail; }
    // The close code the peer sent, when it closed the socket with one.
    std::optional<int> closeCode() const { return m_closeCode; }

    std::string description() const override;

private:
    Case m_case;
    std::string m_detail;
    std::optional<int> m_closeCode;
};

// One websocket connection, made from a request and started with resume(), as the platform's
// websocket task is. Frames are sent whole and received whole; receive() hands them over one at a
// time in arrival order. It lives on the main thread; every operation and callback runs there.
//
// Frames (and pings) sent before the upgrade completes are held and written in order once it
// has: QWebSocket itself drops what is written before it is open, while callers (the relay
// client above all) rely on sending right after they started the task.
class WebSocketTask : public std::enable_shared_from_this<WebSocketTask> {
public:
    // A text frame (UTF-8) or a binary frame.
    using Message = std::variant<std::string, Data>;

    enum class State { suspended, connecting, open, closed };

    struct Request {
        QUrl url;
        HTTPHeaderFields headers;
        std::chrono::milliseconds timeout { std::chrono::seconds(60) };
    };

    // What happens to the socket, for whoever wants to note it (lines, logs). Each is called
    // on the main thread, at most once.
    struct Observer {
        std::function<void(const std::string& subProtocol)> opened; // empty: none negotiated
        std::function<void(int closeCode)> closedByPeer;
        std::function<void(const std::exception_ptr& error)> completed; // null: ended cleanly
    };

    // The socket is made but not opened. The clock times the opening.
    static std::shared_ptr<WebSocketTask> make(Request request, Clock& clock = Clock::current());
    ~WebSocketTask();
    WebSocketTask(const WebSocketTask&) = delete;
    WebSocketTask& operator=(const WebSocketTask&) = delete;

    const Request& request() const { return m_request; }
    State state() const { return m_state; }

    // Incoming messages above this many bytes fail the task. Set before resume().
    void setMaximumMessageSize(std::int64_t bytes);
    std::int64_t maximumMessageSize() const { return m_maximumMessageSize; }

    void setObserver(Observer observer) { m_observer = std::move(observer); }

    // Opens the connection; no sub-protocol is asked for. A second call does nothing.
    void resume();

    // Returns once the socket has taken the frame. Fails with the error that ended the task
    // when it has ended, or ends before a held frame could be written.
    Task<> send(Message message, std::stop_token stop = {});
    // The next frame. Once the task has ended and every frame that arrived before is taken,
    // fails with the error that ended it (cancelled after cancel()). One call at a time.
    Task<Message> receive(std::stop_token stop = {});
    // Returns when the peer's pong arrives; fails when the task ends first.
    Task<> sendPing(std::stop_token stop = {});

    // Ends the task: a plain cancel drops the connection (the close frame says "going away"),
    // the other sends the close code and reason. Pending and later operations fail as cancelled.
    void cancel();
    void cancel(std::uint16_t closeCode, std::string reason = {});

private:
    struct Pending {
        std::optional<Message> message; // nothing for a ping
        std::shared_ptr<Event> done;
        std::exception_ptr error;
    };
    struct Shared {
        std::exception_ptr endError;
    };

    WebSocketTask(Request request, Clock& clock);
    void connectSignals();
    void opened();
    void finish(std::exception_ptr error, bool notifyPeerClose);
    bool write(const Message& message);
    static Task<Message> receiveFrom(Task<std::optional<Message>> next, std::shared_ptr<Shared> shared);
    static Task<> awaitPending(std::shared_ptr<Pending> pending, std::stop_token stop);

    Request m_request;
    Clock* m_clock;
    std::unique_ptr<QWebSocket, void (*)(QWebSocket*)> m_socket;
    std::int64_t m_maximumMessageSize;
    State m_state = State::suspended;
    Observer m_observer;
    std::unique_ptr<Clock::Alarm> m_openingAlarm;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::pair<AsyncStream<Message>, AsyncStream<Message>::Continuation> m_incoming;
    std::deque<std::shared_ptr<Pending>> m_heldSends;
    std::deque<std::shared_ptr<Pending>> m_pings;
};

} // namespace vorlix
