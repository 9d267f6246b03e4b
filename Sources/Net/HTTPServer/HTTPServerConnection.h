#pragma once

#include "Net/HTTPServer/HTTPServerMessages.h"

#include <QByteArray>
#include <QObject>

#include <cstddef>
#include <memory>

class QTcpSocket;

namespace vorlix {

class LoopbackHTTPServer;

// One accepted connection of the loopback server: reads requests one after another (keep-alive and
// pipelining), bodies framed by Content-Length or chunked, and hands each to the server.
class HTTPServerConnection : public QObject {
    Q_OBJECT
public:
    HTTPServerConnection(QTcpSocket* socket, LoopbackHTTPServer* server);
    ~HTTPServerConnection() override;

    bool isOpen() const;

private:
    friend class HTTPResponseWriter;
    enum class State { Head, FixedBody, ChunkSize, ChunkData, Trailers, Responding, Closing };

    void readAvailable();
    void parse();
    bool parseHead();
    void completeRequest();
    // Hands the socket to the server's websocket route, or answers its refusal.
    void upgrade(HTTPServerRequest request, qsizetype headLength);
    void reject(int status, const char* why);

    // Called by the writer.
    void send(const QByteArray& bytes);
    void responseFinished(bool close);
    void abort();
    // Closes once what was written has gone out, leaving the response unfinished.
    void cut();
    void disconnected();

    QTcpSocket* m_socket;
    LoopbackHTTPServer* m_server;
    QByteArray m_buffer;
    State m_state = State::Head;
    HTTPServerRequest m_request;
    std::size_t m_remaining = 0;
    bool m_closeAfterResponse = false;
    std::weak_ptr<HTTPResponseWriter> m_writer;
};

} // namespace vorlix
