/*
 * Checks the ground layer of the bridge: how error codes turn into text and back, how a platform
 * exception becomes an error, and how frameworks, classes and properties are reached. The first
 * tests work on plain values and closures. The later ones build on BridgeTest and mostly damage
 * its installed frameworks or loaded classes on purpose, then compare both the code and the full
 * text of the error. The runtime is one shared object that remembers a failed framework load, so
 * the order of steps inside a test matters.
 */
#include "BridgeTestSupport.h"

#include "Docs/Bridge/PlatformError.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

using test::BridgeTest;

TEST(BridgeErrorCode, DecodesOnlyTheExactCaseNames)
{
    // The near misses at the end must decode to nothing. One capital letter or one trailing space
    // is enough, so names are matched whole, untrimmed and with their case.
    const std::vector<std::pair<std::string, std::optional<BridgeErrorCode>>> cases {
        { "frameworkUnavailable", BridgeErrorCode::frameworkUnavailable },
        { "classUnavailable", BridgeErrorCode::classUnavailable },
        { "selectorUnavailable", BridgeErrorCode::selectorUnavailable },
        { "assetNotFound", BridgeErrorCode::assetNotFound },
        { "invalidResponse", BridgeErrorCode::invalidResponse },
        { "invalidEmbedding", BridgeErrorCode::invalidEmbedding },
        { "operationFailed", BridgeErrorCode::operationFailed },
        { "invalidScore", BridgeErrorCode::invalidScore },
        { "searchFailed", BridgeErrorCode::searchFailed },
        { "timeout", BridgeErrorCode::timeout },
        { "AssetNotFound", std::nullopt },
        { "assetnotfound", std::nullopt },
        { "assetNotFound ", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(bridgeErrorCodeFromRawValue(text), code) << text;
        // Where a code came out, its raw value must give the same text back, so the two functions
        // are inverses over these names.
        if (code) {
            EXPECT_EQ(rawValue(*code), text);
        }
    }
}

TEST(BridgeError, TextNamesTheCodeAndAddsTheUnderlyingDescriptionOnlyWhenThereIsOne)
{
    EXPECT_EQ(BridgeError(BridgeErrorCode::assetNotFound, "No AppleDeveloperDocumentation asset was found under /r").description(),
        "[assetNotFound] No AppleDeveloperDocumentation asset was found under /r");
    // make_exception_ptr stores the error without throwing it. Its localized description is what
    // appears in round brackets after the wrapper's own message.
    const auto underlying = std::make_exception_ptr(PlatformError("D", 7, { { PlatformError::kLocalizedDescriptionKey, "it broke" } }));
    const BridgeError wrapped(BridgeErrorCode::searchFailed, "Vector search failed", underlying);
    EXPECT_EQ(wrapped.description(), "[searchFailed] Vector search failed (it broke)");
    EXPECT_STREQ(wrapped.what(), "[searchFailed] Vector search failed (it broke)");
    // Two exception_ptr values are equal only when they refer to the same exception object, so a
    // wrapper that rebuilt the error would fail here.
    EXPECT_EQ(wrapped.underlyingError(), underlying);
    // Without a description of its own a platform error reads as the platform's sentence.
    EXPECT_EQ(PlatformError("D", 7).localizedDescription(), "The operation couldn\u2019t be completed. (D error 7.)");
}

TEST(CatchPlatformException, TurnsARuntimeExceptionIntoTheExceptionErrorAndRunsTheClosureOnce)
{
    int runs = 0;
    catchPlatformException([&] { ++runs; });
    EXPECT_EQ(runs, 1);

    struct Case {
        std::optional<std::string> reason;
        std::string description;
    };
    for (const Case& c : { Case { "bad things", "bad things" }, Case { std::nullopt, "Objective-C exception" } }) {
        // The counter is shared by the cases and the plain call above, so it starts again from
        // zero each time.
        runs = 0;
        try {
            catchPlatformException([&] {
                ++runs;
                throw PlatformException("NSInternalInconsistencyException", c.reason);
            });
            // Reached only if the exception was swallowed. ADD_FAILURE does not leave the test, so
            // the run count below is still checked.
            ADD_FAILURE() << "nothing thrown";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.domain(), "ExceptionCatcherObjC.Exception");
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(error.localizedDescription(), c.description);
            EXPECT_EQ(error.userInfo().at("VAVudeExceptionName"), "NSInternalInconsistencyException");
            // Without a reason the entry must be absent, not empty, even though the description
            // then falls back to a fixed sentence. A reader of the entry can so tell the two cases
            // apart.
            EXPECT_EQ(error.userInfo().contains("VAVudeExceptionReason"), c.reason.has_value());
            if (c.reason) {
                EXPECT_EQ(error.userInfo().at("VAVudeExceptionReason"), *c.reason);
            }
        }
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(BridgeTest, AMissingFrameworkFailsEveryLaterUseWithTheSameErrorEvenOnceItAppears)
{
    // The folder has to go before the first use of the framework, because the outcome of that
    // first use is the one that sticks.
    uninstallFramework(kVectorSearchFrameworkPath);
    const std::string text = "[frameworkUnavailable] Framework bundle missing at /System/Library/PrivateFrameworks/VectorSearch.framework";
    EXPECT_BRIDGE_ERROR(vectorSearchFramework(), BridgeErrorCode::frameworkUnavailable, text);
    installFramework(kVectorSearchFrameworkPath);
    // The folder is back on disk, yet the remembered failure is reported again, and the
    // framework's classes stay unknown.
    EXPECT_BRIDGE_ERROR(vectorSearchFramework(), BridgeErrorCode::frameworkUnavailable, text);
    EXPECT_FALSE(PlatformRuntime::shared().classNamed("VSKClient"));
    // The other framework is loaded on its own.
    EXPECT_NO_THROW(mediaAnalysisFramework());
    EXPECT_TRUE(PlatformRuntime::shared().classNamed("MADService"));
}

TEST_F(BridgeTest, AFrameworkFolderWithoutItsProgramFailsToLoad)
{
    // Only the file named after the framework is removed. The folder remains, so the error changes
    // from "bundle missing" to "Failed to load".
    std::filesystem::remove(systemRoot() / "System/Library/PrivateFrameworks/MediaAnalysisServices.framework/MediaAnalysisServices");
    EXPECT_BRIDGE_ERROR(mediaAnalysisFramework(), BridgeErrorCode::frameworkUnavailable,
        "[frameworkUnavailable] Failed to load framework at /System/Library/PrivateFrameworks/MediaAnalysisServices.framework");
    EXPECT_BRIDGE_ERROR(loadFramework("/System/Library/PrivateFrameworks/Unknown.framework"), BridgeErrorCode::frameworkUnavailable,
        "[frameworkUnavailable] Framework bundle missing at /System/Library/PrivateFrameworks/Unknown.framework");
}

TEST_F(BridgeTest, ClassAndAllocationMissesCarryTheirNames)
{
    // The framework is loaded first, so that the miss below is about the class name and not about
    // an unloaded framework.
    vectorSearchFramework();
    EXPECT_BRIDGE_ERROR(PrivateObject::requireClass("NoSuchClass"), BridgeErrorCode::classUnavailable,
        "[classUnavailable] Missing Objective-C class NoSuchClass");
    auto cls = standInClass("VSKFilter");
    // The class is still found after this; only its allocation fails, which gives
    // selectorUnavailable instead of classUnavailable.
    cls->removeClassMethod("alloc");
    EXPECT_BRIDGE_ERROR(PrivateObject::allocateInstance(cls, "VSKFilter"), BridgeErrorCode::selectorUnavailable,
        "[selectorUnavailable] Missing +alloc on VSKFilter");
    // Looked up anew each time: a removed class is missed at once.
    PlatformRuntime::shared().removeClass("VSKFilter");
    EXPECT_BRIDGE_ERROR(PrivateObject::requireClass("VSKFilter"), BridgeErrorCode::classUnavailable,
        "[classUnavailable] Missing Objective-C class VSKFilter");
}

TEST_F(BridgeTest, PropertiesReadAsTheirKindOrAsAbsent)
{
    // The class and instance are built by hand, so this test depends on no framework and controls
    // each stored value.
    auto cls = std::make_shared<PlatformClass>("Holder");
    auto instance = std::make_shared<PlatformInstance>(cls);
    instance->setValue("data", makeObject<PlatformData>(Data { 1, 2 }));
    instance->setValue("number", platformNumber(3));
    instance->setValue("text", platformString("t"));
    instance->setValue("list", platformList({ platformNumber(1) }));
    const PrivateObject object(instance);
    EXPECT_EQ(object.dataValue("data"), (Data { 1, 2 }));
    EXPECT_EQ(object.integerValue("number"), 3);
    // One stored number answers both numeric readers: 3 reads as the integer 3 and as the double
    // 3.0.
    EXPECT_EQ(object.doubleValue("number"), 3.0);
    EXPECT_EQ(object.stringValue("text"), "t");
    EXPECT_EQ(object.objectList("list").size(), 1u);
    // Wrong kinds and missing keys read as absent.
    EXPECT_TRUE(object.dataValue("text").empty());
    // Absence looks different by reader: data and lists come back empty, integerValue gives 0, and
    // doubleValue and stringValue give nullopt. An integer of the wrong kind therefore cannot be
    // told from a stored 0.
    EXPECT_EQ(object.integerValue("text"), 0);
    EXPECT_EQ(object.doubleValue("missing"), std::nullopt);
    EXPECT_EQ(object.stringValue("number"), std::nullopt);
    EXPECT_TRUE(object.objectList("data").empty());
    // Key-value coding is an NSObject's: another root class answers nothing.
    cls->setDerivesFromNSObject(false);
    // The same key read as "t" above. The flag was changed after the instance was made, so it must
    // be consulted at the time of reading.
    EXPECT_EQ(object.stringValue("text"), std::nullopt);
}

} // namespace
} // namespace vorlix
