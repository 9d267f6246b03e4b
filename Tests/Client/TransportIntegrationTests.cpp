/*
 * Runs the HTTP client, and the JSON API clients built on it, over real loopback connections. The
 * URLSessionHTTPClient tests cover the transport alone: it hands back whatever status arrives and
 * throws TransportError or CancelledError when there is no usable answer. The ServiceRequests
 * tests add the layer above, which sets headers, decodes bodies and turns bad statuses and
 * transport failures into VorlixClientError. Tests of stalled or stopped calls hold an answer back
 * on the server, end the call from the client side and then wait for the server to count the
 * answer as abandoned.
 */
#include "Base/Core/Error.h"
#include "Client/Records/GitHubRepository.h"
#include "Client/Transport/APIClient.h"
#include "Client/Transport/TransportError.h"
#include "Client/Transport/URLSessionHTTPClient.h"
#include "Client/TransportTests.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace vorlix::transportIntegrationTests {

using namespace std::chrono_literals;
using vorlix::CancelledError;
using vorlix::Data;
using vorlix::HTTPRequest;
using vorlix::HTTPResponse;
using vorlix::TransportError;
using vorlix::URLSessionHTTPClient;
using vorlix::VorlixClientEnvironment;
using vorlix::test::awaitTask;
using vorlix::test::failureOf;
using vorlix::test::HttpResponse;
using vorlix::test::HttpTestServer;
using vorlix::test::spinUntil;

namespace {

Data bytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

// Leaves body and header fields unset, so a test adds just those it is about.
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
    // An escape already in the path is kept, so "share/a%2Fb" is not escaped a second time, while
    // ? and # are taken as part of the path and become %3F and %23. A trailing slash stays, and an
    // empty path asks for "/".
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
    // No status is an error at this level, not even 401 and 407, which ask for credentials, or
    // 700, which lies outside the defined classes. The 301 has a body of its own, so getting
    // "moved" back shows that it is the redirect itself that was returned.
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
    // The two spellings of Content-Type are separate keys in this map but one header on the wire,
    // where their values arrive joined by a comma.
    post.headerFields = { { "Content-Type", "application/json" }, { "content-type", "text/plain" }, { "X-Token", "a b" } };
    awaitTask(client.send(post));
    auto get = requestTo(server, "items", "GET");
    awaitTask(client.send(get));
    auto empty = requestTo(server, "items", "POST");
    // A body that is present but empty, unlike the GET above, which has none.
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
    // A request without a body may leave out Content-Length or send 0; both pass.
    EXPECT_EQ(server.request(1).header("Content-Length").value_or("0"), "0");
    EXPECT_EQ(server.request(2).body, "");
    // A body goes with no type but the caller's, and at once, not after a "100 Continue".
    EXPECT_EQ(server.request(2).header("Content-Type"), std::nullopt);
    EXPECT_EQ(server.request(3).method, "PUT");
    EXPECT_EQ(server.request(3).body.size(), large.body->size());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, over a megabyte
    // each, on a mismatch.
    EXPECT_TRUE(server.request(3).body == std::string(large.body->size(), 'a'));
    EXPECT_EQ(server.request(3).header("Content-Type"), std::nullopt);
    EXPECT_EQ(server.request(3).header("Expect"), std::nullopt);
}

