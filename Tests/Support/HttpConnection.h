#pragma once

#include "Support/HttpMessages.h"

#include <QByteArray>
#include <QObject>

#include <cstddef>
#include <memory>

class QTcpSocket;

namespace vorlix::test {

class HttpTestServer;

// One accepted connection of the test server: reads requests one after another (keep-alive and
// pipelining), bodies framed by Content-Length or chunked, and hands each to the server.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, HttpTestServer* server);
    ~HttpConnection() override;

    bool isOpen() const;

private:
    friend class HttpResponseWriter;
    enum class State { Head, FixedBody, ChunkSize, ChunkData, Trailers, Responding, Closing };

    void readAvailable();
    void parse();
    bool parseHead();
    void completeRequest();
    void reject(int status, const char* why);

    // Called by the writer.
    void send(const QByteArray& bytes);
    void responseFinished(bool close);
    void abort();
    // Closes once what was written has gone out, leaving the response unfinished.
    void cut();
    void disconnected();

    QTcpSocket* m_socket;
    HttpTestServer* m_server;
    QByteArray m_buffer;
    State m_state = State::Head;
    HttpRequest m_request;
    std::size_t m_remaining = 0;
    bool m_closeAfterResponse = false;
    std::weak_ptr<HttpResponseWriter> m_writer;
};

} // namespace vorlix::test
