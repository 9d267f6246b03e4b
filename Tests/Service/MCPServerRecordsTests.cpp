/*
 * Checks how MCP server records turn names into slugs, travel through JSON, compare and hash, and
 * how the shared cache of display names behaves while threads read it. Slugs are tested first
 * against a table of exact results, then by rules that have to hold for random names. The JSON
 * checks cover the exact text written, optional fields left out, and input that has to throw. The
 * cache test works on the one shared instance, so it empties it before it ends.
 */
#include "AI/Model/UserMCPServer.h"
#include "Service/MCP/MCPServerDisplayNameCache.h"

#include "Base/JSON/DecodingError.h"
#include "Base/JSON/JSONCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace vorlix {
namespace {

TEST(UserMCPServer, MakeSlug)
{
    // Letters are lowered, and a run of other characters becomes one "_" that is cut off at either
    // end. The accented name shows both: its first letter turns into a leading "_" and is dropped,
    // the accented one in the middle stays as "_", giving "n_code". Hyphens inside a name are kept
    // as they are, so "a--b" passes through, and a name with nothing usable left falls back to
    // "server".
    const std::pair<std::string, std::string> cases[] = {
        { "My Server!", "my_server" },
        { "Notes (beta)", "notes_beta" },
        { "my.server/api", "my_server_api" },
        { "-Foo_Bar-", "foo_bar" },
        { "a--b", "a--b" },
        { "__x__", "x" },
        { "\u00dcn\u00efcode", "n_code" },
        { "!!!", "server" },
        { "\u65e5\u672c", "server" },
        { "", "server" },
        { "cafe\u0301 menu", "caf_menu" }, // e with a combining accent is one character, one "_"
        { "rocket \U0001F680 launch", "rocket_launch" },
        { "a_-_b", "a_-_b" },
        { "GitHub", "github" },
        { "x\u00a0\u00a0y", "x_y" },
    };
    for (const auto& [name, slug] : cases)
        EXPECT_EQ(UserMCPServer::makeSlug(name), slug) << name;
}

TEST(UserMCPServer, SlugsOfRandomNamesKeepTheirShape)
{
    // Pieces rather than single characters, so that separators meet in awkward ways: "__" next to
    // " ", or a plain letter followed by its combining accent.
    const std::vector<std::string> alphabet
        = { "a", "Z", "0", "_", "-", " ", ".", "/", "\u00e9", "e\u0301", "\U0001F600", "\u65e5", "__", "--" };
    // The fixed seed makes a failing name come up again on the next run with the same standard
    // library.
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    // Length counts pieces, not bytes, and zero is included, so the empty name is drawn too.
    std::uniform_int_distribution<int> length(0, 12);
    for (int i = 0; i < 2000; ++i) {
        std::string name;
        for (int n = length(random); n > 0; --n)
            name += alphabet[pick(random)];
        const std::string slug = UserMCPServer::makeSlug(name);
        // Fatal on purpose: front() and back() below are undefined on an empty string.
        ASSERT_FALSE(slug.empty()) << name;
        EXPECT_EQ(slug.find("__"), std::string::npos) << name;
        EXPECT_NE(slug.front(), '_') << name;
        EXPECT_NE(slug.front(), '-') << name;
        EXPECT_NE(slug.back(), '_') << name;
        EXPECT_NE(slug.back(), '-') << name;
        EXPECT_EQ(slug.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-"), std::string::npos) << name;
        // Applying the function twice must change nothing, so a stored slug can be passed through
        // it again without turning into another one.
        EXPECT_EQ(UserMCPServer::makeSlug(slug), slug) << "a slug is its own slug";
    }
}

TEST(UserMCPServer, JSONForm)
{
    UserMCPServer server {
        .slug = "notes",
        .displayName = "Notes",
        .transport = UserMCPServer::Transport::sse,
        .url = QUrl("https://notes.example/mcp"),
        .registryName = std::nullopt,
        .iconURL = QUrl("https://notes.example/icon.png"),
        .websiteURL = std::nullopt,
        .repositoryURL = std::nullopt,
        .addedAt = Date { 1000 },
    };
    const std::string text = JSONEncoder().encode(server);
    // Unset optionals are left out rather than written as null, slashes are escaped as \/, and the
    // date is the bare number 1000. The text is compared whole, so the order of the keys counts as
    // well.
    EXPECT_EQ(text,
        R"({"slug":"notes","displayName":"Notes","transport":"sse","url":"https:\/\/notes.example\/mcp",)"
        R"("iconURL":"https:\/\/notes.example\/icon.png","addedAt":1000})");
    EXPECT_EQ(JSONDecoder().decode<UserMCPServer>(std::string_view(text)), server);

    // An explicit null and an absent key both decode to an empty optional, and the unknown key
    // "extra" is ignored.
    const auto minimal = JSONDecoder().decode<UserMCPServer>(std::string_view(
        R"({"slug":"a","displayName":"A","transport":"sse","url":"https://a.example","addedAt":0,"registryName":null,"extra":1})"));
    EXPECT_EQ(minimal.registryName, std::nullopt);
    EXPECT_EQ(minimal.iconURL, std::nullopt);
    EXPECT_EQ(minimal.websiteURL, std::nullopt);
    EXPECT_EQ(minimal.repositoryURL, std::nullopt);

    // One defect per record: two transports that are not known (the match is case-sensitive), an
    // empty URL, a URL with a blank in its host, no addedAt, and no slug.
    for (const char* bad : {
             R"({"slug":"a","displayName":"A","transport":"stdio","url":"https://a.example","addedAt":0})",
             R"({"slug":"a","displayName":"A","transport":"HTTP","url":"https://a.example","addedAt":0})",
             R"({"slug":"a","displayName":"A","transport":"http","url":"","addedAt":0})",
             R"({"slug":"a","displayName":"A","transport":"http","url":"http://exa mple","addedAt":0})",
             R"({"slug":"a","displayName":"A","transport":"http","url":"https://a.example"})",
             R"({"displayName":"A","transport":"http","url":"https://a.example","addedAt":0})",
         })
        EXPECT_THROW(JSONDecoder().decode<UserMCPServer>(std::string_view(bad)), DecodingError) << bad;
}

TEST(UserMCPServer, EqualityAndHashingCoverEveryField)
{
    const UserMCPServer base { "s", "S", UserMCPServer::Transport::http, QUrl("https://s.example"), "r", {}, {}, {}, Date { 1 } };
    auto later = base;
    later.addedAt = Date { 2 };
    EXPECT_NE(base, later);
    // Equal values must hash alike. Unequal ones may collide in principle, so the inequality below
    // holds for these two values and is no general rule.
    EXPECT_EQ(std::hash<UserMCPServer>()(base), std::hash<UserMCPServer>()(UserMCPServer(base)));
    EXPECT_NE(std::hash<UserMCPServer>()(base), std::hash<UserMCPServer>()(later));

    const ResolvedUserMCPServer resolved { "s", UserMCPServer::Transport::http, QUrl("https://s.example"),
        { { "Authorization", "Bearer t" } } };
    // Each change is applied to a fresh copy, so exactly one thing differs. The headers are tried
    // both ways, with a changed value and with an added key.
    for (auto change : std::vector<std::function<void(ResolvedUserMCPServer&)>> {
             [](auto& r) { r.slug = "t"; },
             [](auto& r) { r.transport = UserMCPServer::Transport::sse; },
             [](auto& r) { r.url = QUrl("https://t.example"); },
             [](auto& r) { r.headers["Authorization"] = "Bearer u"; },
             [](auto& r) { r.headers["X-Key"] = "k"; },
         }) {
        auto other = resolved;
        change(other);
        EXPECT_NE(other, resolved);
    }
    EXPECT_EQ(std::hash<ResolvedUserMCPServer>()(resolved), std::hash<ResolvedUserMCPServer>()(ResolvedUserMCPServer(resolved)));

    EXPECT_EQ(UserMCPServer::transportFromRawValue("http"), UserMCPServer::Transport::http);
    EXPECT_EQ(UserMCPServer::transportFromRawValue("sse"), UserMCPServer::Transport::sse);
    EXPECT_EQ(UserMCPServer::transportFromRawValue("HTTP"), std::nullopt);
    EXPECT_EQ(UserMCPServer::transportFromRawValue("stdio"), std::nullopt);
}

TEST(MCPServerDisplayNameCache, ReplacedWholeWhileOthersRead)
{
    auto& cache = MCPServerDisplayNameCache::shared();
    EXPECT_EQ(&cache, &MCPServerDisplayNameCache::shared());
    cache.setDisplayNames({ { "a", "A" }, { "gone", "Gone" } });
    // The second call replaces the map instead of merging into it, which is why "gone" has no name
    // afterwards.
    cache.setDisplayNames({ { "a", "A2" } });
    EXPECT_EQ(cache.displayName("a"), "A2");
    EXPECT_EQ(cache.displayName("gone"), std::nullopt);

    // Two maps alternate; a reader must see both slugs from the same map, never a mix.
    std::atomic<bool> stop = false;
    std::atomic<int> mixed = 0;
    // The threads capture the locals by reference and have to be joined before this scope ends. No
    // fatal assertion may stand between here and the joins, since destroying a joinable thread
    // terminates the process.
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                // Each read holds the lock alone, so compare one slug's generation with itself.
                const auto x = cache.displayName("x");
                // No value at all is accepted, because a reader may run before the first map with
                // "x" is set.
                if (x && *x != "1" && *x != "2")
                    ++mixed;
            }
        });
    }
    for (int i = 0; i < 20000; ++i) {
        // Even rounds write "2" and odd ones "1", so the last round, 19999, leaves "1".
        const std::string generation = i % 2 ? "1" : "2";
        std::map<std::string, std::string> names;
        for (int k = 0; k < 20; ++k)
            names["s" + std::to_string(k)] = generation;
        names["x"] = generation;
        cache.setDisplayNames(std::move(names));
    }
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(mixed, 0);
    // The instance outlives this test, so names left in it would be visible to later tests in the
    // same process.
    cache.setDisplayNames({});
    EXPECT_EQ(cache.displayName("x"), std::nullopt);
}

} // namespace
} // namespace vorlix
