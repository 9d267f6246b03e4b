/*
 * Runs a real server on a loopback port and checks what its clients receive and what it records of
 * them: scripted answers, handlers, body framing, held responses and clients that leave. Each test
 * builds its own server and gives it answers with enqueue or a handler. It then drives the server
 * through Client, which leaves HTTP to Qt, or RawClient, which writes the bytes itself. Both
 * depend on Qt's event loop, so a test waits with spinUntil before it looks at a result. The
 * server's counters then tell what the client cannot see, such as a held or abandoned response.
 */
#include "Net/HTTPServer/LoopbackHTTPServer.h"
#include "Support/AwaitTask.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using vorlix::HTTPServerRequest;
using vorlix::HTTPServerResponse;
using vorlix::HTTPResponseWriter;
using vorlix::LoopbackHTTPServer;
using vorlix::SSEEvent;
using vorlix::test::spinUntil;

namespace {

struct Client {
    QNetworkAccessManager manager;

    QNetworkReply* send(const QByteArray& method, const QUrl& url, const QByteArray& body = {},
        const std::vector<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // A custom request takes the verb as bytes, so this one method serves GET, POST, PUT and
        // DELETE alike.
        auto* reply = manager.sendCustomRequest(request, method, body);
        // The reply goes when the manager does: tests never delete one, and must not use one after
        // its Client is gone.
        reply->setParent(&manager);
        return reply;
    }

    // True means only that the exchange is over, whether it succeeded or failed, so callers check
    // the status or error themselves.
    static bool finish(QNetworkReply* reply)
    {
        return spinUntil([reply] { return reply->isFinished(); });
    }
};

// A reply that never got an HTTP answer has no such attribute and gives 0, which matches no status
// expected here.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A bare socket, for what QNetworkAccessManager will not do on purpose: pipelining, chunked
// uploads, Expect, and watching the connection itself.
struct RawClient {
    QTcpSocket socket;
    // Everything since the connection opened, never cleared, so counts and prefixes cover the
    // whole conversation.
    QByteArray received;

    explicit RawClient(quint16 port)
    {
        // Connected before the socket is, so that no early bytes are missed. The slot holds this
        // object's address, so the object has to stay where it was built.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(spinUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }));
    }

