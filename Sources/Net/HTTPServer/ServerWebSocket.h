#pragma once

#include <QPointer>

#include <cstddef>
#include <functional>
#include <string>

class QObject;

namespace vorlix {

class LoopbackHTTPServer;

// The server's end of one websocket the loopback server accepted on its own port: messages
// both ways, the close, and nothing of Qt in its interface. Main thread only. The server keeps
// it until the peer or close() ends it; holders keep it by shared pointer and may outlive it.
class ServerWebSocket {
public:
    enum class Kind { text, binary };

    // Each whole message from the peer, and the end of the socket (once).
    std::function<void(Kind kind, std::string message)> onMessage;
    std::function<void()> onClosed;

    // Ignored once the socket has ended.
    void sendText(const std::string& text);
    void close(int code = 1000, const std::string& reason = {});
    bool isOpen() const;

    // The largest message a peer may send; a larger one closes the socket.
    static constexpr std::size_t maximumIncomingMessageSize = 64 * 1024 * 1024;

    ~ServerWebSocket();
    ServerWebSocket(const ServerWebSocket&) = delete;
    ServerWebSocket& operator=(const ServerWebSocket&) = delete;

private:
    friend class LoopbackHTTPServer;
    // Takes the opened socket (a QWebSocket) over.
    explicit ServerWebSocket(QObject* socket);
    void ended();

    QPointer<QObject> m_socket;
    bool m_ended = false;
};

} // namespace vorlix
