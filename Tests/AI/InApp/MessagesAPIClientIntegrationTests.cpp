/*
 * Runs the streaming and token-count calls of MessagesAPIClient against test servers and checks
 * both sides: what the server received and what the caller got back. A test prepares the server,
 * builds a client from a configuration pointing at it, then drives the coroutine tasks to their
 * end with awaitTask. Failures come out of awaitTask as exceptions, and failureOf turns a
 * MessagesAPIError into a value to compare. An opened stream is read event by event with next()
 * until it gives nothing or throws.
 */
#include "AI/InApp/MessagesAPI/MessagesAPIClient.h"

#include "AI/InApp/MessagesAPI/MessagesAPIError.h"
#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"
#include "Support/HangUpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vorlix;
using test::FakeMessagesServer;
using test::HttpResponse;
using test::awaitTask;
using test::spinUntil;

namespace {

constexpr const char* key = "sk-client-secret-41";
const std::string body = R"({"model":"claude-sonnet-4-6","messages":[],"max_tokens":10,"stream":true})";

// The path is appended to the server's address, which lets a test put the service below a path
// prefix. An empty path leaves the bare address.
MessagesAPIClient::Configuration configurationFor(const FakeMessagesServer& server, const std::string& path = "")
{
    MessagesAPIClient::Configuration configuration;
    configuration.baseURL = QUrl(QString::fromStdString(server.baseURL() + path));
    configuration.apiKey = key;
    return configuration;
}

// Only MessagesAPIError is caught; another exception passes through and fails the test by itself.
// If nothing is thrown, the failure is recorded without ending the test, and a made-up
// invalidResponse error is returned so that the caller's comparisons can still run.
MessagesAPIError failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const MessagesAPIError& error) {
        return error;
    }
    ADD_FAILURE() << "no MessagesAPIError";
    return MessagesAPIError::invalidResponse("none");
}

} // namespace

