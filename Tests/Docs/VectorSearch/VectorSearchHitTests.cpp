#include "Docs/VectorSearch/VectorSearchClient.h"
#include "Docs/VectorSearch/VectorSearchHit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorlix {
namespace {

TEST(VectorSearchHit, CodesItsThreeRequiredKeysAndReadsItsAttributes)
{
    const VectorSearchHit hit { "SwiftUI/Color", 0.5, { { "title", "Color" }, { "type", "symbol" } } };
    const JSON json = JSONEncoder().encodeToJSON(hit);
    EXPECT_EQ(json, JSON::parse(R"({"identifier":"SwiftUI/Color","score":0.5,"attributes":{"title":"Color","type":"symbol"}})"));
    EXPECT_EQ(JSONDecoder().decodeFromJSON<VectorSearchHit>(json), hit);
    for (const auto* missing : { "identifier", "score", "attributes" }) {
        JSON partial = json;
        partial.erase(missing);
        EXPECT_THROW(JSONDecoder().decodeFromJSON<VectorSearchHit>(partial), DecodingError) << missing;
    }
    EXPECT_EQ(hit.title(), "Color");
    EXPECT_EQ(hit.type(), "symbol");
    EXPECT_EQ(hit.framework(), std::nullopt);
    EXPECT_EQ(hit.content(), std::nullopt);
    // A read's score is NaN, and such a hit equals nothing, itself included.
    const VectorSearchHit read { "SwiftUI/Color", std::nan(""), {} };
    EXPECT_NE(read, read);
}

TEST(VectorSearchClient, TheMissingEntryErrorHasItsDomainCodeAndText)
{
    const auto error = VectorSearchClient::missingEntryError("SwiftUI/Stacks#usage");
    EXPECT_EQ(error.domain(), "VAVudeSupport.VectorSearchClient");
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(), "No documentation entry was found for SwiftUI/Stacks#usage");
    EXPECT_EQ(error.userInfo().size(), 1u);
}

} // namespace
} // namespace vorlix
