/*
 * Checks how preview targets are read from generated and imported projects, which embedded slots a
 * target gets, and how a watch app is copied into its phone app. The resolution tests write a
 * Project.json or build an imported project in memory, then compare identifiers, platforms and
 * companions. The embedding tests work on small app folders under the temporary root and look at
 * the copied files and links. Bad project sources are expected to give an empty list, while bad
 * watch apps are expected to throw.
 */
#include "BuildPipeline/Preview/PreviewTargetResolution.h"
#include "Support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace preview_target_resolution_tests {

namespace fs = std::filesystem;
using preview_group::EmbeddedSlot;
using Family = Device::Family;
using Runnable = ImportedXcodeProject::RunnableTarget;

// The flags stand by position: the first is iPhone, the second iPad and the fourth watch, as the
// slot cases further down show.
const SupportedPlatforms phone(true, false, false, false);
const SupportedPlatforms watch(false, false, false, true);

// Creates the parent folders and replaces a file that is already there. The stream is a temporary,
// so the text is written out by the end of the statement.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A missing file reads as an empty string, so comparing with a non-empty text also proves that the
// file exists.
std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An absent identifier or companion leaves its whole section out of the target instead of writing
// an empty one.
JSON appTarget(const std::string& platform, std::optional<std::string> bundleID, std::optional<std::string> companion = std::nullopt)
{
    JSON target { { "type", "application" }, { "platform", platform } };
    if (bundleID)
        target["settings"] = { { "PRODUCT_BUNDLE_IDENTIFIER", *bundleID } };
    if (companion)
        target["info"] = { { "properties", { { "WKCompanionAppBundleIdentifier", *companion } } } };
    return target;
}

// The name serves for several fields at once: "App" gets the bundle identifier "com.example.App"
// and the product "App.app".
Runnable runnable(const std::string& name, std::vector<std::string> platforms)
{
    return Runnable { ImportedXcodeProject::Container::xcodeProject("/p/App.xcodeproj"), name, name, "com.example." + name, name + ".app",
        "com.apple.product-type.application", std::move(platforms), {}, std::nullopt };
}

class PreviewTargetResolution : public ::testing::Test {
protected:
    fs::path projectWith(const JSON& targets)
    {
        // The counter gives each project its own folder, project-1, project-2 and so on, so one
        // test can write several.
        const fs::path folder = temp.path() / ("project-" + std::to_string(++count));
        writeText(folder / "Project.json", JSON { { "name", "P" }, { "targets", targets } }.dump());
        return folder;
    }

    struct Root {
        fs::path path() const { return test::temporaryRoot() / "work"; }
    } temp;
    int count = 0;
};

// A companion is declared as a bundle identifier but resolved to a target ID: Watch names
// com.x.app and gets "Phone". Phone declares nothing and gets no link back. Loose names an
// identifier no target has, so it stays in the list without a companion.
TEST_F(PreviewTargetResolution, GeneratedProjectsGiveTargetsWithIdentifiersAndOneWayCompanions)
{
    const fs::path folder = projectWith({
        { "Phone", appTarget("iOS", "com.x.app") },
        { "Watch", appTarget("watchOS", "com.x.app.watch", "com.x.app") },
        { "Loose", appTarget("watchOS", "com.x.loose", "com.x.missing") },
        { "Anonymous", appTarget("iOS", std::nullopt) },
    });
    const auto targets = preview_group::resolvedPreviewTargets(BuildSettings::Source::directory(folder));
    // Project.json's targets come in the generator's order; only the three with identifiers.
    std::map<std::string, ResolvedPreviewTarget> byID;
    // emplace keeps the first entry of a repeated ID, so the number of targets is checked on the
    // list and not on the map.
    for (const auto& target : targets)
        byID.emplace(target.targetID, target);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(byID.at("Phone"), (ResolvedPreviewTarget { "Phone", "Phone", "com.x.app", phone, std::nullopt }));
    EXPECT_EQ(byID.at("Watch"), (ResolvedPreviewTarget { "Watch", "Watch", "com.x.app.watch", watch, "Phone" }));
    EXPECT_EQ(byID.at("Loose").companionTargetID, std::nullopt);

    const fs::path anonymous = projectWith({ { "A", appTarget("iOS", std::nullopt) }, { "B", appTarget("watchOS", std::nullopt) } });
    // Targets without identifiers, a folder that does not exist and plain code all give an empty
    // list, not an exception.
    EXPECT_TRUE(preview_group::resolvedPreviewTargets(anonymous).empty());
    EXPECT_TRUE(preview_group::resolvedPreviewTargets(temp.path() / "nowhere").empty());
    EXPECT_TRUE(preview_group::resolvedPreviewTargets(BuildSettings::Source::code("print(1)")).empty());
}

