/*
 * Pins down the small values that a build and a run pass around: destinations, app bundles,
 * sources, run errors and device preparation results. The larger tests walk a table of cases and
 * put a SCOPED_TRACE round each row, so a failing expectation names the row it came from. The
 * tests share no state and can run in any order. The last one also awaits two actions, to see that
 * a task's value and an action's exception both reach the caller.
 */
#include "BuildPipeline/Build/AppBundle.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "BuildPipeline/Run/DevicePreparation.h"
#include "BuildPipeline/Run/RunDestinationError.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorlix {
namespace {

using Destination = BuildSettings::Destination;

TEST(BuildValues, DestinationsCompareHashAndCodeByCaseAndDevice)
{
    struct Case {
        const char* name;
        Destination a;
        Destination b;
        bool equal;
    };
    const Case cases[] = {
        { "same device", Destination::device("A1"), Destination::device("A1"), true },
        { "other device", Destination::device("A1"), Destination::device("B2"), false },
        { "device and simulator", Destination::device("A1"), Destination::simulator(), false },
        { "device and Mac", Destination::device("A1"), Destination::macOS(), false },
        { "simulator and Mac", Destination::simulator(), Destination::macOS(), false },
        { "simulators", Destination::simulator(), Destination::simulator(), true },
    };
    // Hashes are compared for equal pairs alone, because two different destinations may collide
    // without breaking a hash map.
    const std::hash<Destination> hash;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        if (c.equal) {
            EXPECT_EQ(hash(c.a), hash(c.b));
        }
    }

    // The text is compared exactly, then decoded again. Each form is an object whose single key
    // names the case; a case without data carries an empty object, so device A1 becomes
    // {"device":{"udid":"A1"}} and the Mac {"macOS":{}}.
    const std::pair<Destination, std::string> forms[] = {
        { Destination::device("A1"), R"({"device":{"udid":"A1"}})" },
        { Destination::simulator(), R"({"simulator":{}})" },
        { Destination::macOS(), R"({"macOS":{}})" },
    };
    for (const auto& [destination, text] : forms) {
        SCOPED_TRACE(text);
        EXPECT_EQ(JSONEncoder().encode(destination), text);
        EXPECT_EQ(JSONDecoder().decode<Destination>(text), destination);
    }
    // Two case keys at once, or a device without its udid, must throw and not settle for one
    // reading.
    EXPECT_THROW(JSONDecoder().decode<Destination>(R"({"simulator":{},"macOS":{}})"), DecodingError);
    EXPECT_THROW(JSONDecoder().decode<Destination>(R"({"device":{}})"), DecodingError);
}

TEST(BuildValues, AppBundlesCompareByLocationThenIdentifier)
{
    const AppBundle a("/p/A.app", "com.a");
    EXPECT_EQ(a, AppBundle("/p/A.app", "com.a"));
    EXPECT_EQ(std::hash<AppBundle>()(a), std::hash<AppBundle>()(AppBundle("/p/A.app", "com.a")));
    // One field differs at a time, so an equality that ignored either the location or the
    // identifier would fail here.
    EXPECT_NE(a, AppBundle("/p/A.app", "com.b"));
    EXPECT_NE(a, AppBundle("/p/B.app", "com.a"));
}

TEST(BuildValues, SourcesNameTheirFolder)
{
    ImportedXcodeProject imported;
    imported.rootURL = "/projects/Imported";
    EXPECT_EQ(BuildSettings::Source::code("print(1)").url(), std::nullopt);
    EXPECT_EQ(BuildSettings::Source::directory("/projects/Folder").url(), std::filesystem::path("/projects/Folder"));
    EXPECT_EQ(BuildSettings::Source::imported(imported).url(), std::filesystem::path("/projects/Imported"));
}

