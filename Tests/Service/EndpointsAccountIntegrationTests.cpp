/*
 * Exercises the sign-in, account, login-request and response-feedback calls as coroutines, pairing
 * them with the HTTP request expected and the answer to give back. Three tests hand run() tables
 * of successful calls, whose lambdas check the decoded result themselves after the co_await. The
 * other two cover failures: one compares the message made from an error answer, the other lists
 * 200 answers that the call cannot use. The JSON constants below are spliced into larger answers,
 * so a change to one of them reaches several rows and the values they expect.
 */
#include "Service/Endpoints/LoginRequestEndpoints.h"
#include "Service/Endpoints/ResponseFeedbackEndpoints.h"
#include "Service/Endpoints/SignInEndpoints.h"

#include "EndpointsIntegrationHarness.h"

namespace vorlix::endpointsAccountIntegrationTests {

using namespace vorlix;
using namespace vorlix::test;

namespace {

// The bare user object. The answers wrap it as {"user":...}, and the sign-in ones add a session
// token beside it.
constexpr const char* userJSON = R"({"id":"user-1","email":"ada@example.com","instructions":"Be brief"})";
// The expiry lies in the past on purpose: the fetch test needs a request that has already run out.
constexpr const char* loginRequestJSON = R"({"id":"req-1","display_name":"Ada's iPad","expires_at":"2020-01-01T00:00:00Z"})";

// The values are positional: id, build, version, platform. "42" is therefore the build and "1.4.2"
// the version, as the body expected from the launch call shows.
AppInfo appInfo()
{
    return AppInfo { "app.vorlix.vorlix", "42", "1.4.2", Platform::macOS };
}

} // namespace

// Covers the way from launch to sign-out. Rows that use the anonymous client without a token pass
// false after the answer; the current-user row passes true and names the token it expects, and the
// rows of the authenticated client leave both out.
TEST_F(EndpointsIntegration, SignInCallsSendAndReadTheirRecords)
{
    // The member "extra" belongs to no field checked here; it shows that an unknown member does
    // not make the sign-in answer fail to decode.
    const std::string signInAnswer = std::string(R"({"user":)") + userJSON + R"(,"session_token":"new-token","extra":1})";
    // Shared by the five sign-in rows. Those lambdas capture it by copy with [=], and because a
    // coroutine lambda reads its captures through the closure object, the closure has to outlive
    // the task it returned.
    auto expectSignedIn = [](const AuthResponse& answer) {
        EXPECT_EQ(answer.user.id.base, "user-1");
        EXPECT_EQ(answer.sessionToken, "new-token");
    };
    // The answers differ in shape on purpose: account deletion gets the array [1, 2] and sign-out
    // an empty 204, so neither call may depend on a particular value in its answer.
    run({
        { "launch information",
            [](const Clients& c) -> Task<> {
                // A local of the coroutine lives in its frame, so app stays valid while the
                // request is suspended.
                const AppInfo app = appInfo();
                const auto info = co_await launchInfo(c.anonymous(), app);
                // The answer is a 200 without a body, which has to read as "no upgrade
                // information" and not as a decoding failure.
                EXPECT_FALSE(info.upgradeInfo);
            },
            "POST", "launch", R"({"app":{"id":"app.vorlix.vorlix","build":"42","version":"1.4.2","platform":"macOS"}})",
            HttpResponse::empty(200), false },
        { "verification code request",
            [](const Clients& c) -> Task<> {
                // The plain string under code_id comes back as a typed identifier, with the text
                // in its base.
                const auto codeID = co_await requestVerificationCode(c.anonymous(), "ada@example.com");
                EXPECT_EQ(codeID.base, "code-9");
            },
            "POST", "users/request-verification-code", R"({"email":"ada@example.com"})", HttpResponse::json(200, R"({"code_id":"code-9"})"),
            false },
        { "verification code confirmation",
            [=](const Clients& c) -> Task<> {
                // The same code as in the request row above, now on its way back to the service as
                // code_id.
                const VerificationCodeID codeID("code-9");
                expectSignedIn(co_await confirmVerificationCode(c.anonymous(), codeID, "123456"));
            },
            "POST", "users/confirm-verification-code", R"({"code_id":"code-9","verification_code":"123456"})",
            HttpResponse::json(200, signInAnswer), false },
        { "apple sign-in with required values only",
            [=](const Clients& c) -> Task<> { expectSignedIn(co_await signInWithApple(c.anonymous(), "identity", "client")); }, "POST",
            "users/sign-in-with-apple", R"({"identity_token":"identity","client_id":"client"})", HttpResponse::json(200, signInAnswer),
            false },
        { "apple sign-in with every value",
            [=](const Clients& c) -> Task<> {
                // The optional values follow in the order nonce, email, given name, family name.
                // The empty email is still sent as "email":"", whereas the row before, which gives
                // none of the four, expects none of their keys in the body.
                expectSignedIn(co_await signInWithApple(c.anonymous(), "identity", "client", "n", "", "Ada", "L"));
            },
            "POST", "users/sign-in-with-apple",
            R"({"identity_token":"identity","client_id":"client","nonce":"n","email":"","given_name":"Ada","family_name":"L"})",
            HttpResponse::json(200, signInAnswer), false },
        { "google sign-in",
            [=](const Clients& c) -> Task<> { expectSignedIn(co_await signInWithGoogle(c.anonymous(), "id-token", "client")); }, "POST",
            "users/sign-in-with-google-token", R"({"id_token":"id-token","client_id":"client"})", HttpResponse::json(200, signInAnswer),
            false },
        { "handoff code exchange",
            [=](const Clients& c) -> Task<> { expectSignedIn(co_await exchangeHandoffCode(c.anonymous(), "code", "verifier")); }, "POST",
            "users/handoff-codes/exchange", R"({"code":"code","code_verifier":"verifier"})", HttpResponse::json(200, signInAnswer), false },
        { "current user with a stored token",
            [](const Clients& c) -> Task<> {
                // The token is an argument because the client is anonymous: a stored token can be
                // tried before there is an authenticated client.
                const User user = co_await me(c.anonymous(), "stored-token");
                EXPECT_EQ(user.email, "ada@example.com");
            },
            "GET", "users/me", std::nullopt, HttpResponse::json(200, std::string(R"({"user":)") + userJSON + "}"), true, "stored-token" },
        { "empty instructions",
            [](const Clients& c) -> Task<> {
                // An empty text is a value of its own and must go out as "instructions":"", not be
                // left out of the body.
                const User user = co_await updateInstructions(c.authenticated(), "");
                // The user comes from the answer. It says "Be brief" although "" was sent, so a
                // call that echoed its argument would fail here.
                EXPECT_EQ(user.instructions, "Be brief");
            },
            "POST", "users/me/instructions", R"({"instructions":""})",
            HttpResponse::json(200, std::string(R"({"user":)") + userJSON + "}") },
        { "account deletion", [](const Clients& c) -> Task<> { co_await deleteAccount(c.authenticated()); }, "DELETE", "users/me",
            std::nullopt, HttpResponse::json(200, "[1, 2]") },
        { "sign-out", [](const Clients& c) -> Task<> { co_await logout(c.authenticated()); }, "POST", "users/logout", "{}",
            HttpResponse::empty(204) },
    });
}

TEST_F(EndpointsIntegration, LoginRequestCallsKeepTheIdentifierOneSegment)
{
    // The second identifier holds the characters that would end or split a path segment.
    // "a/b?c#d%" has to become a%2Fb%3Fc%23d%25; an unescaped "/" would add a segment, "?" would
    // start the query and "#" the fragment. Its answer has an arbitrary status text, which the
    // call accepts.
    run({
        { "fetch",
            [](const Clients& c) -> Task<> {
                const auto request = co_await loginRequest(c.authenticated(), LoginRequest::ID("req-1"));
                EXPECT_EQ(request.displayName, "Ada's iPad");
                EXPECT_EQ(request.expiresAt, Date::fromUnix(1577836800)); // long past, returned all the same
            },
            "GET", "users/login-requests/req-1", std::nullopt,
            HttpResponse::json(200, std::string(R"({"login_request":)") + loginRequestJSON + "}") },
        { "verify with an identifier holding delimiters",
            [](const Clients& c) -> Task<> { co_await verifyLoginRequest(c.authenticated(), LoginRequest::ID("a/b?c#d%")); }, "POST",
            "users/login-requests/a%2Fb%3Fc%23d%25/verify", "{}", HttpResponse::json(200, R"({"status":"anything"})") },
    });
}

// Keeps std::nullopt and "" apart: the first leaves the key "text" out, the second sends it empty.
TEST_F(EndpointsIntegration, ResponseFeedbackSendsTheCommentOnlyWhenGiven)
{
    run({
        { "without comment",
            [](const Clients& c) -> Task<> {
                co_await submitResponseFeedback(
                    c.authenticated(), MessageID::verbatim("M-1"), ResponseFeedbackSentiment::positive, std::nullopt);
            },
            "POST", "response-feedback", R"({"message_id":"M-1","sentiment":"positive"})" },
        { "with an empty comment",
            [](const Clients& c) -> Task<> {
                co_await submitResponseFeedback(c.authenticated(), MessageID::verbatim("M-1"), ResponseFeedbackSentiment::negative, "");
            },
            "POST", "response-feedback", R"({"message_id":"M-1","sentiment":"negative","text":""})", HttpResponse::json(200, "\"ok\"") },
    });
}

TEST_F(EndpointsIntegration, ServiceErrorBodiesBecomeTheUsersMessages)
{
    // One call serves for every answer below, since the message depends on the answer and not on
    // the endpoint.
    const EndpointCall fetch = [](const Clients& c) -> Task<> { co_await loginRequest(c.authenticated(), LoginRequest::ID("req-1")); };
    // The service's message is used only when the body also has a status that is a string. For
    // 404, "not_found" gives "Gone", while the number 404 or no status at all gives the fixed
    // text. Other 4xx and 5xx answers put "Client error: " or "Server error: " in front, with a
    // general text when the body is empty or not JSON. 304 and 700 fall outside those ranges and
    // have texts of their own.
    const struct {
        HttpResponse answer;
        std::string description;
    } cases[] = {
        { HttpResponse::json(404, R"({"message":"Gone","status":"not_found"})"), "Gone" },
        { HttpResponse::json(404, R"({"message":"Gone","status":404})"), "The requested resource was not found" },
        { HttpResponse::json(404, R"({"message":"Gone"})"), "The requested resource was not found" },
        { HttpResponse::json(401, R"({"message":"Session expired","status":"unauthorized","trace":"x"})"),
            "Client error: Session expired" },
        { HttpResponse::empty(403), "Client error: An unknown client error occurred" },
        { HttpResponse::json(503, R"({"message":"Down for maintenance","status":"unavailable"})"), "Server error: Down for maintenance" },
        { HttpResponse::text(500, "<html>oops</html>", "text/html"), "Server error: An unknown server error occurred" },
        { HttpResponse::empty(304), "Unhandled status code 304" },
        { HttpResponse::text(700, "odd"), "Unknown response code" },
    };
    // The first member of what failureOf returns is the error, and its description is the text
    // compared.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(fetch, c.answer).first.description(), c.description);
}

TEST_F(EndpointsIntegration, AccountAnswersMissingWhatTheCallNeedsFailToDecode)
{
    // These answers all have status 200, so the failure must come from reading the body. The date
    // row has a space where ISO 8601 has the "T". The last row shows that feedback, though it
    // returns nothing, still refuses a body that is not JSON; the JSON string "ok" passes in the
    // feedback test above.
    runFailures({
        { "sign-in without session token", [](const Clients& c) -> Task<> { co_await exchangeHandoffCode(c.anonymous(), "c", "v"); },
            HttpResponse::json(200, std::string(R"({"user":)") + userJSON + "}") },
        { "sign-in with an empty answer", [](const Clients& c) -> Task<> { co_await signInWithGoogle(c.anonymous(), "t", "c"); },
            HttpResponse::empty(200) },
        { "verification without status",
            [](const Clients& c) -> Task<> { co_await verifyLoginRequest(c.authenticated(), LoginRequest::ID("r")); },
            HttpResponse::json(200, "{}") },
        { "login request with a date in another form",
            [](const Clients& c) -> Task<> { co_await loginRequest(c.authenticated(), LoginRequest::ID("r")); },
            HttpResponse::json(200, R"({"login_request":{"id":"r","display_name":"x","expires_at":"2020-01-01 00:00:00Z"}})") },
        { "response feedback answered with something that is not JSON",
            [](const Clients& c) -> Task<> {
                co_await submitResponseFeedback(
                    c.authenticated(), MessageID::verbatim("m"), ResponseFeedbackSentiment::positive, std::nullopt);
            },
            HttpResponse::text(200, "thanks!") },
    });
}

} // namespace vorlix::endpointsAccountIntegrationTests
