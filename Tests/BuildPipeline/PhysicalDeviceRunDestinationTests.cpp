/*
 * Covers how PhysicalDeviceRunDestination reads a result file and how it describes its device to
 * the build. The first test writes one JSON file per case and asks isDeviceLocked about it, with
 * nestedError producing the deeply wrapped ones. The second fills in a destination by hand and
 * checks the build settings and labels that come from its fields.
 */
#include "BuildPipeline/BuildRequests.h"
#include "BuildPipeline/Run/PhysicalDeviceRunDestination.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;

// An "error" of that domain and code, wrapped in `depth` underlying errors of another kind.
std::string nestedError(int depth, const std::string& domain = "FBSOpenApplicationErrorDomain", int code = 7)
{
    // Built from the outside in, in one pass: wrapping the text level by level copied it
    // 10,000 times for the deepest case.
    std::string text = R"({"error":)";
    // Each level opens three objects: the error, its userInfo and the underlying error. The loop
    // after the innermost error closes the same three, and the final brace closes the outermost
    // object.
    for (int level = 0; level < depth; ++level)
        text += R"({"domain":"com.apple.dt.CoreDeviceError","code":10002,"userInfo":{"NSUnderlyingError":{"error":)";
    // The code is written as a bare number, so the cases with text or a fraction need JSON of
    // their own.
    text += R"({"domain":")" + domain + R"(","code":)" + std::to_string(code) + "}";
    for (int level = 0; level < depth; ++level)
        text += "}}}";
    return text + "}";
}

TEST(PhysicalDeviceRunDestination, RecognisesALockedDeviceOnlyByItsErrorAtABoundedDepth)
{
    const fs::path folder = test::temporaryRoot() / "results";
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        bool locked;
    };
    // The outermost error is level 0, so depth 31 puts the match on the 32nd error and is still
    // found, while depth 32 puts it on the 33rd and is not. The oversized case is valid JSON
    // followed by spaces, so its size alone must turn the answer to false.
    const Case cases[] = {
        { "the error itself", nestedError(0), true },
        { "nested once", nestedError(1), true },
        { "nested 31 deep, the last level looked at", nestedError(31), true },
        { "nested 32 deep, past the bound", nestedError(32), false },
        { "nested 10,000 deep", nestedError(10000), false },
        { "code 6", nestedError(0, "FBSOpenApplicationErrorDomain", 6), false },
        { "code 6, nested", nestedError(2, "FBSOpenApplicationErrorDomain", 6), false },
        { "the domain in another case", nestedError(0, "fbsopenapplicationerrordomain"), false },
        { "code as text", R"({"error":{"domain":"FBSOpenApplicationErrorDomain","code":"7"}})", false },
        { "code as a fraction", R"({"error":{"domain":"FBSOpenApplicationErrorDomain","code":7.5}})", false },
        { "userInfo not an object", R"({"error":{"domain":"x","code":1,"userInfo":[]}})", false },
        { "no error", R"({"info":{"outcome":"success"}})", false },
        { "an error that is not an object", R"({"error":"FBSOpenApplicationErrorDomain"})", false },
        { "missing", std::nullopt, false },
        { "empty", "", false },
        { "not JSON", "{\"error\": {", false },
        { "an array", "[" + nestedError(0) + "]", false },
        { "over a mebibyte", nestedError(0) + std::string(PhysicalDeviceRunDestination::maximumResultSize, ' '), false },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index also advances for the case without contents, so result-13.json is asked about
        // but not written by this loop, and no case reads the file of another.
        const fs::path file = folder / ("result-" + std::to_string(index++) + ".json");
        if (c.contents)
            test::writeFile(file, *c.contents);
        EXPECT_EQ(PhysicalDeviceRunDestination::isDeviceLocked(file), c.locked);
    }
}

TEST(PhysicalDeviceRunDestination, IsLabelledByItsDeviceAndBuildsForItWithItsTeam)
{
    // Both are made field by field, as their callers do.
    PhysicalDeviceRunDestination destination;
    // The id and udid differ so that the settings show which one is used: the build destination
    // must carry the udid.
    destination.device.id = "DEV-1";
    destination.device.udid = "00008120-001A2B3C4D5E6F70";
    destination.device.name = "Ana's iPhone";
    destination.device.family = Device::Family::iphone;
    destination.signingTeamID = "TEAM123456";
    const BuildSettings settings
        = test::awaitTask(destination.buildSettings(test::sampleBuildProject(), BuildSettings::Source::code("let x = 1"), nullptr));
    EXPECT_EQ(settings.destination, BuildSettings::Destination::device("00008120-001A2B3C4D5E6F70"));
    EXPECT_EQ(settings.deviceFamily, Device::Family::iphone);
    EXPECT_EQ(settings.signingTeamID, "TEAM123456");
    EXPECT_EQ(destination.deviceLabel(std::nullopt), "Ana's iPhone");
    // An empty ConnectedDevice passed in does not replace the name of the destination's own
    // device.
    EXPECT_EQ(destination.deviceLabel(ConnectedDevice {}), "Ana's iPhone");
    // A family alone yields no destination; the device and team have to be filled in as above.
    EXPECT_FALSE(PhysicalDeviceRunDestination::make(Device::Family::iphone));
}

} // namespace
} // namespace vorlix
