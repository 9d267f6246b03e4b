/*
 * Sends requests through APIClient and AuthenticatedAPIClient over the real HTTP transport to
 * servers on the local machine. A test first queues an answer or sets a handler, then awaits the
 * call, and compares the decoded value or the VorlixClientError with what the server recorded.
 * Covered are headers, status codes, redirects, dates, timeouts, cancelling and lost connections.
 * Counting requests on the server side is how the tests show that a call was sent once and not
 * followed or repeated.
 */
#include "Base/Core/Error.h"
#include "Service/Records/GitHubRepository.h"
#include "Service/Transport/APIClient.h"
#include "Service/TransportTests.h"
#include "Foundation/Platforms/BundleInfo.h"
#include "Net/HTTP/TransportError.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AwaitTask.h"
#include "Support/HangUpServer.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

namespace vorlix::transportIntegrationTests {

using namespace std::chrono_literals;
using vorlix::CancelledError;
using vorlix::TransportError;
using vorlix::URLSessionHTTPClient;
using vorlix::VorlixClientEnvironment;
using vorlix::test::awaitTask;
using vorlix::test::failureOf;
using vorlix::test::HangUpServer;
using vorlix::test::HttpResponse;
using vorlix::test::HttpTestServer;
using vorlix::test::spinUntil;

// ---- The JSON request execution over the real transport ---------------------------------------

namespace {

using vorlix::APIClient;
using vorlix::AuthenticatedAPIClient;
using vorlix::BundleInfo;
using vorlix::EmptyResponse;
using vorlix::jsonField;
using vorlix::VorlixClientError;
using ErrorCase = VorlixClientError::Case;

struct NoteOnly {
    // Optional, so that an answer without a note, or without a body at all, still decodes. The
    // type also serves as a small request body.
    std::optional<std::string> note;
    static constexpr auto codingFields() { return std::tuple { jsonField("note", &NoteOnly::note) }; }
};

struct ServiceFixture {
    // Has to stay the first member: members are initialised in the order of declaration, and both
    // clients read the server's port in the constructor. It is also destroyed last, after the
    // clients that talk to it.
    HttpTestServer server;
    // One transport shared by both clients, so the timeout given to the constructor holds for
    // signed-in and anonymous calls alike.
    std::shared_ptr<URLSessionHTTPClient> http;
    APIClient anonymous;
    AuthenticatedAPIClient signedIn;

    explicit ServiceFixture(std::chrono::milliseconds timeout = URLSessionHTTPClient::defaultTransferTimeout)
        : http(std::make_shared<URLSessionHTTPClient>(timeout))
        , anonymous(http, VorlixClientEnvironment::makeLocal(server.port()))
        , signedIn(http, "s3ss10n-t0k3n", VorlixClientEnvironment::makeLocal(server.port()))
    { }
};

} // namespace

TEST(ServiceRequests, CarryTheDefaultHeadersAndTheBearerTokenOfASession)
{
    // Set before the calls, as the version and build headers expected below are taken from it.
    BundleInfo::Override bundle({ "app.vorlix.vorlix", "1.4.2", "812" });
    ServiceFixture f;
    f.server.setHandler([](const vorlix::test::HttpRequest&) { return HttpResponse::json(200, "{}"); });
    // Awaited before the next call is made, so the order of the recorded requests is fixed: this
    // one is request 0, the post is request 1.
    awaitTask(f.signedIn.get<EmptyResponse>("users/me"));
    awaitTask(f.anonymous.post<EmptyResponse>("users/request-verification-code", NoteOnly { "a@b.c" }));

    const auto& authenticated = f.server.request(0);
    EXPECT_EQ(authenticated.method, "GET");
    EXPECT_EQ(authenticated.target, "/users/me");
    EXPECT_EQ(authenticated.header("Authorization"), "Bearer s3ss10n-t0k3n");
    EXPECT_EQ(authenticated.header("X-Vorlix-Version"), "1.4.2");
    EXPECT_EQ(authenticated.header("X-Vorlix-Build"), "812");
    // Sent with a GET as well, although its body is empty.
    EXPECT_EQ(authenticated.header("Content-Type"), "application/json");
    EXPECT_EQ(authenticated.body, "");

    const auto& anonymous = f.server.request(1);
    // The header must be absent for a client without a session, not just empty.
    EXPECT_EQ(anonymous.header("Authorization"), std::nullopt);
    EXPECT_EQ(anonymous.header("X-Vorlix-Version"), "1.4.2");
    EXPECT_EQ(anonymous.body, R"({"note":"a@b.c"})");
}

TEST(ServiceRequests, JudgeEveryStatusClassOfARealAnswer)
{
    struct Row {
        HttpResponse response;
        // Nothing means that the call succeeds; description then holds the expected note instead
        // of an error text.
        std::optional<ErrorCase> failure;
        std::string description;
    };
    // An empty body counts as success for 200 and 204 and leaves the note empty. For failures the
    // service's message is used where the body has one; a 404 or 500 without a readable message
    // falls back to a general text, so the HTML page doesn't reach the caller. 304 is a failure
    // too, and 700 lies outside the known classes.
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
        // One answer is queued per call, so rows and answers stay in step as long as a call sends
        // one request.
        f.server.enqueue(row.response);
        if (!row.failure) {
            EXPECT_EQ(awaitTask(f.signedIn.get<NoteOnly>("status")).note.value_or(""), row.description);
            continue;
        }
        const auto error = failureOf(f.signedIn.get<NoteOnly>("status"));
        EXPECT_EQ(error.errorCase(), *row.failure) << row.description;
        EXPECT_EQ(error.description(), row.description);
    }
    // Nothing followed the redirect.
    EXPECT_EQ(f.server.requestCount(), std::size(rows));
}

