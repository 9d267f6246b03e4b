/*
 * Checks that LocalizedSearch finds a query inside a text regardless of case and accents, and that
 * one search object can be used on several texts.
 */
#include "Base/Text/LocalizedSearch.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(LocalizedSearch, FindsTheQueryWhateverItsCaseAndAccents)
{
    // An empty query is found in every text here, even an empty one. "ss" matches ß, so a match
    // may differ in length from the query. Spaces count: "weatherapp" misses "Weather App".
    const struct {
        const char* query;
        const char* text;
        bool found;
    } cases[] = {
        { "", "anything", true },
        { "", "", true },
        { "x", "", false },
        { "cafe", "CAFÉ Menu", true },
        { "CAFÉ", "cafe", true },
        { "éclair", "Chocolate Eclairs", true },
        { "brulee", "Crème brûlée", true },
        { "menu", "Café", false },
        { "ss", "Straße", true },
        { "ü", "Mönchen", false },
        { "München", "münchen map", true },
        { "weather app", "My Weather App", true },
        { "weatherapp", "My Weather App", false },
        { "日本", "日本語のメモ", true },
    };
    for (const auto& c : cases) {
        const LocalizedSearch search(c.query);
        EXPECT_EQ(search.isFound(c.text), c.found) << '"' << c.query << "\" in \"" << c.text << '"';
    }
}

TEST(LocalizedSearch, OneSearchServesManyTexts)
{
    const LocalizedSearch search("note");
    EXPECT_FALSE(search.isEmpty());
    EXPECT_TRUE(search.isFound("Notes"));
    // A miss must leave nothing behind that affects the next call.
    EXPECT_FALSE(search.isFound("Timer"));
    EXPECT_TRUE(search.isFound("Quick NOTÉ"));
}

} // namespace
} // namespace vorlix
