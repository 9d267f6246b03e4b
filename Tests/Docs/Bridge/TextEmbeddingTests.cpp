/*
 * Checks the path from a text to its embedding: building service, request and input objects,
 * performing the request, and widening the returned half-precision numbers to floats. Hand-made
 * results cover the decoding and its count checks without the service, while embed drives the full
 * path through PrivateObjectActor. The fault tests replace or remove methods on loaded classes and
 * compare the exact error text. Since those changes live in the shared runtime, each case resets
 * it before adding its own fault. The remaining tests cover the number conversion and the choice
 * of exception message by themselves.
 */
#include "BridgeTestSupport.h"

#include "Docs/Bridge/HalfPrecision.h"
#include "Docs/Bridge/PlatformError.h"
#include "Docs/Bridge/PrivateObjectActor.h"
#include "Docs/Bridge/TextEmbedding.h"
#include "Docs/Bridge/TextEmbeddingModel.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vorlix {
namespace {

using test::BridgeTest;

// Packs the values in the machine's own byte order, two bytes each, so three halves give six
// bytes.
Data halves(std::initializer_list<std::uint16_t> values)
{
    Data bytes;
    for (std::uint16_t value : values) {
        bytes.resize(bytes.size() + 2);
        // resize may move the storage, so the target is worked out afresh from the new end. memcpy
        // also avoids writing through a pointer that may not be aligned for 16 bits.
        std::memcpy(bytes.data() + bytes.size() - 2, &value, 2);
    }
    return bytes;
}

std::vector<float> floatsIn(const Data& bytes)
{
    // Integer division drops an incomplete float at the end. Tests that care about the exact
    // length check the byte count separately.
    std::vector<float> floats(bytes.size() / 4);
    std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
    return floats;
}

// A nullopt leaves its key unset, which is not the same as an empty Data or a count of 0, and the
// failure table below uses both forms.
ObjectRef result(std::optional<Data> bytes, std::optional<double> elementCount)
{
    auto object = std::make_shared<PlatformInstance>(std::make_shared<PlatformClass>("MADTextEmbeddingResult"));
    if (bytes)
        object->setValue("embeddingData", makeObject<PlatformData>(*bytes));
    if (elementCount)
        object->setValue("elementCount", platformNumber(*elementCount));
    return object;
}

class TextEmbeddingTest : public BridgeTest {
protected:
    // A request whose service "answered" with these results.
    static MADTextEmbeddingRequestObject answered(std::vector<ObjectRef> results)
    {
        auto request = MADTextEmbeddingRequestObject::make();
        std::static_pointer_cast<PlatformInstance>(request.base())->setValue("embeddingResults", platformList(std::move(results)));
        return request;
    }

    // Runs one request for `text` the way the documentation client does.
    static Data embed(const std::string& text)
    {
        // The three objects are made together in one closure on the actor, and the vector is later
        // read there too. awaitTask waits for each step, so the request is complete before it is
        // read.
        auto [service, request, input] = test::awaitTask(PrivateObjectActor::shared().run([text] {
            return std::tuple { MADServiceObject::make(), MADTextEmbeddingRequestObject::make(), MADTextInputObject::make(text) };
        }));
        test::awaitTask(service.performRequests({ request }, { input }));
        return test::awaitTask(PrivateObjectActor::shared().run([request = request] { return request.embeddingVector(); }));
    }

