/*
 * Exercises the service's HTTP layer without a network: the default headers, the JSON request and
 * answer path, the typed calls of the API clients, and the text of their errors. A scripted
 * transport stands in for the real one; it records each request and then runs a function that
 * returns a response or throws. The fixture gives one such transport to an anonymous and a
 * signed-in client, so a test sets the answer, awaits a call and then looks at the result or at
 * the recorded requests. Calls expected to fail go through `failureOf`, which hands back the
 * service error for comparison.
 */
#include "Base/Logging/Console.h"
#include "Base/Logging/Logger.h"
#include "Service/Transport/APIClient.h"
#include "Service/Transport/DefaultRequestHeaders.h"
#include "Net/HTTP/TransportError.h"
#include "Support/AwaitTask.h"
#include "Service/TransportTests.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

using vorlix::BundleInfo;
using vorlix::HTTPHeaderFields;

// The token is copied as it stands, without trimming: " spaced " gives "Bearer  spaced " with two
// spaces after the scheme. Only a token of `nullopt` leaves the Authorization header out. A
// version or build the bundle doesn't declare drops its own header and leaves the others alone.
TEST(DefaultRequestHeaders, CarryTheTokenAndTheDeclaredVersions)
{
    const BundleInfo full { "app.vorlix.vorlix", "1.4.2", "812" };
    const BundleInfo noBuild { "app.vorlix.vorlix", "1.4.2", std::nullopt };
    struct Case {
        std::optional<std::string> token;
        BundleInfo bundle;
        HTTPHeaderFields expected;
    };
    const Case cases[] = {
        { "t0k", full, { { "Authorization", "Bearer t0k" }, { "X-Vorlix-Version", "1.4.2" }, { "X-Vorlix-Build", "812" } } },
        { std::nullopt, full, { { "X-Vorlix-Version", "1.4.2" }, { "X-Vorlix-Build", "812" } } },
        { "", noBuild, { { "Authorization", "Bearer " }, { "X-Vorlix-Version", "1.4.2" } } },
        { " spaced ", BundleInfo {}, { { "Authorization", "Bearer  spaced " } } },
    };
    // Whole maps are compared, so a header too many fails a row just as a missing one does.
    for (const auto& c : cases)
        EXPECT_EQ(vorlix::defaultRequestHeaders(c.token, c.bundle), c.expected);
}

TEST(DefaultRequestHeaders, ReadTheApplicationsDeclaredInfo)
{
    // The one-argument call below takes no bundle, so the override has to be in place before it
    // and stay alive until it returns.
    BundleInfo::Override bundle({ "app.vorlix.vorlix", "2.0", "9" });
    // The parentheses around the expected map are needed: braces don't shield commas from the
    // preprocessor, which would otherwise split the map into several macro arguments.
    EXPECT_EQ(vorlix::defaultRequestHeaders(std::nullopt), (HTTPHeaderFields { { "X-Vorlix-Version", "2.0" }, { "X-Vorlix-Build", "9" } }));
}

// ---- JSON request execution and the typed calls, over a scripted transport ----------------

namespace {

using vorlix::APIClient;
using vorlix::AuthenticatedAPIClient;
using vorlix::CancelledError;
using vorlix::Console;
using vorlix::Data;
using vorlix::Date;
using vorlix::DecodingError;
using vorlix::EmptyResponse;
using vorlix::HTTPClient;
using vorlix::HTTPRequest;
using vorlix::HTTPResponse;
using vorlix::jsonField;
using vorlix::Task;
using vorlix::TransportError;
using vorlix::VorlixClientEnvironment;
using vorlix::VorlixClientError;
using vorlix::test::awaitTask;
using vorlix::test::failureOf;
using Case = VorlixClientError::Case;

// The range copy keeps the view's exact length and adds no terminator, so bytes that aren't valid
// UTF-8 reach the decoder unchanged.
Data bytes(std::string_view text)
{
    return Data(text.begin(), text.end());
}

// Replies with status 200 and an empty body until a test sets something else. An answer stays in
// force for all later requests until it is replaced, so one `answerWith` can serve several calls.
class ScriptedHTTPClient : public HTTPClient {
public:
    std::vector<HTTPRequest> requests;
    std::function<HTTPResponse(const HTTPRequest&)> answer = [](const HTTPRequest&) { return HTTPResponse { 200, {} }; };

