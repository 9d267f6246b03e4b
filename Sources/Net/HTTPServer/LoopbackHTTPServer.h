#pragma once

#include "Net/HTTPServer/HTTPServerMessages.h"
#include "Net/HTTPServer/ServerWebSocket.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocketServer;

namespace vorlix {

class HTTPServerConnection;

// An HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, running on the main event
// loop: the local service answers on it, and the tests script their fakes with it. It answers
// each request from, in this order: the streaming handler, the handler, the queue of scripted
// responses; with nothing scripted it answers 501 naming the request, so a test that forgot a
// response fails loudly instead of hanging. Every request is recorded unless recording is off
// (a server that runs for days keeps nothing of what it answered).
//
// A loopback port is open to every user of the machine and to every web page in a browser: a
// server that others must not reach sets guards, which keep out other users' connections,
// requests addressed to another host (a page's DNS rebinding), heads and bodies past their caps
// (refused before they are read), heads that never end and more connections than it can hold.
class LoopbackHTTPServer : public QObject {
    Q_OBJECT
public:
    // The loopback addresses the port is taken on. "localhost" is ::1 as much as 127.0.0.1, and
    // clients try ::1 first: a server that clients reach by that name holds the port on both,
    // or whoever takes it on ::1 gets their requests.
    enum class Addresses { ipv4, bothLoopbacks };

    struct Guards {
        // Only connections from processes of this user; any other is closed unread.
        bool sameUserOnly = false;
        // Only requests whose Host is 127.0.0.1, localhost or [::1] with this server's port;
        // others are answered 421.
        bool loopbackHostOnly = false;
        // A head past this is answered 431.
        std::size_t maxHeadBytes = 256 * 1024;
        // A body past this is answered 413 before it is read, unless the head check says
        // otherwise for its request.
        std::size_t maxBodyBytes = std::numeric_limits<std::size_t>::max();
        // From the moment a connection waits for a request's head (it opened, or the last
        // response ended) until the head is whole; zero waits for ever. A connection that
        // sent nothing is closed quietly, one that sent part of a head is answered 408.
        std::chrono::milliseconds headTimeout { 0 };
        // How long a body may take, from the end of its head to its last byte, however it
        // trickles in (answered 408 after that); zero waits for ever. The head check may give a
        // request's body a deadline of its own.
        std::chrono::milliseconds bodyTimeout { 0 };
        // Connections past this are answered 503 and closed.
        std::size_t maxConnections = std::numeric_limits<std::size_t>::max();
        // Where bodies that the head check sends to a file are written (a folder of this
        // user's only).
        std::filesystem::path bodyFolder;
    };

    // What becomes of a request once its head has arrived, before any of its body is read.
    struct HeadDecision {
        // Answered at once; its body is never read and the connection closes after it.
        std::optional<HTTPServerResponse> refusal;
        // A body past this is answered 413 before it is read.
        std::size_t bodyLimit = std::numeric_limits<std::size_t>::max();
        // The body goes to a file in the guards' body folder as it arrives, never to memory;
        // the request names it in bodyFile.
        bool toFile = false;
        // In place of the guards' bodyTimeout, for this request's body.
        std::optional<std::chrono::milliseconds> bodyTimeout {};

        static HeadDecision refuse(HTTPServerResponse response) { return { std::move(response) }; }
        static HeadDecision inMemory(std::size_t limit) { return { std::nullopt, limit, false }; }
        static HeadDecision inFile(std::size_t limit, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
        {
            return { std::nullopt, limit, true, timeout };
        }
    };
    using HeadCheck = std::function<HeadDecision(const HTTPServerRequest& head)>;
    using Handler = std::function<HTTPServerResponse(const HTTPServerRequest&)>;
    // The handler owns the writer from then on and may write to it later, from any callback on
    // the main thread; the connection waits until the writer is finished or the client goes.
    using StreamingHandler = std::function<void(const HTTPServerRequest&, std::shared_ptr<HTTPResponseWriter>)>;

    // Listens at once; throws std::runtime_error when no loopback port can be had.
    LoopbackHTTPServer();
    // On this port: for a service whose address is fixed (the local service, and tests that own
    // the network namespace they run in). Port 0: one the system chooses, free on every address
    // asked for. Throws std::runtime_error when the port is taken on any of them.
    explicit LoopbackHTTPServer(quint16 port, Addresses addresses = Addresses::ipv4);
    ~LoopbackHTTPServer() override;

