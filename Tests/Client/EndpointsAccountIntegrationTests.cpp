/*
 * Runs the login-request and response-feedback endpoint functions against canned server answers
 * and checks both directions: what goes out on the wire and what the caller gets back. The first
 * two tests hand run() a table whose rows pair a call with the method, path and body it must send
 * and, where given, the answer to serve. The last test goes through failureOf() instead and
 * compares the text of the error that comes out of one and the same call.
 */
#include "Client/Endpoints/LoginRequestEndpoints.h"
#include "Client/Endpoints/ResponseFeedbackEndpoints.h"

#include "EndpointsIntegrationHarness.h"

using namespace vorlix;
using namespace vorlix::test;

namespace {

// The bare record. The fetch row wraps it as {"login_request":{...}}, which is the shape the
// endpoint unpacks.
constexpr const char* loginRequestJSON = R"({"id":"req-1","display_name":"Ada's iPad","expires_at":"2020-01-01T00:00:00Z"})";

} // namespace

TEST_F(EndpointsIntegration, LoginRequestCallsKeepTheIdentifierOneSegment)
{
    // In the verify row "a/b?c#d%" must arrive as a%2Fb%3Fc%23d%25. A bare slash would split the
    // identifier into two segments, a bare ? or # would end the path, and the % needs escaping so
    // that it is not read as the start of an escape.
    run({
        { "fetch",
          [](const Clients& c) -> QCoro::Task<> {
              const auto request = co_await loginRequest(c.authenticated(), LoginRequest::ID("req-1"));
              EXPECT_EQ(request.displayName, "Ada's iPad");
              // 1577836800 is the record's 2020-01-01T00:00:00Z in Unix seconds.
              EXPECT_EQ(request.expiresAt, Date::fromUnix(1577836800)); // long past, returned all the same
          },
          "GET", "users/login-requests/req-1", std::nullopt,
          HttpResponse::json(200, std::string(R"({"login_request":)") + loginRequestJSON + "}") },
        { "verify with an identifier holding delimiters",
          [](const Clients& c) -> QCoro::Task<> { co_await verifyLoginRequest(c.authenticated(), LoginRequest::ID("a/b?c#d%")); },
          "POST", "users/login-requests/a%2Fb%3Fc%23d%25/verify", "{}", HttpResponse::json(200, R"({"status":"anything"})") },
    });
}

TEST_F(EndpointsIntegration, ResponseFeedbackSendsTheCommentOnlyWhenGiven)
{
    // No comment and an empty comment differ on the wire: std::nullopt leaves the text key out,
    // while "" is sent as "text":"".
    run({
        { "without comment",
          [](const Clients& c) -> QCoro::Task<> {
              co_await submitResponseFeedback(c.authenticated(), MessageID::verbatim("M-1"), ResponseFeedbackSentiment::positive,
                                              std::nullopt);
          },
          "POST", "response-feedback", R"({"message_id":"M-1","sentiment":"positive"})" },
        { "with an empty comment",
          [](const Clients& c) -> QCoro::Task<> {
              co_await submitResponseFeedback(c.authenticated(), MessageID::verbatim("M-1"), ResponseFeedbackSentiment::negative, "");
          },
          "POST", "response-feedback", R"({"message_id":"M-1","sentiment":"negative","text":""})", HttpResponse::json(200, "\"ok\"") },
    });
}

TEST_F(EndpointsIntegration, ServiceErrorBodiesBecomeTheUsersMessages)
{
    const EndpointCall fetch = [](const Clients& c) -> QCoro::Task<> {
        co_await loginRequest(c.authenticated(), LoginRequest::ID("req-1"));
    };
    // The service's message is used only when the body also has a status that is a string. With
    // "status":404 or no status, the same "Gone" gives way to the fixed text. A 404 shows the
    // message bare, while the other 4xx and the 5xx answers put "Client error: " or "Server error:
    // " in front.
    const struct {
        HttpResponse answer;
        std::string description;
    } cases[] = {
        { HttpResponse::json(404, R"({"message":"Gone","status":"not_found"})"), "Gone" },
        { HttpResponse::json(404, R"({"message":"Gone","status":404})"), "The requested resource was not found" },
        { HttpResponse::json(404, R"({"message":"Gone"})"), "The requested resource was not found" },
        { HttpResponse::json(401, R"({"message":"Session expired","status":"unauthorized","trace":"x"})"), "Client error: Session expired" },
        { HttpResponse::empty(403), "Client error: An unknown client error occurred" },
        { HttpResponse::json(503, R"({"message":"Down for maintenance","status":"unavailable"})"), "Server error: Down for maintenance" },
        { HttpResponse::text(500, "<html>oops</html>", "text/html"), "Server error: An unknown server error occurred" },
        { HttpResponse::empty(304), "Unhandled status code 304" },
        { HttpResponse::text(700, "odd"), "Unknown response code" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(fetch, c.answer).first.description(), c.description);
}
