// The App Store Connect web-session client against a loopback stand-in of the web site, on a
// manual clock so that the download's and the lookup's waits take no real time.
#include "DeploySiteFixture.h"

#include "Base/JSON/DecodingError.h"
#include "Base/Logging/Logger.h"
#include "Net/HTTP/TransportError.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using namespace std::chrono_literals;
using test::HttpResponse;
using Case = IrisError::Case;

// Gives each test a site, a clock that stands still until it is moved, and a capture of the log.
// Tests that go through several scripts build a site of their own for each, so that requests and
// leftover answers do not mix.
class IrisAPIClientTest : public ::testing::Test {
protected:
    test::FakeAppStoreConnectSite site;
    ManualClock clock;
    // Declared after the clock it refers to. Members are destroyed in reverse order, so the
    // override ends while the clock still exists.
    Clock::Override clockOverride { clock };
    Logger::Capture log;

    // Runs the whole call to its end and returns its value or its exception, together with the
    // time it spent waiting. With no sender given, the requests go to the site; a sender answers
    // them in its place.
    test::TimedOutcome<IrisAPIClient::CreatedAPIKey> create(IrisAPIClient::Sender sender = {})
    {
        return test::runOnManualClock(clock, IrisAPIClient::createAPIKey(test::signedInCookies(), "Vorlix Access", std::move(sender)));
    }
};

TEST_F(IrisAPIClientTest, CreatesAKeyWithTheSignInCookiesAndReturnsItsThreeValues)
{
    auto outcome = create();
    ASSERT_TRUE(outcome.value) << test::failureText(outcome.error);
    EXPECT_EQ(
        *outcome.value, (IrisAPIClient::CreatedAPIKey { "KEY1234567", "69a6de70-aaaa-47e3-e053-5b8c7c11a4d1", test::samplePrivateKey }));
    // When each step succeeds at the first try, the call does not wait at all.
    EXPECT_EQ(outcome.waited, 0s);
    // The site's cookies go to the site, the other host's stay behind.
    for (const auto& request : site.server.requests())
        EXPECT_EQ(request.header("Cookie"), "myacinfo=SESSION; dqsid=D") << request.target;
    // Later requests have paths that begin with this one, so the creation is looked up as the
    // first entry.
    const auto creation = site.requestsTo("/iris/v1/apiKeys");
    ASSERT_FALSE(creation.empty());
    // Compared as text, so the order of the members counts as well as their values.
    EXPECT_EQ(creation[0].body,
        R"({"data":{"type":"apiKeys","attributes":{"nickname":"Vorlix Access","allAppsVisible":true,"roles":["ADMIN"],"keyType":"PUBLIC_API"}}})");
    EXPECT_EQ(creation[0].header("Content-Type"), "application/json");
    const auto download = site.requestsTo("/iris/v1/apiKeys/KEY1234567");
    // The issuer lookup's path begins with the download's and is counted here too. One download
    // and one lookup make two, with the download first.
    ASSERT_GE(download.size(), 2u);
    // The download asks for this one field of the key.
    EXPECT_EQ(download[0].queryItem("fields[apiKeys]"), "privateKey");
    // Neither the cookies nor the key reach the log.
    EXPECT_FALSE(log.contains("SESSION"));
    EXPECT_FALSE(log.contains("PRIVATE KEY"));
}

// Runs the same call against a site that hands out the two values and one that does not.
TEST_F(IrisAPIClientTest, SendsTheSessionsCSRFValuesBackOnlyWhenItGaveThem)
{
    for (bool sendsCSRF : { true, false }) {
        test::FakeAppStoreConnectSite own;
        own.sendsCSRF = sendsCSRF;
        auto outcome = test::runOnManualClock(clock, IrisAPIClient::createAPIKey(test::signedInCookies(), "Vorlix Access"));
        ASSERT_TRUE(outcome.value) << test::failureText(outcome.error);
        const auto& requests = own.server.requests();
        // Session, creation, download and issuer lookup, one request each.
        ASSERT_EQ(requests.size(), 4u);
        // The values come with the answer to this first request, so it cannot carry them yet. The
        // loop below therefore starts at 1.
        EXPECT_FALSE(requests[0].header("csrf"));
        for (std::size_t index = 1; index < requests.size(); ++index) {
            // For a site that gave no values the header has to be missing altogether; an empty one
            // would not equal nullopt.
            EXPECT_EQ(requests[index].header("csrf"), sendsCSRF ? std::optional<std::string>("C1") : std::nullopt)
                << requests[index].target;
            EXPECT_EQ(requests[index].header("csrf_ts"), sendsCSRF ? std::optional<std::string>("T1") : std::nullopt)
                << requests[index].target;
            EXPECT_EQ(requests[index].header("Accept"), "application/json");
        }
    }
}

