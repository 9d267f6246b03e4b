#pragma once

#include "Net/HTTPServer/HTTPServerMessages.h"
#include "Net/HTTPServer/ServerWebSocket.h"

#include <QObject>
#include <QUrl>

#include <cstddef>
#include <deque>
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
class LoopbackHTTPServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HTTPServerResponse(const HTTPServerRequest&)>;
    // The handler owns the writer from then on and may write to it later, from any callback on
    // the main thread; the connection waits until the writer is finished or the client goes.
    using StreamingHandler = std::function<void(const HTTPServerRequest&, std::shared_ptr<HTTPResponseWriter>)>;

    // Listens at once; throws std::runtime_error when no loopback port can be had.
    LoopbackHTTPServer();
    // On this port: for a service whose address is fixed (the local service, and tests that own
    // the network namespace they run in).
    explicit LoopbackHTTPServer(quint16 port);
    ~LoopbackHTTPServer() override;

    quint16 port() const;
    // http://127.0.0.1:<port> followed by the path (and query) given.
    QUrl url(const std::string& pathAndQuery = "/") const;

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
    void acceptConnections();
    bool acceptsWebSockets() const { return bool(m_webSocketRoute.check); }
    // The connection's socket, its upgrade request still unread in it.
    void openWebSocket(QTcpSocket* socket, HTTPServerRequest request);
    void acceptWebSockets();
    void dispatch(HTTPServerRequest request, std::shared_ptr<HTTPResponseWriter> writer);
    void play(HTTPServerResponse response, std::shared_ptr<HTTPResponseWriter> writer);
    void playParts(std::shared_ptr<HTTPServerResponse> response, std::shared_ptr<HTTPResponseWriter> writer, std::size_t index);
    void hold(std::function<void()> continuation) { m_held.push_back(std::move(continuation)); }

    QTcpServer* m_server;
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
