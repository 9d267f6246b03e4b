/*
 * Feeds JSON literals and hand-built entries to the registry's value types and compares the
 * results, without any network access. Listed servers are decoded first and then converted to
 * entries, so a decoding error and a rejected conversion show up differently: the first throws,
 * the second gives an empty optional. Later tests fill in entries directly to check names, header
 * templates and links. The built-in catalogue and the model identifiers are compared with tables
 * written out here, so a change to either has to be made in both places.
 */
#include "Service/MCP/FeaturedServers.h"
#include "Service/MCP/MCPRegistryEntry.h"

#include "AI/Model/AIModel.h"
#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONCodec.h"

#include <gtest/gtest.h>

#include <set>

namespace vorlix {
namespace {

using Transport = UserMCPServer::Transport;

RegistryPage page(std::string_view text)
{
    return JSONDecoder().decode<RegistryPage>(text);
}

// Takes the inner "server" object alone, without the wrapper that carries "_meta". An empty result
// means that the JSON was decoded but no usable remote was found.
std::optional<MCPRegistryEntry> entryOf(std::string_view serverJSON)
{
    return MCPRegistryEntry::make(JSONDecoder().decode<RegistryServer>(serverJSON));
}

TEST(RegistryPage, ABadServerDropsOnlyItself)
{
    // Two of the five elements survive. The second has no "server", the third has an icon without
    // "src", and the title of the fourth is a number; each is skipped without disturbing its
    // neighbours.
    const auto listing = page(R"({
        "servers": [
            {"server": {"name": "a/one", "remotes": [{"type": "sse", "url": "https://one.example/sse"}]},
             "_meta": {"io.modelcontextprotocol.registry/official": {"isLatest": true}}},
            {"_meta": {}},
            {"server": {"name": "c/three", "icons": [{"sizes": ["48x48"]}]}},
            {"server": {"name": "d/four", "title": 4}},
            {"server": {"name": "e/five"}}
        ],
        "metadata": {"nextCursor": "e/five:1.0", "count": 5}
    })");
    // An assertion that stops the test, since the checks below index into the list.
    ASSERT_EQ(listing.servers.size(), 2u);
    EXPECT_EQ(listing.servers[0].server.name, "a/one");
    EXPECT_EQ(listing.servers[0].meta->official->isLatest, true);
    EXPECT_EQ(listing.servers[1].server.name, "e/five");
    EXPECT_EQ(listing.metadata->nextCursor, "e/five:1.0");

