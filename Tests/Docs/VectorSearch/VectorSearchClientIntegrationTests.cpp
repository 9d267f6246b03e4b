#include "IndexInterception.h"

#include "Docs/Bridge/PrivateObjectActor.h"
#include "Docs/Bridge/TextEmbedding.h"
#include "Docs/VectorSearch/VectorSearchClient.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

namespace vorlix {
namespace {

using test::elements;
using test::intercept;

// The client over the fixture index, with the index's methods open to interception.
class VectorSearchClientTest : public test::DocumentationIndexFixture {
protected:
    void SetUp() override
    {
        DocumentationIndexFixture::SetUp();
        client = test::awaitTask(VectorSearchClient::open(indexDirectory(), true));
    }

    static Data embedding(const std::string& text)
    {
        auto [service, request, input] = test::awaitTask(PrivateObjectActor::shared().run([text] {
            return std::tuple { MADServiceObject::make(), MADTextEmbeddingRequestObject::make(), MADTextInputObject::make(text) };
        }));
        test::awaitTask(service.performRequests({ request }, { input }));
        return request.embeddingVector();
    }

    std::vector<VectorSearchHit> search(const std::string& query, std::vector<std::string> frameworks = {},
        std::vector<std::string> types = {}, int limit = 10, bool omitContent = false)
    {
        return test::awaitTask(client->search(embedding(query), std::move(frameworks), std::move(types), limit, omitContent));
    }

    static std::vector<std::string> sortedIdentifiers(const std::vector<VectorSearchHit>& hits)
    {
        std::vector<std::string> identifiers;
        for (const auto& hit : hits)
            identifiers.push_back(hit.identifier);
        std::sort(identifiers.begin(), identifiers.end());
        return identifiers;
    }

    static const VectorSearchHit& hitNamed(const std::vector<VectorSearchHit>& hits, const std::string& identifier)
    {
        const auto found = std::find_if(hits.begin(), hits.end(), [&](const auto& hit) { return hit.identifier == identifier; });
        if (found == hits.end())
            throw std::runtime_error("no hit " + identifier);
        return *found;
    }

    // Counts the calls of a method; the counter is read after the awaited call is over.
    static std::shared_ptr<int> counting(const std::string& selector)
    {
        auto count = std::make_shared<int>(0);
        intercept(selector, [count](const Implementation& original, const ObjectRef& receiver, Invocation& invocation) {
            ++*count;
            return original(receiver, invocation);
        });
        return count;
    }