// Scripts one refusal per row and checks the kind of failure, its text and how far the call got.
TEST_F(IrisAPIClientTest, RefusalsOfTheSiteBecomeTheirOwnFailures)
{
    struct Row {
        const char* name;
        std::function<void(test::FakeAppStoreConnectSite&)> script;
        Case expected;
        std::string text;
        // The number of requests shows where the call stopped: 1 after the session, 2 after the
        // creation, 3 after the download. A refusal that was wrongly retried would raise it.
        std::size_t requests;
    };
    // A creation failure quotes the site's detail and falls back to "unknown error" for a body
    // that is empty, not JSON or without a detail. The other steps name the HTTP status. A
    // download can therefore fail with HTTP 200, when the answer arrived but its key could not be
    // decoded; that is not waited for either, so the count stays at 3.
    const std::vector<Row> rows {
        { "session refused", [](auto& s) { s.sessionAnswers.push_back(HttpResponse::json(403, "{}")); }, Case::sessionFailed,
            "Failed to establish a session with App Store Connect (HTTP 403).", 1 },
        { "creation refused with a detail",
            [](auto& s) {
                s.createAnswers.push_back(HttpResponse::json(409, R"({"errors":[{"detail":"A key named Vorlix Access exists"}]})"));
            },
            Case::keyCreationFailed, "Failed to create API key: A key named Vorlix Access exists.", 2 },
        { "creation refused with an empty body", [](auto& s) { s.createAnswers.push_back(HttpResponse::empty(409)); },
            Case::keyCreationFailed, "Failed to create API key: unknown error.", 2 },
        { "creation refused with a body that is no JSON",
            [](auto& s) { s.createAnswers.push_back(HttpResponse::text(409, "<html>busy</html>")); }, Case::keyCreationFailed,
            "Failed to create API key: unknown error.", 2 },
        { "creation refused with an error without detail",
            [](auto& s) { s.createAnswers.push_back(HttpResponse::json(409, R"({"errors":[{}]})")); }, Case::keyCreationFailed,
            "Failed to create API key: unknown error.", 2 },
        { "download refused", [](auto& s) { s.downloadAnswers.push_back(HttpResponse::json(500, "{}")); }, Case::keyDownloadFailed,
            "Failed to download the API key (HTTP 500).", 3 },
        { "download of a key that is no Base64",
            [](auto& s) { s.downloadAnswers.push_back(HttpResponse::json(200, R"({"data":{"attributes":{"privateKey":"%%%"}}})")); },
            Case::keyDownloadFailed, "Failed to download the API key (HTTP 200).", 3 },
        { "download of a key that is no UTF-8",
            [](auto& s) { s.downloadAnswers.push_back(HttpResponse::json(200, R"({"data":{"attributes":{"privateKey":"/w=="}}})")); },
            Case::keyDownloadFailed, "Failed to download the API key (HTTP 200).", 3 },
        { "issuer missing twice",
            [](auto& s) {
                // Two refusals are needed because the lookup is tried twice. With a single one the
                // second try would get the site's normal answer. Three earlier requests and two
                // lookups make 5.
                s.issuerAnswers.push_back(HttpResponse::json(500, "{}"));
                s.issuerAnswers.push_back(HttpResponse::json(500, "{}"));
            },
            Case::issuerIdFetchFailed, "Failed to retrieve the Issuer ID (HTTP 500).", 5 },
    };
    for (const auto& row : rows) {
        // A new site per row starts with no recorded requests and no scripted answers, which the
        // count at the end relies on.
        test::FakeAppStoreConnectSite own;
        row.script(own);
        auto outcome = test::runOnManualClock(clock, IrisAPIClient::createAPIKey(test::signedInCookies(), "Vorlix Access"));
        ASSERT_FALSE(outcome.value) << row.name;
        try {
            // Rethrown so that the failure can be caught by type and asked for its case and text.
            // Another exception is reported under the row's name, and the remaining rows still
            // run.
            std::rethrow_exception(outcome.error);
        } catch (const IrisError& error) {
            EXPECT_EQ(error.errorCase(), row.expected) << row.name;
            EXPECT_EQ(error.displayDescription(), row.text) << row.name;
        } catch (const std::exception& other) {
            ADD_FAILURE() << row.name << ": " << other.what();
        }
        EXPECT_EQ(own.server.requestCount(), row.requests) << row.name;
    }
}