TEST(RunDestinationError, TextsAndSimulatorFailures)
{
    using E = RunDestinationError;
    // A generic error shows its detail as it stands, while install and launch failures put a fixed
    // prefix before it: "no space" becomes "Failed to install app: no space".
    const std::pair<E, std::string> texts[] = {
        { E::cancelled(), "Operation canceled." },
        { E::deviceNotBooted(), "Simulator device is not booted." },
        { E::deviceLocked(), "Your device is locked. Unlock it and try again." },
        { E::screenshotUnavailable(), "No simulator is currently running." },
        { E::genericError(""), "" },
        { E::genericError("Nope."), "Nope." },
        { E::installFailed(""), "Failed to install app: " },
        { E::installFailed("no space"), "Failed to install app: no space" },
        { E::launchFailed("crashed"), "Failed to launch app: crashed" },
    };
    for (const auto& [error, text] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(error.displayDescription(), text);
        // Comparing with the case itself checks both directions: the cancelled row must count as a
        // cancellation and the other rows must not.
        EXPECT_EQ(error.isCancelled(), error.errorCase() == E::Case::cancelled);
        EXPECT_EQ(isCancellation(error), error.errorCase() == E::Case::cancelled);
    }
    EXPECT_EQ(E::installFailed("a"), E::installFailed("a"));
    // The detail is the same, so the case alone has to make these two differ.
    EXPECT_NE(E::installFailed("a"), E::launchFailed("a"));

    // A cancellation inside the simulator host becomes a plain cancellation: it keeps no host
    // error, so callers need to test for one kind of cancel.
    const E stopped(SimulatorHostError(SimulatorHostError::Case::cancelled));
    EXPECT_TRUE(stopped.isCancelled());
    EXPECT_TRUE(isCancellation(stopped));
    EXPECT_EQ(stopped.hostError(), std::nullopt);
    EXPECT_EQ(stopped.underlyingError(), std::nullopt);

    const SimulatorHostError host(SimulatorHostError::Case::failedToBootSimulator,
        SimulatorHostError::Details { .command = "simctl boot", .stderrText = "no runtime" });
    const E carried(host);
    EXPECT_EQ(carried.errorCase(), E::Case::simulatorHostError);
    EXPECT_EQ(carried.hostError(), host);
    EXPECT_EQ(carried.underlyingError(), host.underlyingError());
    // The comparison above would also hold if both sides were empty, so this makes sure there is
    // an underlying error at all.
    ASSERT_TRUE(carried.underlyingError().has_value());
    EXPECT_EQ(carried.displayDescription(), host.displayDescription());
    EXPECT_FALSE(carried.isCancelled());
    EXPECT_FALSE(isCancellation(carried));
    // The same host failure without details has nothing underlying to hand on.
    EXPECT_EQ(E(SimulatorHostError(SimulatorHostError::Case::failedToBootSimulator)).underlyingError(), std::nullopt);
}

TEST(DeviceActions, HandBackTheResultOrTheErrorUnchanged)
{
    const ReadContentSizeCategoryAction read { [] () -> Task<ContentSizeCategory> { co_return ContentSizeCategory::large; } };
    EXPECT_EQ(test::awaitTask(read()), ContentSizeCategory::large);
    // With no co_await or co_return in its body, this lambda is not a coroutine and throws as it
    // is called, before a task exists. The try block below holds both the call and the wait, so it
    // catches the error at either point.
    const AddWidgetAction add { [](std::string, std::string, std::string) -> Task<> { throw RunDestinationError::deviceLocked(); } };
    try {
        test::awaitTask(add("a", "b", "c"));
        // Reached when nothing was thrown; without it a swallowed error would let the test pass.
        ADD_FAILURE() << "the action's error was lost";
    } catch (const RunDestinationError& error) {
        EXPECT_EQ(error, RunDestinationError::deviceLocked());
    }

    const auto limited = DevicePreparationResult<int>::limitedByBudget();
    EXPECT_TRUE(limited.isLimitedByBudget());
    EXPECT_EQ(limited.preparedDevice(), nullptr);
    const auto prepared = DevicePreparationResult<int>::prepared({ 7, std::nullopt, std::nullopt, true });
    // Must be an ASSERT, since the lines below dereference the pointer, which is null for a result
    // limited by budget.
    ASSERT_NE(prepared.preparedDevice(), nullptr);
    EXPECT_EQ(prepared.preparedDevice()->device, 7);
    EXPECT_TRUE(prepared.preparedDevice()->isNew);
}

} // namespace
} // namespace vorlix
