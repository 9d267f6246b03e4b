/*
 * Checks the parts of the icon lookup that can be decided without a server: which addresses are
 * candidates and in what order, how a parent domain and a GitHub owner are found, how disk files
 * are named, and what unset settings give. Most tests are tables of inputs and exact results. The
 * hosts in the candidate table are placeholders from configuration(), so an expected address shows
 * which base it was built on.
 */
#include "Service/MCP/MCPIconLoader.h"

#include "Base/Core/Crypto.h"
#include "Base/Files/AppPaths.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/MCP/MCPRegistryClient.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// Null stands for an absent address, while "" gives a present but empty QUrl; the table below uses
// both.
std::optional<QUrl> url(const char* text)
{
    if (!text)
        return std::nullopt;
    return QUrl(QString::fromUtf8(text));
}

std::vector<std::string> texts(const std::vector<QUrl>& urls)
{
    std::vector<std::string> result;
    for (const auto& u : urls)
        result.push_back(u.toString(QUrl::FullyEncoded).toStdString());
    return result;
}

MCPIconLoader::Configuration configuration()
{
    // One base ends in a slash and the other does not, yet the expected addresses have exactly one
    // slash after the host in both cases.
    return MCPIconLoader::Configuration { QUrl("https://favicons.test"), QUrl("https://github.test/"), std::nullopt };
}

} // namespace

TEST(MCPIconLoader, CandidatesComeInOrderWithEachHostOnce)
{
    struct Case {
        const char* name;
        const char* icon;
        const char* repository;
        const char* website;
        const char* endpoint;
        std::vector<std::string> expected;
    };
    // In the first row docs.example.com and mcp.example.com share the parent example.com, which is
    // listed once and before both hosts; the website's host precedes the endpoint's. "tools" and
    // "app" are not dropped as service labels, so those hosts have no parent candidate.
    const std::vector<Case> cases {
        { "a featured entry: parent domain once, then the hosts, then the owner", nullptr, "https://github.com/acme/tool",
            "https://docs.example.com/guide", "https://mcp.example.com/mcp",
            { "https://favicons.test/s2/favicons?domain=example.com&sz=128",
                "https://favicons.test/s2/favicons?domain=docs.example.com&sz=128",
                "https://favicons.test/s2/favicons?domain=mcp.example.com&sz=128", "https://github.test/acme.png?size=128" } },
        { "its own icon first", "https://cdn.example.com/icon.png", nullptr, nullptr, "https://api.example.com/mcp",
            { "https://cdn.example.com/icon.png", "https://favicons.test/s2/favicons?domain=example.com&sz=128",
                "https://favicons.test/s2/favicons?domain=api.example.com&sz=128" } },
        { "hosts differing only in case give one candidate", nullptr, nullptr, "https://Tools.Example.org",
            "https://tools.example.org/mcp", { "https://favicons.test/s2/favicons?domain=tools.example.org&sz=128" } },
        { "an icon that is not http(s) is never fetched", "file:///etc/passwd", nullptr, nullptr, "https://app.example.net/mcp",
            { "https://favicons.test/s2/favicons?domain=app.example.net&sz=128" } },
        { "a repository elsewhere than GitHub gives no avatar", nullptr, "https://gitlab.com/acme/tool", nullptr, "", {} },
        { "a GitHub address without a path gives no avatar", nullptr, "https://github.com/", nullptr, "", {} },
        { "nothing to go on: no candidate", nullptr, nullptr, nullptr, "/relative/path", {} },
    };
    const MCPIconLoader loader(configuration());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(loader.candidateURLs(url(c.icon), url(c.repository), url(c.website), url(c.endpoint))), c.expected);
    }
}

TEST(MCPIconLoader, ParentDomainDropsOnlyAServiceLabelOfALongerHost)
{
    // Only one label is dropped: developers.api.example.co.uk keeps its "api", though
    // api.example.com loses it in the table above. mcp.com stays whole because only "com" would be
    // left, and the empty label in "support..example.com" disappears with the first one.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "example.com", std::nullopt },
        { "www.example.com", "example.com" },
        { "WWW.example.com", "example.com" },
        { "app.example.com", std::nullopt },
        { "developers.api.example.co.uk", "api.example.co.uk" },
        { "support..example.com", "example.com" },
        { "mcp.com", std::nullopt },
    };
    for (const auto& [host, parent] : cases)
        EXPECT_EQ(MCPIconLoader::parentDomain(host), parent) << host;
}

TEST(MCPIconLoader, GitHubOwnerIsTheFirstPathComponentOnAGitHubHost)
{
    // Empty path components are skipped, so "//acme" still gives "acme". The last row has no host
    // at all, and its first component is not taken for an owner.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "https://github.com/acme/tool", "acme" },
        { "https://www.github.com//acme", "acme" },
        { "https://github.com", std::nullopt },
        { "https://gitlab.com/acme/tool", std::nullopt },
        { "acme/tool", std::nullopt },
    };
    for (const auto& [text, owner] : cases)
        EXPECT_EQ(MCPIconLoader::gitHubOwner(QUrl(QString::fromStdString(text))), owner) << text;
}

TEST(MCPIconLoader, DiskCacheFilesAreNamedByTheSHA256OfTheURL)
{
    const std::string key = "https://example.com/icon.png";
    EXPECT_EQ(MCPIconLoader::diskCacheFileName(key), sha256Hex(key));
    // SHA-256 gives 32 bytes, written as 64 hexadecimal digits, so the name has a fixed length and
    // no slash whatever the address contains.
    EXPECT_EQ(MCPIconLoader::diskCacheFileName(key).size(), 64u);
}

TEST(MCPIconLoader, UnsetSettingsFallBackToPublicHTTPSServicesAndTheXDGCaches)
{
    // Nothing is written to these settings, so every value read below is a default.
    const auto settings = UserDefaults::makeInMemory();
    const auto icons = MCPIconLoader::configuration(*settings);
    EXPECT_EQ(icons.faviconServiceBaseURL.scheme(), "https");
    EXPECT_EQ(icons.gitHubBaseURL, QUrl("https://github.com"));
    EXPECT_EQ(icons.cachesDirectory, AppPaths::caches());
    const auto registry = MCPRegistryClient::configuration(*settings);
    EXPECT_EQ(registry.registryBaseURL.scheme(), "https");
    // An excluded host is there even when unset; which one it is stays open here.
    EXPECT_FALSE(registry.excludedDirectoryHost.empty());
}
