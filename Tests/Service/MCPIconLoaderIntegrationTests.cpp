// Icon lookups against favicon, avatar and icon hosts served on 127.0.0.1.
#include "Service/MCP/MCPIconLoader.h"

#include "Base/Core/Crypto.h"
#include "Base/Files/AppPaths.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/MCP/MCPSettings.h"
#include "Support/AwaitTask.h"
#include "Support/HttpTestServer.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vorlix;
using namespace vorlix::test;

namespace {

Data bytes(const std::string& text)
{
    return Data(text.begin(), text.end());
}

// One local host plays the favicon service, GitHub (under /gh) and the icon's own server, so the
// path of a request tells which was asked. Queued answers are given in the order the requests
// arrive.
class MCPIconLoaderIntegration : public ::testing::Test {
protected:
    // The favicon service and GitHub are settings, pointed at the local host; the caches
    // folder is XDG's, or none.
    MCPIconLoader::Configuration configuration(std::optional<std::filesystem::path> caches)
    {
        // The addresses are written as settings and read back through the loader's own
        // configuration(), so that step is tested along with the lookups.
        const auto settings = UserDefaults::makeInMemory();
        MCPFaviconServiceBaseURLSetting::write(m_host.url("/").toString().toStdString(), *settings);
        MCPGitHubBaseURLSetting::write(m_host.url("/gh").toString().toStdString(), *settings);
        auto configuration = MCPIconLoader::configuration(*settings);
        configuration.cachesDirectory = std::move(caches);
        return configuration;
    }

    std::filesystem::path caches() const { return AppPaths::caches(); }
    // Has to match the folder the loader makes below its caches directory; otherwise
    // cachedFileCount() would find nothing and report 0.
    std::filesystem::path iconFolder() const { return caches() / "app.vorlix.vorlixapp" / "mcp-icons"; }
    std::size_t cachedFileCount() const
    {
        std::error_code ignored;
        // The folder may not exist before the first icon is stored, and a directory_iterator on a
        // missing folder throws, so that case counts as no files.
        if (!std::filesystem::exists(iconFolder()))
            return 0;
        return std::size_t(std::distance(std::filesystem::directory_iterator(iconFolder()), std::filesystem::directory_iterator()));
    }

    // Gives up to four candidates: the icon if there is one, then favicons for example.com and
    // mcp.example.com, then the avatar of "acme".
    MCPRegistryEntry entry(const std::string& name, std::optional<QUrl> icon = std::nullopt)
    {
        MCPRegistryEntry e;
        e.registryName = name;
        e.url = QUrl("https://mcp.example.com/mcp");
        e.iconURL = std::move(icon);
        e.repositoryURL = QUrl("https://github.com/acme/tool");
        return e;
    }

    HttpTestServer m_host;
};

} // namespace

TEST_F(MCPIconLoaderIntegration, TriesCandidatesInOrderAndKeepsTheFirstIconInMemoryAndOnDisk)
{
    // The two 404s use up the favicon candidates, so the third answer falls to the GitHub avatar.
    m_host.enqueue(HttpResponse::text(404, "no favicon"));
    m_host.enqueue(HttpResponse::text(404, "no favicon"));
    m_host.enqueue(HttpResponse::text(200, "avatar-bytes", "image/png"));
    MCPIconLoader loader(configuration(caches()));
    const auto icon = awaitTask(loader.icon(entry("acme/tool")));
    EXPECT_EQ(icon, bytes("avatar-bytes"));
    ASSERT_EQ(m_host.requestCount(), 3u);
    EXPECT_EQ(m_host.request(0).target, "/s2/favicons?domain=example.com&sz=128");
    EXPECT_EQ(m_host.request(1).target, "/s2/favicons?domain=mcp.example.com&sz=128");
    EXPECT_EQ(m_host.request(2).target, "/gh/acme.png?size=128");

    // On disk under the digest of the address, and only the success.
    const std::string avatar = m_host.url("/gh/acme.png?size=128").toString(QUrl::FullyEncoded).toStdString();
    // The digest is taken of the fully encoded address, query included, and is the whole file
    // name, without an extension.
    EXPECT_TRUE(std::filesystem::exists(iconFolder() / sha256Hex(avatar)));
    EXPECT_EQ(cachedFileCount(), 1u);

    // Memory first: neither disk nor network, however often.
    std::filesystem::remove_all(iconFolder());
    EXPECT_EQ(awaitTask(loader.icon(entry("acme/tool"))), bytes("avatar-bytes"));
    EXPECT_EQ(awaitTask(loader.icon(entry("acme/tool"))), bytes("avatar-bytes"));
    // Still three: the remembered icon belongs to the whole lookup, so the two candidates that
    // failed are not tried again either.
    EXPECT_EQ(m_host.requestCount(), 3u);
}

