#pragma once

#include "Support/HttpMessages.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vorlix::test {

// A WebSocket server on 127.0.0.1 with a port chosen by the system, running on the test's event
// loop: the peer of the websocket tests and the base of the service fakes (relay, live
// project streams). Each accepted socket is a Connection, handed to the handler registered for
// the longest matching path prefix; a path without a handler is accepted and only recorded.
//
// Clients reach the server through a loopback relay of its own that reads the client's frames,
// so a test can count the pings a client sends, stop the server from answering them (as a peer
// that hangs does) or freeze the connection altogether, none of which QWebSocket's server side
// allows.
class WebSocketTestServer : public QObject {
    Q_OBJECT
public:
    struct Frame {
        enum class Kind { text, binary };
        Kind kind;
        std::string bytes;
        bool operator==(const Frame&) const = default;
        static Frame text(std::string t) { return Frame { Kind::text, std::move(t) }; }
        static Frame binary(std::string b) { return Frame { Kind::binary, std::move(b) }; }
    };

    class Connection {
    public:
        // The upgrade request as the client sent it.
        const std::string& path() const { return m_path; } // still percent-encoded
        const std::string& query() const { return m_query; }
        const HttpHeaders& headers() const { return m_headers; }
        std::optional<std::string> header(std::string_view name) const { return headerValue(m_headers, name); }

        void sendText(const std::string& text);
        void sendBinary(const std::string& bytes);
        void send(const Frame& frame);
        // A close frame with the code and reason, then the connection ends.
        void close(int code = 1000, const std::string& reason = {});
        // Drops the TCP connection without a close frame (a lost network).
        void abort();
        // Pings from the client reach the server (and are answered) only while this is on.
        void setAnswersPings(bool answers);
        // Nothing passes either way any more, as if the peer hung.
        void freeze();

        // Frames received from the client, in order.
        const std::vector<Frame>& received() const { return m_received; }
        std::size_t pingCount() const { return m_pings; }
        bool isOpen() const;
        // The close code the client sent, once it closed the socket with one.
        std::optional<int> clientCloseCode() const { return m_clientCloseCode; }

        // Called on each frame from the client and when the connection ends.
        std::function<void(const Frame&)> onFrame;
        std::function<void()> onClosed;

    private:
        friend class WebSocketTestServer;
        QPointer<QWebSocket> m_socket;
        std::string m_path;
        std::string m_query;
        HttpHeaders m_headers;
        std::vector<Frame> m_received;
        std::size_t m_pings = 0;
        std::optional<int> m_clientCloseCode;
        bool m_answersPings = true;
        bool m_frozen = false;
        bool m_closed = false;
    };
    using Handler = std::function<void(const std::shared_ptr<Connection>&)>;

    // Listens at once; throws std::runtime_error when no loopback port can be had.
    WebSocketTestServer();
    ~WebSocketTestServer() override;

    quint16 port() const;
    // ws://127.0.0.1:<port> followed by the path given.
    QUrl url(const std::string& pathAndQuery = "/") const;

    // Connections whose path starts with the prefix go to the handler (the longest prefix wins).
    void route(const std::string& pathPrefix, Handler handler);
    // Requests that are no websocket upgrade go, unchanged, to the HTTP server on this port of
    // 127.0.0.1 (a fake service's other calls, on the same address as its streams).
    void setHTTPBackend(quint16 port) { m_httpPort = port; }

    const std::vector<std::shared_ptr<Connection>>& connections() const { return m_connections; }
    std::size_t connectionCount() const { return m_connections.size(); }
    // Throws when fewer connections arrived.
    const std::shared_ptr<Connection>& connection(std::size_t index) const;
    std::size_t openConnectionCount() const;

private:
    struct Relay;
    void acceptClient();
    void acceptUpgraded();

    QTcpServer* m_front;
    QWebSocketServer* m_server;
    std::map<std::string, Handler> m_routes;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::vector<std::unique_ptr<Relay>> m_relays;
    quint16 m_httpPort = 0;
};

} // namespace vorlix::test