    void answerWith(std::int64_t status, std::string_view body)
    {
        // The body is copied into the closure because `answer` outlives this call, while the view
        // may point into a string that is gone by the time a request is sent.
        answer = [status, body = bytes(body)](const HTTPRequest&) { return HTTPResponse { status, body }; };
    }

    Task<HTTPResponse> send(HTTPRequest request, std::stop_token) override
    {
        // Recorded before the answer runs, so a request is still counted when the answer throws.
        // An empty `requests` therefore means that the client never got as far as sending.
        requests.push_back(request);
        co_return answer(requests.back());
    }
};

// `note` is the one field an answer may leave out; a missing `id`, `name` or `created_at` makes
// decoding fail. The JSON names are given apart from the members, so `createdAt` is read from
// "created_at".
struct Item {
    std::string id;
    std::string name;
    Date createdAt;
    std::optional<std::string> note;

    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("id", &Item::id), jsonField("name", &Item::name), jsonField("created_at", &Item::createdAt),
            jsonField("note", &Item::note) };
    }
};

struct ItemsAnswer {
    std::vector<Item> items;
    static constexpr auto codingFields() { return std::tuple { jsonField("items", &ItemsAnswer::items) }; }
};

// Decodes from "{}" because its single field may be missing. That suits tests about status codes,
// where an empty body mustn't cause a decoding error of its own.
struct OptionalOnly {
    std::optional<std::string> hint;
    static constexpr auto codingFields() { return std::tuple { jsonField("hint", &OptionalOnly::hint) }; }
};

// Encodes to "{}", which makes it the body for a POST that has nothing to say.
struct NoFields {
    static constexpr auto codingFields() { return std::tuple {}; }
};

// An unset `branch` is left out of the encoded object rather than written as null, and it travels
// under the name "github_branch".
struct RenameBody {
    std::string name;
    std::optional<std::string> branch;
    static constexpr auto codingFields()
    {
        return std::tuple { jsonField("name", &RenameBody::name), jsonField("github_branch", &RenameBody::branch) };
    }
};

// Holds a double so that a test can pass NaN, a value JSON has no way to write.
struct Unencodable {
    double value;
    static constexpr auto codingFields() { return std::tuple { jsonField("value", &Unencodable::value) }; }
};

// `http` has to stay the first member: members are initialized in the order they are declared, and
// both clients take a copy of this pointer. As they share one transport, the calls of both end up
// in a single list, in the order they were sent.
struct Fixture {
    std::shared_ptr<ScriptedHTTPClient> http = std::make_shared<ScriptedHTTPClient>();
    APIClient anonymous { http, VorlixClientEnvironment::staging };
    AuthenticatedAPIClient signedIn { http, "t0k", VorlixClientEnvironment::makeLocal(4000) };
};

} // namespace

// The service's error body is only ever read; nothing can write one by mistake.
template<class T>
concept Writable = requires(const T& value, const vorlix::Encoding& e)
{
    // The call is only checked for being well formed and is not run. An encoder that is declared
    // but fails inside its body would still count as writable here, so leaving the encoder out
    // must show in the declaration.
    vorlix::JSONCodec<T>::encode(value, e);
};
static_assert(!Writable<vorlix::ErrorResponse>);