TEST(URLSessionHTTPClient, RefusesHeadersThatWouldAddHeaders)
{
    HttpTestServer server;
    URLSessionHTTPClient client;
    // A line break in a value or a name would end the header line and start another one. The cases
    // are CR LF, a lone LF, a break inside the name and a NUL byte. The last needs the explicit
    // length of 3, since a plain literal would stop at the NUL and leave just "a".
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
    // Nothing arrived, so the headers are refused before the request goes out.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(URLSessionHTTPClient, FailsWhenNoAnswerArrives)
{
    URLSessionHTTPClient client;
    // Listening on port 0 makes the system pick a free port. The probe closes at the end of the
    // block, which leaves a port number that nothing listens on.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    HTTPRequest refused;
    refused.environment = VorlixClientEnvironment::makeLocal(closedPort);
    refused.method = "GET";
    try {
        awaitTask(client.send(refused));
        FAIL() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.errorCase(), TransportError::Case::cannotConnectToHost) << error.description();
    }

    // Ports end at 65535, so 70000 cannot be part of a valid address. That is reported as a bad
    // URL and not as a failed connection.
    HTTPRequest badPort;
    badPort.environment = VorlixClientEnvironment::makeLocal(70000);
    badPort.method = "GET";
    try {
        awaitTask(client.send(badPort));
        FAIL() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.errorCase(), TransportError::Case::unsupportedURL);
    }

    HttpTestServer server;
    // The head promises 100 bytes, but the connection closes after the 9 of "only part". A
    // shortened body must surface as an error and not as a complete answer.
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
    // BeforeHead stalls before the status line; BeforeEnd lets "partial" through and then stalls.
    // The timeout has to cover both, and the part already received does not turn the second into a
    // success.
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
            EXPECT_EQ(error.displayDescription(), "The request timed out.");
        }
    }
    // The server learns of the dropped connections only when its own events are handled, so the
    // count is waited for and not read once.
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
    // The task is kept instead of awaited at once, so that the test can act while the request is
    // out.
    auto task = client.send(requestTo(server, "held"), stop.get_token());
    // Stopping before the server holds the request would test the case further down, where nothing
    // is sent.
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
    // This answer declares no length and ends when the connection closes, so its size is known
    // only by counting the bytes as they come.
    auto untilClose = HttpResponse::text(200, std::string(17, 'x'));
    untilClose.framing = HttpResponse::Framing::UntilClose;
    untilClose.connection = HttpResponse::Connection::Close;
    struct Case {
        std::string name;
        HttpResponse response;
        bool fits;
    };
    // The limit is 16 bytes. A body of exactly 16 passes; 17 fails whether the length is declared,
    // split into chunks of 10 + 7, or open until the close.
    const Case cases[] = {
        { "exactly the limit", HttpResponse::text(200, std::string(16, 'x')), true },
        { "declared larger", HttpResponse::text(200, std::string(17, 'x')), false },
        { "chunks adding up to more", HttpResponse::streamed(200, { { 0ms, std::string(10, 'x') }, { 0ms, std::string(7, 'x') } }), false },
        { "more bytes before the close", untilClose, false },
    };
    HttpTestServer server;
    // The values are the transfer timeout, the deadline for the whole request and the largest
    // body. The two times are far longer than these answers take, so only the size can end a
    // request.
    URLSessionHTTPClient client(URLSessionHTTPClient::Limits { 60s, 10min, 16 });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        try {
            const auto response = awaitTask(client.send(requestTo(server, "big")));
            // Fails the case when an answer that is too large gets through; the catch below covers
            // the opposite, a fitting answer that is refused.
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
    // 1000 parts at 10 ms apart would take about 10 s, far beyond the 300 ms deadline, so the body
    // cannot finish first.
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
    // Held by pointer so that the client can be destroyed while the task it started is still
    // alive.
    auto client = std::make_unique<URLSessionHTTPClient>();
    auto task = client->send(requestTo(server, "held"));
    ASSERT_TRUE(spinUntil([&] { return server.heldCount() == 1; }));
    // Destroying the client must end its open requests. The task then throws CancelledError, as
    // after a stop, instead of waiting for an answer that nobody would pass on.
    client.reset();
    EXPECT_THROW(awaitTask(std::move(task)), CancelledError);
    EXPECT_TRUE(spinUntil([&] { return server.abandonedResponseCount() == 1; }));
    server.releaseHeld();
}

// ---- The JSON request execution over the real transport ---------------------------------------

namespace {

using vorlix::APIClient;
using vorlix::AuthenticatedAPIClient;
using vorlix::BundleInfo;
using vorlix::EmptyResponse;
using vorlix::jsonField;
using vorlix::VorlixClientError;
using ErrorCase = VorlixClientError::Case;

// A small type for both directions: sent as {"note":"x"} and decoded from answers. The field is
// optional, so an answer without a note still decodes.
struct NoteOnly {
    std::optional<std::string> note;
    static constexpr auto codingFields() { return std::tuple { jsonField("note", &NoteOnly::note) }; }
};

// The server comes first because both clients read its port while they are being constructed, and
// http comes before them because they share it. Reordering the members would break this.
struct ServiceFixture {
    HttpTestServer server;
    std::shared_ptr<URLSessionHTTPClient> http;
    APIClient anonymous;
    AuthenticatedAPIClient signedIn;

    // The timeout reaches the transport only; tests of stalled answers pass a short one.
    explicit ServiceFixture(std::chrono::milliseconds timeout = URLSessionHTTPClient::defaultTransferTimeout)
        : http(std::make_shared<URLSessionHTTPClient>(timeout))
        , anonymous(http, VorlixClientEnvironment::makeLocal(server.port()))
        , signedIn(http, "s3ss10n-t0k3n", VorlixClientEnvironment::makeLocal(server.port()))
    { }
};

} // namespace