TEST(MessagesAPIClient, AStreamedRequestCarriesTheAPIsHeadersUnderTheServicePath)
{
    FakeMessagesServer server;
    server.http().setHandler([](const test::HttpRequest&) { return FakeMessagesServer::text("Hi").response; });
    // The trailing slash must not double: joined with v1/messages, the path has single slashes
    // throughout.
    MessagesAPIClient client(configurationFor(server, "/1a2b3c4d/5e6f7a8b/"));
    auto stream = awaitTask(client.stream(body, { "beta-one", "beta-two" }));
    const auto& request = server.http().request(0);
    EXPECT_EQ(request.path, "/1a2b3c4d/5e6f7a8b/v1/messages");
    EXPECT_EQ(request.header("x-api-key"), std::optional<std::string>(key));
    EXPECT_EQ(request.header("anthropic-version"), std::optional<std::string>("2023-06-01"));
    EXPECT_EQ(request.header("anthropic-beta"), std::optional<std::string>("beta-one,beta-two"));
    EXPECT_EQ(request.header("content-type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(request.body, body);
}

TEST(MessagesAPIClient, AnUnusableConfigurationSendsNothing)
{
    FakeMessagesServer server;
    struct Case {
        const char* name;
        std::string url;
        std::string key;
    };
    // Each row breaks one thing. The last has a usable address, so a request sent without a key
    // would reach the server and show in the count below.
    const std::vector<Case> cases {
        { "no address", "", key },
        { "plain http to another host", "http://example.com", key },
        { "another scheme", "ftp://127.0.0.1", key },
        { "no key", server.baseURL(), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessagesAPIClient::Configuration configuration;
        configuration.baseURL = QUrl(QString::fromStdString(c.url));
        configuration.apiKey = c.key;
        MessagesAPIClient client(configuration);
        const auto error = failureOf([&] { awaitTask(client.stream(body)); });
        EXPECT_EQ(error.errorCase(), MessagesAPIError::Case::notConfigured);
    }
    EXPECT_EQ(server.http().requestCount(), 0u);
}

TEST(MessagesAPIClient, FailuresBeforeTheStreamAreTheAPIsErrors)
{
    struct Case {
        const char* name;
        HttpResponse response;
        MessagesAPIError::Case errorCase;
        int status;
        std::string shown;
    };
    std::vector<Case> cases;
    cases.push_back({ "400", FakeMessagesServer::error(400, "invalid_request_error", "max_tokens: too large").response, MessagesAPIError::Case::status,
        400, "max_tokens: too large" });
    cases.push_back({ "529 with a request id",
        FakeMessagesServer::error(529, "overloaded_error", "Overloaded").response.withHeader("request-id", "req_5"), MessagesAPIError::Case::status, 529,
        "Overloaded" });
    // Following the redirect would give a different outcome than status 307. With no error body to
    // quote, the shown text is built from the status number.
    cases.push_back({ "a redirect is not followed", HttpResponse::empty(307).withHeader("Location", "http://127.0.0.2:9/v1/messages"),
        MessagesAPIError::Case::status, 307, "The server answered with status 307." });
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per row starts the count at zero, so the 1 expected below means that
        // neither the 529 nor the redirect led to a second request.
        FakeMessagesServer server;
        server.http().setHandler([response = c.response](const test::HttpRequest&) { return response; });
        MessagesAPIClient client(configurationFor(server));
        const auto error = failureOf([&] { awaitTask(client.stream(body)); });
        EXPECT_EQ(error.errorCase(), c.errorCase);
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(error.displayDescription(), c.shown);
        EXPECT_EQ(server.http().requestCount(), 1u);
    }
}

TEST(MessagesAPIClient, AStreamBrokenOffEndsAfterWhatArrived)
{
    FakeMessagesServer server;
    auto answer = FakeMessagesServer::events({ FakeMessagesServer::messageStartEvent("m"), JSON { { "type", "ping" } } });
    answer.response.cutAtEnd = true;
    server.enqueue(std::move(answer));
    MessagesAPIClient client(configurationFor(server));
    auto stream = awaitTask(client.stream(body));
    std::vector<std::string> types;
    try {
        // Events read before the break are kept even if a later next() throws, because types lives
        // outside the try.
        while (auto event = awaitTask(stream.next()))
            types.push_back(event->type);
    } catch (const MessagesAPIError& error) {
        // Whether a cut chunked body is an error is the network layer's call; either way the
        // stream ends, with nothing invented.
        EXPECT_EQ(error.errorCase(), MessagesAPIError::Case::transport);
    }
    EXPECT_EQ(types, (std::vector<std::string> { "message_start", "ping" }));
}

TEST(MessagesAPIClient, AStreamPastItsBoundsFailsAfterTheEventsBeforeIt)
{
    FakeMessagesServer server;
    server.enqueue(FakeMessagesServer::events({ FakeMessagesServer::messageStartEvent("m"),
        JSON { { "type", "content_block_delta" }, { "delta", JSON { { "type", "text_delta" }, { "text", std::string(5000, 'x') } } } },
        JSON { { "type", "message_stop" } } }));
    auto configuration = configurationFor(server);
    // The text of 5000 characters alone makes the delta's line longer than 4096, while
    // message_start stays below it. The limit is set before the client is built from the
    // configuration.
    configuration.maximumLineLength = 4096;
    MessagesAPIClient client(configuration);
    auto stream = awaitTask(client.stream(body));
    auto first = awaitTask(stream.next());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->type, "message_start");
    const auto error = failureOf([&] {
        while (awaitTask(stream.next())) { }
    });
    EXPECT_EQ(error.errorCase(), MessagesAPIError::Case::invalidResponse);
}

TEST(MessagesAPIClient, AStoppedReadAbortsTheTransfer)
{
    FakeMessagesServer server;
    server.enqueue(FakeMessagesServer::stalled("Thinking"));
    MessagesAPIClient client(configurationFor(server));
    auto stream = awaitTask(client.stream(body));
    std::stop_source source;
    // The closure keeps the captured references for the coroutine, so it has to be a named
    // variable that outlives the task; a temporary lambda would leave them dangling after a
    // suspension.
    auto reading = [&]() -> Task<std::size_t> {
        std::size_t count = 0;
        while (co_await stream.next(source.get_token()))
            ++count;
        co_return count;
    };
    auto task = reading();
    // Stopping earlier could cancel before the response is under way, and the server would have
    // nothing to see abandoned. Once it holds one response, the transfer is open.
    ASSERT_TRUE(spinUntil([&] { return server.http().heldCount() == 1; }));
    source.request_stop();
    EXPECT_THROW(awaitTask(std::move(task)), CancelledError);
    // The server may notice the abandoned response a little later than the reader stops, so this
    // is waited for, not checked at once.
    EXPECT_TRUE(spinUntil([&] { return server.http().abandonedResponseCount() == 1; }));
}

TEST(MessagesAPIClient, ATokenCountReadsTheCountOrFails)
{
    FakeMessagesServer server;
    MessagesAPIClient client(configurationFor(server));
    // Opened before the first call so that log records from both calls are searched for the key.
    Logger::Capture capture;
    // Two messages in the request give 2 * 100 + 7 = 207.
    server.setTokenCounter([](const JSON& request) { return std::optional<std::int64_t>(request["messages"].size() * 100 + 7); });
    EXPECT_EQ(awaitTask(client.countTokens(R"({"model":"m","messages":[{},{}]})")), 207);
    EXPECT_FALSE(server.http().requests().back().header("anthropic-beta").has_value());

    server.setTokenCounter([](const JSON&) { return std::nullopt; });
    const auto error = failureOf([&] { awaitTask(client.countTokens(R"({"model":"m","messages":[]})")); });
    EXPECT_EQ(error.errorCase(), MessagesAPIError::Case::status);
    EXPECT_EQ(error.statusCode(), 500);
    EXPECT_EQ(error.errorType(), "api_error");
    EXPECT_EQ(std::string(error.what()).find(key), std::string::npos);
    EXPECT_FALSE(capture.contains(key));
}

// The request that starts a paid model turn reaches the provider once, even when the connection
// drops after it went out: the caller hears of the failure and decides. A token count too.
TEST(MessagesAPIClient, ARequestWhoseConnectionDropsAfterItWentOutIsSentOnce)
{
    test::HangUpServer server(0);
    MessagesAPIClient::Configuration configuration;
    configuration.baseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    configuration.apiKey = key;
    MessagesAPIClient client(configuration);
    EXPECT_EQ(failureOf([&] { awaitTask(client.stream(body)); }).errorCase(), MessagesAPIError::Case::transport);
    EXPECT_EQ(failureOf([&] { awaitTask(client.countTokens(body)); }).errorCase(), MessagesAPIError::Case::transport);
    // One line per call, in call order: a silent resend would add a third.
    EXPECT_EQ(server.requestLines(), (std::vector<std::string> { "POST /v1/messages HTTP/1.1", "POST /v1/messages/count_tokens HTTP/1.1" }));
}
