#include "BridgeTestSupport.h"

#include "Docs/Bridge/PlatformError.h"
#include "Docs/Bridge/VectorSearch.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::BridgeTest;

const std::string kSearch = "searchByVector:stringIdentifiers:attributeFilters:selectAttributes:limit:fullScan:includePayload:"
                            "numberOfProbes:batchSize:numConcurrentReaders:error:";
const std::string kAssets = "stringIdentifiedAssetsWithIdentifiers:attributeFilters:pagination:includeVectors:selectAttributes:error:";
const std::string kIdentifiers = "stringIdentifiersApplyingFilters:error:";

std::exception_ptr platformFailure()
{
    return std::make_exception_ptr(PlatformError("VSKErrorDomain", 3, { { PlatformError::kLocalizedDescriptionKey, "disk on fire" } }));
}

// An implementation that answers `answer` and, when asked, also reports an error.
Implementation answering(ObjectRef answer, bool reportError = false)
{
    return [answer, reportError](const ObjectRef&, Invocation& invocation) -> ObjectRef {
        if (reportError && invocation.error)
            *invocation.error = platformFailure();
        return answer;
    };
}

class VectorSearchWrapperTest : public BridgeTest {
protected:
    // A client over a stand-in object that answers only what a test installs.
    VSKClientObject client()
    {
        standInClass("VSKClient")->setInstanceMethod("initWithConfig:error:", [](const ObjectRef& receiver, Invocation&) {
            return receiver;
        });
        standInClass("VSKConfig")
            ->setInstanceMethod("initWithBaseDirectory:includePayload:numberOfProbes:readOnly:error:",
                [](const ObjectRef& receiver, Invocation&) { return receiver; });
        return VSKClientObject::make(VSKConfigObject::make("/index", 8, true));
    }
    static ObjectRef instance(const std::string& className, std::map<std::string, ObjectRef> properties = {})
    {
        auto object = std::make_shared<PlatformInstance>(standInClass(className));
        for (auto& [key, value] : properties)
            object->setValue(key, value);
        return object;
    }
};