TEST(ServiceRequests, CarryTheDefaultHeadersAndTheBearerTokenOfASession)
{
    // Fixes the app version and build that the requests report, so 1.4.2 and 812 can be expected
    // in the headers below. It is declared before the calls that read them.
    BundleInfo::Override bundle({ "app.vorlix.vorlix", "1.4.2", "812" });
    ServiceFixture f;
    f.server.setHandler([](const vorlix::test::HttpRequest&) { return HttpResponse::json(200, "{}"); });
    awaitTask(f.signedIn.get<EmptyResponse>("users/me"));
    // The same transport serves both clients, yet the token belongs to the signed-in one: this
    // request must arrive without an Authorization header.
    awaitTask(f.anonymous.post<EmptyResponse>("users/request-verification-code", NoteOnly { "a@b.c" }));

    const auto& authenticated = f.server.request(0);
    EXPECT_EQ(authenticated.method, "GET");
    EXPECT_EQ(authenticated.target, "/users/me");
    EXPECT_EQ(authenticated.header("Authorization"), "Bearer s3ss10n-t0k3n");
    EXPECT_EQ(authenticated.header("X-Vorlix-Version"), "1.4.2");
    EXPECT_EQ(authenticated.header("X-Vorlix-Build"), "812");
    // The JSON content type is sent even with this GET, which has no body.
    EXPECT_EQ(authenticated.header("Content-Type"), "application/json");
    EXPECT_EQ(authenticated.body, "");

    const auto& anonymous = f.server.request(1);
    EXPECT_EQ(anonymous.header("Authorization"), std::nullopt);
    EXPECT_EQ(anonymous.header("X-Vorlix-Version"), "1.4.2");
    EXPECT_EQ(anonymous.body, R"({"note":"a@b.c"})");
}

TEST(ServiceRequests, JudgeEveryStatusClassOfARealAnswer)
{
    // A row with no failure expects success, and its description is then the note to be decoded,
    // "" standing for none.
    struct Row {
        HttpResponse response;
        std::optional<ErrorCase> failure;
        std::string description;
    };
    // An unknown key such as "more" is ignored, and an empty 200 or a 204 decodes to a value
    // without a note. The 700 row fails although its body would decode, so the status is judged
    // before the body counts.
    const Row rows[] = {
        { HttpResponse::json(200, R"({"note":"hi","more":1})"), std::nullopt, "hi" },
        { HttpResponse::text(200, ""), std::nullopt, "" },
        { HttpResponse::empty(204), std::nullopt, "" },
        { HttpResponse::text(301, "").withHeader("Location", "http://127.0.0.1:1/moved"), ErrorCase::unhandledStatusCode,
            "Unhandled status code 301" },
        { HttpResponse::empty(304), ErrorCase::unhandledStatusCode, "Unhandled status code 304" },
        { HttpResponse::json(401, R"({"message":"Session expired","status":"unauthorized"})").withHeader("WWW-Authenticate", "Bearer"),
            ErrorCase::clientError, "Client error: Session expired" },
        { HttpResponse::json(404, R"({"message":"Gone","status":"not_found"})"), ErrorCase::notFound, "Gone" },
        { HttpResponse::text(404, ""), ErrorCase::notFound, "The requested resource was not found" },
        { HttpResponse::text(500, "<html><body>Internal error</body></html>", "text/html"), ErrorCase::serverError,
            "Server error: An unknown server error occurred" },
        { HttpResponse::json(503, R"({"message":"Maintenance","status":"unavailable"})"), ErrorCase::serverError,
            "Server error: Maintenance" },
        { HttpResponse::json(700, R"({"note":"odd"})"), ErrorCase::unknownResponseCode, "Unknown response code" },
    };
    ServiceFixture f;
    for (const auto& row : rows) {
        f.server.enqueue(row.response);
        if (!row.failure) {
            EXPECT_EQ(awaitTask(f.signedIn.get<NoteOnly>("status")).note.value_or(""), row.description);
            continue;
        }
        // The call has to fail here; both the case and the full text are compared, since 404 and
        // 500 share the fallback to a fixed message.
        const auto error = failureOf(f.signedIn.get<NoteOnly>("status"));
        EXPECT_EQ(error.errorCase(), *row.failure) << row.description;
        EXPECT_EQ(error.description(), row.description);
    }
    // Nothing followed the redirect.
    EXPECT_EQ(f.server.requestCount(), std::size(rows));
}

