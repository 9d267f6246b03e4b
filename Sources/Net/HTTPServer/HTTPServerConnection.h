#pragma once

#include "Base/Files/UniqueFd.h"
#include "Net/HTTPServer/HTTPServerMessages.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <memory>

class QTcpSocket;

namespace vorlix {

class LoopbackHTTPServer;

// One accepted connection of the loopback server: reads requests one after another (keep-alive and
// pipelining), bodies framed by Content-Length or chunked, and hands each to the server. What it
// holds of a peer's bytes is bounded: the head by the guards' cap, the body by the cap its
// request was given (or a file, for a body that goes to one), and what a pipelining peer sends
// while a response is under way by one head's worth.
class HTTPServerConnection : public QObject {
    Q_OBJECT
public:
    HTTPServerConnection(QTcpSocket* socket, LoopbackHTTPServer* server);
    ~HTTPServerConnection() override;

    bool isOpen() const;

private:
    friend class HTTPResponseWriter;
    enum class State { Head, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailers, Responding, Closing };

    void readAvailable();
    void parse();
    bool parseHead();
    // Where the body of the request just read goes, and whether it may come at all.
    bool beginBody(bool chunked, std::size_t length);
    // Keeps a piece of the body; false when the connection had to give up on it.
    bool takeBody(const char* bytes, std::size_t size);
    // Keeps what the buffer holds of the body's current stretch (m_remaining), the same way.
    bool takeBuffered();
    void completeRequest();
    // Hands the socket to the server's websocket route, or answers its refusal.
    void upgrade(HTTPServerRequest request, qsizetype headLength);
    void reject(int status, const char* why);
    // Answers the request just read without reading its body, and closes after the answer.
    void refuse(HTTPServerResponse response);
    void waitForHead();
    void timedOut();

    // Called by the writer.
    void send(const QByteArray& bytes);
    void responseFinished(bool close);
    void abort();
    // Closes once what was written has gone out, leaving the response unfinished.
    void cut();
    void disconnected();
    // No longer counted among the server's connections (its socket has gone).
    void release();

    QTcpSocket* m_socket;
    LoopbackHTTPServer* m_server;
    QByteArray m_buffer;
    State m_state = State::Head;
    HTTPServerRequest m_request;
    std::size_t m_remaining = 0;
    std::size_t m_bodyLimit = 0;
    std::size_t m_bodyReceived = 0;
    std::size_t m_trailerBytes = 0;
    std::shared_ptr<HTTPServerBodyFile> m_bodyFile;
    UniqueFd m_bodyFileDescriptor;
    bool m_closeAfterResponse = false;
    bool m_counted = true;
    // Runs out when a head or a body takes too long (the guards' timeouts).
    QTimer m_deadline;
    std::weak_ptr<HTTPResponseWriter> m_writer;
};

} // namespace vorlix
