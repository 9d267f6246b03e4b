#include "BridgeTestSupport.h"

#include "Base/Core/OwnLibrary.h"
#include "Base/Logging/Logger.h"

#include "Docs/Bridge/DocumentationAssetLocator.h"
#include "Support/DocumentationIndexBuilder.h"
#include "Docs/Bridge/PrivateObjectActor.h"
#include "Docs/Bridge/TextEmbedding.h"
#include "Docs/Bridge/VectorSearch.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::BridgeTest;
using test::buildDocumentationIndex;

// A documentation asset built from Markdown pages into the system's asset folder, opened the
// way the search client opens it: located, configured read-only with 8 probes.
class VectorSearchIntegrationTest : public BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        const auto pages = test::temporaryRoot() / "pages";
        write(pages / "SwiftUI/Sheets.md", "# Presenting sheets\nUse the sheet modifier to present a modal view over the current one.");
        write(pages / "SwiftUI/Lists.md", "# Lists\nDisplay rows of data in a scrolling list with sections.");
        write(pages / "CoreData/Migrations.md", "# Migrating your data model\nLightweight migration of a persistent store.");
        write(pages / "Quote's/Odd.md", "# Odd names\nA framework whose name holds a quote.");
        write(pages / "Overview.md", "# Overview\nWelcome to the documentation.");
        write(pages / ".drafts/Secret.md", "# Secret\nNot published.");
        buildDocumentationIndex(pages, DocumentationAssetLocator::defaultAssetRootURL() / "1a2b.asset/AssetData/documentation-db");
        indexFolder = DocumentationAssetLocator().locateIndexDirectory();
        client.emplace(VSKClientObject::make(VSKConfigObject::make(indexFolder, 8, true)));
    }

    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    static Data embedding(const std::string& text)
    {
        auto [service, request, input] = test::awaitTask(PrivateObjectActor::shared().run([text] {
            return std::tuple { MADServiceObject::make(), MADTextEmbeddingRequestObject::make(), MADTextInputObject::make(text) };
        }));
        test::awaitTask(service.performRequests({ request }, { input }));
        return request.embeddingVector();
    }

    static VSKFilterObject equals(
        const std::string& attribute, std::vector<std::string> values, VSKFilterOperator filterOperator = VSKFilterOperator::equals)
    {
        std::vector<VSKDisjunctiveFilterObject> comparisons;
        for (const auto& value : values)
            comparisons.push_back(VSKDisjunctiveFilterObject::make(filterOperator, VSKDatabaseValueObject::make(value)));
        return VSKFilterObject::make(VSKAttributeObject::make(attribute), comparisons);
    }

    std::vector<std::string> searchIdentifiers(const std::string& query, const std::vector<VSKFilterObject>& filters,
        std::optional<std::vector<std::string>> only = std::nullopt, int limit = 10)
    {
        std::vector<std::string> identifiers;
        for (const auto& hit : client->search(embedding(query), only, filters, {}, limit, true, 8, 64, 2))
            identifiers.push_back(hit.identifier().value_or("?"));
        return identifiers;
    }

    fs::path indexFolder;
    std::optional<VSKClientObject> client;
};

TEST_F(VectorSearchIntegrationTest, FindsTheClosestPageFirstWithScoresHighestFirstAndOnlySelectedAttributes)
{
    const auto hits = client->search(embedding("present a modal view with the sheet modifier"), std::nullopt, {},
        { VSKAttributeObject::make("title"), VSKAttributeObject::make("framework") }, 3, true, 8, 64, 2);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].identifier(), "SwiftUI/Sheets");
    EXPECT_EQ(hits[0].attributes(), (std::map<std::string, std::string> { { "framework", "SwiftUI" }, { "title", "Presenting sheets" } }));
    for (std::size_t i = 1; i < hits.size(); ++i)
        EXPECT_GE(hits[i - 1].score(), hits[i].score());
    EXPECT_GT(hits[0].score(), 0.3);
    EXPECT_LE(hits[0].score(), 1.0 + 1e-6);
    // No attributes asked for, none handed back; a limit of 0 finds nothing.
    EXPECT_TRUE(client->search(embedding("lists"), std::nullopt, {}, {}, 1, true, 8, 64, 2).at(0).attributes().empty());
    EXPECT_TRUE(client->search(embedding("lists"), std::nullopt, {}, {}, 0, true, 8, 64, 2).empty());
}

