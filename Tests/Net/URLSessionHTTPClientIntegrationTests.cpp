/*
 * Runs the HTTP client against a local test server and checks both what the server received and
 * what the caller gets back. A test queues an answer or sets a handler, builds a request with
 * requestTo, and drives the send to its end with awaitTask, which returns the response or throws
 * the task's error. Error statuses come back as ordinary responses; TransportError stands for an
 * exchange that could not be made or completed, and CancelledError for one that was stopped. Tests
 * that hold an answer back wait for the server to report it before they act, and release it at the
 * end.
 */
#include "Base/Core/Error.h"
#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"
#include "Net/Environment/VorlixClientEnvironment.h"
#include "Net/HTTP/TransportError.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlix::urlSessionHTTPClientIntegrationTests {

using namespace std::chrono_literals;
using vorlix::CancelledError;
using vorlix::Data;
using vorlix::HTTPRequest;
using vorlix::HTTPResponse;
using vorlix::TransportError;
using vorlix::URLSessionHTTPClient;
using vorlix::VorlixClientEnvironment;
using vorlix::test::awaitTask;
using vorlix::test::HttpResponse;
using vorlix::test::HttpTestServer;
using vorlix::test::spinUntil;

namespace {

// Takes the length from the view, so the result has no terminator and compares byte for byte with
// a received body.
Data bytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

// The path goes in without a leading slash, which the client adds: "items" arrives as "/items".
// Body and header fields are left for the caller to set.
HTTPRequest requestTo(const HttpTestServer& server, std::string path, std::string method = "GET")
{
    HTTPRequest request;
    request.environment = VorlixClientEnvironment::makeLocal(server.port());
    request.path = std::move(path);
    request.method = std::move(method);
    return request;
}

} // namespace

TEST(URLSessionHTTPClient, SendsToTheEnvironmentsLocalAPIBase)
{
    HttpTestServer server;
    server.setHandler([](const vorlix::test::HttpRequest&) { return HttpResponse::json(200, "{}"); });
    URLSessionHTTPClient client;
    // An escape already in the path is kept, so "share/a%2Fb" is neither split into two segments
    // nor escaped twice. A raw ? or # is escaped instead, so it cannot start a query or a
    // fragment, and an empty path still asks for "/".
    for (const std::string path : { "projects/v2", "projects/v2/", "share/a%2Fb", "odd?x#y", "" }) {
        awaitTask(client.send(requestTo(server, path)));
        EXPECT_EQ(server.requests().back().header("Host"), "localhost:" + std::to_string(server.port())) << path;
    }
    EXPECT_EQ(server.request(0).target, "/projects/v2");
    EXPECT_EQ(server.request(1).target, "/projects/v2/");
    EXPECT_EQ(server.request(2).target, "/share/a%2Fb");
    EXPECT_EQ(server.request(3).target, "/odd%3Fx%23y");
    EXPECT_EQ(server.request(4).target, "/");
}

TEST(URLSessionHTTPClient, HandsBackEveryStatusWithItsBody)
{
    struct Case {
        HttpResponse response;
        std::int64_t status;
        std::string body;
    };
    // Several of these are answers an HTTP library may act on by itself: a redirect with a target,
    // a 401 with a challenge, a 407. Here each has to reach the caller with its own status and
    // body. 204 and 304 carry no body by definition, and 700 lies outside the standard classes but
    // is passed on as it is.
    const Case cases[] = {
        { HttpResponse::json(200, R"({"ok":true})"), 200, R"({"ok":true})" },
        { HttpResponse::empty(204), 204, "" },
        { HttpResponse::text(301, "moved").withHeader("Location", "http://127.0.0.2:1/elsewhere"), 301, "moved" },
        { HttpResponse::empty(304), 304, "" },
        { HttpResponse::json(400, R"({"message":"bad"})"), 400, R"({"message":"bad"})" },
        { HttpResponse::json(401, R"({"message":"who"})").withHeader("WWW-Authenticate", "Bearer"), 401, R"({"message":"who"})" },
        { HttpResponse::json(404, R"({"message":"Gone","status":"404"})"), 404, R"({"message":"Gone","status":"404"})" },
        { HttpResponse::text(407, "proxy"), 407, "proxy" },
        { HttpResponse::text(418, "teapot"), 418, "teapot" },
        { HttpResponse::text(500, "<html>oops</html>", "text/html"), 500, "<html>oops</html>" },
        { HttpResponse::text(503, ""), 503, "" },
        { HttpResponse::text(700, "odd"), 700, "odd" },
    };
    HttpTestServer server;
    URLSessionHTTPClient client;
    for (const auto& c : cases) {
        // One answer is queued for each send, so the count after the loop, twelve requests for
        // twelve cases, also shows that no status made the client try again.
        server.enqueue(c.response);
        const auto response = awaitTask(client.send(requestTo(server, "status")));
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(response.body, bytes(c.body)) << c.status;
    }
    // The redirect was not followed.
    EXPECT_EQ(server.requestCount(), std::size(cases));
}