    quint16 port() const;
    // http://127.0.0.1:<port> followed by the path (and query) given.
    QUrl url(const std::string& pathAndQuery = "/") const;

    void setGuards(Guards guards) { m_guards = std::move(guards); }
    // Asked of every request once its head is in (guards passed); without one, bodies are kept
    // in memory up to the guards' cap.
    void setHeadCheck(HeadCheck check) { m_headCheck = std::move(check); }

    void enqueue(HTTPServerResponse response);
    void setHandler(Handler handler);
    // Plays a response, held and delayed parts included, to a writer a streaming handler was
    // given: for a streaming handler that answers most requests whole.
    void respond(HTTPServerResponse response, std::shared_ptr<HTTPResponseWriter> writer);
    void setStreamingHandler(StreamingHandler handler);

    // A websocket upgrade (a request with "Upgrade: websocket"): `check` answers it with a
    // refusal, sent as an ordinary response on a connection that then closes, or with none, and
    // the socket is then opened on the same connection and handed to `opened` with the upgrade
    // request. Without a route an upgrade is answered as any other request.
    struct WebSocketRoute {
        std::function<std::optional<HTTPServerResponse>(const HTTPServerRequest&)> check;
        std::function<void(const HTTPServerRequest&, std::shared_ptr<ServerWebSocket>)> opened;
    };
    void setWebSocketRoute(WebSocketRoute route);
    std::size_t openWebSocketCount() const { return m_openWebSockets.size(); }

    enum class Recording { kept, off };
    void setRecording(Recording recording) { m_recording = recording; }
    Recording recording() const { return m_recording; }

    const std::vector<HTTPServerRequest>& requests() const { return m_requests; }
    std::size_t requestCount() const { return m_requests.size(); }
    // Throws when fewer requests arrived; the message lists what did arrive.
    const HTTPServerRequest& request(std::size_t index) const;

    // Responses scripted with a hold, waiting for releaseHeld().
    std::size_t heldCount() const { return m_held.size(); }
    void releaseHeld();

    std::size_t openConnectionCount() const;
    // Responses whose client closed the connection before they were complete (a cancelled or
    // timed-out request shows up here).
    std::size_t abandonedResponseCount() const { return m_abandonedResponses; }

private:
    friend class HTTPServerConnection;
    void acceptConnections(QTcpServer* listener);
    // Whether the request names this server as its host, when the guards ask that.
    bool hostAllowed(const HTTPServerRequest& request) const;
    HeadDecision decide(const HTTPServerRequest& head) const;
    bool acceptsWebSockets() const { return bool(m_webSocketRoute.check); }
    // The connection's socket, its upgrade request still unread in it.
    void openWebSocket(QTcpSocket* socket, HTTPServerRequest request);
    void acceptWebSockets();
    void dispatch(HTTPServerRequest request, std::shared_ptr<HTTPResponseWriter> writer);
    void play(HTTPServerResponse response, std::shared_ptr<HTTPResponseWriter> writer);
    void playParts(std::shared_ptr<HTTPServerResponse> response, std::shared_ptr<HTTPResponseWriter> writer, std::size_t index);
    void hold(std::function<void()> continuation) { m_held.push_back(std::move(continuation)); }

    QTcpServer* m_server;
    std::size_t m_connectionCount = 0;
    bool m_toldOfOtherUsers = false;
    // The same port on ::1, when asked for and the system has that address.
    QTcpServer* m_server6 = nullptr;
    Guards m_guards;
    HeadCheck m_headCheck;
    std::vector<HTTPServerRequest> m_requests;
    std::deque<HTTPServerResponse> m_queue;
    Handler m_handler;
    StreamingHandler m_streamingHandler;
    std::vector<std::function<void()>> m_held;
    std::size_t m_abandonedResponses = 0;
    Recording m_recording = Recording::kept;
    WebSocketRoute m_webSocketRoute;
    QWebSocketServer* m_webSockets = nullptr;
    // Upgrade requests by the peer's port, until their socket is open.
    struct Upgrade {
        const QObject* socket;
        HTTPServerRequest request;
    };
    std::map<quint16, Upgrade> m_upgrades;
    std::vector<std::shared_ptr<ServerWebSocket>> m_openWebSockets;
};

} // namespace vorlix
