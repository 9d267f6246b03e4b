// The registry client against a registry served on 127.0.0.1.
#include "Service/MCP/MCPRegistryClient.h"

#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/MCP/MCPSettings.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace vorlix;
using namespace vorlix::test;

namespace {

using EntryList = MCPRegistryClient::EntryList;

// The texts are spliced in unescaped, so they must need no JSON escaping. A non-empty meta lands
// after the closed "server" object and has to bring its own leading comma.
std::string server(const std::string& name, const std::string& url, const std::string& meta = "")
{
    return R"({"server":{"name":")" + name + R"(","description":"d","remotes":[{"type":"streamable-http","url":")" + url + R"("}]})"
        + meta + "}";
}

// Without a cursor the metadata object is left out altogether, while an empty string still writes
// "nextCursor":"". The client treats the two differently: the first ends the download, the second
// asks for another page.
std::string page(const std::vector<std::string>& servers, std::optional<std::string> nextCursor = std::nullopt)
{
    std::string text = R"({"servers":[)";
    for (std::size_t i = 0; i < servers.size(); ++i)
        text += (i ? "," : "") + servers[i];
    text += "]";
    if (nextCursor)
        text += R"(,"metadata":{"nextCursor":")" + *nextCursor + R"("})";
    return text + "}";
}

std::vector<std::string> names(const EntryList& list)
{
    std::vector<std::string> result;
    for (const auto& entry : *list)
        result.push_back(entry.registryName);
    return result;
}

// Every element of a stream, up to its end.
std::vector<std::vector<std::string>> drain(AsyncStream<EntryList> stream)
{
    // The stream comes in as a parameter, so the coroutine frame owns it across every suspension.
    // The loop stops at the first empty optional, which marks the end of the stream; an empty list
    // is still an element and is collected.
    auto collect = [](AsyncStream<EntryList> s) -> Task<std::vector<std::vector<std::string>>> {
        std::vector<std::vector<std::string>> elements;
        while (auto element = co_await s.next())
            elements.push_back(names(*element));
        co_return elements;
    };
    return awaitTask(collect(std::move(stream)));
}

using Lists = std::vector<std::vector<std::string>>;

class MCPRegistryClientIntegration : public ::testing::Test {
protected:
    // The registry's address and the excluded host are settings, pointed at the local registry.
    MCPRegistryClient::Configuration configuration()
    {
        const auto settings = UserDefaults::makeInMemory();
        MCPRegistryBaseURLSetting::write(m_registry.url("/registry").toString().toStdString(), *settings);
        // Written with capitals while the listings mostly use lower case, so a match depends on
        // comparing hosts without regard to case.
        MCPExcludedDirectoryHostSetting::write("Excluded.Example.com", *settings);
        return MCPRegistryClient::configuration(*settings);
    }

    // GoogleTest builds a new fixture for each test, so the queue of answers and the request count
    // start afresh. A client declared in a test body is destroyed before this server.
    HttpTestServer m_registry;
};

} // namespace

TEST_F(MCPRegistryClientIntegration, AFirstSubscriberGetsAnEmptyListThenOneListPerPageThenTheEnd)
{
    // The cursor holds characters that mean something inside a query: sent unescaped, its
    // ampersand would end the value early and "x" would arrive as an item of its own.
    m_registry.enqueue(HttpResponse::json(200, page({ server("a/one", "https://one.example.com/mcp") }, "c+1&x=/y")));
    m_registry.enqueue(HttpResponse::json(200, page({ server("b/two", "https://two.example.com/mcp") })));
    MCPRegistryClient client(configuration());

    // Each list repeats what came before it, so two pages give three elements: nothing, the first
    // entry, then both.
    EXPECT_EQ(drain(client.entries()), (Lists { {}, { "a/one" }, { "a/one", "b/two" } }));
    ASSERT_EQ(m_registry.requestCount(), 2u);
    EXPECT_EQ(m_registry.request(0).method, "GET");
    EXPECT_EQ(m_registry.request(0).target, "/registry/v0/servers?limit=100");
    // "limit" comes first, and the cursor goes back exactly as the registry gave it.
    EXPECT_EQ(m_registry.request(1).query.rfind("limit=100&cursor=", 0), 0u) << m_registry.request(1).query;
    EXPECT_EQ(m_registry.request(1).queryItem("cursor"), "c+1&x=/y");
    EXPECT_TRUE(client.didFetchSucceed());
}