TEST(URLSessionHTTPClient, SendsMethodBodyAndHeadersAsGiven)
{
    HttpTestServer server;
    server.setHandler([](const vorlix::test::HttpRequest&) { return HttpResponse::json(200, "{}"); });
    URLSessionHTTPClient client;

    auto post = requestTo(server, "items", "PATCH");
    post.body = bytes(R"({"name":"x"})");
    // The first two names differ only in case, which HTTP treats as one field. Both values must
    // survive, in this order, and are read back below as "application/json, text/plain".
    post.headerFields = { { "Content-Type", "application/json" }, { "content-type", "text/plain" }, { "X-Token", "a b" } };
    awaitTask(client.send(post));
    auto get = requestTo(server, "items", "GET");
    awaitTask(client.send(get));
    auto empty = requestTo(server, "items", "POST");
    // A body that is set but has no bytes differs from the unset body of the GET above: this is a
    // POST with empty content, and it must not pick up a default content type on the way.
    empty.body = Data();
    awaitTask(client.send(empty));
    auto large = requestTo(server, "items", "PUT");
    // Past the size from which curl would otherwise ask for a "100 Continue" first.
    large.body = Data((1 << 20) + 1, 'a');
    awaitTask(client.send(large));

    const auto& patch = server.request(0);
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(patch.body, R"({"name":"x"})");
    EXPECT_EQ(patch.header("Content-Type"), "application/json, text/plain");
    EXPECT_EQ(patch.header("X-Token"), "a b");
    EXPECT_EQ(server.request(1).method, "GET");
    EXPECT_EQ(server.request(1).body, "");
    // A request without a body may leave Content-Length out or state it as 0; both pass, and any
    // other length fails.
    EXPECT_EQ(server.request(1).header("Content-Length").value_or("0"), "0");
    EXPECT_EQ(server.request(2).body, "");
    // A body goes with no type but the caller's, and at once, not after a "100 Continue".
    EXPECT_EQ(server.request(2).header("Content-Type"), std::nullopt);
    EXPECT_EQ(server.request(3).method, "PUT");
    EXPECT_EQ(server.request(3).body.size(), large.body->size());
    // The comparison sits inside EXPECT_TRUE so that a mismatch does not print two strings of more
    // than a megabyte each.
    EXPECT_TRUE(server.request(3).body == std::string(large.body->size(), 'a'));
    EXPECT_EQ(server.request(3).header("Content-Type"), std::nullopt);
    EXPECT_EQ(server.request(3).header("Expect"), std::nullopt);
}

TEST(URLSessionHTTPClient, RefusesHeadersThatWouldAddHeaders)
{
    HttpTestServer server;
    URLSessionHTTPClient client;
    // Carriage return, line feed and NUL are tried in values, and a line break in a name as well.
    // The NUL case needs its explicit length of 3: built from the bare literal, the string would
    // end at the NUL and be the harmless value "a".
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>> {
             { "Authorization", "Bearer x\r\nX-Injected: 1" },
             { "Authorization", "Bearer x\nX-Injected: 1" },
             { "X-A\r\nX-Injected", "1" },
             { "X-A", std::string("a\0b", 3) },
         }) {
        auto request = requestTo(server, "x");
        request.headerFields[name] = value;
        EXPECT_THROW(awaitTask(client.send(request)), TransportError);
    }
    // The refusal comes before anything goes out, so the server has not seen even the part of a
    // request ahead of the bad header.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(URLSessionHTTPClient, FailsWhenNoAnswerArrives)
{
    URLSessionHTTPClient client;
    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe is destroyed at the end of this
        // block, after which nobody listens there and a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    HTTPRequest refused;
    refused.environment = VorlixClientEnvironment::makeLocal(closedPort);
    refused.method = "GET";
    try {
        awaitTask(client.send(refused));
        // Reached only if the send succeeds. FAIL() also returns from the test, so the parts below
        // are then not run.
        FAIL() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.errorCase(), TransportError::Case::cannotConnectToHost) << error.description();
    }

    HTTPRequest badPort;
    // 70000 is past 65535, the highest port there is, so the request fails over its URL and not as
    // a failed connection.
    badPort.environment = VorlixClientEnvironment::makeLocal(70000);
    badPort.method = "GET";
    try {
        awaitTask(client.send(badPort));
        FAIL() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.errorCase(), TransportError::Case::unsupportedURL);
    }

    HttpTestServer server;
    // The head promises 100 bytes, but the connection closes after the 9 of "only part". The short
    // body has to surface as an error and not as a complete 200.
    auto cut = HttpResponse::text(200, "");
    cut.framing = HttpResponse::Framing::ContentLength;
    cut.headers.emplace_back("Content-Length", "100");
    cut.body = "only part";
    cut.connection = HttpResponse::Connection::Close;
    server.enqueue(cut);
    EXPECT_THROW(awaitTask(client.send(requestTo(server, "cut"))), TransportError);
}