    // Waits for at least that many, as one read may bring several answers. Text from earlier
    // answers counts too: waiting for a second copy takes a count of 2.
    bool receivedCount(const QByteArray& text, qsizetype count)
    {
        return spinUntil([&] { return received.count(text) >= count; });
    }
    // No test closes a RawClient's socket itself, so an unconnected state means the server ended
    // the connection.
    bool closedByServer()
    {
        return spinUntil([this] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }
};

} // namespace

TEST(LoopbackHTTPServer, AnswersScriptedResponsesInOrderAndRecordsEachRequest)
{
    LoopbackHTTPServer server;
    server.enqueue(HTTPServerResponse::json(201, R"({"id":1})").withHeader("X-Request-Id", "abc"));
    server.enqueue(HTTPServerResponse::text(404, "missing"));
    Client client;

    auto* first = client.send("POST", server.url("/v1/items?name=a%20b&flag"), R"({"x":true})",
        { { "Content-Type", "application/json" }, { "Authorization", "Bearer t0k" } });
    // The second request waits for the first to finish. The manager may open several connections,
    // and two requests in flight could take the scripted answers in either order.
    ASSERT_TRUE(Client::finish(first));
    auto* second = client.send("GET", server.url("/v1/other"));
    ASSERT_TRUE(Client::finish(second));

    EXPECT_EQ(statusOf(first), 201);
    EXPECT_EQ(first->readAll(), R"({"id":1})");
    EXPECT_EQ(first->rawHeader("X-Request-Id"), "abc");
    EXPECT_EQ(first->rawHeader("Content-Type"), "application/json");
    EXPECT_EQ(statusOf(second), 404);
    EXPECT_EQ(second->readAll(), "missing");

    ASSERT_EQ(server.requestCount(), 2u);
    const auto& post = server.request(0);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/v1/items");
    // The query is kept as it was sent, while queryItem decodes it: a%20b becomes "a b". A name
    // without a value gives an empty string, and a missing name gives nullopt.
    EXPECT_EQ(post.query, "name=a%20b&flag");
    EXPECT_EQ(post.queryItem("name"), "a b");
    EXPECT_EQ(post.queryItem("flag"), "");
    EXPECT_EQ(post.queryItem("absent"), std::nullopt);
    // Sent as "Authorization" and asked for in lower case: the lookup ignores case.
    EXPECT_EQ(post.header("authorization"), "Bearer t0k");
    EXPECT_EQ(post.body, R"({"x":true})");
    EXPECT_EQ(server.request(1).method, "GET");
    EXPECT_EQ(server.request(1).body, "");
    EXPECT_THROW(server.request(2), std::out_of_range);
}

TEST(LoopbackHTTPServer, AnswersAnUnscriptedRequestWith501NamingIt)
{
    LoopbackHTTPServer server;
    Client client;
    auto* reply = client.send("DELETE", server.url("/nothing?x=1"));
    ASSERT_TRUE(Client::finish(reply));
    EXPECT_EQ(statusOf(reply), 501);
    // The answer names the method and the whole target with its query, so a test that scripted too
    // few answers sees which request had none instead of waiting for one.
    EXPECT_EQ(reply->readAll(), "no response scripted for DELETE /nothing?x=1");
}

TEST(LoopbackHTTPServer, HandlerSeesWholeBodiesOfAnySize)
{
    LoopbackHTTPServer server;
    server.setHandler([](const HTTPServerRequest& request) { return HTTPServerResponse::text(200, request.body, "application/octet-stream"); });
    Client client;
    // From no body at all to 6 MiB, far more than one socket read is likely to bring, so the
    // server has to gather the body over many reads.
    for (const qsizetype size : { qsizetype(0), qsizetype(1), qsizetype(70'000), qsizetype(6 * 1024 * 1024) }) {
        QByteArray body(size, '\0');
        // The pattern repeats only every 251 bytes (index 36 gives 252 % 251 = 1), so a lost or
        // doubled stretch of any length that is not a multiple of 251 shifts the rest and shows
        // up.
        for (qsizetype i = 0; i < size; ++i)
            body[i] = static_cast<char>(i * 7 % 251);
        auto* reply = client.send("PUT", server.url("/echo"), body);
        ASSERT_TRUE(Client::finish(reply)) << size;
        EXPECT_EQ(statusOf(reply), 200) << size;
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of body.
        EXPECT_TRUE(reply->readAll() == body) << size;
        EXPECT_EQ(server.requests().back().body.size(), static_cast<std::size_t>(size));
    }
}

TEST(LoopbackHTTPServer, AHandlerThatThrowsAnswers500WithTheReason)
{
    LoopbackHTTPServer server;
    // The return type is spelled out because a body that only throws would be deduced as returning
    // void.
    server.setHandler([](const HTTPServerRequest&) -> HTTPServerResponse { throw std::runtime_error("boom"); });
    Client client;
    auto* reply = client.send("GET", server.url("/"));
    ASSERT_TRUE(Client::finish(reply));
    EXPECT_EQ(statusOf(reply), 500);
    EXPECT_EQ(reply->readAll(), "the handler threw: boom");
}

TEST(LoopbackHTTPServer, ReadsChunkedAndPipelinedRequestsOnOneConnection)
{
    LoopbackHTTPServer server;
    server.setHandler([](const HTTPServerRequest& request) { return HTTPServerResponse::text(200, "got " + request.body); });
    RawClient raw(server.port());
    // Three requests in one write. The chunk sizes are 5 and 6, giving the 11 bytes of "hello
    // world"; the chunk extension and the trailer must be read past without entering the body, or
    // the next request would be parsed from the wrong byte.
    raw.socket.write("POST /upload HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n"
                     "5;ext=1\r\nhello\r\n"
                     "6\r\n world\r\n"
                     "0\r\nX-Trailer: t\r\n\r\n"
                     "POST /fixed HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
                     "GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Only the last request asks for the close, so the end of the connection means all three have
    // been answered.
    ASSERT_TRUE(raw.closedByServer());

    ASSERT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.request(0).body, "hello world");
    EXPECT_EQ(server.request(1).body, "abc");
    EXPECT_EQ(server.request(2).path, "/last");
    // The interim answer comes once, ahead of the first final one, even though the body was
    // already on its way.
    EXPECT_TRUE(raw.received.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << raw.received.toStdString();
    EXPECT_EQ(raw.received.count("HTTP/1.1 200 OK"), 3);
    EXPECT_TRUE(raw.received.contains("\r\n\r\ngot hello world"));
    // The last request has no body, so its answer ends right after "got ".
    EXPECT_TRUE(raw.received.endsWith("Connection: close\r\n\r\ngot ")) << raw.received.toStdString();
}

TEST(LoopbackHTTPServer, KeepsTheConnectionOrClosesItAsScripted)
{
    struct Case {
        HTTPServerResponse::Connection connection;
        HTTPServerResponse::Framing framing;
        bool staysOpen;
        const char* expectedTail;
    };
    // In the chunked case the four bytes travel as size 4, the data, then the zero chunk. The last
    // case asks for KeepAlive and is closed all the same, because with UntilClose the end of the
    // connection is the only mark of where the body ends.
    const Case cases[] = {
        { HTTPServerResponse::Connection::KeepAlive, HTTPServerResponse::Framing::ContentLength, true, "Content-Length: 4\r\n\r\nbody" },
        { HTTPServerResponse::Connection::KeepAlive, HTTPServerResponse::Framing::Chunked, true, "chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n" },
        { HTTPServerResponse::Connection::Close, HTTPServerResponse::Framing::ContentLength, false, "Connection: close\r\n\r\nbody" },
        { HTTPServerResponse::Connection::KeepAlive, HTTPServerResponse::Framing::UntilClose, false, "Connection: close\r\n\r\nbody" },
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server;
        auto response = HTTPServerResponse::empty(200);
        response.body = "body";
        response.connection = c.connection;
        response.framing = c.framing;
        server.enqueue(response);
        server.enqueue(HTTPServerResponse::text(200, "second"));
        RawClient raw(server.port());
        raw.socket.write("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
        if (c.staysOpen) {
            ASSERT_TRUE(raw.receivedCount(c.expectedTail, 1)) << raw.received.toStdString();
            // Sent on the same socket: an answer to it proves the connection was kept and that the
            // first body ended where the client thinks it did.
            raw.socket.write("GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
            ASSERT_TRUE(raw.receivedCount("second", 1)) << raw.received.toStdString();
            EXPECT_EQ(raw.socket.state(), QAbstractSocket::ConnectedState);
        } else {
            ASSERT_TRUE(raw.closedByServer());
            EXPECT_TRUE(raw.received.endsWith(c.expectedTail)) << raw.received.toStdString();
            // A close made by the server after a complete answer does not count as a client
            // leaving.
            EXPECT_EQ(server.abandonedResponseCount(), 0u);
        }
    }
}

TEST(LoopbackHTTPServer, SendsNoBodyForHeadOrNoContentAndStaysInStep)
{
    LoopbackHTTPServer server;
    server.enqueue(HTTPServerResponse::text(200, "twelve bytes"));
    server.enqueue(HTTPServerResponse::text(204, "ignored"));
    server.enqueue(HTTPServerResponse::text(304, "ignored"));
    server.enqueue(HTTPServerResponse::text(200, "after"));
    RawClient raw(server.port());
    raw.socket.write("HEAD /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n"
                     "GET /c HTTP/1.1\r\nHost: x\r\n\r\nGET /d HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(raw.receivedCount("after", 1)) << raw.received.toStdString();
    // The HEAD answer states the 12 bytes of "twelve bytes" but is followed at once by the next
    // status line. A stray body byte here would be taken for the start of the next answer.
    EXPECT_TRUE(raw.received.contains("Content-Length: 12\r\n\r\nHTTP/1.1 204 No Content\r\n"));
    EXPECT_FALSE(raw.received.contains("ignored"));
    EXPECT_FALSE(raw.received.contains("twelve"));
    EXPECT_EQ(raw.received.count("Content-Length"), 2); // the HEAD answer's and the last one's
}

TEST(LoopbackHTTPServer, StreamsPartsAndEventsBeforeTheResponseEnds)
{
    // The fields are event name, data, id and delay. An empty name or id leaves out its line, and
    // a newline in the data starts another "data:" line, as the two encodings below show.
    const std::vector<SSEEvent> events = {
        { "start", "one", "1", 0ms },
        { "", "two\nlines", "", 20ms },
        { "end", "{}", "", 10ms },
    };
    EXPECT_EQ(events[1].encoded(), "data: two\ndata: lines\n\n");
    EXPECT_EQ(events[0].encoded(), "event: start\nid: 1\ndata: one\n\n");

    LoopbackHTTPServer server;
    auto response = HTTPServerResponse::eventStream(events);
    response.delay = 10ms;
    // Holding the end lets the test see all three events arrive while the reply is still
    // unfinished, which a server that gathered the whole body first could not do.
    response.hold = HTTPServerResponse::Hold::BeforeEnd;
    server.enqueue(response);
    Client client;
    auto* reply = client.send("GET", server.url("/events"));
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });

    const QByteArray all = QByteArray::fromStdString(events[0].encoded() + events[1].encoded() + events[2].encoded());
    ASSERT_TRUE(spinUntil([&] { return received == all; })) << received.toStdString();
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(reply->rawHeader("Content-Type"), "text/event-stream");
    EXPECT_EQ(server.heldCount(), 1u);

    server.releaseHeld();
    ASSERT_TRUE(Client::finish(reply));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // Reads once more after the end, so anything sent beyond the three events would make this
    // fail.
    EXPECT_EQ(received + reply->readAll(), all);
}

TEST(LoopbackHTTPServer, AHeldResponseWaitsAndAnAbortedClientIsSeen)
{
    for (const auto hold : { HTTPServerResponse::Hold::BeforeHead, HTTPServerResponse::Hold::BeforeEnd }) {
        LoopbackHTTPServer server;
        auto response = HTTPServerResponse::streamed(200, { { 0ms, "partial" } });
        response.hold = hold;
        server.enqueue(response);
        Client client;
        auto* reply = client.send("GET", server.url("/slow"));
        // Waits on the server's count rather than on received bytes, which works for either hold.
        ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
        EXPECT_FALSE(reply->isFinished());
        EXPECT_EQ(server.abandonedResponseCount(), 0u);

        reply->abort();
        ASSERT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == 1 && server.openConnectionCount() == 0; }));
        server.releaseHeld(); // too late: must neither crash nor write
        EXPECT_EQ(server.heldCount(), 0u);
    }
}

TEST(LoopbackHTTPServer, AStreamingHandlerWritesWhenToldAndLearnsTheClientLeft)
{
    LoopbackHTTPServer server;
    std::shared_ptr<HTTPResponseWriter> kept;
    bool told = false;
    server.setStreamingHandler([&](const HTTPServerRequest&, std::shared_ptr<HTTPResponseWriter> writer) {
        writer->setOnDisconnected([&] { told = true; });
        writer->writeHead(200, { { "Content-Type", "application/x-git-upload-pack-result" } });
        // Keeping the writer leaves the response open after the handler returns, so the test can
        // write to it later. It is set last, so a non-null value also means the head was written.
        kept = std::move(writer);
    });
    Client client;
    auto* reply = client.send("POST", server.url("/repo.git/git-upload-pack"), "want");
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    ASSERT_TRUE(spinUntil([&] { return kept != nullptr; }));

    kept->write("first ");
    // The second part is written only once the first has arrived, which shows that a write goes
    // out without waiting for the next one or for finish.
    ASSERT_TRUE(spinUntil([&] { return received == "first "; }));
    kept->write("second");
    ASSERT_TRUE(spinUntil([&] { return received == "first second"; }));
    EXPECT_TRUE(kept->isConnected());

    reply->abort();
    ASSERT_TRUE(spinUntil([&] { return told; }));
    EXPECT_FALSE(kept->isConnected());
    // Writing and finishing after the client has left must do no harm, and finish must not turn
    // the abandoned response into a completed one: the count stays at 1.
    kept->write("dropped");
    kept->finish();
    EXPECT_EQ(server.abandonedResponseCount(), 1u);
}

TEST(LoopbackHTTPServer, AStreamingHandlerCanFinishAKeepAliveResponse)
{
    LoopbackHTTPServer server;
    server.setStreamingHandler([](const HTTPServerRequest& request, std::shared_ptr<HTTPResponseWriter> writer) {
        // The handler states the length itself, so it has to match what it writes: 2 for "aa" or
        // "bb".
        writer->writeHead(200, { { "Content-Length", "2" } }, HTTPServerResponse::Framing::ContentLength);
        writer->write(request.path == "/a" ? "aa" : "bb");
        writer->finish();
    });
    Client client;
    for (const char* path : { "/a", "/b" }) {
        auto* reply = client.send("GET", server.url(path));
        ASSERT_TRUE(Client::finish(reply));
        // One side is made a std::string so that the text is compared and not two pointers.
        EXPECT_EQ(reply->readAll(), path == std::string("/a") ? "aa" : "bb");
    }
    EXPECT_EQ(server.abandonedResponseCount(), 0u);
}

TEST(LoopbackHTTPServer, RejectsResponsesWithContradictoryFraming)
{
    LoopbackHTTPServer server;
    auto response = HTTPServerResponse::streamed(200, { { 0ms, "x" } }).withHeader("Content-Length", "1");
    // The length is right for the single byte "x"; it is the header beside a streamed body that is
    // refused. enqueue throws at once, so the mistake shows where the answer is scripted and not
    // later at a client.
    EXPECT_THROW(server.enqueue(response), std::logic_error);
}