    static std::string performFailure()
    {
        // Only a BridgeError becomes text. Any other exception leaves this function and fails the
        // calling test instead of passing for an outcome.
        auto service = MADServiceObject::make();
        try {
            test::awaitTask(service.performRequests({ MADTextEmbeddingRequestObject::make() }, { MADTextInputObject::make("q") }),
                std::chrono::seconds(10));
        } catch (const BridgeError& error) {
            return error.description();
        }
        return "(no failure)";
    }
};

TEST_F(TextEmbeddingTest, WidensTheFirstResultsHalvesAndChecksTheirCounts)
{
    const Data example = halves({ 0x3C00, 0xC000, 0x3800 }); // 1.0, -2.0, 0.5
    // A count of 3 matches the data; a count of 0 or none at all switches the comparison off. Six
    // bytes of halves become twelve bytes of floats in each case.
    for (std::optional<double> count : { std::optional<double>(3), std::optional<double>(0), std::optional<double>() }) {
        const Data vector = answered({ result(example, count) }).embeddingVector();
        EXPECT_EQ(vector.size(), 12u);
        EXPECT_EQ(floatsIn(vector), (std::vector<float> { 1.0f, -2.0f, 0.5f }));
    }
    // Only the first result counts.
    EXPECT_EQ(floatsIn(answered({ result(halves({ 0x3C00 }), 1), result(halves({ 0xC000, 0xC000 }), 2) }).embeddingVector()),
        (std::vector<float> { 1.0f }));

    struct Failure {
        std::vector<ObjectRef> results;
        BridgeErrorCode code;
        std::string text;
    };
    const std::string none = "[operationFailed] MediaAnalysisServices completed without returning embedding data.";
    // The byte count is checked before the element count: 7 bytes with a declared 4 reports the
    // odd length. An empty first result fails even though a usable one follows, because the search
    // does not move on to later results.
    const std::vector<Failure> failures {
        { { result(example, 4) }, BridgeErrorCode::invalidEmbedding,
            "[invalidEmbedding] Embedding element count mismatch: expected 4, got 3" },
        { { result(Data(7, 0), 4) }, BridgeErrorCode::invalidEmbedding,
            "[invalidEmbedding] Embedding byte count mismatch: expected a multiple of 2, got 7" },
        { {}, BridgeErrorCode::operationFailed, none },
        { { result(std::nullopt, 3) }, BridgeErrorCode::operationFailed, none },
        { { result(Data {}, 0), result(example, 3) }, BridgeErrorCode::operationFailed, none },
    };
    for (const auto& failure : failures)
        EXPECT_BRIDGE_ERROR(answered(failure.results).embeddingVector(), failure.code, failure.text);
    // Before any run there are no results.
    EXPECT_BRIDGE_ERROR(MADTextEmbeddingRequestObject::make().embeddingVector(), BridgeErrorCode::operationFailed, none);
}

TEST(HalfPrecision, WidensExactlyAndNarrowsBackToTheSameHalf)
{
    EXPECT_EQ(halfToFloat(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(halfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
    // The smallest half above zero is 2^-24. Below the normal range there is no implied leading
    // one, so 0x03FF is simply 1023 times that step.
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x8001), -std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x03FF), std::ldexp(1023.0f, -24));
    // The largest finite half: (2 - 2^-10) * 2^15 = 65504.
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    // Negative zero compares equal to zero, so the sign has to be tested separately.
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)) && halfToFloat(0x8000) == 0.0f);
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    // Every half survives the trip through single precision.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        // The loop counter is wider than the value on purpose. A 16-bit counter would wrap from
        // 65535 to 0 and never end the loop.
        const auto half = static_cast<std::uint16_t>(bits);
        const float widened = halfToFloat(half);
        // NaN is unequal even to itself, so for these patterns only staying NaN is required, not
        // the same bits.
        if (std::isnan(widened))
            EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(widened))));
        else
            ASSERT_EQ(floatToHalf(widened), half) << bits;
    }
    // Narrowing rounds to nearest, ties to even, and overflows to infinity.
    EXPECT_EQ(floatToHalf(1.0f + std::ldexp(1.0f, -11)), 0x3C00); // tie, stays even
    // 1 + 3 * 2^-11 lies midway between 0x3C01 and 0x3C02; the even one is now the upper.
    EXPECT_EQ(floatToHalf(1.0f + 3 * std::ldexp(1.0f, -11)), 0x3C02); // tie, rounds up to even
    // 65520 is midway between 65504 and 65536, where the next half would be. The tie rounds up and
    // so leaves the finite range.
    EXPECT_EQ(floatToHalf(65520.0f), 0x7C00);
    // 2^-26 is a quarter of the smallest step, below the midpoint 2^-25, so it rounds to zero.
    EXPECT_EQ(floatToHalf(std::ldexp(1.0f, -26)), 0x0000);
}