// The status picks the case, and the body can only supply the message. A message counts when the
// body decodes as the service's error, with both "message" and "status" as strings: a 404 with
// {"message":"Gone"} alone, or with a numeric status, falls back to the standard text. Extra keys
// such as "extra" do no harm.
TEST(JSONRequest, TurnsEachStatusIntoItsOutcome)
{
    struct Row {
        std::int64_t status;
        std::string body;
        Case expected;
        std::string description;
    };
    // The rows sit on the edges of the valid range: 99 and 600 are unknown codes, while 101, 301
    // and 304 are real ones that aren't handled. For those two cases the body is ignored, even a
    // well-formed one.
    const Row rows[] = {
        { 404, R"({"message":"Gone","status":"not_found"})", Case::notFound, "Gone" },
        { 404, "", Case::notFound, "The requested resource was not found" },
        { 404, R"({"message":"Gone"})", Case::notFound, "The requested resource was not found" },
        { 404, R"({"message":"Gone","status":404})", Case::notFound, "The requested resource was not found" },
        { 400, R"({"message":"bad","status":"x","extra":[1]})", Case::clientError, "Client error: bad" },
        { 401, R"({"message":"Sign in again","status":"unauthorized"})", Case::clientError, "Client error: Sign in again" },
        { 403, "", Case::clientError, "Client error: An unknown client error occurred" },
        { 500, R"({"message":"boom","status":"error"})", Case::serverError, "Server error: boom" },
        { 502, "<html><body>Bad gateway</body></html>", Case::serverError, "Server error: An unknown server error occurred" },
        { 101, "", Case::unhandledStatusCode, "Unhandled status code 101" },
        { 301, R"({"message":"moved","status":"x"})", Case::unhandledStatusCode, "Unhandled status code 301" },
        { 304, "", Case::unhandledStatusCode, "Unhandled status code 304" },
        { -1, "", Case::unknownResponseCode, "Unknown response code" },
        { 0, "", Case::unknownResponseCode, "Unknown response code" },
        { 99, "", Case::unknownResponseCode, "Unknown response code" },
        { 600, "", Case::unknownResponseCode, "Unknown response code" },
        { 999, "{}", Case::unknownResponseCode, "Unknown response code" },
    };
    Fixture f;
    for (const auto& row : rows) {
        f.http->answerWith(row.status, row.body);
        const auto error = failureOf(f.signedIn.get<OptionalOnly>("x"));
        EXPECT_EQ(error.errorCase(), row.expected) << row.status << " " << row.body;
        EXPECT_EQ(error.description(), row.description) << row.status << " " << row.body;
    }
    // The last row's answer, 999, is still in force here. An unknown code isn't carried in the
    // error, whereas an unhandled one such as 302 can be read back from it.
    EXPECT_EQ(failureOf(f.signedIn.get<OptionalOnly>("x")).statusCode(), std::nullopt);
    f.http->answerWith(302, "");
    EXPECT_EQ(failureOf(f.signedIn.get<OptionalOnly>("x")).statusCode(), 302);
}

// Keys the type doesn't declare, "extra" and "next" here, are skipped. An empty body is read as
// "{}", so it decodes into a type that requires no field, whether the status is 200, 201 or 204.
TEST(JSONRequest, DecodesSuccessfulAnswersAndReadsAnEmptyBodyAsAnEmptyObject)
{
    Fixture f;
    f.http->answerWith(200,
        R"({"items":[{"id":"a","name":"A","created_at":"2024-05-01T12:00:00.250Z","extra":true},)"
        R"({"id":"b","name":"B","created_at":"2024-05-01T12:00:00Z","note":"n"}],"next":null})");
    const auto answer = awaitTask(f.signedIn.get<ItemsAnswer>("items"));
    ASSERT_EQ(answer.items.size(), 2u);
    // The first date has a fraction of a second and the second has none; the same field must
    // accept both forms.
    EXPECT_EQ(answer.items[0].createdAt, *Date::parseISO8601("2024-05-01T12:00:00.250Z", Date::FractionalSeconds::With));
    EXPECT_EQ(answer.items[1].createdAt.unixTime(), 1714564800.0);
    EXPECT_EQ(answer.items[1].note, "n");

    for (const std::int64_t status : { 200, 201, 204 }) {
        f.http->answerWith(status, "");
        EXPECT_EQ(awaitTask(f.signedIn.get<OptionalOnly>("x")).hint, std::nullopt);
        awaitTask(f.signedIn.get<EmptyResponse>("x"));
        awaitTask(f.signedIn.get<NoFields>("x"));
    }
}

