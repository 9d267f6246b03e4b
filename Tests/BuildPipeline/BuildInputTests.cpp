/*
 * Pins down how the Xcode build executor turns a request into the values that identify a build.
 * One part checks the order in which a bundle identifier is chosen, from the request down to a
 * generated fallback. Another compares the text that is hashed into a build key, first literally
 * and then through pairs of requests that must or must not share a hash. The last part checks how
 * raw output becomes log lines. Requests start from the shared buildRequest helper, and each test
 * then changes just the fields it is about.
 */
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Base/Core/Crypto.h"
#include "Base/Files/AppPaths.h"
#include "BuildPipeline/BuildRequests.h"
#include "Foundation/Versions/SemanticVersion.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Executor = XcodebuildExecutor;
using test::buildRequest;
using test::sampleBuildProject;

// All targets made here share one container path, so lookups can tell them apart only by scheme,
// target name or identifier.
ImportedXcodeProject::RunnableTarget runnable(std::string scheme, std::string target, std::string bundleID)
{
    ImportedXcodeProject::RunnableTarget runnable;
    runnable.container = ImportedXcodeProject::Container::xcodeProject("/i/App.xcodeproj");
    runnable.schemeName = std::move(scheme);
    runnable.targetName = std::move(target);
    runnable.bundleIdentifier = std::move(bundleID);
    // Reads the member and not the parameter, which has been moved from by now. "MainApp" gives
    // "MainApp.app".
    runnable.fullProductName = runnable.targetName + ".app";
    return runnable;
}

// A project folder whose description's app target has the identifier.
fs::path folderWithApp(const std::string& bundleID)
{
    // The identifier is part of the folder name, so descriptions with different identifiers do not
    // overwrite each other.
    const fs::path folder = AppPaths::temporary() / ("folder-" + bundleID);
    fs::create_directories(folder);
    BaseProject(
        "Folder", std::nullopt, "1.0", "1", bundleID, {}, "17.0", std::nullopt, std::nullopt, {}, SupportedPlatforms(true, false, false, false), {})
        .write(folder);
    return folder;
}