TEST_F(TextEmbeddingTest, ConstructorFailuresHaveTheirOwnCodesAndTexts)
{
    // The fault and the construction are kept as separate closures, so the loop can reset the
    // runtime, break one thing and only then build the object.
    struct Case {
        std::string name;
        std::function<void()> fault;
        std::function<void()> construct;
        BridgeErrorCode code;
        std::string text;
    };
    // Stands for a method that exists but answers nil. That gives operationFailed, whereas a
    // removed method gives selectorUnavailable.
    const auto nothing = [](const ObjectRef&, Invocation&) -> ObjectRef { return nullptr; };
    const std::vector<Case> cases {
        { "service class",
            [] {
                // Called for its loading alone. The class has to be registered before it can be
                // removed, and the later make() must not be the call that loads it.
                standInClass("MADService");
                PlatformRuntime::shared().removeClass("MADService");
            },
            [] { MADServiceObject::make(); }, BridgeErrorCode::classUnavailable,
            "[classUnavailable] Missing Objective-C class MADService" },
        { "+service", [] { standInClass("MADService")->removeClassMethod("service"); }, [] { MADServiceObject::make(); },
            BridgeErrorCode::selectorUnavailable, "[selectorUnavailable] Missing +service on MADService" },
        { "nil service", [&] { standInClass("MADService")->setClassMethod("service", nothing); }, [] { MADServiceObject::make(); },
            BridgeErrorCode::operationFailed, "[operationFailed] Failed to create MADService via +service" },
        { "request class",
            [] {
                standInClass("MADTextEmbeddingRequest");
                PlatformRuntime::shared().removeClass("MADTextEmbeddingRequest");
            },
            [] { MADTextEmbeddingRequestObject::make(); }, BridgeErrorCode::classUnavailable,
            "[classUnavailable] Missing Objective-C class MADTextEmbeddingRequest" },
        { "request root", [] { standInClass("MADTextEmbeddingRequest")->setDerivesFromNSObject(false); },
            [] { MADTextEmbeddingRequestObject::make(); }, BridgeErrorCode::classUnavailable,
            "[classUnavailable] MADTextEmbeddingRequest is not an NSObject subclass" },
        { "input class",
            [] {
                standInClass("MADTextInput");
                PlatformRuntime::shared().removeClass("MADTextInput");
            },
            [] { MADTextInputObject::make("q"); }, BridgeErrorCode::classUnavailable,
            "[classUnavailable] Missing Objective-C class MADTextInput" },
        { "input alloc", [] { standInClass("MADTextInput")->removeClassMethod("alloc"); }, [] { MADTextInputObject::make("q"); },
            BridgeErrorCode::selectorUnavailable, "[selectorUnavailable] Missing +alloc on MADTextInput" },
        { "initWithText:", [] { standInClass("MADTextInput")->removeInstanceMethod("initWithText:"); },
            [] { MADTextInputObject::make("q"); }, BridgeErrorCode::selectorUnavailable,
            "[selectorUnavailable] Missing -initWithText: on MADTextInput" },
        { "nil input", [&] { standInClass("MADTextInput")->setInstanceMethod("initWithText:", nothing); },
            [] { MADTextInputObject::make("q"); }, BridgeErrorCode::operationFailed, "[operationFailed] Failed to create MADTextInput" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset comes before the fault, since the other way round would wipe the fault. It also
        // clears what the previous case broke, leaving each case with one failure.
        PlatformRuntime::shared().resetForTesting();
        c.fault();
        EXPECT_BRIDGE_ERROR(c.construct(), c.code, c.text);
    }
}

TEST_F(TextEmbeddingTest, WithoutTheFrameworkEveryConstructorFailsAlikeAndNoClassIsLookedUp)
{
    // Happens before any constructor runs. All three then report the framework and not their own
    // missing class, so the load is checked ahead of the class lookup.
    uninstallFramework(kMediaAnalysisFrameworkPath);
    const std::string text
        = "[frameworkUnavailable] Framework bundle missing at /System/Library/PrivateFrameworks/MediaAnalysisServices.framework";
    EXPECT_BRIDGE_ERROR(MADServiceObject::make(), BridgeErrorCode::frameworkUnavailable, text);
    EXPECT_BRIDGE_ERROR(MADTextEmbeddingRequestObject::make(), BridgeErrorCode::frameworkUnavailable, text);
    EXPECT_BRIDGE_ERROR(MADTextInputObject::make("q"), BridgeErrorCode::frameworkUnavailable, text);
}

TEST_F(TextEmbeddingTest, EmbedsATextDeterministicallyThroughTheService)
{
    const Data first = embed("How do I present a sheet in SwiftUI?");
    // A float takes four bytes. Stopping on a wrong size also keeps the element loop below within
    // the expected length.
    ASSERT_EQ(first.size(), 4 * kTextEmbeddingDimensions);
    EXPECT_EQ(embed("How do I present a sheet in SwiftUI?"), first);
    // The vector is the model's, to half precision.
    const auto expected = textEmbedding("How do I present a sheet in SwiftUI?");
    // The comparison allows 1e-3 because the service's vector has passed through half precision,
    // which rounds the model's values.
    const auto got = floatsIn(first);
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-3) << i;
    EXPECT_NE(embed("Core Data migrations"), first);
}