TEST_F(MCPRegistryClientIntegration, TwoSubscribersShareOneDownloadAndALaterOneIsServedFromMemory)
{
    HttpResponse first = HttpResponse::json(200, page({ server("a/one", "https://one.example.com/mcp") }, "next"));
    // The server keeps this answer back until releaseHeld(), which leaves the download in flight
    // while the second subscriber arrives.
    first.hold = HttpResponse::Hold::BeforeHead;
    m_registry.enqueue(std::move(first));
    m_registry.enqueue(HttpResponse::json(200, page({ server("b/two", "https://two.example.com/mcp") })));
    MCPRegistryClient client(configuration());

    auto early = client.entries();
    ASSERT_TRUE(spinUntil([&] { return m_registry.heldCount() == 1; }));
    // The spin that follows has a condition that never holds, so it is a plain wait of 50 ms.
    auto late = client.entries();
    // The second registration reaches the client while the first page is still on its way.
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    m_registry.releaseHeld();

    // The late subscriber gets the same three lists as the early one, and the count of two
    // requests shows that it started no download of its own.
    EXPECT_EQ(drain(std::move(early)), (Lists { {}, { "a/one" }, { "a/one", "b/two" } }));
    EXPECT_EQ(drain(std::move(late)), (Lists { {}, { "a/one" }, { "a/one", "b/two" } }));
    EXPECT_EQ(m_registry.requestCount(), 2u);

    // After a completed download the first element is already the full list, with no empty one
    // before it, and the request count stays at two.
    EXPECT_EQ(drain(client.entries()), (Lists { { "a/one", "b/two" } }));
    EXPECT_EQ(m_registry.requestCount(), 2u);
}

TEST_F(MCPRegistryClientIntegration, AFailedDownloadEndsEveryStreamQuietlyAndTheNextSubscriptionTriesAgain)
{
    HttpResponse failure = HttpResponse::text(500, "down");
    failure.hold = HttpResponse::Hold::BeforeHead;
    m_registry.enqueue(std::move(failure));
    MCPRegistryClient client(configuration());
    {
        // The capture has to exist before the held answer is released, because the failure is
        // logged while the streams are being drained.
        Logger::Capture log;
        auto first = client.entries();
        auto second = client.entries();
        ASSERT_TRUE(spinUntil([&] { return m_registry.heldCount() == 1; }));
        m_registry.releaseHeld();
        // A failure is not thrown at the subscriber: the stream ends normally after its initial
        // empty list, and the cause shows up only in the log and in didFetchSucceed().
        EXPECT_EQ(drain(std::move(first)), (Lists { {} }));
        EXPECT_EQ(drain(std::move(second)), (Lists { {} }));
        EXPECT_TRUE(log.contains("Failed to fetch MCP registry: httpStatus(500)"));
    }
    EXPECT_FALSE(client.didFetchSucceed());
    EXPECT_EQ(m_registry.requestCount(), 1u);

    // The earlier failure is not remembered as a result, so this subscription sends a second
    // request, again for the first page and without a cursor.
    m_registry.enqueue(HttpResponse::json(200, page({ server("a/one", "https://one.example.com/mcp") })));
    EXPECT_EQ(drain(client.entries()), (Lists { {}, { "a/one" } }));
    EXPECT_EQ(m_registry.requestCount(), 2u);
    EXPECT_EQ(m_registry.request(1).target, "/registry/v0/servers?limit=100");
}

TEST_F(MCPRegistryClientIntegration, AFailureOnTheThirdPageKeepsTheFirstTwo)
{
    m_registry.enqueue(HttpResponse::json(200, page({ server("a/one", "https://one.example.com/mcp") }, "p2")));
    m_registry.enqueue(HttpResponse::json(200, page({ server("b/two", "https://two.example.com/mcp") }, "p3")));
    // The status is 200 and the text is valid JSON, so it is the decoding of the page that fails,
    // after two pages have already been delivered.
    m_registry.enqueue(HttpResponse::json(200, R"({"servers":"not a list"})"));
    MCPRegistryClient client(configuration());
    EXPECT_EQ(drain(client.entries()), (Lists { {}, { "a/one" }, { "a/one", "b/two" } }));
    EXPECT_FALSE(client.didFetchSucceed());

    // The next subscriber sees what the failed download gathered, then the new download's pages.
    m_registry.enqueue(HttpResponse::json(200, page({ server("c/three", "https://three.example.com/mcp") })));
    // The new download starts from nothing: its first list replaces the two kept entries and does
    // not add to them.
    EXPECT_EQ(drain(client.entries()), (Lists { { "a/one", "b/two" }, { "c/three" } }));
    EXPECT_TRUE(client.didFetchSucceed());
}

TEST_F(MCPRegistryClientIntegration, ReadsAtMost101PagesAndFollowsAnEmptyCursor)
{
    // This handler offers a further page every time, so the client's own page limit is what ends
    // the download: the first request plus 100 that follow a cursor.
    m_registry.setHandler([](const HttpRequest&) { return HttpResponse::json(200, page({}, "")); });
    MCPRegistryClient client(configuration());
    const auto lists = drain(client.entries());
    // Pages without entries still produce an element each, so the 101 pages come on top of the
    // initial empty list, 102 in all. Reaching the limit counts as success.
    EXPECT_EQ(lists.size(), 1u + 101u);
    EXPECT_EQ(m_registry.requestCount(), 101u);
    EXPECT_EQ(m_registry.request(1).target, "/registry/v0/servers?limit=100&cursor=");
    EXPECT_TRUE(client.didFetchSucceed());
}