// Three outputs are compared for each bad answer. The description names the path with dots, as in
// items.0.created_at, and may quote the rejected date; the console line gives the kind of error
// and the path with brackets, as in items[0].created_at; the log must not contain the marker text
// planted in the bodies.
TEST(JSONRequest, ReportsADecodingFailureWithItsPathButNeverTheAnswer)
{
    struct Row {
        std::string body;
        std::string description;
        std::vector<std::string> console;
    };
    const std::string dash = " \u2014 ";
    // Decoding stops at the first failure: in the second row the next item has a number for its
    // name and a bad date as well, yet only items.0 is reported. The first row's empty body counts
    // as "{}", so it fails on the missing "items" key and not as invalid JSON. The last row isn't
    // valid UTF-8 and leaves the console empty.
    const Row rows[] = {
        { "", "Decoding failed: missing key 'items' at root" + dash + "No value associated with key \"items\".",
            { "Decoding error: keyNotFound(\"items\") at root" } },
        { R"({"items":[{"id":"a","name":"A","created_at":"x"},{"id":"b","name":7,"created_at":"sk-live-123"}]})",
            "Decoding failed: Date parsing failed: x at items.0.created_at", { "Decoding error: dataCorrupted at items[0].created_at" } },
        { R"({"items":[{"id":"a","name":"sk-live-123","created_at":"2024-05-01 12:00:00Z"}]})",
            "Decoding failed: Date parsing failed: 2024-05-01 12:00:00Z at items.0.created_at",
            { "Decoding error: dataCorrupted at items[0].created_at" } },
        { R"({"items":[{"id":"a","name":"A","created_at":1}]})",
            "Decoding failed: type mismatch (expected String) at items.0.created_at" + dash
                + "Expected to decode String but found number instead.",
            { "Decoding error: typeMismatch(String) at items[0].created_at" } },
        { "sk-live-123 is not JSON", "Decoding failed: The given data was not valid JSON.", { "Decoding error: dataCorrupted at root" } },
        { "\xff\xfe sk-live-123", "Decoding failed: The given data was not valid JSON.", {} },
    };
    Fixture f;
    for (const auto& row : rows) {
        f.http->answerWith(200, row.body);
        // Both captures must exist before the call, and they are made anew for each row so that
        // lines from one row don't count towards the next.
        Console::Capture console;
        vorlix::Logger::Capture logs;
        const auto error = failureOf(f.signedIn.get<ItemsAnswer>("items"));
        EXPECT_EQ(error.errorCase(), Case::decoding);
        // The original decoding error stays reachable inside the service error, so callers can
        // look at its kind and not just at its text.
        EXPECT_NE(dynamic_cast<const DecodingError*>(error.underlyingError()), nullptr);
        // The decoder may add its own account of where the text stopped being JSON.
        EXPECT_EQ(error.description().substr(0, row.description.size()), row.description) << row.body;
        EXPECT_EQ(console.lines(), row.console) << row.body;
        EXPECT_FALSE(logs.contains("sk-live-123"));
    }
}

// Both clients make the same call, so the two recorded requests should differ by the Authorization
// header and by their environment, and by no other header. The override pins the version and build
// that would otherwise depend on the running program.
TEST(JSONRequest, SendsTheJSONHeadersAndTheTokenOnlyForASession)
{
    BundleInfo::Override bundle({ "app.vorlix.vorlix", "3.1", "77" });
    Fixture f;
    f.http->answerWith(200, "{}");
    awaitTask(f.anonymous.get<EmptyResponse>("users/me"));
    awaitTask(f.signedIn.get<EmptyResponse>("users/me"));

    ASSERT_EQ(f.http->requests.size(), 2u);
    const HTTPHeaderFields versions { { "Content-Type", "application/json" }, { "X-Vorlix-Build", "77" }, { "X-Vorlix-Version", "3.1" } };
    EXPECT_EQ(f.http->requests[0].headerFields, versions);
    auto withToken = versions;
    withToken["Authorization"] = "Bearer t0k";
    EXPECT_EQ(f.http->requests[1].headerFields, withToken);
    EXPECT_EQ(f.http->requests[0].environment, VorlixClientEnvironment::staging);
    EXPECT_EQ(f.http->requests[1].environment, VorlixClientEnvironment::makeLocal(4000));
}

// A transport error is wrapped as `networking`, and its user text comes from the error's case:
// "detail" doesn't appear in the description. A cancellation passes through unwrapped, so callers
// can tell a stop from a fault. It is awaited directly because `failureOf` catches service errors
// only.
TEST(JSONRequest, ASendFailureIsNetworkingWithTheTransportsErrorButAStopStaysAStop)
{
    Fixture f;
    // The return type must be spelled out: a lambda that only throws deduces void and couldn't be
    // stored as a function returning a response.
    f.http->answer = [](const HTTPRequest&) -> HTTPResponse { throw TransportError(TransportError::Case::timedOut, "detail"); };
    auto error = failureOf(f.signedIn.get<EmptyResponse>("x"));
    EXPECT_EQ(error.errorCase(), Case::networking);
    EXPECT_EQ(error.description(), "Networking failed: The request timed out.");
    EXPECT_FALSE(error.isCancellation());

    f.http->answer = [](const HTTPRequest&) -> HTTPResponse { throw CancelledError(); };
    EXPECT_THROW(vorlix::test::awaitTask(f.signedIn.get<EmptyResponse>("x")), CancelledError);
    EXPECT_THROW(vorlix::test::awaitTask(f.signedIn.delete_("x")), CancelledError);
}