TEST(ServiceRequests, ARedirectNeverCarriesTheTokenToAnotherHost)
{
    ServiceFixture f;
    HttpTestServer elsewhere;
    // Would answer with success, so a redirect that was followed would show up twice: as a call
    // that doesn't fail and as a request counted here.
    elsewhere.setHandler([](const vorlix::test::HttpRequest&) { return HttpResponse::json(200, "{}"); });
    // Some of these codes let a client change the method and others, like 307 and 308, keep it.
    // None of them may be followed, and the caller gets the original status in the error.
    for (const int status : { 301, 302, 303, 307, 308 }) {
        f.server.enqueue(HttpResponse::empty(status).withHeader("Location", elsewhere.url("/steal").toString().toStdString()));
        EXPECT_EQ(failureOf(f.signedIn.get<EmptyResponse>("users/me")).statusCode(), status);
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST(ServiceRequests, ReadServiceDatesWithAndWithoutFractionalSeconds)
{
    // Builds a complete record in which just the id and the date vary, so a decoding failure can
    // come from nothing but the date.
    const auto repository = [](int id, const std::string& updatedAt) {
        return R"({"id":)" + std::to_string(id)
            + R"(,"owner":"o","name":"r","full_name":"o/r","default_branch":"main",)"
              R"("clone_url":"https://github.com/o/r.git","is_private":false,"updated_at":")"
            + updatedAt + R"("})";
    };
    ServiceFixture f;
    f.server.enqueue(
        HttpResponse::json(200, "[" + repository(1, "2024-05-01T12:00:00.250Z") + "," + repository(2, "2024-05-01T12:00:00Z") + "]"));
    // The second record has a space where the "T" belongs.
    f.server.enqueue(
        HttpResponse::json(200, "[" + repository(1, "2024-05-01T12:00:00Z") + "," + repository(2, "2024-05-01 12:00:00Z") + "]"));

    const auto repositories = awaitTask(f.signedIn.get<std::vector<vorlix::GitHubRepository>>("github/repos"));
    ASSERT_EQ(repositories.size(), 2u);
    // 12:00:00 UTC on that day is 1714564800 seconds after the epoch, and .250 adds a quarter. A
    // date without a fraction is accepted here, unlike in the records of the websocket streams.
    EXPECT_DOUBLE_EQ(repositories[0].updatedAt.unixTime(), 1714564800.25);
    EXPECT_DOUBLE_EQ(repositories[1].updatedAt.unixTime(), 1714564800.0);

    const auto error = failureOf(f.signedIn.get<std::vector<vorlix::GitHubRepository>>("github/repos"));
    EXPECT_EQ(error.errorCase(), ErrorCase::decoding);
    // One bad record fails the whole list. The path counts from zero, so "1.updated_at" is the
    // second record.
    EXPECT_EQ(error.description(), "Decoding failed: Date parsing failed: 2024-05-01 12:00:00Z at 1.updated_at");
}