TEST_F(VectorSearchIntegrationTest, FiltersAreDisjunctiveWithinAnAttributeAndConjunctiveAcross)
{
    EXPECT_EQ(searchIdentifiers("sheet", { equals("framework", { "CoreData" }) }), (std::vector<std::string> { "CoreData/Migrations" }));
    auto both = searchIdentifiers("sheet", { equals("framework", { "CoreData", "SwiftUI" }) });
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string> { "CoreData/Migrations", "SwiftUI/Lists", "SwiftUI/Sheets" }));
    EXPECT_EQ(searchIdentifiers("sheet", { equals("framework", { "SwiftUI" }), equals("title", { "Lists" }) }),
        (std::vector<std::string> { "SwiftUI/Lists" }));
    EXPECT_TRUE(searchIdentifiers("sheet", { equals("framework", {}) }).empty());
    // The identifier list narrows the search; an empty one leaves nothing.
    EXPECT_EQ(searchIdentifiers("sheet", {}, std::vector<std::string> { "Overview", "nope" }), (std::vector<std::string> { "Overview" }));
    EXPECT_TRUE(searchIdentifiers("sheet", {}, std::vector<std::string> {}).empty());
}

TEST_F(VectorSearchIntegrationTest, ValuesFromOutsideAreDataNotSQL)
{
    const std::vector<std::string> hostile { "x' OR '1'='1", "SwiftUI') OR 1=1 --", "%", "*" };
    for (const auto& value : hostile) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(searchIdentifiers("sheet", { equals("framework", { value }) }).empty());
        EXPECT_TRUE(client->stringIdentifiedAssets({ value }, {}, false, {}).empty());
        EXPECT_TRUE(client->stringIdentifiers({ equals(value, { "SwiftUI" }) }).empty());
    }
    EXPECT_EQ(client->stringIdentifiers({ equals("framework", { "Quote's" }) }), (std::vector<std::string> { "Quote's/Odd" }));
}

TEST_F(VectorSearchIntegrationTest, LooksUpEntriesByIdentifierAndListsIdentifiersInIndexOrder)
{
    const auto all = { VSKAttributeObject::make("framework"), VSKAttributeObject::make("type"), VSKAttributeObject::make("title"),
        VSKAttributeObject::make("content") };
    const auto entries = client->stringIdentifiedAssets({ "CoreData/Migrations", "missing", "Overview" }, {}, false, all);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].identifier(), "CoreData/Migrations");
    EXPECT_EQ(entries[0].attributes(),
        (std::map<std::string, std::string> { { "framework", "CoreData" }, { "type", "article" }, { "title", "Migrating your data model" },
            { "content", "# Migrating your data model\nLightweight migration of a persistent store." } }));
    EXPECT_EQ(entries[1].attributes().at("framework"), "");
    EXPECT_EQ(client->stringIdentifiedAsset("Overview", {}, false, {}).identifier(), "Overview");
    EXPECT_BRIDGE_ERROR(client->stringIdentifiedAsset("SwiftUI/Lists", { equals("framework", { "CoreData" }) }, false, {}),
        BridgeErrorCode::assetNotFound, "[assetNotFound] No documentation entry was found for SwiftUI/Lists");
    // Hidden folders are left out of the index.
    EXPECT_EQ(client->stringIdentifiers({}),
        (std::vector<std::string> { "CoreData/Migrations", "Overview", "Quote's/Odd", "SwiftUI/Lists", "SwiftUI/Sheets" }));
}

TEST_F(VectorSearchIntegrationTest, TheIndexReportsWhatItCannotDo)
{
    EXPECT_BRIDGE_ERROR(client->search(Data(12, 0), std::nullopt, {}, {}, 3, true, 8, 64, 2), BridgeErrorCode::searchFailed,
        "[searchFailed] Vector search failed (Query vector has 12 bytes; the index holds vectors of 2048)");
    EXPECT_BRIDGE_ERROR(client->stringIdentifiers({ equals("title", { "Lists" }, VSKFilterOperator::fullTextMatch) }),
        BridgeErrorCode::searchFailed, "[searchFailed] Identifier lookup failed (Filter operator 9 is not supported by this index)");
    EXPECT_EQ(client->stringIdentifiers({ equals("title", { "Lists" }, VSKFilterOperator::exactStringMatch) }),
        (std::vector<std::string> { "SwiftUI/Lists" }));

    const auto empty = test::temporaryRoot() / "empty-db";
    fs::create_directories(empty);
    EXPECT_BRIDGE_ERROR(VSKConfigObject::make(empty, 8, true), BridgeErrorCode::operationFailed,
        "[operationFailed] Failed to create VSKConfig for " + empty.string()
            + " (The file \u201Cindex.sql\u201D couldn\u2019t be opened because there is no such file.)");
    std::ofstream(empty / "index.sql") << "not a database at all, but long enough to have a header of sorts";
    auto config = VSKConfigObject::make(empty, 8, true);
    EXPECT_BRIDGE_ERROR(VSKClientObject::make(config), BridgeErrorCode::operationFailed,
        "[operationFailed] Failed to create VSKClient (Index query failed: file is not a database)");
}