// Losing the connection and being offline count as expected interruptions; the other rows are
// unexpected. The verdict must be the same for the error itself, for an exception pointer to it
// and for a service error wrapped around it, so that wrapping doesn't turn an interruption into a
// fault.
TEST(TransportError, ReportsThePlatformsURLErrorCodesSoInterruptionsAreToldFromFaults)
{
    using Code = TransportError::Case;
    struct Row {
        Code code;
        int urlErrorCode;
        bool unexpected;
    };
    const Row rows[] = {
        { Code::timedOut, -1001, true },
        { Code::unsupportedURL, -1002, true },
        { Code::cannotFindHost, -1003, true },
        { Code::cannotConnectToHost, -1004, true },
        { Code::networkConnectionLost, -1005, false },
        { Code::notConnectedToInternet, -1009, false },
        { Code::badServerResponse, -1011, true },
        { Code::dataLengthExceedsMaximum, -1103, true },
        { Code::secureConnectionFailed, -1200, true },
        { Code::other, -1, true },
    };
    for (const auto& row : rows) {
        const TransportError error(row.code, "detail");
        EXPECT_EQ(error.urlErrorCode(), row.urlErrorCode);
        EXPECT_EQ(vorlix::isUnexpectedError(error), row.unexpected) << row.urlErrorCode;
        EXPECT_EQ(vorlix::isUnexpectedError(std::make_exception_ptr(error)), row.unexpected) << row.urlErrorCode;
        // What callers of the service see: the code is read through the service error too.
        EXPECT_EQ(vorlix::isUnexpectedError(VorlixClientError::networking(std::make_exception_ptr(error))), row.unexpected)
            << row.urlErrorCode;
    }
}

// GET and DELETE carry no body at all, which differs from the "{}" that `NoFields` sends, yet they
// still declare a JSON content type. Slashes inside strings are escaped, so New/Name travels as
// New\/Name. Paths are kept as given, including a trailing slash.
TEST(APIClient, EncodesBodiesAndSendsPathsExactlyAsBuilt)
{
    Fixture f;
    f.http->answerWith(200, "{}");
    awaitTask(f.signedIn.post<EmptyResponse>("users/logout", NoFields {}));
    awaitTask(f.signedIn.patch<EmptyResponse>("projects/v2/p1", RenameBody { "New/Name", std::nullopt }));
    awaitTask(f.signedIn.put<EmptyResponse>("projects/v2/p1/app-icon", RenameBody { "n", "main" }));
    awaitTask(f.signedIn.get<EmptyResponse>("projects/v2/"));
    awaitTask(f.signedIn.delete_("projects/v2/p1"));

    const auto& r = f.http->requests;
    // Must be an ASSERT: the loop below indexes `expected` by the number of recorded requests and
    // relies on there being five.
    ASSERT_EQ(r.size(), 5u);
    const std::pair<std::string, std::optional<std::string>> expected[] = {
        { "POST", "{}" },
        { "PATCH", R"({"name":"New\/Name"})" },
        { "PUT", R"({"name":"n","github_branch":"main"})" },
        { "GET", std::nullopt },
        { "DELETE", std::nullopt },
    };
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].method, expected[i].first);
        EXPECT_EQ(r[i].body, expected[i].second ? std::optional(bytes(*expected[i].second)) : std::nullopt) << r[i].method;
        EXPECT_EQ(r[i].headerFields.at("Content-Type"), "application/json");
    }
    EXPECT_EQ(r[1].path, "projects/v2/p1");
    EXPECT_EQ(r[3].path, "projects/v2/");
}

TEST(APIClient, ABodyThatCannotBeEncodedFailsBeforeAnythingIsSent)
{
    Fixture f;
    const auto error = failureOf(f.signedIn.post<EmptyResponse>("x", Unencodable { std::nan("") }));
    EXPECT_EQ(error.errorCase(), Case::encoding);
    // A search for the prefix that may start only at position 0, so it checks what the text begins
    // with and leaves the rest open.
    EXPECT_EQ(error.description().rfind("Encoding failed: ", 0), 0u) << error.description();
    EXPECT_TRUE(f.http->requests.empty());
}