TEST(URLSessionHTTPClient, GivesUpOnAStalledTransferAfterItsTimeout)
{
    HttpTestServer server;
    // The answer stalls once before its head and once after part of the body has come, so the
    // timeout has to cover both phases. Each round makes its own client.
    for (const auto hold : { HttpResponse::Hold::BeforeHead, HttpResponse::Hold::BeforeEnd }) {
        auto stalled = HttpResponse::streamed(200, { { 0ms, "partial" } });
        stalled.hold = hold;
        server.enqueue(stalled);
        // Long enough that even a loaded machine has the request on the server before the
        // client gives up, so the abandoned answer is counted.
        URLSessionHTTPClient client(1s);
        try {
            awaitTask(client.send(requestTo(server, "slow")));
            FAIL() << "no error";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.errorCase(), TransportError::Case::timedOut) << error.description();
            // This text is compared word for word, so a change of wording in the client has to be
            // made here too.
            EXPECT_EQ(error.displayDescription(), "The request timed out.");
        }
    }
    // The server notices a dropped connection on its own time, possibly after the client has
    // thrown, hence the wait. Two are expected, one for each kind of hold.
    EXPECT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == 2; }));
    server.releaseHeld();
}

TEST(URLSessionHTTPClient, AStopAbortsTheRequestInFlight)
{
    HttpTestServer server;
    auto held = HttpResponse::json(200, "{}");
    held.hold = HttpResponse::Hold::BeforeHead;
    server.enqueue(held);
    URLSessionHTTPClient client;
    std::stop_source stop;
    auto task = client.send(requestTo(server, "held"), stop.get_token());
    // Stopping only once the server holds the request makes sure it is really in flight. An
    // earlier stop could end it before it was sent, which is the other case, tried further down.
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    stop.request_stop();
    EXPECT_THROW(awaitTask(std::move(task)), CancelledError);
    EXPECT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == 1; }));

    // Already stopped: nothing is sent.
    EXPECT_THROW(awaitTask(client.send(requestTo(server, "never"), stop.get_token())), CancelledError);
    EXPECT_EQ(server.requestCount(), 1u);
    server.releaseHeld();
}