TEST_F(MCPRegistryClientIntegration, KeepsTheLatestFirstListingOfANameAwayFromTheExcludedHost)
{
    // Both fragments start with a comma because server() appends them directly after the "server"
    // object.
    const std::string notLatest = R"(,"_meta":{"io.modelcontextprotocol.registry/official":{"isLatest":false}})";
    const std::string latest = R"(,"_meta":{"io.modelcontextprotocol.registry/official":{"isLatest":true}})";
    // Of these eight listings three survive. "old/version" is marked as not the latest, whereas a
    // listing without "_meta" is accepted. A listing on the excluded host is dropped before it can
    // claim its name, so the second "hosted/elsewhere" is kept. "no/remote" has nothing to connect
    // to.
    m_registry.enqueue(HttpResponse::json(200,
        page({
                 server("old/version", "https://old.example.com/mcp", notLatest),
                 server("new/version", "https://new.example.com/mcp", latest),
                 server("dup/name", "https://first.example.com/mcp"),
                 server("dup/name", "https://second.example.com/mcp"),
                 server("hosted/elsewhere", "https://excluded.example.com/x/mcp"),
                 server("hosted/elsewhere", "https://own.example.com/mcp"),
                 server("case/differs", "https://EXCLUDED.example.com/mcp"),
                 R"({"server":{"name":"no/remote","description":"d"}})",
             },
            "p2")));
    // The first listing of a name also wins across pages, so this third "dup/name" changes nothing
    // and the address stays first.example.com.
    m_registry.enqueue(HttpResponse::json(200, page({ server("dup/name", "https://third.example.com/mcp") })));
    MCPRegistryClient client(configuration());
    drain(client.entries());

    const auto cached = client.cachedEntries();
    // Host names carry no case: capitals do not get a listing past the excluded host.
    EXPECT_EQ(names(cached), (std::vector<std::string> { "new/version", "dup/name", "hosted/elsewhere" }));
    EXPECT_EQ((*cached)[1].url, QUrl("https://first.example.com/mcp"));
    EXPECT_EQ((*cached)[2].url, QUrl("https://own.example.com/mcp"));
}

TEST_F(MCPRegistryClientIntegration, AnswersThatAreNotOKOrTooLargeFailTheDownload)
{
    struct Case {
        const char* name;
        HttpResponse response;
        std::size_t maximumPageSize;
        const char* logged;
    };
    // The bodies of the 201 and oversized cases are valid pages, so only the status or the size
    // can fail them. An empty page is 14 characters, well under 1024, while the one with a server
    // exceeds 20. For the answer that is not JSON only the log prefix is compared, which leaves
    // the parser's wording open.
    std::vector<Case> cases {
        { "another 2xx", HttpResponse::json(201, page({})), 1024, "httpStatus(201)" },
        { "a redirect that is not followed", HttpResponse::empty(304), 1024, "httpStatus(304)" },
        { "not JSON", HttpResponse::text(200, "<html>"), 1024, "Failed to fetch MCP registry: " },
        { "a page past the cap", HttpResponse::json(200, page({ server("a/one", "https://one.example.com/mcp") })), 20,
            "The resource exceeds the maximum size." },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and client, so no answer or failure carries over to the
        // next one.
        HttpTestServer registry;
        registry.enqueue(c.response);
        auto configuration = MCPRegistryClient::Configuration { registry.url("/"), "excluded.example.com", c.maximumPageSize };
        MCPRegistryClient client(configuration);
        Logger::Capture log;
        EXPECT_EQ(drain(client.entries()), (Lists { {} }));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(client.didFetchSucceed());
    }
}

TEST_F(MCPRegistryClientIntegration, AnAnswerThatIsNotHTTPFailsWithStatusMinusOne)
{
    // A base URL of another scheme (a local file) gives an answer without an HTTP status.
    const auto folder = std::filesystem::temp_directory_path() / "registry-file";
    // A folder left by an earlier run is no error here, and opening the file for writing truncates
    // its old content.
    std::filesystem::create_directories(folder / "v0");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the client reads the file. The content is a valid page, which leaves the missing status as
    // the reason for the failure.
    std::ofstream(folder / "v0" / "servers") << page({});
    MCPRegistryClient client(MCPRegistryClient::Configuration { QUrl::fromLocalFile(QString::fromStdString(folder.string())), "" });
    Logger::Capture log;
    EXPECT_EQ(drain(client.entries()), (Lists { {} }));
    EXPECT_TRUE(log.contains("Failed to fetch MCP registry: httpStatus(-1)"));
}