// An answer with status 0 stands for one that carries no HTTP status. The failure text shows it as
// -1, except for the creation, whose text has no status in it.
TEST_F(IrisAPIClientTest, AnswersThatAreNotHTTPReportMinusOne)
{
    struct Row {
        // Written without the leading slash, in the form the sender below compares.
        std::string path;
        std::string text;
    };
    for (const auto& row : std::vector<Row> {
             { "olympus/v1/session", "Failed to establish a session with App Store Connect (HTTP -1)." },
             { "iris/v1/apiKeys", "Failed to create API key: unknown error." },
             { "iris/v1/apiKeys/KEY1234567", "Failed to download the API key (HTTP -1)." },
             { "iris/v1/apiKeys/KEY1234567/provider", "Failed to retrieve the Issuer ID (HTTP -1)." },
         }) {
        std::vector<std::string> sent;
        // The site's answers up to the step under test, then one without an HTTP status.
        auto sender = [&sent, path = row.path](IrisAPIClient::Request request, std::stop_token) -> Task<IrisAPIClient::Answer> {
            // Drops the leading slash of the URL's path.
            const std::string asked = request.url.path().mid(1).toStdString();
            sent.push_back(asked);
            // Checked before the normal answers, and on every request for this path, so the second
            // issuer lookup fails like the first.
            if (asked == path)
                co_return IrisAPIClient::Answer { 0, {}, {} };
            if (asked == "olympus/v1/session")
                co_return IrisAPIClient::Answer { 200, {}, {} };
            // The creation's id makes up the path of the next two requests, so it has to be the
            // KEY1234567 used in the rows.
            std::string body = asked == "iris/v1/apiKeys" ? R"({"data":{"id":"KEY1234567"}})"
                : asked.ends_with("/provider")            ? R"({"data":{"id":"ISSUER"}})"
                                                          : test::FakeAppStoreConnectSite::keyBody(test::samplePrivateKey);
            co_return IrisAPIClient::Answer { 200, {}, Data(body.begin(), body.end()) };
        };
        auto outcome = create(sender);
        EXPECT_EQ(test::failureText(outcome.error), row.text) << row.path;
        // Only the issuer lookup tries a second time.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), row.path), row.path.ends_with("/provider") ? 2 : 1) << row.path;
    }
}

TEST_F(IrisAPIClientTest, BodiesThatDoNotDecodeEndTheCallWithTheDecodingFailure)
{
    // Both answers are proper JSON with a success status but lack a part the client needs: the
    // creation has no id, the download no attributes.
    for (auto script : std::vector<std::function<void(test::FakeAppStoreConnectSite&)>> {
             [](auto& s) { s.createAnswers.push_back(HttpResponse::json(201, R"({"data":{}})")); },
             [](auto& s) { s.downloadAnswers.push_back(HttpResponse::json(200, R"({"data":{"id":"KEY1234567"}})")); },
         }) {
        test::FakeAppStoreConnectSite own;
        script(own);
        auto outcome = test::runOnManualClock(clock, IrisAPIClient::createAPIKey(test::signedInCookies(), "Vorlix Access"));
        ASSERT_TRUE(outcome.error);
        EXPECT_THROW(std::rethrow_exception(outcome.error), DecodingError);
        // A download without attributes ends the call at once, unlike one whose private key is
        // merely not there yet, which is waited for in the next test.
        EXPECT_EQ(outcome.waited, 0s);
    }
}

