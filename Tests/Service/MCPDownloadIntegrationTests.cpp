// The MCP clients' downloads against a server that reads each request and hangs up.
#include "Service/MCP/MCPIconLoader.h"
#include "Service/MCP/MCPRegistryClient.h"

#include "Base/Logging/Logger.h"
#include "Support/AwaitTask.h"
#include "Support/HangUpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vorlix::mcpDownloadIntegrationTests {

using test::awaitTask;
using test::HangUpServer;

namespace {

// How many lists a subscription saw before it ended.
std::size_t listsUntilTheEnd(AsyncStream<MCPRegistryClient::EntryList> stream)
{
    auto count = [](AsyncStream<MCPRegistryClient::EntryList> s) -> Task<std::size_t> {
        std::size_t lists = 0;
        while (co_await s.next())
            ++lists;
        co_return lists;
    };
    return awaitTask(count(std::move(stream)));
}

} // namespace

// The registry and the icons are public and fetched with GET, but a dropped connection after
// the request went out is still the download's failure, never a second request: every request
// reaches the peer once, and each client goes on as after any other failure.
TEST(MCPDownload, ARequestWhoseConnectionDropsAfterItWentOutIsSentOnce)
{
    struct Case {
        const char* name;
        std::function<void(const QUrl& base)> run;
        std::vector<std::string> requestLines;
    };
    const std::vector<Case> cases {
        { "the registry's first page",
            [](const QUrl& base) {
                MCPRegistryClient client(MCPRegistryClient::Configuration { base.resolved(QUrl("/registry")), "" });
                Logger::Capture log;
                // The empty list it starts with, then the end, as after any failed download.
                EXPECT_EQ(listsUntilTheEnd(client.entries()), 1u);
                EXPECT_FALSE(client.didFetchSucceed());
                EXPECT_TRUE(log.contains("Failed to fetch MCP registry: The network connection was lost."));
            },
            { "GET /registry/v0/servers?limit=100 HTTP/1.1" } },
        { "an icon's own address",
            [](const QUrl& base) {
                MCPIconLoader loader(MCPIconLoader::Configuration { base, base.resolved(QUrl("/gh")), std::nullopt });
                EXPECT_EQ(awaitTask(loader.fetchIcon(base.resolved(QUrl("/icon.png")))), std::nullopt);
            },
            { "GET /icon.png HTTP/1.1" } },
        { "every candidate of a server's icon",
            [](const QUrl& base) {
                MCPIconLoader loader(MCPIconLoader::Configuration { base, base.resolved(QUrl("/gh")), std::nullopt });
                MCPRegistryEntry entry;
                entry.registryName = "acme/tool";
                entry.url = QUrl("https://mcp.example.com/mcp");
                entry.repositoryURL = QUrl("https://github.com/acme/tool");
                EXPECT_EQ(awaitTask(loader.icon(entry)), std::nullopt);
            },
            { "GET /s2/favicons?domain=example.com&sz=128 HTTP/1.1", "GET /s2/favicons?domain=mcp.example.com&sz=128 HTTP/1.1",
                "GET /gh/acme.png?size=128 HTTP/1.1" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HangUpServer server(0);
        const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(server.port()));
        c.run(base);
        // Another request would arrive only after the failure; give it the time to.
        test::spinUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(server.requestLines(), c.requestLines);
    }
}

} // namespace vorlix::mcpDownloadIntegrationTests
