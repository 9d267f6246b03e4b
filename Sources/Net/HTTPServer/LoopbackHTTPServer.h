#pragma once

#include "Net/HTTPServer/HTTPServerMessages.h"

#include <QObject>
#include <QUrl>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;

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
    void setStreamingHandler(StreamingHandler handler);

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
};

} // namespace vorlix
