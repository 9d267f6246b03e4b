#include "Docs/Client/DocumentationRecords.h"
#include "Docs/VectorSearch/VectorSearchHit.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(DocumentationEntry, TakesItsFieldsFromAHitAndItsKindOnlyFromAnExactType)
{
    struct Case {
        std::map<std::string, std::string> attributes;
        std::optional<DocumentationKind> kind;
    };
    const std::vector<Case> cases {
        { { { "type", "topic" } }, DocumentationKind::topic },
        { { { "type", "symbol" } }, DocumentationKind::symbol },
        { { { "type", "article" } }, DocumentationKind::article },
        { { { "type", "Topic" } }, std::nullopt },
        { { { "type", "guide" } }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentationEntry::from(VectorSearchHit { "a", 1, c.attributes }).kind, c.kind);
    const auto entry = DocumentationEntry::from(VectorSearchHit { "SwiftUI/Color", 0.25,
        { { "framework", "SwiftUI" }, { "type", "symbol" }, { "title", "Color" }, { "content", "A color." }, { "extra", "x" } } });
    EXPECT_EQ(entry, (DocumentationEntry { "SwiftUI/Color", "SwiftUI", DocumentationKind::symbol, "Color", "A color." }));
}

TEST(DocumentationEntry, WritesIdAlwaysAndTheRestOnlyWhenKnown)
{
    struct Case {
        DocumentationEntry entry;
        std::string json;
    };
    const std::vector<Case> cases {
        { { "a/b", std::nullopt, std::nullopt, std::nullopt, std::nullopt }, R"({"id":"a/b"})" },
        { { "SwiftUI/Color", "SwiftUI", DocumentationKind::symbol, "Color", std::nullopt },
            R"({"id":"SwiftUI/Color","framework":"SwiftUI","kind":"symbol","title":"Color"})" },
        { { "x", "", DocumentationKind::topic, "", "text" }, R"({"id":"x","framework":"","kind":"topic","title":"","content":"text"})" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JSONEncoder().encodeToJSON(c.entry), JSON::parse(c.json));
        EXPECT_EQ(JSONDecoder().decode<DocumentationEntry>(c.json), c.entry);
    }
    EXPECT_THROW(JSONDecoder().decode<DocumentationEntry>(R"({"id":"a","kind":"Symbol"})"), DecodingError);
    EXPECT_THROW(JSONDecoder().decode<DocumentationEntry>(R"({"title":"no id"})"), DecodingError);
}

TEST(SearchResult, NestsItsEntryAndDiffersByScoreAlone)
{
    const SearchResult result { 0.75, { "MapKit/Maps", "MapKit", DocumentationKind::article, "Maps", std::nullopt } };
    const JSON json = JSONEncoder().encodeToJSON(result);
    EXPECT_EQ(json, JSON::parse(R"({"score":0.75,"entry":{"id":"MapKit/Maps","framework":"MapKit","kind":"article","title":"Maps"}})"));
    EXPECT_EQ(JSONDecoder().decodeFromJSON<SearchResult>(json), result);
    EXPECT_THROW(JSONDecoder().decode<SearchResult>(R"({"score":1})"), DecodingError);
    SearchResult other = result;
    other.score = 0.5;
    EXPECT_NE(other, result);
    EXPECT_EQ(other.id(), result.id());
    EXPECT_EQ(DocumentationVersion::text, "0.1.0");
}

} // namespace
} // namespace vorlix