// A and B share the identifier that W names as its companion. Either may be chosen, but all three
// targets must survive and W must not lose its companion.
TEST_F(PreviewTargetResolution, TwoTargetsWithOneIdentifierStillResolve)
{
    const fs::path folder = projectWith({
        { "A", appTarget("iOS", "com.x.same") },
        { "B", appTarget("iOS", "com.x.same") },
        { "W", appTarget("watchOS", "com.x.w", "com.x.same") },
    });
    const auto targets = preview_group::resolvedPreviewTargets(folder);
    ASSERT_EQ(targets.size(), 3u);
    const auto watchTarget = std::ranges::find(targets, std::string("W"), &ResolvedPreviewTarget::targetID);
    ASSERT_NE(watchTarget, targets.end());
    ASSERT_TRUE(watchTarget->companionTargetID);
    EXPECT_TRUE(*watchTarget->companionTargetID == "A" || *watchTarget->companionTargetID == "B");
}

// Unlike a generated project, an imported one links its pairs in both directions: App points to
// WatchApp and WatchApp to App, while Pad has no partner.
TEST_F(PreviewTargetResolution, ImportedProjectsPairBothWaysInLayoutOrder)
{
    const Runnable app = runnable("App", { "iphoneos", "iphonesimulator" });
    const Runnable watchApp = runnable("WatchApp", { "watchos", "watchsimulator" });
    const Runnable pad = runnable("Pad", { "iphoneos" });
    const ImportedXcodeProject project { "/p", { app, watchApp, pad } };
    const auto layout = project.previewLayout();
    ASSERT_EQ(layout.watchCompanionPairs.size(), 1u);

    const auto targets = preview_group::resolvedPreviewTargets(BuildSettings::Source::imported(project));
    // The sizes must match before the loop, which uses one index for both lists and so also checks
    // their order.
    ASSERT_EQ(targets.size(), layout.previewSlots.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& slot = layout.previewSlots[i];
        EXPECT_EQ(targets[i].targetID, slot.targetID);
        EXPECT_EQ(targets[i].buildTargetName, slot.buildTargetName);
        EXPECT_EQ(targets[i].bundleIdentifier, slot.bundleIdentifier);
    }
    std::map<std::string, ResolvedPreviewTarget> byID;
    for (const auto& target : targets)
        byID.emplace(target.targetID, target);
    EXPECT_EQ(byID.at(app.id()).companionTargetID, watchApp.id());
    EXPECT_EQ(byID.at(watchApp.id()).companionTargetID, app.id());
    EXPECT_EQ(byID.at(watchApp.id()).platforms, supportedPlatforms(watchApp));
    EXPECT_EQ(byID.at(pad.id()).companionTargetID, std::nullopt);

    // A runnable target named twice resolves to one of them.
    const ImportedXcodeProject repeated { "/p", { app, app } };
    EXPECT_FALSE(preview_group::resolvedPreviewTargets(repeated).empty());
}

// A slot ID is made of the bundle identifier and the family, as in "embedded:com.x|ipad"; with an
// empty bundle identifier the build target name takes its place, as in "embedded:Build|ipad". No
// platforms at all falls back to an iPhone slot, but a target with only the third platform gets
// none.
TEST(PreviewTargetEmbeddedSlots, GiveOneStableSlotPerPreviewFamily)
{
    struct Case {
        SupportedPlatforms platforms;
        std::string bundleIdentifier;
        std::vector<EmbeddedSlot> expected;
    };
    const auto slot = [](std::string id, Family family) { return EmbeddedSlot { PreviewSlotID(std::move(id)), "T", "Build", family }; };
    const std::vector<Case> cases {
        { SupportedPlatforms(true, true, false, true), "com.x",
            { slot("embedded:com.x|iphone", Family::iphone), slot("embedded:com.x|ipad", Family::ipad),
                slot("embedded:com.x|watch", Family::watch) } },
        { SupportedPlatforms(), "com.x", { slot("embedded:com.x|iphone", Family::iphone) } },
        { SupportedPlatforms(false, false, true, false), "com.x", {} },
        { SupportedPlatforms(false, true, true, false), "", { slot("embedded:Build|ipad", Family::ipad) } },
    };
    for (const auto& c : cases) {
        // The index is worked out from the element's address, which needs the loop to go by
        // reference. It tells apart the cases that share "com.x".
        SCOPED_TRACE(c.bundleIdentifier + std::to_string(&c - cases.data()));
        EXPECT_EQ(preview_group::embeddedSlotSpecs({ "T", "Build", c.bundleIdentifier, c.platforms, std::nullopt }), c.expected);
    }
}