// `delete_` ignores what a successful answer says, so an array, a number or null will do as well
// as an object, and so will an empty body. Text that isn't JSON is still a decoding error, and
// error statuses are treated as for the other calls.
TEST(APIClient, DeleteAcceptsAnyWellFormedAnswer)
{
    Fixture f;
    for (const std::string body : { "", "{}", "[1,2]", "\"done\"", "42", "null" }) {
        f.http->answerWith(200, body);
        EXPECT_NO_THROW(awaitTask(f.signedIn.delete_("x"))) << body;
    }
    f.http->answerWith(200, "<html>");
    EXPECT_EQ(failureOf(f.signedIn.delete_("x")).errorCase(), Case::decoding);
    f.http->answerWith(404, R"({"message":"No such server","status":"not_found"})");
    EXPECT_EQ(failureOf(f.signedIn.delete_("x")).description(), "No such server");
}

// Most cases put a prefix before their detail, but `notFound` and `aiCoderError` show the message
// alone. "Keychain error" gets its colon only when there is text to follow it. The encoding
// error's own "nan" is kept out of what users see.
TEST(VorlixClientError, DescribesEachCaseAsUsersSeeIt)
{
    const auto timedOut = std::make_exception_ptr(TransportError(TransportError::Case::timedOut, ""));
    const std::pair<VorlixClientError, std::string> rows[] = {
        { VorlixClientError::networking(timedOut), "Networking failed: The request timed out." },
        { VorlixClientError::encoding(std::make_exception_ptr(vorlix::EncodingError("nan"))),
            "Encoding failed: The data couldn\u2019t be written because it isn\u2019t in the correct format." },
        { VorlixClientError::serverError("down"), "Server error: down" },
        { VorlixClientError::clientError("no"), "Client error: no" },
        { VorlixClientError::notFound("Gone"), "Gone" },
        { VorlixClientError::keychainError(std::make_exception_ptr(vorlix::GenericError("Keychain read failed (-25300)"))),
            "Keychain error: Keychain read failed (-25300)" },
        { VorlixClientError::keychainError(std::make_exception_ptr(vorlix::GenericError(""))), "Keychain error" },
        { VorlixClientError::aiCoderError(std::make_exception_ptr(vorlix::GenericError("The model is busy"))), "The model is busy" },
        { VorlixClientError::unhandledStatusCode(302), "Unhandled status code 302" },
        { VorlixClientError::unexpectedResponseType(), "Unexpected response type" },
        { VorlixClientError::unknownResponseCode(), "Unknown response code" },
        { VorlixClientError::missingPlatformInfo(), "Missing platform info" },
        { VorlixClientError::serverError(), "Server error: An unknown server error occurred" },
        { VorlixClientError::clientError(), "Client error: An unknown client error occurred" },
        { VorlixClientError::notFound(), "The requested resource was not found" },
    };
    for (const auto& [error, text] : rows) {
        EXPECT_EQ(error.description(), text);
        EXPECT_EQ(error.displayDescription(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
    // Called without a message, `notFound` returns a reference to one shared object, so the two
    // addresses are equal.
    EXPECT_EQ(&VorlixClientError::notFound(), &VorlixClientError::notFound());
}

// Keys and positions are joined by dots, so "projects" and index 2 become projects.2. An empty
// path reads "at root" for a missing key, but corrupted data at the root gives its debug text
// alone. Corrupted data also puts that text before the path, where the other kinds put it after
// the dash.
TEST(VorlixClientError, WritesDecodingPathsWithKeysAndPositions)
{
    const std::string dash = " \u2014 ";
    using vorlix::CodingKey;
    const DecodingError::Context nested { { CodingKey::key("projects"), CodingKey::index(2) }, "debug" };
    const DecodingError::Context root { {}, "top" };
    const std::pair<DecodingError, std::string> rows[] = {
        { DecodingError::keyNotFound(CodingKey::key("name"), nested), "missing key 'name' at projects.2" + dash + "debug" },
        { DecodingError::keyNotFound(CodingKey::key("name"), root), "missing key 'name' at root" + dash + "top" },
        { DecodingError::typeMismatch("String", nested), "type mismatch (expected String) at projects.2" + dash + "debug" },
        { DecodingError::valueNotFound("Int", nested), "missing Int value at projects.2" + dash + "debug" },
        { DecodingError::dataCorrupted(nested), "debug at projects.2" },
        { DecodingError::dataCorrupted(root), "top" },
    };
    for (const auto& [error, text] : rows)
        EXPECT_EQ(vorlix::decodingErrorText(error), text);
}