TEST_F(IrisAPIClientTest, TheDownloadWaitsForAKeyThatIsNotReadyYet)
{
    struct Row {
        const char* name;
        std::vector<HttpResponse> answers;
        // The sum of the waits between the downloads. They double from one second: two answers
        // that are not ready cost 1 + 2 = 3 seconds.
        Clock::Duration waited;
        bool succeeds;
    };
    std::vector<Row> rows;
    rows.push_back({ "404, 404, then the key", { HttpResponse::json(404, "{}"), HttpResponse::json(404, "{}") }, 3s, true });
    // A 403 counts as "not ready yet" here because of its detail, which says that the resource
    // does not exist.
    rows.push_back({ "403 naming a missing resource, then the key",
        { HttpResponse::json(403, R"({"errors":[{"detail":"The specified resource does not exist"}]})") }, 1s, true });
    rows.push_back({ "no private key yet, then the key", { HttpResponse::json(200, test::FakeAppStoreConnectSite::keyBody(std::nullopt)) },
        1s, true });
    // Seven downloads have six waits between them: 1 + 2 + 4 + 8 + 16 + 32 = 63 seconds. There is
    // no wait after the last one.
    std::vector<HttpResponse> never(7, HttpResponse::json(200, test::FakeAppStoreConnectSite::keyBody(std::nullopt)));
    rows.push_back({ "no private key seven times", never, 63s, false });
    for (const auto& row : rows) {
        test::FakeAppStoreConnectSite own;
        own.downloadAnswers.assign(row.answers.begin(), row.answers.end());
        auto outcome = test::runOnManualClock(clock, IrisAPIClient::createAPIKey(test::signedInCookies(), "Vorlix Access"));
        EXPECT_EQ(outcome.value.has_value(), row.succeeds) << row.name;
        EXPECT_EQ(outcome.waited, row.waited) << row.name;
        if (!row.succeeds) {
            // The key already exists on the site at this point, so the text names it and asks for
            // it to be deleted before another try.
            EXPECT_EQ(test::failureText(outcome.error),
                "The API key was created but could not be downloaded. Please go to App Store Connect, delete the key named \"Vorlix "
                "Access\", "
                "and try again. Alternatively, use the manual setup.");
            // Exactly seven also shows that no issuer lookup followed, since its path would be
            // counted here.
            EXPECT_EQ(own.requestsTo("/iris/v1/apiKeys/KEY1234567").size(), 7u);
        }
    }
}

TEST_F(IrisAPIClientTest, TheIssuerIsAskedForOnceMoreAfterTwoSeconds)
{
    // A single refusal, so the second lookup gets the site's normal answer and the call succeeds
    // after one wait of two seconds.
    site.issuerAnswers.push_back(HttpResponse::json(500, "{}"));
    auto outcome = create();
    ASSERT_TRUE(outcome.value) << test::failureText(outcome.error);
    EXPECT_EQ(outcome.value->issuerID, "69a6de70-aaaa-47e3-e053-5b8c7c11a4d1");
    EXPECT_EQ(outcome.waited, 2s);
}

TEST_F(IrisAPIClientTest, ATransportFailureEndsTheCallAsItCame)
{
    HttpResponse cut = HttpResponse::json(200, "{\"data\":");
    cut.cutAtEnd = true;
    // Announces 400 bytes where the body has 8 and the connection is then cut. The client sees a
    // broken transfer, not a complete answer with bad JSON.
    cut.headers.push_back({ "Content-Length", "400" });
    site.createAnswers.push_back(std::move(cut));
    auto outcome = create();
    ASSERT_TRUE(outcome.error);
    // The failure keeps its own type and is not turned into an IrisError of the creation step.
    EXPECT_THROW(std::rethrow_exception(outcome.error), TransportError);
    // The creation is not sent a second time after the failure.
    EXPECT_EQ(site.requestsTo("/iris/v1/apiKeys").size(), 1u);
}

TEST_F(IrisAPIClientTest, AStopDuringTheDownloadsWaitEndsTheCallAsCancelled)
{
    // One answer that is not ready is enough to bring the call into its first wait.
    site.downloadAnswers.push_back(HttpResponse::json(404, "{}"));
    std::stop_source stop;
    // The result and the flag are shared with the coroutine, so they stay valid for it even if an
    // ASSERT ends the test early.
    auto outcome = std::make_shared<std::exception_ptr>();
    auto done = std::make_shared<bool>(false);
    // Captures nothing and takes its arguments by value, so they live in the coroutine itself and
    // not in this lambda. Whatever the call throws is stored, as nothing awaits the driver.
    auto drive = [](std::shared_ptr<std::exception_ptr> out, std::shared_ptr<bool> finished, std::stop_token token) -> Task<> {
        try {
            co_await IrisAPIClient::createAPIKey(test::signedInCookies(), "Vorlix Access", token);
        } catch (...) {
            *out = std::current_exception();
        }
        *finished = true;
    };
    auto driver = drive(outcome, done, stop.get_token());
    // A pending alarm shows that the call has reached its wait. A stop requested earlier would
    // test another moment of the call.
    ASSERT_TRUE(test::spinUntil([&] { return clock.pendingAlarmCount() > 0; }));
    stop.request_stop();
    // The clock is not moved in this test, so the wait can end through the stop alone.
    ASSERT_TRUE(test::spinUntil([&] { return *done; }));
    EXPECT_TRUE(isCancellation(*outcome));
}

} // namespace
} // namespace vorlix