TEST_F(MCPIconLoaderIntegration, AfterARestartTheDiskCacheAnswersWithoutTheNetwork)
{
    const QUrl own = m_host.url("/icon.png");
    m_host.enqueue(HttpResponse::text(200, "own-icon", "image/png"));
    {
        // The inner scope destroys the first loader and its memory with it. Only one answer is
        // queued, so the second loader has to find the icon on disk.
        MCPIconLoader first(configuration(caches()));
        EXPECT_EQ(awaitTask(first.icon(entry("a/b", own))), bytes("own-icon"));
    }
    MCPIconLoader second(configuration(caches()));
    EXPECT_EQ(awaitTask(second.icon(entry("a/b", own))), bytes("own-icon"));
    EXPECT_EQ(m_host.requestCount(), 1u);
}

TEST_F(MCPIconLoaderIntegration, OverlappingLookupsOfOneServerShareOneDownload)
{
    HttpResponse held = HttpResponse::text(200, "shared", "image/png");
    // Holding the answer back keeps the download unfinished until both lookups have been made; a
    // quick answer could let the second be served from memory and prove nothing about sharing.
    held.hold = HttpResponse::Hold::BeforeHead;
    m_host.enqueue(std::move(held));
    MCPIconLoader loader(configuration(std::nullopt));
    UserMCPServer server;
    server.slug = "tools";
    // An address without a host gives no favicon candidates, which leaves the icon's own address
    // as the only one.
    server.url = QUrl("/no-host");
    server.iconURL = m_host.url("/icon.png");

    auto first = loader.icon(server);
    auto second = loader.icon(server);
    // Neither task has been awaited yet, so this also relies on a lookup starting its download
    // when it is called.
    ASSERT_TRUE(spinUntil([&] { return m_host.heldCount() == 1; }));
    m_host.releaseHeld();
    EXPECT_EQ(awaitTask(std::move(first)), bytes("shared"));
    EXPECT_EQ(awaitTask(std::move(second)), bytes("shared"));
    EXPECT_EQ(m_host.requestCount(), 1u);
}

TEST_F(MCPIconLoaderIntegration, OnlySuccessfulAnswersWithinTheCapAreIconsAndStored)
{
    struct Case {
        const char* name;
        HttpResponse response;
        std::optional<Data> expected;
    };
    // An empty body with a success status is an icon of zero bytes, which differs from nullopt and
    // is stored. The size case is one byte over the cap, so it fails on the limit itself.
    std::vector<Case> cases {
        { "304", HttpResponse::empty(304), std::nullopt },
        { "404", HttpResponse::text(404, "missing"), std::nullopt },
        { "204 with an empty body", HttpResponse::empty(204), Data {} },
        { "past 1 MiB", HttpResponse::text(200, std::string(MCPIconLoader::defaultMaximumIconSize + 1, 'x')), std::nullopt },
        { "a redirect to another scheme", HttpResponse::empty(302).withHeader("Location", "ftp://127.0.0.1/icon.png"), std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the file stored by the 204 case would still be counted in the cases after
        // it.
        std::filesystem::remove_all(caches());
        HttpTestServer host;
        host.enqueue(c.response);
        MCPIconLoader loader(MCPIconLoader::Configuration { host.url("/"), host.url("/gh"), caches() });
        EXPECT_EQ(awaitTask(loader.fetchIcon(host.url("/icon.png"))), c.expected);
        // Tests whether an icon is expected, not whether it has bytes: the empty one counts as 1.
        EXPECT_EQ(cachedFileCount(), c.expected ? 1u : 0u);
    }
}

TEST_F(MCPIconLoaderIntegration, FollowsARedirectToAnotherHTTPAddress)
{
    const std::string moved = m_host.url("/moved.png").toString().toStdString();
    // A handler is used instead of the queue because the answer depends on the path: /moved.png
    // gives the icon and any other path redirects there.
    m_host.setHandler([moved](const HttpRequest& request) {
        if (request.path == "/moved.png")
            return HttpResponse::text(200, "moved", "image/png");
        return HttpResponse::empty(302).withHeader("Location", moved);
    });
    MCPIconLoader loader(configuration(std::nullopt));
    EXPECT_EQ(awaitTask(loader.fetchIcon(m_host.url("/icon.png"))), bytes("moved"));
    EXPECT_EQ(m_host.requests().back().path, "/moved.png");
}

TEST_F(MCPIconLoaderIntegration, FailuresAreNotRememberedAndNoCandidateMeansNoTraffic)
{
    m_host.enqueue(HttpResponse::text(500, "down"));
    MCPIconLoader loader(configuration(caches()));
    UserMCPServer server;
    server.slug = "s";
    server.url = QUrl("/no-host");
    server.iconURL = m_host.url("/icon.png");
    // The 500 must leave nothing behind in memory or on disk, or the next lookup would not reach
    // the host and get the 200 queued for it.
    EXPECT_EQ(awaitTask(loader.icon(server)), std::nullopt);
    m_host.enqueue(HttpResponse::text(200, "now", "image/png"));
    EXPECT_EQ(awaitTask(loader.icon(server)), bytes("now"));
    EXPECT_EQ(m_host.requestCount(), 2u);

    // With neither an icon nor a host in its address there is nothing to ask, so the count stays
    // at the two requests made above.
    UserMCPServer bare;
    bare.slug = "bare";
    bare.url = QUrl("/no-host");
    EXPECT_EQ(awaitTask(loader.icon(bare)), std::nullopt);
    EXPECT_EQ(m_host.requestCount(), 2u);
}