// SQLite is loaded when the first index is opened. On a machine without the SQLite library the
// open fails as any open does, saying which library is missing and why, and the log says so
// too; once it is there, the same index opens.
TEST_F(VectorSearchIntegrationTest, AnIndexOpensOnlyOnceTheSQLiteLibraryIsThere)
{
    client.reset();
    const auto emptyFolder = test::temporaryRoot() / "no-libraries";
    fs::create_directories(emptyFolder);
    const std::string said = "The SQLite library cannot be loaded: no libvorlix-sqlite.so in " + emptyFolder.string();
    const auto config = VSKConfigObject::make(indexFolder, 8, true);
    Logger::Capture logged;
    {
        const OwnLibrary::FolderOverride missing(emptyFolder);
        EXPECT_BRIDGE_ERROR(VSKClientObject::make(config), BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKClient (Cannot open index " + (indexFolder / "index.sql").string() + ": " + said + ")");
    }
    EXPECT_TRUE(logged.contains(said));
    EXPECT_EQ(VSKClientObject::make(config).stringIdentifiers({ equals("title", { "Lists" }) }), (std::vector<std::string> { "SwiftUI/Lists" }));
}

TEST_F(VectorSearchIntegrationTest, OpensTheIndexReadOnly)
{
    // A read-only open neither writes nor leaves a journal beside the file.
    const auto before = fs::last_write_time(indexFolder / "index.sql");
    client->stringIdentifiers({});
    client.reset();
    EXPECT_EQ(fs::last_write_time(indexFolder / "index.sql"), before);
    for (const auto& entry : fs::directory_iterator(indexFolder))
        EXPECT_EQ(entry.path().filename(), "index.sql");
}

TEST_F(VectorSearchIntegrationTest, SplitsPagesAtTheirSectionHeadingsAndKnowsSymbolsByTheirCodeTitles)
{
    const auto pages = test::temporaryRoot() / "sectioned";
    write(pages / "SwiftUI/Color.md",
        "# ``SwiftUI/Color``\nA representation of a color.\n## Overview\nUse colors.\n## Mixing & Blending\nMix them.\n"
        "## Overview\nAgain.");
    write(pages / "SwiftUI/Intro.md", "# `Intro` without its closing mark\nPlain.");
    const auto folder = test::temporaryRoot() / "sectioned-db";
    buildDocumentationIndex(pages, folder);
    const auto sectioned = VSKClientObject::make(VSKConfigObject::make(folder, 8, true));
    EXPECT_EQ(sectioned.stringIdentifiers({}),
        (std::vector<std::string> {
            "SwiftUI/Color", "SwiftUI/Color#overview", "SwiftUI/Color#mixing-blending", "SwiftUI/Color#overview-1", "SwiftUI/Intro" }));
    const auto all = { VSKAttributeObject::make("framework"), VSKAttributeObject::make("type"), VSKAttributeObject::make("title"),
        VSKAttributeObject::make("content") };
    const auto entries = sectioned.stringIdentifiedAssets(
        { "SwiftUI/Color", "SwiftUI/Color#mixing-blending", "SwiftUI/Color#overview-1", "SwiftUI/Intro" }, {}, false, all);
    ASSERT_EQ(entries.size(), 4u);
    using Attributes = std::map<std::string, std::string>;
    EXPECT_EQ(entries[0].attributes(),
        (Attributes { { "framework", "SwiftUI" }, { "type", "symbol" }, { "title", "SwiftUI/Color" },
            { "content", "# ``SwiftUI/Color``\nA representation of a color.\n" } }));
    EXPECT_EQ(entries[1].attributes(),
        (Attributes { { "framework", "SwiftUI" }, { "type", "topic" }, { "title", "Mixing & Blending" },
            { "content", "## Mixing & Blending\nMix them.\n" } }));
    EXPECT_EQ(entries[2].attributes().at("content"), "## Overview\nAgain.");
    EXPECT_EQ(entries[3].attributes().at("type"), "article");
    EXPECT_EQ(entries[3].attributes().at("title"), "`Intro` without its closing mark");
}

} // namespace
} // namespace vorlix