TEST(ServiceRequests, ARedirectNeverCarriesTheTokenToAnotherHost)
{
    // The second server answers 200 to anything, so a followed redirect would show twice: as a
    // call that succeeds and as a request counted there.
    ServiceFixture f;
    HttpTestServer elsewhere;
    elsewhere.setHandler([](const vorlix::test::HttpRequest&) { return HttpResponse::json(200, "{}"); });
    for (const int status : { 301, 302, 303, 307, 308 }) {
        f.server.enqueue(HttpResponse::empty(status).withHeader("Location", elsewhere.url("/steal").toString().toStdString()));
        // The caller sees the redirect's own status as the failure. 307 and 308 are in the list
        // because they ask for the request to be repeated unchanged, with method and body.
        EXPECT_EQ(failureOf(f.signedIn.get<EmptyResponse>("users/me")).statusCode(), status);
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST(ServiceRequests, ReadServiceDatesWithAndWithoutFractionalSeconds)
{
    // Builds one repository record in which only the id and the date vary. The date is pasted in
    // as it is, so a malformed one can be served too.
    const auto repository = [](int id, const std::string& updatedAt) {
        return R"({"id":)" + std::to_string(id)
            + R"(,"owner":"o","name":"r","full_name":"o/r","default_branch":"main",)"
              R"("clone_url":"https://github.com/o/r.git","is_private":false,"updated_at":")"
            + updatedAt + R"("})";
    };
    ServiceFixture f;
    // Two answers are queued for two calls. In the first, one date has a fraction and the other
    // has none; in the second, the later record has a space where the T belongs.
    f.server.enqueue(
        HttpResponse::json(200, "[" + repository(1, "2024-05-01T12:00:00.250Z") + "," + repository(2, "2024-05-01T12:00:00Z") + "]"));
    f.server.enqueue(
        HttpResponse::json(200, "[" + repository(1, "2024-05-01T12:00:00Z") + "," + repository(2, "2024-05-01 12:00:00Z") + "]"));

    const auto repositories = awaitTask(f.signedIn.get<std::vector<vorlix::GitHubRepository>>("github/repos"));
    ASSERT_EQ(repositories.size(), 2u);
    // 1714564800 is 2024-05-01T12:00:00Z, and .250 adds a quarter of a second, which must not be
    // rounded away.
    EXPECT_DOUBLE_EQ(repositories[0].updatedAt.unixTime(), 1714564800.25);
    EXPECT_DOUBLE_EQ(repositories[1].updatedAt.unixTime(), 1714564800.0);

    // One bad date fails the whole list. The error names its place as 1.updated_at, counting
    // records from zero.
    const auto error = failureOf(f.signedIn.get<std::vector<vorlix::GitHubRepository>>("github/repos"));
    EXPECT_EQ(error.errorCase(), ErrorCase::decoding);
    EXPECT_EQ(error.description(), "Decoding failed: Date parsing failed: 2024-05-01 12:00:00Z at 1.updated_at");
}

TEST(ServiceRequests, AStalledAnswerFailsAfterTheTransferTimeout)
{
    ServiceFixture f(200ms);
    auto stalled = HttpResponse::json(200, "{}");
    stalled.hold = HttpResponse::Hold::BeforeHead;
    f.server.enqueue(stalled);
    const auto error = failureOf(f.signedIn.get<EmptyResponse>("slow"));
    // A timeout counts as a networking failure and not as a cancellation, so callers can tell it
    // from a stop of their own. The transport's text follows the "Networking failed: " prefix.
    EXPECT_EQ(error.errorCase(), ErrorCase::networking);
    EXPECT_EQ(error.description(), "Networking failed: The request timed out.");
    EXPECT_FALSE(error.isCancellation());
    f.server.releaseHeld();
}

TEST(ServiceRequests, CancellingACallInFlightAbortsItsRequest)
{
    ServiceFixture f;
    auto held = HttpResponse::json(200, "{}");
    held.hold = HttpResponse::Hold::BeforeHead;
    f.server.enqueue(held);
    std::stop_source stop;
    auto call = f.signedIn.post<EmptyResponse>("feedback", NoteOnly { "x" }, stop.get_token());
    ASSERT_TRUE(spinUntil([&] { return f.server.heldCount() == 1; }));
    stop.request_stop();
    // A stop passes through the API client as CancelledError and is not wrapped in a
    // VorlixClientError, unlike the timeout above.
    EXPECT_THROW(awaitTask(std::move(call)), CancelledError);
    EXPECT_TRUE(spinUntil([&] { return f.server.abandonedResponseCount() == 1; }));
    f.server.releaseHeld();
}