// The rules run from the request's own identifier, through the one its source supplies, to a
// fallback built from the project's ID.
TEST(BundleIdentifier, FirstRuleWithAValueWins)
{
    ImportedXcodeProject imported;
    imported.rootURL = "/i";
    // Scheme and target names differ on purpose: "Extra" can match only a scheme and "ExtraApp"
    // only a target name. "Main" comes first, so it is the answer when a name matches nothing.
    imported.runnableTargets = { runnable("Main", "MainApp", "com.i.main"), runnable("Extra", "ExtraApp", "com.i.extra") };
    const ImportedXcodeProject empty { "/e", {} };
    const fs::path folder = folderWithApp("com.folder.app");
    const fs::path bare = AppPaths::temporary() / "bare";
    fs::create_directories(bare);

    struct Case {
        const char* name;
        BuildSettings::Source source;
        std::optional<std::string> targetName;
        std::optional<std::string> bundleID;
        std::string expected;
    };
    // The first two rows set an identifier on the request, and it wins even though "Extra" would
    // match an imported target. The later rows leave it out, so the source decides, and a source
    // that has none ends at the prefix plus "proj-1".
    const Case cases[] = {
        { "the request's own wins over an imported target", BuildSettings::Source::imported(imported), "Extra", "com.own", "com.own" },
        { "the request's own wins for code", BuildSettings::Source::code(""), std::nullopt, "com.own", "com.own" },
        { "an imported target by scheme", BuildSettings::Source::imported(imported), "Extra", std::nullopt, "com.i.extra" },
        { "an imported target by target name", BuildSettings::Source::imported(imported), "ExtraApp", std::nullopt, "com.i.extra" },
        { "an unknown target name takes the first", BuildSettings::Source::imported(imported), "Nope", std::nullopt, "com.i.main" },
        { "no runnable target falls back", BuildSettings::Source::imported(empty), std::nullopt, std::nullopt, "app.vorlix.deploy.proj-1" },
        { "a folder's primary identifier", BuildSettings::Source::directory(folder), std::nullopt, std::nullopt, "com.folder.app" },
        { "a folder without one falls back", BuildSettings::Source::directory(bare), std::nullopt, std::nullopt, "app.vorlix.deploy.proj-1" },
        { "code falls back", BuildSettings::Source::code("print(1)"), std::nullopt, std::nullopt, "app.vorlix.deploy.proj-1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildSettings settings = buildRequest(c.source);
        settings.targetName = c.targetName;
        settings.bundleID = c.bundleID;
        EXPECT_EQ(Executor::bundleIdentifier(settings), c.expected);
    }
    // For a remote project the fallback ends in the agent's project ID, "a-7". The server's
    // "mac-2" does not enter the identifier.
    BuildSettings remote = buildRequest(BuildSettings::Source::code(""),
        BuildProject(ProjectReference(ProjectReference::Remote { AgentProjectID("a-7"), ServerIdentity::Bonjour { "mac-2" } }), "R", "1.0", "17.0",
            {}, std::nullopt, SymbolAppIconConfiguration::defaultConfiguration(), {}));
    EXPECT_EQ(Executor::bundleIdentifier(remote), "app.vorlix.deploy.a-7");
}

// Everything but the capabilities is fixed, so two keys can differ only through these or the
// settings. The slash in the bundle identifier is there to exercise escaping.
Executor::ResolvedBuildInput inputWith(std::vector<BaseProject::Capability> capabilities)
{
    return { ImportedXcodeProject::Container::xcodeProject("/w/App.xcodeproj"), "App", "App.app", "com.example/app", "17.0", std::move(capabilities),
        false, std::nullopt };
}

// The bytes that are hashed: keys sorted, nothing between tokens, "/" escaped.
TEST(BuildInputKey, HashesTheSortedCompactForm)
{
    BuildSettings settings = buildRequest(BuildSettings::Source::directory("/p"));
    settings.destination = BuildSettings::Destination::device("UD/1");
    settings.signingTeamID = "TEAM";
    // Both lists are given out of order: photos before camera, and microphone before camera within
    // the plist keys. The expected text has them sorted. Only camera carries entitlements; photos
    // is still written with an empty object.
    const auto input = inputWith({ BaseProject::Capability("photos", "Pick", { "NSPhotoLibraryUsageDescription" }),
        BaseProject::Capability("camera", "Scan", { "NSMicrophoneUsageDescription", "NSCameraUsageDescription" }, JSON { { "a/b", true } }) });
    // The source folder "/p", the container path, the product name and the minimum OS "17.0" do
    // not appear in the text. The source is represented by its commit.
    const std::string text = Executor::buildInputKeyText(settings, input, "c0ffee", "26.0.1", "25A/5");
    EXPECT_EQ(text,
        R"({"bundleID":"com.example\/app","capabilities":[{"entitlements":{"a\/b":true},"key":"camera","message":"Scan",)"
        R"("plistKeys":["NSCameraUsageDescription","NSMicrophoneUsageDescription"]},{"entitlements":{},"key":"photos","message":"Pick",)"
        R"("plistKeys":["NSPhotoLibraryUsageDescription"]}],"commit":"c0ffee","destination":"device:UD\/1","deviceFamily":"iphone",)"
        R"("scheme":"App","sdkBuildVersion":"25A\/5","signingTeam":"TEAM","xcodeVersion":"26.0.1"})");
    // The version as the key writes it: the patch only when there is one.
    EXPECT_EQ(SemanticVersion::parse("26.0")->formatted(), "26.0");
    // A zero patch is dropped, so "26.0" and "26.0.0" lead to the same key text.
    EXPECT_EQ(SemanticVersion::parse("26.0.0")->formatted(), "26.0");
    EXPECT_EQ(SemanticVersion::parse("16.4.1")->formatted(), "16.4.1");
}

TEST(BuildInputKey, RequestsThatBuildTheSameHashTheSame)
{
    // The commit and both Xcode versions are held constant, so a changed hash can come only from
    // the settings or the input.
    const auto keyOf = [](const BuildSettings& settings, const Executor::ResolvedBuildInput& input) {
        return sha256Hex(Executor::buildInputKeyText(settings, input, "c0ffee", "26.0", "25A"));
    };
    const BaseProject::Capability camera("camera", "Scan", { "NSCameraUsageDescription", "NSMicrophoneUsageDescription" });
    const BaseProject::Capability cameraReordered("camera", "Scan", { "NSMicrophoneUsageDescription", "NSCameraUsageDescription" });
    // An explicit empty entitlements object, against the argument left out in the camera value
    // above.
    const BaseProject::Capability cameraWithEmpty("camera", "Scan", { "NSCameraUsageDescription", "NSMicrophoneUsageDescription" }, JSON::object());
    const BaseProject::Capability photos("photos", "Pick", { "NSPhotoLibraryUsageDescription" });
    // The base request has no signing team. Each copy below changes one field of it.
    BuildSettings noTeam = buildRequest(BuildSettings::Source::directory("/p"));
    BuildSettings emptyTeam = noTeam;
    emptyTeam.signingTeamID = "";
    BuildSettings otherTeam = noTeam;
    otherTeam.signingTeamID = "T";
    BuildSettings noFamily = noTeam;
    noFamily.deviceFamily.reset();

    const std::string base = keyOf(noTeam, inputWith({ camera, photos }));
    // SHA-256 yields 32 bytes, written as 64 hex digits.
    EXPECT_EQ(base.size(), 64u);
    EXPECT_EQ(keyOf(noTeam, inputWith({ photos, camera })), base) << "capability order";
    EXPECT_EQ(keyOf(noTeam, inputWith({ cameraReordered, photos })), base) << "plist key order";
    EXPECT_EQ(keyOf(noTeam, inputWith({ cameraWithEmpty, photos })), base) << "missing and empty entitlements";
    EXPECT_EQ(keyOf(emptyTeam, inputWith({ camera, photos })), base) << "missing and empty team";
    // A real difference must change the key. Without these three checks, a key text that ignored
    // its input would pass all the equalities above.
    EXPECT_NE(keyOf(otherTeam, inputWith({ camera, photos })), base);
    EXPECT_NE(keyOf(noFamily, inputWith({ camera, photos })), base);
    EXPECT_NE(keyOf(noTeam, inputWith({ camera })), base);
}

TEST(ExecutorLogLines, SplitAtEveryLineBreakWithoutEmptyLines)
{
    // Dropping empty pieces also makes "\r\n" act as one break, since nothing lies between its two
    // characters. The bytes in the fifth row are the UTF-8 forms of U+0085, U+2028 and U+2029. Its
    // literals are split because a hex escape would otherwise take in the following "b", "c" or
    // "d" as another digit.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        { "a\n\nb\r\nc", { "a", "b", "c" } },
        { "", {} },
        { "\n\r\n", {} },
        { "a\rb\vc\fd", { "a", "b", "c", "d" } },
        { "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", { "a", "b", "c", "d" } },
        { "one line\n", { "one line" } },
    };
    for (const auto& [output, lines] : cases) {
        SCOPED_TRACE(output);
        EXPECT_EQ(Executor::outputLines(output), lines);
    }
    // An executor that has not run a build reports no lines.
    EXPECT_TRUE(Executor().lastLogLines().empty());
}

} // namespace
} // namespace vorlix