TEST_F(TextEmbeddingTest, StartFailuresEndTheWaitAtOnceAndALateCompletionChangesNothing)
{
    // A shared slot, because the replaced method is stored in the class while the test reads the
    // completion from outside after the call has failed.
    auto keptCompletion = std::make_shared<ObjectRef>();
    const auto answering = [keptCompletion](std::function<ObjectRef()> answer) {
        return [keptCompletion, answer](const ObjectRef&, Invocation& invocation) -> ObjectRef {
            *keptCompletion = invocation.argument(2);
            return answer();
        };
    };
    const std::string perform = "performRequests:textInputs:completionHandler:";
    struct Case {
        std::string name;
        std::function<void(const ClassRef&)> fault;
        std::string text;
    };
    // The four faults cover no method, a refused request, and an exception with and without a
    // reason. In the third the words "nil path argument" in the reason select the bootstrap
    // message, and the reason itself follows in brackets.
    const std::vector<Case> cases {
        { "missing method", [&](const ClassRef& cls) { cls->removeInstanceMethod(perform); },
            "[selectorUnavailable] Missing -performRequests:textInputs:completionHandler: on MADService" },
        { "negative request id",
            [&](const ClassRef& cls) { cls->setInstanceMethod(perform, answering([] { return platformNumber(-1); })); },
            "[operationFailed] MADService returned invalid request ID -1" },
        { "exception while bootstrapping",
            [&](const ClassRef& cls) {
                cls->setInstanceMethod(perform, answering([]() -> ObjectRef {
                    throw PlatformException("NSInvalidArgumentException", "*** -[NSURL initFileURLWithPath:]: nil path argument");
                }));
            },
            "[operationFailed] MediaAnalysisServices failed to bootstrap its XPC connection. (*** -[NSURL initFileURLWithPath:]: nil path "
            "argument)" },
        { "exception without a reason",
            [&](const ClassRef& cls) {
                cls->setInstanceMethod(
                    perform, answering([]() -> ObjectRef { throw PlatformException("NSGenericException", std::nullopt); }));
            },
            "[operationFailed] Objective-C exception while calling MediaAnalysisServices. (Objective-C exception)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformRuntime::shared().resetForTesting();
        // Empties the slot, so that a case that never reaches the replaced method cannot call a
        // block left by another case. The cast below then gives null and the late call is skipped.
        keptCompletion->reset();
        // The fault goes in after the reset and before the request, on the freshly loaded class
        // that the service object will use.
        c.fault(standInClass("MADService"));
        EXPECT_EQ(performFailure(), c.text);
        // The service answering afterwards is ignored.
        if (auto block = std::dynamic_pointer_cast<PlatformBlock>(*keptCompletion))
            (*block)();
    }
}

TEST_F(TextEmbeddingTest, ACompletionBeforeTheRequestIdentifierIsTheOutcome)
{
    standInClass("MADService")
        ->setInstanceMethod("performRequests:textInputs:completionHandler:", [](const ObjectRef&, Invocation& invocation) -> ObjectRef {
            (*std::static_pointer_cast<PlatformBlock>(invocation.argument(2)))();
            // The completion has already run inside this same call. The -1 counts as a failure in
            // the test above, but here it arrives too late to replace the outcome.
            return platformNumber(-1);
        });
    EXPECT_EQ(performFailure(), "(no failure)");
}

TEST(ExceptionFailureMessage, PrefersTheReasonEntryOverTheDescription)
{
    // Builds an error with just the given entries, so each check controls which of the two texts
    // is present.
    const auto error = [](std::map<std::string, std::string> userInfo) {
        return PlatformError("ExceptionCatcherObjC.Exception", 1, std::move(userInfo));
    };
    EXPECT_EQ(
        exceptionFailureMessage(error({ { "VAVudeExceptionReason", "x nil path argument y" }, { "NSLocalizedDescription", "other" } })),
        "MediaAnalysisServices failed to bootstrap its XPC connection.");
    // The telling phrase stands only in the description here. With a reason entry present the
    // description is not consulted, so the general message is chosen.
    EXPECT_EQ(exceptionFailureMessage(error({ { "VAVudeExceptionReason", "other" }, { "NSLocalizedDescription", "nil path argument" } })),
        "Objective-C exception while calling MediaAnalysisServices.");
    // With no reason entry at all, the description is searched instead and the phrase counts
    // again.
    EXPECT_EQ(exceptionFailureMessage(error({ { "NSLocalizedDescription", "nil path argument" } })),
        "MediaAnalysisServices failed to bootstrap its XPC connection.");
    // The phrase is matched with its case, so capitals fall through to the general message.
    EXPECT_EQ(exceptionFailureMessage(error({ { "VAVudeExceptionReason", "NIL PATH ARGUMENT" } })),
        "Objective-C exception while calling MediaAnalysisServices.");
}

} // namespace
} // namespace vorlix