TEST(URLSessionHTTPClient, RefusesAnAnswerLargerThanItsLimit)
{
    // This body has no declared length and ends with the connection, so only counting the bytes as
    // they arrive can reveal that there are 17. It is built ahead of the table because its framing
    // and connection are set field by field.
    auto untilClose = HttpResponse::text(200, std::string(17, 'x'));
    untilClose.framing = HttpResponse::Framing::UntilClose;
    untilClose.connection = HttpResponse::Connection::Close;
    struct Case {
        std::string name;
        HttpResponse response;
        bool fits;
    };
    // The limit is 16 bytes and inclusive: 16 pass, 17 do not. In the chunked case neither piece
    // is too large alone, but 10 + 7 = 17 is.
    const Case cases[] = {
        { "exactly the limit", HttpResponse::text(200, std::string(16, 'x')), true },
        { "declared larger", HttpResponse::text(200, std::string(17, 'x')), false },
        { "chunks adding up to more", HttpResponse::streamed(200, { { 0ms, std::string(10, 'x') }, { 0ms, std::string(7, 'x') } }), false },
        { "more bytes before the close", untilClose, false },
    };
    HttpTestServer server;
    // The two time limits are far longer than these exchanges take, which leaves the body size as
    // the one limit that matters here.
    URLSessionHTTPClient client(URLSessionHTTPClient::Limits { 60s, 10min, 16 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        try {
            const auto response = awaitTask(client.send(requestTo(server, "big")));
            // Both outcomes check fits, so a case cannot pass by ending the wrong way.
            EXPECT_TRUE(c.fits);
            EXPECT_EQ(response.body.size(), 16u);
        } catch (const TransportError& error) {
            EXPECT_FALSE(c.fits) << error.description();
            EXPECT_EQ(error.errorCase(), TransportError::Case::dataLengthExceedsMaximum) << error.description();
        }
    }
}

TEST(URLSessionHTTPClient, EndsABodyThatKeepsDrippingPastTheRequestDeadline)
{
    // A thousand parts 10 ms apart take about ten seconds in full, far past the 300 ms deadline
    // set below, so the answer cannot finish first.
    std::vector<HttpResponse::Part> drip;
    for (int i = 0; i < 1000; ++i)
        drip.push_back({ 10ms, "x" });
    HttpTestServer server;
    server.enqueue(HttpResponse::streamed(200, drip));
    // Bytes arrive far more often than the transfer timeout, so only the deadline can end it.
    URLSessionHTTPClient client(URLSessionHTTPClient::Limits { 5s, 300ms, URLSessionHTTPClient::defaultMaximumBodySize });
    try {
        awaitTask(client.send(requestTo(server, "drip")));
        FAIL() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.errorCase(), TransportError::Case::timedOut) << error.description();
    }
    EXPECT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == 1; }));
}

TEST(URLSessionHTTPClient, RequestsStillOutWhenTheClientGoesEndAsStopped)
{
    HttpTestServer server;
    auto held = HttpResponse::json(200, "{}");
    held.hold = HttpResponse::Hold::BeforeHead;
    server.enqueue(held);
    // Held by pointer so that the client can be destroyed while its request is still out.
    auto client = std::make_unique<URLSessionHTTPClient>();
    auto task = client->send(requestTo(server, "held"));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    // The task outlives the client that made it. Awaiting it afterwards must end with
    // CancelledError, though no stop was requested, and must not hang on an answer the server is
    // still holding.
    client.reset();
    EXPECT_THROW(awaitTask(std::move(task)), CancelledError);
    EXPECT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == 1; }));
    server.releaseHeld();
}

// curl is loaded at a client's first request. On a machine without the HTTP library that
// request fails, before anything is sent, as a transport failure that names the library and
// why it could not be loaded, which is also logged; once the library is there, the same client
// sends.
TEST(URLSessionHTTPClient, FailsItsFirstRequestSayingWhyWhenTheHTTPLibraryIsMissing)
{
    HttpTestServer server;
    server.setHandler([](const vorlix::test::HttpRequest&) { return HttpResponse::json(200, "{}"); });
    const QTemporaryDir emptyFolder;
    const std::string said = "The HTTP library cannot be loaded: no libvorlix-curl.so in " + emptyFolder.path().toStdString();
    URLSessionHTTPClient client;
    // Capturing starts before the failing send, so that the message logged along with the error is
    // caught.
    vorlix::Logger::Capture logged;
    {
        // The override lasts for this block only. Once it ends, the library is looked up in its
        // usual place, which the second send relies on.
        const vorlix::OwnLibrary::FolderOverride missing(emptyFolder.path().toStdString());
        try {
            awaitTask(client.send(requestTo(server, "first")));
            // ADD_FAILURE records the failure without leaving the test, unlike FAIL(), so the log
            // and the second send are still checked.
            ADD_FAILURE() << "the request was sent without the HTTP library";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.errorCase(), TransportError::Case::other);
            EXPECT_EQ(error.detail(), said);
        }
    }
    EXPECT_TRUE(logged.contains(said));
    EXPECT_EQ(server.requestCount(), 0u);

    // The failed load is not remembered against the client: this send tries again and gets its
    // 200. The count of one that follows shows that the first request was not kept and sent late.
    EXPECT_EQ(awaitTask(client.send(requestTo(server, "again"))).statusCode, 200);
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace vorlix::urlSessionHTTPClientIntegrationTests