namespace {

// Answers the first request it gets and keeps that connection open; every request after it is
// read whole and met with a hang-up: a service, or a proxy in front of it, whose connection
// drops after the request went out, on a fresh connection or on one kept from before.
class HangUpServer {
public:
    // Port 0 leaves the choice to the system; port() reports the result.
    HangUpServer()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("no loopback port");
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    // The request line of every request that arrived whole, on any connection.
    const std::vector<std::string>& requestLines() const { return m_requestLines; }

private:
    // One newConnection signal may stand for several waiting sockets, so the loop takes them until
    // none is left. A request can arrive in pieces over several readyRead signals, so each socket
    // collects its bytes in a buffer that the lambda keeps alive between signals.
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                // Once the socket is closed further down, a late signal must not be handled as
                // more input.
                if (!socket->isOpen())
                    return;
                received->append(socket->readAll());
                const auto headEnd = received->indexOf("\r\n\r\n");
                // The blank line that ends the head is not here yet; the next readyRead continues
                // with the same buffer.
                if (headEnd < 0)
                    return;
                const QByteArray head = received->left(headEnd);
                // Stays 0 without a Content-Length line, so a plain GET is complete as soon as its
                // head is.
                qsizetype length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    // Header names ignore case, hence the lowered copy. "content-length:" has 15
                    // characters, so mid(15) is the value, and trimmed() drops the CR that
                    // splitting at LF leaves behind.
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // The 4 is the blank-line marker itself. With the body {"note":"x"}, 12 bytes
                // long, the request is whole once headEnd + 16 bytes are in.
                if (received->size() < headEnd + 4 + length)
                    return;
                m_requestLines.push_back(head.left(head.indexOf("\r\n")).toStdString());
                // Dropping the request just read lets the next one on this connection start at the
                // front of the buffer.
                received->remove(0, headEnd + 4 + length);
                // The count runs over all connections, so only the first request the server ever
                // gets is answered. Returning without a close leaves that connection open for
                // reuse.
                if (m_requestLines.size() == 1) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
                    return;
                }
                socket->close();
                // This runs inside a signal of the socket itself, so deleting it at once would
                // destroy it while it is still emitting.
                socket->deleteLater();
            });
        }
    }

    QTcpServer m_server;
    std::vector<std::string> m_requestLines;
};

} // namespace

// A POST that reached the service must not reach it a second time because the answer was lost
// on the way back: the caller hears of the failure and decides.
TEST(ServiceRequests, AConnectionLostBeforeTheAnswerFailsTheCallWithoutSendingItAgain)
{
    HangUpServer server;
    const AuthenticatedAPIClient client(
        std::make_shared<URLSessionHTTPClient>(), "t0k3n", VorlixClientEnvironment::makeLocal(server.port()));
    const NoteOnly body { "x" };
    // Uses up the one answer and leaves an open connection that the next call may reuse. A reused
    // connection that drops is where an HTTP library is most inclined to resend a request by
    // itself.
    awaitTask(client.get<EmptyResponse>("users/me"));
    // A braced list is evaluated from left to right, so the calls go out in the order written and
    // the request lines can be matched by index.
    const std::pair<std::string, VorlixClientError> outcomes[] = {
        { "GET /messages/usage", failureOf(client.get<EmptyResponse>("messages/usage")) },
        { "POST /messages/attempt-send", failureOf(client.post<EmptyResponse>("messages/attempt-send", body)) },
        { "PUT /projects/v2/p/app-icon", failureOf(client.put<EmptyResponse>("projects/v2/p/app-icon", body)) },
        { "PATCH /projects/v2/p", failureOf(client.patch<EmptyResponse>("projects/v2/p", body)) },
        { "DELETE /projects/v2/p", failureOf(client.delete_("projects/v2/p")) },
    };
    // One answered request plus five failed ones make six; a resend of any of them would raise the
    // count. It is an ASSERT because the loop indexes the list.
    ASSERT_EQ(server.requestLines().size(), 1 + std::size(outcomes));
    for (std::size_t i = 0; i < std::size(outcomes); ++i) {
        const auto& [request, error] = outcomes[i];
        EXPECT_EQ(server.requestLines()[1 + i], request + " HTTP/1.1");
        EXPECT_EQ(error.errorCase(), ErrorCase::networking) << request;
        // The API error keeps the transport's error beneath it. Its case must say that the
        // connection was lost, which a caller can tell from a timeout or a refused connection.
        const auto* transport = dynamic_cast<const TransportError*>(error.underlyingError());
        ASSERT_NE(transport, nullptr) << request;
        EXPECT_EQ(transport->errorCase(), TransportError::Case::networkConnectionLost) << transport->description();
    }
}

} // namespace vorlix::transportIntegrationTests