    std::shared_ptr<const VectorSearchClient> client;
};

const std::string kMerged = test::DocumentationIndexFixture::mergedContent();

TEST_F(VectorSearchClientTest, ALimitBelowOneTouchesNothing)
{
    const auto vector = embedding("stacks");
    for (const auto* name : { "VSKAttribute", "VSKDatabaseValue", "VSKDisjunctiveFilter", "VSKFilter" })
        PlatformRuntime::shared().removeClass(name);
    for (const auto& selector : { test::kSearchSelector, test::kAssetsSelector, test::kIdentifiersSelector })
        test::indexClass("VSKClient")->removeInstanceMethod(selector);
    for (const int limit : { 0, -1, INT_MIN })
        EXPECT_TRUE(test::awaitTask(client->search(vector, { "SwiftUI" }, { "topic" }, limit, false)).empty()) << limit;
    // The same search with a limit of 1 needs what is gone.
    EXPECT_THROW(test::awaitTask(client->search(vector, { "SwiftUI" }, { "topic" }, 1, false)), BridgeError);
}

TEST_F(VectorSearchClientTest, FrameworkNamesAreTrimmedBlankOnesDroppedAndTheFrameworkFilterComesFirst)
{
    using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;
    auto seen = std::make_shared<Filters>();
    intercept(test::kSearchSelector, [seen](const Implementation& original, const ObjectRef& receiver, Invocation& invocation) {
        *seen = test::filtersIn(invocation.argument(2));
        return original(receiver, invocation);
    });
    struct Case {
        std::vector<std::string> frameworks;
        std::vector<std::string> types;
        Filters filters;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases {
        { { " SwiftUI \n" }, {}, { { "framework", { "SwiftUI" } } }, { "SwiftUI/Color", "SwiftUI/Stacks" } },
        { { "  ", "" }, {}, {}, { "MapKit/Maps", "SwiftUI/Color", "SwiftUI/Stacks" } },
        { { "MapKit", " " }, {}, { { "framework", { "MapKit" } } }, { "MapKit/Maps" } },
        { { "MapKit", "SwiftUI" }, { "symbol" }, { { "framework", { "MapKit", "SwiftUI" } }, { "type", { "symbol" } } },
            { "SwiftUI/Color" } },
        { {}, { " article", "symbol" }, { { "type", { "article", "symbol" } } }, { "MapKit/Maps", "SwiftUI/Color", "SwiftUI/Stacks" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameworks.empty() ? "types" : c.frameworks.front());
        const auto hits = search("views", c.frameworks, c.types, 10, true);
        EXPECT_EQ(*seen, c.filters);
        EXPECT_EQ(sortedIdentifiers(hits), c.found);
    }
}

TEST_F(VectorSearchClientTest, AttributeCompletionFillsOnlyMissingOrEmptyValuesInOneLookup)
{
    auto lookups = std::make_shared<std::vector<std::set<std::string>>>();
    intercept(test::kAssetsSelector, [lookups](const Implementation& original, const ObjectRef& receiver, Invocation& invocation) {
        std::set<std::string> asked;
        for (const auto& identifier : elements(invocation.argument(0)))
            asked.insert(*stringIn(identifier));
        lookups->push_back(asked);
        return original(receiver, invocation);
    });
    // Complete hits need no lookup.
    search("color map", {}, {}, 10, true);
    EXPECT_TRUE(lookups->empty());

    intercept(test::kSearchSelector, [](const Implementation& original, const ObjectRef& receiver, Invocation& invocation) {
        const auto results = original(receiver, invocation);
        for (const auto& result : elements(results)) {
            const auto identifier = test::propertyText(result, "stringIdentifier");
            if (identifier == "SwiftUI/Color")
                test::editAttributes(result, [](auto& attributes) { attributes["title"] = ""; });
            if (identifier == "MapKit/Maps")
                test::editAttributes(result, [](auto& attributes) {
                    attributes["title"] = "Mine";
                    attributes.erase("framework");
                });
        }
        return results;
    });
    const auto hits = search("color map", {}, {}, 10, true);
    ASSERT_EQ(lookups->size(), 1u);
    EXPECT_EQ(lookups->front(), (std::set<std::string> { "MapKit/Maps", "SwiftUI/Color" }));
    EXPECT_EQ(hitNamed(hits, "SwiftUI/Color").title(), "SwiftUI/Color");
    EXPECT_EQ(hitNamed(hits, "SwiftUI/Color").type(), "symbol");
    EXPECT_EQ(hitNamed(hits, "MapKit/Maps").title(), "Mine");
    EXPECT_EQ(hitNamed(hits, "MapKit/Maps").framework(), "MapKit");
    EXPECT_EQ(hitNamed(hits, "SwiftUI/Stacks").title(), "Stacks");
}

TEST_F(VectorSearchClientTest, ADocumentTakesItsSectionsContentAndTheSectionHitsGo)
{
    const auto hits = search("stacks line up views side by side");
    EXPECT_EQ(sortedIdentifiers(hits), (std::vector<std::string> { "MapKit/Maps", "SwiftUI/Color", "SwiftUI/Stacks" }));
    EXPECT_EQ(hitNamed(hits, kDocument).content(), kMerged);
    EXPECT_EQ(hitNamed(hits, "MapKit/Maps").content(), "# Displaying maps\nShow a map with annotations and overlays.\n");
    for (std::size_t i = 1; i < hits.size(); ++i)
        EXPECT_GE(hits[i - 1].score, hits[i].score) << "the index's order is kept";
    for (const auto& hit : hits)
        EXPECT_FALSE(std::isnan(hit.score));

    // Without content: the same hits, none with content.
    const auto bare = search("stacks line up views side by side", {}, {}, 10, true);
    EXPECT_EQ(sortedIdentifiers(bare), sortedIdentifiers(hits));
    for (const auto& hit : bare)
        EXPECT_EQ(hit.content(), std::nullopt) << hit.identifier;

    // Sections whose document is no hit stay, with their own content.
    const auto sections = search("stacks", {}, { "topic" });
    EXPECT_EQ(sortedIdentifiers(sections), (std::vector<std::string> { kIntro, kUsage }));
    EXPECT_EQ(hitNamed(sections, kIntro).content(), kIntroContent);
}

TEST_F(VectorSearchClientTest, SectionsWithoutContentAreSkipped)
{
    auto blanked = std::make_shared<std::set<std::string>>();
    intercept(test::kAssetsSelector, [blanked](const Implementation& original, const ObjectRef& receiver, Invocation& invocation) {
        const auto records = original(receiver, invocation);
        for (const auto& record : elements(records))
            if (blanked->contains(test::propertyText(record, "stringIdentifier")))
                test::editAttributes(record, [](auto& attributes) { attributes["content"] = ""; });
        return records;
    });
    struct Case {
        std::set<std::string> blank;
        std::string content;
    };
    const std::vector<Case> cases {
        { { kUsage }, std::string(kDocumentContent) + "\n\n" + kIntroContent },
        { { kIntro, kUsage }, kDocumentContent },
    };
    for (const auto& c : cases) {
        *blanked = c.blank;
        EXPECT_EQ(hitNamed(search("stacks"), kDocument).content(), c.content);
        EXPECT_EQ(test::awaitTask(client->read(kDocument)).content(), c.content);
    }
}

TEST_F(VectorSearchClientTest, AListedSectionThatCannotBeFetchedFailsTheWholeSearchOrRead)
{
    intercept(test::kAssetsSelector, [](const Implementation& original, const ObjectRef& receiver, Invocation& invocation) {
        std::vector<ObjectRef> kept;
        for (const auto& record : elements(original(receiver, invocation)))
            if (test::propertyText(record, "stringIdentifier") != kUsage)
                kept.push_back(record);
        return platformList(std::move(kept));
    });
    const auto expectMissingUsage = [](const std::function<void()>& body) {
        try {
            body();
            ADD_FAILURE() << "no failure";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "VAVudeSupport.VectorSearchClient");
            EXPECT_EQ(error.code(), 2);
            EXPECT_EQ(error.localizedDescription(), std::string("No documentation entry was found for ") + kUsage);
        }
    };
    expectMissingUsage([&] { search("stacks"); });
    expectMissingUsage([&] { test::awaitTask(client->read(kDocument)); });
    // Without content nothing is fetched, so nothing is missed.
    EXPECT_EQ(sortedIdentifiers(search("stacks", {}, {}, 10, true)).size(), 3u);
}

TEST_F(VectorSearchClientTest, AReadHasNoScoreAndAssemblesOnlyADocument)
{
    const auto listings = counting(test::kIdentifiersSelector);
    const auto document = test::awaitTask(client->read(kDocument));
    EXPECT_TRUE(std::isnan(document.score));
    EXPECT_NE(document, document);
    EXPECT_EQ(document.content(), kMerged);
    EXPECT_EQ(document.attributes.at("type"), "article");
    EXPECT_EQ(document.framework(), "SwiftUI");
    EXPECT_EQ(*listings, 1);

    // A section is read alone, without a listing of the topics.
    const auto section = test::awaitTask(client->read(kIntro));
    EXPECT_EQ(section.content(), kIntroContent);
    EXPECT_EQ(section.type(), "topic");
    EXPECT_EQ(*listings, 1);

    // Identifiers from an agent are data, never part of a query.
    for (const std::string unknown : { "nope", "x' OR '1'='1", "SwiftUI/Stacks' --" }) {
        EXPECT_BRIDGE_ERROR(test::awaitTask(client->read(unknown)), BridgeErrorCode::assetNotFound,
            "[assetNotFound] No documentation entry was found for " + unknown);
    }
}

TEST_F(VectorSearchClientTest, AnIndexThatCannotBeOpenedLeavesNoClient)
{
    std::filesystem::remove_all(indexDirectory());
    std::filesystem::create_directories(indexDirectory());
    EXPECT_BRIDGE_ERROR(test::awaitTask(VectorSearchClient::open(indexDirectory(), true)), BridgeErrorCode::operationFailed,
        "[operationFailed] Failed to create VSKConfig for " + indexDirectory().string()
            + " (The file \u201Cindex.sql\u201D couldn\u2019t be opened because there is no such file.)");
}

} // namespace
} // namespace vorlix