class WatchAppEmbedding : public ::testing::Test {
protected:
    // The file "secret" lies outside both apps, as something for links to reach that must not end
    // up in the copy.
    void SetUp() override
    {
        watchApp = temp.path() / "products" / "Watch.app";
        phoneApp = temp.path() / "products" / "Phone.app";
        writeText(watchApp / "Info.plist", "watch");
        writeText(watchApp / "Frameworks" / "Kit" / "Kit", "kit");
        writeText(phoneApp / "Info.plist", "phone");
        writeText(temp.path() / "secret", "outside");
    }

    struct Root {
        fs::path path() const { return test::temporaryRoot() / "work"; }
    } temp;
    fs::path watchApp;
    fs::path phoneApp;
};

TEST_F(WatchAppEmbedding, CopiesTheWatchAppIntoTheWatchFolderAndReplacesAnEarlierCopy)
{
    preview_group::embedWatchApp(watchApp, phoneApp);
    const fs::path embedded = phoneApp / "Watch" / "Watch.app";
    EXPECT_EQ(readText(embedded / "Info.plist"), "watch");
    EXPECT_EQ(readText(embedded / "Frameworks" / "Kit" / "Kit"), "kit");

    // Stale exists only in the earlier copy and Frameworks is now gone from the source. Both must
    // be missing afterwards, so the copy has to replace the old folder, not merge into it.
    writeText(embedded / "Stale", "old");
    writeText(watchApp / "Info.plist", "watch 2");
    fs::remove_all(watchApp / "Frameworks");
    // With a trailing slash the path's last component is empty, yet the copy must still land in
    // Watch/Watch.app.
    preview_group::embedWatchApp(watchApp.string() + "/", phoneApp);
    EXPECT_EQ(readText(embedded / "Info.plist"), "watch 2");
    EXPECT_FALSE(fs::exists(embedded / "Stale"));
    EXPECT_FALSE(fs::exists(embedded / "Frameworks"));
    EXPECT_EQ(readText(phoneApp / "Info.plist"), "phone");
}

TEST_F(WatchAppEmbedding, KeepsLinksInsideTheWatchAppAndLeavesOutLinksThatLeadOut)
{
    // A relative link is resolved from the folder it lies in, so this one stays inside the watch
    // app, while "../../secret" climbs through products to the file outside.
    fs::create_symlink("Frameworks/Kit", watchApp / "Current");
    fs::create_symlink("../../secret", watchApp / "Escape");
    fs::create_symlink(temp.path() / "secret", watchApp / "Absolute");
    // This target contains the watch app itself, so following the link would pull in the whole
    // test folder.
    fs::create_directory_symlink(temp.path(), watchApp / "Everything");
    preview_group::embedWatchApp(watchApp, phoneApp);

    const fs::path embedded = phoneApp / "Watch" / "Watch.app";
    ASSERT_TRUE(fs::is_symlink(embedded / "Current"));
    // The link's text is kept as written, so in the copy it leads to the copied Frameworks and not
    // back to the source.
    EXPECT_EQ(fs::read_symlink(embedded / "Current"), "Frameworks/Kit");
    EXPECT_EQ(readText(embedded / "Current" / "Kit"), "kit");
    // symlink_status looks at the link itself. A plain exists would follow it, and a copied Escape
    // would point to a missing Phone.app/secret and wrongly pass as left out.
    for (const char* name : { "Escape", "Absolute", "Everything" })
        EXPECT_FALSE(fs::exists(fs::symlink_status(embedded / name))) << name;
}

TEST_F(WatchAppEmbedding, RefusesWatchAppsThatAreNoSingleFolderAndStopsAtAFailingStep)
{
    const fs::path linked = temp.path() / "Linked.app";
    fs::create_directory_symlink(watchApp, linked);
    // The sources are a path ending in "..", a link to a real app folder and a folder that does
    // not exist.
    for (const fs::path& source : { fs::path(temp.path() / ".."), linked, temp.path() / "Missing.app" }) {
        SCOPED_TRACE(source.string());
        EXPECT_THROW(preview_group::embedWatchApp(source, phoneApp), fs::filesystem_error);
    }
    // Sources are refused before anything is written, so not even an empty Watch folder may
    // remain.
    EXPECT_FALSE(fs::exists(phoneApp / "Watch"));

    // A file where the watch folder should be: creating the folder fails, nothing is copied.
    writeText(phoneApp / "Watch", "in the way");
    EXPECT_THROW(preview_group::embedWatchApp(watchApp, phoneApp), fs::filesystem_error);
    EXPECT_EQ(readText(phoneApp / "Watch"), "in the way");
}

} // namespace preview_target_resolution_tests
} // namespace vorlix