TEST_F(VectorSearchWrapperTest, ConstructorFailuresHaveTheirTexts)
{
    const auto nothing = answering(nullptr);
    const auto self = [](const ObjectRef& receiver, Invocation&) { return receiver; };
    const auto selfReportingError = [](const ObjectRef& receiver, Invocation& invocation) {
        *invocation.error = platformFailure();
        return receiver;
    };
    const auto nilReportingError = [](const ObjectRef&, Invocation& invocation) -> ObjectRef {
        *invocation.error = platformFailure();
        return nullptr;
    };
    const auto config = [] { VSKConfigObject::make("/docs/db", 8, true); };
    const auto makeClient = [] { VSKClientObject::make(VSKConfigObject::make("/docs/db", 8, true)); };
    const auto attribute = [] { VSKAttributeObject::make("title"); };
    const auto value = [] { VSKDatabaseValueObject::make("v"); };
    const auto disjunctive = [] { VSKDisjunctiveFilterObject::make(VSKFilterOperator::equals, VSKDatabaseValueObject::make("v")); };
    const auto filter = [] { VSKFilterObject::make(VSKAttributeObject::make("type"), {}); };
    const auto withConfig = [&](auto change) {
        return [=] {
            standInClass("VSKConfig")->setInstanceMethod("initWithBaseDirectory:includePayload:numberOfProbes:readOnly:error:", self);
            change();
        };
    };
    struct Case {
        std::string name;
        std::function<void()> fault;
        std::function<void()> construct;
        BridgeErrorCode code;
        std::string text;
    };
    const auto removeInit
        = [](std::string cls, std::string selector) { return [=] { standInClass(cls)->removeInstanceMethod(selector); }; };
    const auto setInit = [](std::string cls, std::string selector, Implementation implementation) {
        return [=] { standInClass(cls)->setInstanceMethod(selector, implementation); };
    };
    const std::string configInit = "initWithBaseDirectory:includePayload:numberOfProbes:readOnly:error:";
    const std::vector<Case> cases {
        { "config class",
            [] {
                standInClass("VSKConfig");
                PlatformRuntime::shared().removeClass("VSKConfig");
            },
            config, BridgeErrorCode::classUnavailable, "[classUnavailable] Missing Objective-C class VSKConfig" },
        { "config alloc", [] { standInClass("VSKConfig")->removeClassMethod("alloc"); }, config, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing +alloc on VSKConfig" },
        { "config init", removeInit("VSKConfig", configInit), config, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing -initWithBaseDirectory:includePayload:numberOfProbes:readOnly:error: on VSKConfig" },
        { "config nil", setInit("VSKConfig", configInit, nothing), config, BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKConfig for /docs/db" },
        { "config nil with error", setInit("VSKConfig", configInit, nilReportingError), config, BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKConfig for /docs/db (disk on fire)" },
        { "config reported error wins", setInit("VSKConfig", configInit, selfReportingError), config, BridgeErrorCode::operationFailed,
            "[operationFailed] VSKConfig initialization reported an error for /docs/db (disk on fire)" },
        { "client init", withConfig(removeInit("VSKClient", "initWithConfig:error:")), makeClient, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing -initWithConfig:error: on VSKClient" },
        { "client nil", withConfig(setInit("VSKClient", "initWithConfig:error:", nothing)), makeClient, BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKClient" },
        { "client reported error wins", withConfig(setInit("VSKClient", "initWithConfig:error:", selfReportingError)), makeClient,
            BridgeErrorCode::operationFailed, "[operationFailed] VSKClient initialization reported an error (disk on fire)" },
        { "column type init", removeInit("VSKColumnType", "initWithStringDefaultValue:"), attribute, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing -initWithStringDefaultValue: on VSKColumnType" },
        { "column type nil", setInit("VSKColumnType", "initWithStringDefaultValue:", nothing), attribute, BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKColumnType" },
        { "attribute init", removeInit("VSKAttribute", "initWithName:columnType:"), attribute, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing -initWithName:columnType: on VSKAttribute" },
        { "attribute nil", setInit("VSKAttribute", "initWithName:columnType:", nothing), attribute, BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKAttribute title" },
        { "value init", removeInit("VSKDatabaseValue", "initWithStringValue:"), value, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing -initWithStringValue: on VSKDatabaseValue" },
        { "value nil", setInit("VSKDatabaseValue", "initWithStringValue:", nothing), value, BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKDatabaseValue" },
        { "disjunctive init", removeInit("VSKDisjunctiveFilter", "initWithOperator:value:"), disjunctive,
            BridgeErrorCode::selectorUnavailable, "[selectorUnavailable] Missing -initWithOperator:value: on VSKDisjunctiveFilter" },
        { "disjunctive nil", setInit("VSKDisjunctiveFilter", "initWithOperator:value:", nothing), disjunctive,
            BridgeErrorCode::operationFailed, "[operationFailed] Failed to create VSKDisjunctiveFilter" },
        { "filter init", removeInit("VSKFilter", "initWithAttribute:disjunctiveFilters:"), filter, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing -initWithAttribute:disjunctiveFilters: on VSKFilter" },
        { "filter nil", setInit("VSKFilter", "initWithAttribute:disjunctiveFilters:", nothing), filter, BridgeErrorCode::operationFailed,
            "[operationFailed] Failed to create VSKFilter" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformRuntime::shared().resetForTesting();
        c.fault();
        EXPECT_BRIDGE_ERROR(c.construct(), c.code, c.text);
    }
}

TEST_F(VectorSearchWrapperTest, WithoutTheFrameworkEveryConstructorFailsAlike)
{
    uninstallFramework(kVectorSearchFrameworkPath);
    const std::string text = "[frameworkUnavailable] Framework bundle missing at /System/Library/PrivateFrameworks/VectorSearch.framework";
    EXPECT_BRIDGE_ERROR(VSKConfigObject::make("/x", 8, true), BridgeErrorCode::frameworkUnavailable, text);
    EXPECT_BRIDGE_ERROR(makeStringColumnType(""), BridgeErrorCode::frameworkUnavailable, text);
    EXPECT_BRIDGE_ERROR(VSKAttributeObject::make("a"), BridgeErrorCode::frameworkUnavailable, text);
    EXPECT_BRIDGE_ERROR(VSKDatabaseValueObject::make("a"), BridgeErrorCode::frameworkUnavailable, text);
    EXPECT_FALSE(PlatformRuntime::shared().classNamed("VSKConfig"));
}

TEST_F(VectorSearchWrapperTest, QueryFailuresHaveTheirTextsAndAReportedErrorWinsOverAValue)
{
    const auto emptyList = platformList({});
    const auto notAList = platformString("results");
    struct Case {
        std::string name;
        std::string selector;
        std::optional<Implementation> implementation; // none: the method is missing
        std::function<void(const VSKClientObject&)> call;
        BridgeErrorCode code;
        std::string text;
    };
    const auto search = [](const VSKClientObject& c) { c.search(Data(4, 0), std::nullopt, {}, {}, 5, true, 8, 64, 2); };
    const auto assets = [](const VSKClientObject& c) { c.stringIdentifiedAssets({ "a" }, {}, false, {}); };
    const auto identifiers = [](const VSKClientObject& c) { c.stringIdentifiers({}); };
    const std::vector<Case> cases {
        { "search missing", kSearch, std::nullopt, search, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing search selector on VSKClient" },
        { "search error", kSearch, answering(emptyList, true), search, BridgeErrorCode::searchFailed,
            "[searchFailed] Vector search failed (disk on fire)" },
        { "search nil", kSearch, answering(nullptr), search, BridgeErrorCode::invalidResponse,
            "[invalidResponse] Vector search returned an unexpected response" },
        { "search not a list", kSearch, answering(notAList), search, BridgeErrorCode::invalidResponse,
            "[invalidResponse] Vector search returned an unexpected response" },
        { "assets missing", kAssets, std::nullopt, assets, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing stringIdentifiedAssets selector on VSKClient" },
        { "assets error", kAssets, answering(emptyList, true), assets, BridgeErrorCode::searchFailed,
            "[searchFailed] Asset lookup failed (disk on fire)" },
        { "assets not a list", kAssets, answering(notAList), assets, BridgeErrorCode::invalidResponse,
            "[invalidResponse] Asset lookup returned an unexpected response" },
        { "identifiers missing", kIdentifiers, std::nullopt, identifiers, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing stringIdentifiersApplyingFilters selector on VSKClient" },
        { "identifiers error", kIdentifiers, answering(emptyList, true), identifiers, BridgeErrorCode::searchFailed,
            "[searchFailed] Identifier lookup failed (disk on fire)" },
        { "identifiers not a list", kIdentifiers, answering(notAList), identifiers, BridgeErrorCode::invalidResponse,
            "[invalidResponse] Identifier lookup returned an unexpected response" },
        { "identifiers not strings", kIdentifiers, answering(platformList({ platformString("a"), platformNumber(2) })), identifiers,
            BridgeErrorCode::invalidResponse, "[invalidResponse] Identifier lookup returned an unexpected response" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformRuntime::shared().resetForTesting();
        const auto made = client();
        if (c.implementation)
            standInClass("VSKClient")->setInstanceMethod(c.selector, *c.implementation);
        else
            standInClass("VSKClient")->removeInstanceMethod(c.selector);
        EXPECT_BRIDGE_ERROR(c.call(made), c.code, c.text);
    }
}

TEST_F(VectorSearchWrapperTest, OneEntryLookupFailsOnlyWhenNothingCameBackAndTakesTheFirst)
{
    const auto made = client();
    standInClass("VSKClient")->setInstanceMethod(kAssets, answering(platformList({})));
    EXPECT_TRUE(made.stringIdentifiedAssets({ "doc://a" }, {}, false, {}).empty());
    EXPECT_BRIDGE_ERROR(made.stringIdentifiedAsset("doc://a", {}, false, {}), BridgeErrorCode::assetNotFound,
        "[assetNotFound] No documentation entry was found for doc://a");
    standInClass("VSKClient")
        ->setInstanceMethod(kAssets,
            answering(platformList({ instance("VSKAsset", { { "stringIdentifier", platformString("first") } }),
                instance("VSKAsset", { { "stringIdentifier", platformString("second") } }) })));
    EXPECT_EQ(made.stringIdentifiedAsset("doc://a", {}, false, {}).identifier(), "first");
}

TEST_F(VectorSearchWrapperTest, PassesNilForEmptyFilterAndAttributeListsButKeepsAnEmptyIdentifierList)
{
    const auto made = client();
    std::vector<Invocation> seen;
    const auto recording = [&seen](const ObjectRef&, Invocation& invocation) -> ObjectRef {
        seen.push_back(invocation);
        return platformList({});
    };
    standInClass("VSKClient")->setInstanceMethod(kSearch, recording);
    standInClass("VSKClient")->setInstanceMethod(kAssets, recording);
    standInClass("VSKClient")->setInstanceMethod(kIdentifiers, recording);

    made.search(Data(8, 1), std::nullopt, {}, {}, 7, true, 8, 64, 2);
    made.search(Data(8, 1), std::vector<std::string> {}, {}, {}, 7, false, 8, 64, 2);
    const auto filter = VSKFilterObject::make(VSKAttributeObject::make("type"),
        { VSKDisjunctiveFilterObject::make(VSKFilterOperator::equals, VSKDatabaseValueObject::make("article")) });
    made.search(Data(8, 1), std::vector<std::string> { "a", "b" }, { filter }, { VSKAttributeObject::make("title") }, 7, true, 8, 64, 2);
    made.stringIdentifiedAssets({}, {}, true, {});
    made.stringIdentifiers({});
    ASSERT_EQ(seen.size(), 5u);

    const auto number = [](const ObjectRef& o) { return std::static_pointer_cast<PlatformNumber>(o)->doubleValue(); };
    const auto count = [](const ObjectRef& o) { return std::static_pointer_cast<PlatformArray>(o)->elements().size(); };
    // No identifier list is nil; an empty one stays an empty list.
    EXPECT_FALSE(seen[0].argument(1));
    ASSERT_TRUE(seen[1].argument(1));
    EXPECT_EQ(count(seen[1].argument(1)), 0u);
    for (int i : { 0, 1 }) {
        EXPECT_FALSE(seen[i].argument(2)) << "filters of call " << i;
        EXPECT_FALSE(seen[i].argument(3)) << "attributes of call " << i;
    }
    EXPECT_EQ(count(seen[2].argument(1)), 2u);
    EXPECT_EQ(count(seen[2].argument(2)), 1u);
    EXPECT_EQ(count(seen[2].argument(3)), 1u);
    // The vector, limit, flags and numbers in selector order; include-payload always off.
    EXPECT_EQ(std::static_pointer_cast<PlatformData>(seen[0].argument(0))->bytes(), Data(8, 1));
    const std::vector<double> numbers { number(seen[0].argument(4)), number(seen[0].argument(5)), number(seen[0].argument(6)),
        number(seen[0].argument(7)), number(seen[0].argument(8)), number(seen[0].argument(9)) };
    EXPECT_EQ(numbers, (std::vector<double> { 7, 1, 0, 8, 64, 2 }));
    EXPECT_EQ(number(seen[1].argument(5)), 0);
    // Entry lookups always pass a list of identifiers and no pagination.
    ASSERT_TRUE(seen[3].argument(0));
    EXPECT_EQ(count(seen[3].argument(0)), 0u);
    EXPECT_FALSE(seen[3].argument(1));
    EXPECT_FALSE(seen[3].argument(2));
    EXPECT_EQ(number(seen[3].argument(3)), 1);
    EXPECT_FALSE(seen[3].argument(4));
    EXPECT_FALSE(seen[4].argument(0));
}

TEST(VSKFilterOperator, ConvertsBackOnlyFromItsThreeValues)
{
    for (long long value = -1; value <= 10; ++value) {
        const auto converted = vskFilterOperatorFromRawValue(value);
        switch (value) {
        case 2: EXPECT_EQ(converted, VSKFilterOperator::equals); break;
        case 6: EXPECT_EQ(converted, VSKFilterOperator::exactStringMatch); break;
        case 9: EXPECT_EQ(converted, VSKFilterOperator::fullTextMatch); break;
        default: EXPECT_EQ(converted, std::nullopt) << value;
        }
    }
}

TEST_F(VectorSearchWrapperTest, ReadsScoresIdentifiersNamesAndAttributesFromResults)
{
    const auto scored = [&](ObjectRef value) { return VSKSearchResultObject(instance("VSKSearchResult", { { "value", value } })); };
    EXPECT_EQ(scored(platformNumber(0.75)).score(), 0.75);
    EXPECT_BRIDGE_ERROR(scored(platformString("0.75")).score(), BridgeErrorCode::invalidScore,
        "[invalidScore] Search result score could not be read as a numeric value");
    EXPECT_BRIDGE_ERROR(
        scored(nullptr).score(), BridgeErrorCode::invalidScore, "[invalidScore] Search result score could not be read as a numeric value");

    const auto key = [&](std::optional<std::string> name) {
        return name ? instance("VSKAttribute", { { "name", platformString(*name) } }) : platformString("no getName");
    };
    const auto value = [&](std::optional<std::string> text) {
        return text ? instance("VSKDatabaseValue", { { "stringValue", platformString(*text) } }) : instance("VSKDatabaseValue");
    };
    const auto entry = VSKSearchResultObject(instance("VSKSearchResult",
        { { "stringIdentifier", platformString("doc://x") },
            { "attributes",
                makeObject<PlatformDictionary>(PlatformDictionary::Entries {
                    { key("title"), value("First") },
                    { key("type"), value(std::nullopt) },
                    { key(std::nullopt), value("unnamed") },
                    { key("title"), value("Second") },
                    { key("framework"), platformNumber(3) },
                }) } }));
    EXPECT_EQ(entry.identifier(), "doc://x");
    EXPECT_EQ(entry.attributes(), (std::map<std::string, std::string> { { "title", "Second" }, { "", "unnamed" } }));
    // Missing or wrongly typed properties read as absent, not as failures.
    const VSKAssetObject bare(instance("VSKAsset", { { "stringIdentifier", platformNumber(1) }, { "attributes", platformList({}) } }));
    EXPECT_EQ(bare.identifier(), std::nullopt);
    EXPECT_TRUE(bare.attributes().empty());
    EXPECT_EQ(VSKAttributeObject::make("framework").name(), "framework");
}

} // namespace
} // namespace vorlix