TEST(ServiceRequests, AStalledAnswerFailsAfterTheTransferTimeout)
{
    // A short limit, because this test waits for the timeout in real time.
    ServiceFixture f(200ms);
    auto stalled = HttpResponse::json(200, "{}");
    // Holds back the status line too, so the client gets no part of an answer before the limit
    // passes.
    stalled.hold = HttpResponse::Hold::BeforeHead;
    f.server.enqueue(stalled);
    const auto error = failureOf(f.signedIn.get<EmptyResponse>("slow"));
    EXPECT_EQ(error.errorCase(), ErrorCase::networking);
    EXPECT_EQ(error.description(), "Networking failed: The request timed out.");
    // A timeout also ends the request early, but callers must be able to tell it from a call they
    // cancelled themselves.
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
    // Makes sure that the request has reached the server. Stopping earlier might cancel a call
    // that was not yet sent, and there would be no response to abandon.
    ASSERT_TRUE(spinUntil([&] { return f.server.heldCount() == 1; }));
    stop.request_stop();
    // Cancelling surfaces as CancelledError itself, not wrapped in a VorlixClientError as the
    // other failures are.
    EXPECT_THROW(awaitTask(std::move(call)), CancelledError);
    // Shows that the connection was really given up and that the client didn't just stop
    // listening. The server notices this later, so it is polled.
    EXPECT_TRUE(spinUntil([&] { return f.server.abandonedResponseCount() == 1; }));
    f.server.releaseHeld();
}

// A POST that reached the service must not reach it a second time because the answer was lost
// on the way back: the caller hears of the failure and decides.
TEST(ServiceRequests, AConnectionLostBeforeTheAnswerFailsTheCallWithoutSendingItAgain)
{
    HangUpServer server;
    const AuthenticatedAPIClient client(
        std::make_shared<URLSessionHTTPClient>(), "t0k3n", VorlixClientEnvironment::makeLocal(server.port()));
    const NoteOnly body { "x" };
    // This call is answered, while the five after it lose their connection. Its request line takes
    // index 0, hence the 1 + i below.
    awaitTask(client.get<EmptyResponse>("users/me"));
    // The elements of a braced list are evaluated from left to right, so the requests reach the
    // server in the order written here. The text is the expected request line without the HTTP
    // version.
    const std::pair<std::string, VorlixClientError> outcomes[] = {
        { "GET /messages/usage", failureOf(client.get<EmptyResponse>("messages/usage")) },
        { "POST /messages/attempt-send", failureOf(client.post<EmptyResponse>("messages/attempt-send", body)) },
        { "PUT /projects/v2/p/app-icon", failureOf(client.put<EmptyResponse>("projects/v2/p/app-icon", body)) },
        { "PATCH /projects/v2/p", failureOf(client.patch<EmptyResponse>("projects/v2/p", body)) },
        { "DELETE /projects/v2/p", failureOf(client.delete_("projects/v2/p")) },
    };
    // One answered call and five lost ones make six lines; a request sent again would make it
    // more. Checked before the loop, which indexes the lines.
    ASSERT_EQ(server.requestLines().size(), 1 + std::size(outcomes));
    for (std::size_t i = 0; i < std::size(outcomes); ++i) {
        const auto& [request, error] = outcomes[i];
        EXPECT_EQ(server.requestLines()[1 + i], request + " HTTP/1.1");
        EXPECT_EQ(error.errorCase(), ErrorCase::networking) << request;
        // The cast gives null both for a missing cause and for one of another type, so the next
        // check covers both before the pointer is used.
        const auto* transport = dynamic_cast<const TransportError*>(error.underlyingError());
        ASSERT_NE(transport, nullptr) << request;
        EXPECT_EQ(transport->errorCase(), TransportError::Case::networkConnectionLost) << transport->description();
    }
}

} // namespace vorlix::transportIntegrationTests