    // A missing or null list reads as empty, but a list of the wrong type throws. The tolerance
    // covers single servers only: a malformed "metadata" fails the whole page even when its
    // servers are fine.
    EXPECT_TRUE(page("{}").servers.empty());
    EXPECT_TRUE(page(R"({"servers": null})").servers.empty());
    for (const char* bad :
        { R"({"servers": {}})", R"({"servers": [], "metadata": {"nextCursor": 3}})", R"({"servers": [], "metadata": []})", "[]" })
        EXPECT_THROW(page(bad), DecodingError) << bad;
}

TEST(MCPRegistryEntry, ConversionOfAListedServer)
{
    // The remote's type outranks its position: "streamable-http" is chosen although "sse" is
    // listed first. A missing description becomes an empty string, while a missing title stays
    // absent.
    const auto both = entryOf(R"({"name": "n", "remotes": [
        {"type": "sse", "url": "https://x.example/sse"}, {"type": "streamable-http", "url": "https://x.example/mcp"}]})");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->url, QUrl("https://x.example/mcp"));
    EXPECT_EQ(both->transport, Transport::http);
    EXPECT_EQ(both->description, "");
    EXPECT_EQ(both->title, std::nullopt);

    // Next in rank is "sse", which again wins over an unknown type listed before it.
    const auto sse = entryOf(
        R"({"name": "n", "remotes": [{"type": "websocket", "url": "wss://x.example"}, {"type": "sse", "url": "https://x.example/sse"}]})");
    EXPECT_EQ(sse->transport, Transport::sse);
    EXPECT_EQ(sse->url, QUrl("https://x.example/sse"));

    // With no known type on offer the listed remote is still used, and its transport is taken to
    // be http.
    const auto other = entryOf(R"({"name": "n", "remotes": [{"type": "websocket", "url": "wss://x.example/ws"}]})");
    EXPECT_EQ(other->transport, Transport::http);
    EXPECT_EQ(other->url, QUrl("wss://x.example/ws"));

    // The chosen remote's URL must parse; no other remote is tried.
    EXPECT_FALSE(entryOf(
        R"({"name": "n", "remotes": [{"type": "streamable-http", "url": "not a url"}, {"type": "sse", "url": "https://ok.example"}]})"));
    EXPECT_FALSE(entryOf(R"({"name": "n", "remotes": []})"));
    EXPECT_FALSE(entryOf(R"({"name": "n"})"));

    // Unusable optional links are dropped without rejecting the entry: the bad website and the bad
    // first icon become empty optionals, even though the second icon would parse.
    const auto full = entryOf(R"({
        "name": "io.example/tool", "title": "", "description": "Does things",
        "icons": [{"src": "not a url"}, {"src": "https://x.example/second.png"}],
        "repository": {"url": "https://github.com/example/tool"},
        "websiteUrl": "::bad::",
        "remotes": [{"type": "streamable-http", "url": "https://x.example/mcp", "headers": [
            {"name": "Authorization", "description": "Your key", "isRequired": true, "isSecret": true, "value": "Bearer {token}"},
            {"name": "X-Optional", "isRequired": false},
            {"name": "X-Plain"}
        ]}]})");
    ASSERT_TRUE(full);
    // The empty title is stored as given, not turned into an absent one; only displayName() treats
    // the two alike.
    EXPECT_EQ(full->title, "");
    EXPECT_EQ(full->description, "Does things");
    EXPECT_EQ(full->iconURL, std::nullopt) << "only the first icon is looked at";
    EXPECT_EQ(full->repositoryURL, QUrl("https://github.com/example/tool"));
    EXPECT_EQ(full->websiteURL, std::nullopt);
    // "X-Optional" is left out because it says isRequired is false. "X-Plain" says nothing about
    // it and is kept, so only an explicit false removes a header. Its missing description and
    // value become an empty string and an empty optional.
    const std::vector<MCPHeaderRequirement> headers {
        { "Authorization", "Your key", true, "Bearer {token}" },
        { "X-Plain", "", false, std::nullopt },
    };
    EXPECT_EQ(full->requiredHeaders, headers);
    EXPECT_EQ(full->displayName(), "Tool") << "an empty title falls back to the registry name";
}

TEST(MCPRegistryEntry, DisplayNamesAndSlugs)
{
    struct Case {
        // An empty optional makes the display name come from the registry name. The slug comes
        // from the registry name in either case, which is why the titled "a/b" rows all expect
        // "b".
        std::optional<std::string> title;
        std::string registryName;
        std::string displayName;
        std::string slug;
    };
    // A title is cut at its first separator and then loses trailing "MCP" and "Server" words:
    // "Weather MCP Server" gives "Weather", and "Acme Server Server" loses both. Stripping never
    // empties a title, so "MCP" stays. For a slug, a last part that is exactly "mcp" gives way to
    // the nearest earlier part that is not: "a.b.tool/mcp" gives "tool" and "com.mcp.mcp/mcp"
    // gives "com". "mcp-server" is no exact match, so it remains a slug although the display name
    // moves on to "B". With nothing usable left the slug is "server".
    const Case cases[] = {
        { "Weather MCP Server \u2014 Forecasts", "a/weather", "Weather", "weather" },
        { "Weather \u2013 Forecasts", "a/weather", "Weather", "weather" },
        { "Weather: Forecasts - Beta", "a/weather", "Weather", "weather" },
        { "Weather - Beta", "a/weather", "Weather", "weather" },
        { "MCP", "a/b", "MCP", "b" },
        { " server", "a/b", "server", "b" },
        { "Acme Server Server", "a/b", "Acme", "b" },
        { "Acme_MCP", "a/b", "Acme", "b" },
        { "\tAcme-mcp-server ", "a/b", "Acme", "b" },
        { "Server", "a/b", "Server", "b" },
        { " MCP Server", "a.b/weather-mcp", "MCP", "weather-mcp" },
        { std::nullopt, "a.b/weather-mcp", "Weather", "weather-mcp" },
        { std::nullopt, "a.b.tool/mcp", "Tool", "tool" },
        { std::nullopt, "a.b/mcp-server", "B", "mcp-server" },
        { std::nullopt, "a/b_c-d", "B C D", "b_c-d" },
        { std::nullopt, "com.mcp.mcp/mcp", "Mcp", "com" },
        { std::nullopt, "mcp.mcp/mcp", "Mcp", "mcp" },
        { std::nullopt, "mcp/mcp", "Mcp", "mcp" },
        { std::nullopt, "/mcp", "", "server" },
        { std::nullopt, "solo", "Solo", "solo" },
        { std::nullopt, "x.y/\u00e9t\u00e9", "\u00c9t\u00e9", "t" },
    };
    for (const auto& c : cases) {
        MCPRegistryEntry entry;
        entry.registryName = c.registryName;
        entry.title = c.title;
        EXPECT_EQ(entry.displayName(), c.displayName) << c.registryName << " / " << c.title.value_or("(none)");
        EXPECT_EQ(entry.slug(), c.slug) << c.registryName;
    }
}

TEST(MCPRegistryEntry, HeaderTemplates)
{
    struct Case {
        std::optional<std::string> valueTemplate;
        std::optional<std::string> placeholder;
        std::string typed;
        std::string stored;
    };
    // The typed text replaces the braces and what is between them. A value that already starts
    // with the text before the brace is stored unchanged, so "Bearer abc" does not become "Bearer
    // Bearer abc". Spaces are not trimmed, hence the double space in the third row. Empty braces
    // have no name but are still filled in. Without a complete pair the template is ignored and
    // the typed text is stored alone. In "} {a}" the stray closing brace is passed over.
    const Case cases[] = {
        { "Bearer {token}", "token", "abc", "Bearer abc" },
        { "Bearer {token}", "token", "Bearer abc", "Bearer abc" },
        { "Bearer {token}", "token", " abc ", "Bearer  abc " },
        { "{key}", "key", "Bearer abc", "Bearer abc" },
        { "Token {}", std::nullopt, "abc", "Token abc" },
        { "Bearer {token", std::nullopt, "abc", "abc" },
        { "key={k};v=1", "k", "abc", "key=abc;v=1" },
        { "plain", std::nullopt, "abc", "abc" },
        { std::nullopt, std::nullopt, "abc", "abc" },
        { "} {a}", "a", "x", "} x" },
    };
    for (const auto& c : cases) {
        const MCPHeaderRequirement header { "H", "", true, c.valueTemplate };
        EXPECT_EQ(header.placeholderName(), c.placeholder) << c.valueTemplate.value_or("(none)");
        EXPECT_EQ(header.applyingTemplate(c.typed), c.stored) << c.valueTemplate.value_or("(none)");
    }
}

// The links are filled in from the least to the most preferred, so each step shows the new one
// taking over: server address, then repository, then website.
TEST(MCPRegistryEntry, LinkURLPrefersTheWebsite)
{
    MCPRegistryEntry entry;
    entry.url = QUrl("https://x.example/mcp");
    EXPECT_EQ(entry.linkURL(), entry.url);
    entry.repositoryURL = QUrl("https://github.com/x/y");
    EXPECT_EQ(entry.linkURL(), *entry.repositoryURL);
    entry.websiteURL = QUrl("https://x.example");
    EXPECT_EQ(entry.linkURL(), *entry.websiteURL);

    auto copy = entry;
    // Equal entries must hash alike for use in hashed containers. After the copy changes only
    // inequality is checked, since different values may share a hash.
    EXPECT_EQ(std::hash<MCPRegistryEntry>()(copy), std::hash<MCPRegistryEntry>()(entry));
    copy.requiredHeaders.push_back({ "A", "", false, std::nullopt });
    EXPECT_NE(copy, entry);
}

TEST(FeaturedServers, CatalogueAndLookups)
{
    const auto& entries = FeaturedServers::entries();
    const std::vector<std::string> names { "com.figma.mcp/mcp", "app.linear/linear", "com.notion/mcp", "io.github.getsentry/sentry-mcp",
        "com.stripe/mcp" };
    // The order matters as well as the content, because featuredIndex() returns a position in this
    // same list.
    EXPECT_EQ(FeaturedServers::registryNames(), names);
    const std::vector<std::string> titles { "Figma", "Linear", "Notion", "Sentry", "Stripe" };
    ASSERT_EQ(entries.size(), 5u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        EXPECT_EQ(e.title, titles[i]);
        EXPECT_EQ(e.transport, Transport::http);
        EXPECT_TRUE(e.requiredHeaders.empty());
        EXPECT_EQ(e.iconURL, std::nullopt);
        EXPECT_EQ(e.url.scheme(), "https");
        // These assertions stop the test before the optionals are dereferenced further down.
        ASSERT_TRUE(e.websiteURL);
        ASSERT_TRUE(e.repositoryURL);
        EXPECT_EQ(e.repositoryURL->host(), "github.com");
        EXPECT_EQ(FeaturedServers::featuredIndex(e.registryName), i);
        EXPECT_EQ(e.displayName(), titles[i]);
    }
    EXPECT_EQ(entries[0].url.path(), "/mcp");
    EXPECT_EQ(entries[4].url.path(), "");
    EXPECT_EQ(entries[3].websiteURL->path(), "/product/sentry-mcp/");
    EXPECT_EQ(entries[2].repositoryURL->path(), "/makenotion/notion-mcp-server");

    // The lookup compares the whole registry name and respects case, so a capital letter or a bare
    // namespace does not match.
    EXPECT_TRUE(FeaturedServers::isFeatured("com.notion/mcp"));
    EXPECT_FALSE(FeaturedServers::isFeatured("com.Notion/mcp"));
    EXPECT_FALSE(FeaturedServers::isFeatured("com.notion"));
    EXPECT_EQ(FeaturedServers::featuredIndex("io.github.getsentry/sentry-mcp"), 3u);
    EXPECT_EQ(FeaturedServers::featuredIndex("com.example/other"), std::nullopt);

    // One leading "mcp", "docs" or "api" label is removed, whatever its case, so
    // "docs.a.example.com" keeps its "a". Other hosts, "app.example.com" among them, yield no
    // website. The empty label in "mcp..example.com" does not survive into the address.
    const std::pair<std::string, std::optional<std::string>> websites[] = {
        { "MCP.example.com", "https://example.com" },
        { "docs.a.example.com", "https://a.example.com" },
        { "api.example.com", "https://example.com" },
        { "example.com", std::nullopt },
        { "app.example.com", std::nullopt },
        { "mcp..example.com", "https://example.com" },
    };
    for (const auto& [host, site] : websites) {
        const auto url = FeaturedServers::websiteURL(host);
        EXPECT_EQ(url ? std::optional(url->toString().toStdString()) : std::nullopt, site) << host;
    }
}

TEST(MCPRegistryAIModel, MessagesAPIModelForEveryModel)
{
    using M = AIModel::MessagesAPIModel;
    // The version values convert implicitly to AIModel. Two rows expect the predefined kind, both
    // with identifiers ending in "-latest"; the others expect a plain identifier. The table is
    // written by hand, so a new model is covered only once it gets a row here.
    const std::pair<AIModel, M> cases[] = {
        { AIModel::SonnetVersion::v3_7, { M::Kind::predefined, "claude-3-7-sonnet-latest" } },
        { AIModel::SonnetVersion::v4, { M::Kind::identifier, "claude-sonnet-4-20250514" } },
        { AIModel::SonnetVersion::v4_5, { M::Kind::identifier, "claude-sonnet-4-5-20250929" } },
        { AIModel::SonnetVersion::v4_6, { M::Kind::identifier, "claude-sonnet-4-6" } },
        { AIModel::HaikuVersion::v3_5, { M::Kind::predefined, "claude-3-5-haiku-latest" } },
        { AIModel::HaikuVersion::v4_5, { M::Kind::identifier, "claude-haiku-4-5-20251001" } },
        { AIModel::OpusVersion::v4, { M::Kind::identifier, "claude-opus-4-20250514" } },
        { AIModel::OpusVersion::v4_5, { M::Kind::identifier, "claude-opus-4-5-20251101" } },
        { AIModel::OpusVersion::v4_6, { M::Kind::identifier, "claude-opus-4-6" } },
        { AIModel::OpusVersion::v4_7, { M::Kind::identifier, "claude-opus-4-7" } },
        { AIModel::GPTVersion::v5_5, { M::Kind::identifier, "gpt-5.5" } },
        { AIModel::GPTVersion::v5_4, { M::Kind::identifier, "gpt-5.4" } },
    };
    std::set<std::string> seen;
    for (const auto& [model, expected] : cases) {
        EXPECT_EQ(model.messagesAPIModel(), expected) << expected.identifier;
        EXPECT_EQ(model.modelIdentifier(), expected.identifier);
        seen.insert(expected.identifier);
    }
    // The set drops repeats, so twelve elements mean that no two rows share an identifier. Adding
    // a row means raising this number too.
    EXPECT_EQ(seen.size(), 12u);
}

} // namespace
} // namespace vorlix
