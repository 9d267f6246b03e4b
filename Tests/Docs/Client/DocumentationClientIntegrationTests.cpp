#include "Docs/Client/DocumentationClient.h"
#include "Support/AwaitTask.h"
#include "Support/DocumentationIndexFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorlix {
namespace {

class DocumentationClientTest : public test::DocumentationIndexFixture {
protected:
    static std::vector<std::string> sortedIdentifiers(const std::vector<SearchResult>& results)
    {
        std::vector<std::string> identifiers;
        for (const auto& result : results)
            identifiers.push_back(result.id());
        std::sort(identifiers.begin(), identifiers.end());
        return identifiers;
    }

    // Counts the index openings of the stand-in.
    static std::shared_ptr<int> countOpenings()
    {
        auto count = std::make_shared<int>(0);
        const auto cls = standInClass("VSKConfig");
        const std::string selector = "initWithBaseDirectory:includePayload:numberOfProbes:readOnly:error:";
        const auto original = *cls->instanceMethod(selector);
        cls->setInstanceMethod(selector, [count, original](const ObjectRef& receiver, Invocation& invocation) {
            ++*count;
            return original(receiver, invocation);
        });
        return count;
    }
};

TEST_F(DocumentationClientTest, SearchesAndReadsPagesWithTheirKinds)
{
    DocumentationClient client;
    const auto results = test::awaitTask(client.search("stacks line up views", {}, {}, 10, false));
    EXPECT_EQ(sortedIdentifiers(results), (std::vector<std::string> { "MapKit/Maps", "SwiftUI/Color", "SwiftUI/Stacks" }));
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_GE(results[i - 1].score, results[i].score);
    const auto stacks = std::find_if(results.begin(), results.end(), [](const auto& r) { return r.id() == kDocument; });
    ASSERT_NE(stacks, results.end());
    EXPECT_EQ(stacks->entry, (DocumentationEntry { kDocument, "SwiftUI", DocumentationKind::article, "Stacks", mergedContent() }));

    struct Case {
        std::vector<std::string> frameworks;
        std::vector<DocumentationKind> kinds;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases {
        { {}, { DocumentationKind::symbol }, { "SwiftUI/Color" } },
        { {}, { DocumentationKind::topic }, { kIntro, kUsage } },
        { { "MapKit" }, {}, { "MapKit/Maps" } },
        { { "SwiftUI" }, { DocumentationKind::article, DocumentationKind::symbol }, { "SwiftUI/Color", "SwiftUI/Stacks" } },
    };
    for (const auto& c : cases) {
        const auto found = test::awaitTask(client.search("views", c.frameworks, c.kinds, 10, true));
        EXPECT_EQ(sortedIdentifiers(found), c.found);
        for (const auto& result : found)
            EXPECT_EQ(result.entry.content, std::nullopt);
    }
    EXPECT_TRUE(test::awaitTask(client.search("views", {}, {}, 0, false)).empty());

    const auto color = test::awaitTask(client.read("SwiftUI/Color"));
    EXPECT_EQ(color,
        (DocumentationEntry { "SwiftUI/Color", "SwiftUI", DocumentationKind::symbol, "SwiftUI/Color",
            "# ``SwiftUI/Color``\nA representation of a color that adapts to its context.\n" }));
    EXPECT_EQ(test::awaitTask(client.read(kIntro)).kind, DocumentationKind::topic);
}

TEST_F(DocumentationClientTest, OpensTheIndexOncePerClient)
{
    const auto openings = countOpenings();
    DocumentationClient client;
    test::awaitTask(client.search("maps", {}, {}, 3, true));
    // The asset is gone, but the open index serves on without being looked for again.
    std::filesystem::remove_all(DocumentationAssetLocator::defaultAssetRootURL());
    EXPECT_EQ(test::awaitTask(client.read("MapKit/Maps")).title, "Displaying maps");
    EXPECT_EQ(test::awaitTask(client.search("maps", {}, {}, 3, true)).size(), 3u);
    EXPECT_EQ(*openings, 1);
    // A client of its own looks for it, and finds none.
    DocumentationClient another;
    EXPECT_BRIDGE_ERROR(test::awaitTask(another.search("maps", {}, {}, 3, true)), BridgeErrorCode::assetNotFound,
        test::bridgeErrorFrom([] { DocumentationAssetLocator().locateIndexDirectory(); })->description());
}

TEST_F(DocumentationClientTest, AFailedOpeningIsTriedAgainByTheNextCall)
{
    const auto root = DocumentationAssetLocator::defaultAssetRootURL();
    const auto aside = test::temporaryRoot() / "aside";
    std::filesystem::rename(root, aside);
    DocumentationClient client;
    // Even a search that can find nothing opens the index first.
    EXPECT_THROW(test::awaitTask(client.search("maps", {}, {}, 0, true)), BridgeError);
    EXPECT_THROW(test::awaitTask(client.read("MapKit/Maps")), BridgeError);
    std::filesystem::rename(aside, root);
    EXPECT_EQ(test::awaitTask(client.read("MapKit/Maps")).kind, DocumentationKind::article);
}

TEST_F(DocumentationClientTest, FailuresOfTheEmbeddingAndTheIndexPassThroughUnchanged)
{
    DocumentationClient client;
    EXPECT_BRIDGE_ERROR(test::awaitTask(client.read("MapKit/Nope")), BridgeErrorCode::assetNotFound,
        "[assetNotFound] No documentation entry was found for MapKit/Nope");
    standInClass("MADService"); // loaded first, so that the removal sticks
    PlatformRuntime::shared().removeClass("MADService");
    EXPECT_BRIDGE_ERROR(test::awaitTask(client.search("maps", {}, {}, 3, true)), BridgeErrorCode::classUnavailable,
        "[classUnavailable] Missing Objective-C class MADService");
}

} // namespace
} // namespace vorlix
