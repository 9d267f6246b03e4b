#pragma once

#include "Support/HttpMessages.h"

#include <QObject>
#include <QUrl>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;

namespace vorlix::test {

class HttpConnection;

// An HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, running on the test's
// event loop. It answers each request from, in this order: the streaming handler, the handler,
// the queue of scripted responses; with nothing scripted it answers 501 naming the request, so a
// test that forgot a response fails loudly instead of hanging. Every request is recorded.
class HttpTestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // The handler owns the writer from then on and may write to it later, from any callback on
    // the main thread; the connection waits until the writer is finished or the client goes.
    using StreamingHandler = std::function<void(const HttpRequest&, std::shared_ptr<HttpResponseWriter>)>;

    // Listens at once; throws std::runtime_error when no loopback port can be had.
    HttpTestServer();
    // On this port: for a service whose address is fixed (tests that own the network namespace
    // they run in).
    explicit HttpTestServer(quint16 port);
    ~HttpTestServer() override;

    quint16 port() const;
    // http://127.0.0.1:<port> followed by the path (and query) given.
    QUrl url(const std::string& pathAndQuery = "/") const;

    void enqueue(HttpResponse response);
    void setHandler(Handler handler);
    void setStreamingHandler(StreamingHandler handler);

    const std::vector<HttpRequest>& requests() const { return m_requests; }
    std::size_t requestCount() const { return m_requests.size(); }
    // Throws when fewer requests arrived; the message lists what did arrive.
    const HttpRequest& request(std::size_t index) const;

    // Responses scripted with a hold, waiting for releaseHeld().
    std::size_t heldCount() const { return m_held.size(); }
    void releaseHeld();

    std::size_t openConnectionCount() const;
    // Responses whose client closed the connection before they were complete (a cancelled or
    // timed-out request shows up here).
    std::size_t abandonedResponseCount() const { return m_abandonedResponses; }

private:
    friend class HttpConnection;
    void acceptConnections();
    void dispatch(HttpRequest request, std::shared_ptr<HttpResponseWriter> writer);
    void play(HttpResponse response, std::shared_ptr<HttpResponseWriter> writer);
    void playParts(std::shared_ptr<HttpResponse> response, std::shared_ptr<HttpResponseWriter> writer, std::size_t index);
    void hold(std::function<void()> continuation) { m_held.push_back(std::move(continuation)); }

    QTcpServer* m_server;
    std::vector<HttpRequest> m_requests;
    std::deque<HttpResponse> m_queue;
    Handler m_handler;
    StreamingHandler m_streamingHandler;
    std::vector<std::function<void()>> m_held;
    std::size_t m_abandonedResponses = 0;
};

} // namespace vorlix::test
