/*
 * Runs XcodebuildExecutor::prepareMacDistribution over small workspace trees and checks what it
 * changes on disk. Each test first makes a SimulatorSandbox, builds its workspace under that root,
 * awaits the preparation through prepare, and then reads the files back. Files that should change
 * are compared mostly as parsed values, and files that should stay as they are by their raw text.
 * The returned optional separates the two main outcomes: a path when an entitlements file was
 * created, nullopt when the workspace already had one.
 */
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Base/Files/SystemPaths.h"
#include "Base/JSON/JSONParser.h"
#include "XcodeProject/Generator/XMLPropertyList.h"
#include "Support/AwaitTask.h"
#include "Support/Files.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::SimulatorSandbox;

void writePlist(const fs::path& file, const JSON& value)
{
    test::writeFile(file, xmlPropertyList(value));
}

JSON plist(const fs::path& file)
{
    return SimulatorSandbox::readWithPlistutil(file);
}

JSON json(const fs::path& file)
{
    return parseJSONText<JSON>(test::readFile(file), 64);
}

// Blocks until the preparation has finished, so the files can be read right after it returns. An
// error from the task passes through to the caller, which the unreadable icon set test relies on.
std::optional<std::string> prepare(const fs::path& workspace)
{
    return awaitTask(XcodebuildExecutor::prepareMacDistribution(workspace));
}

TEST(MacDistribution, AWorkspaceWithoutEntitlementsGetsTheSandboxFile)
{
    SimulatorSandbox sandbox;
    const auto workspace = sandbox.root() / "VorlixDistribute-1";
    writePlist(workspace / "App/Info.plist", { { "CFBundleName", "App" } });
    writePlist(workspace / "Other/Settings.plist", { { "LSApplicationCategoryType", "public.app-category.games" } });
    // Lacks a category just as App/Info.plist does, so its place under .git is what must keep it
    // unchanged. Were that folder visited, the default category would be added here too.
    writePlist(workspace / ".git/Info.plist", { { "Untouched", true } });
    const auto hidden = test::readFile(workspace / ".git/Info.plist");

    const auto written = prepare(workspace);
    // Fatal on purpose, because the next line dereferences the optional.
    ASSERT_EQ(written, (workspace / "VorlixMacDistribution.entitlements").string());
    // Compared as exact text, so indentation, key order and the missing newline after the closing
    // tag all count.
    EXPECT_EQ(test::readFile(*written),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n    <key>com.apple.security.app-sandbox</key>\n    <true/>\n"
        "    <key>com.apple.security.network.client</key>\n    <true/>\n</dict>\n</plist>");
    // A plist without a category gets the utilities one, while the games category already in
    // Settings.plist is kept.
    EXPECT_EQ(plist(workspace / "App/Info.plist")["LSApplicationCategoryType"], "public.app-category.utilities");
    EXPECT_EQ(plist(workspace / "Other/Settings.plist")["LSApplicationCategoryType"], "public.app-category.games");
    EXPECT_EQ(test::readFile(workspace / ".git/Info.plist"), hidden);
}

TEST(MacDistribution, ExistingEntitlementsAreAllSandboxedAndKeepTheirNetworkChoice)
{
    SimulatorSandbox sandbox;
    const auto workspace = sandbox.root() / "VorlixDistribute-2";
    // Both keys are present and false. The sandbox key is forced to true, but the network key
    // stays false, because a value already there counts as a choice.
    writePlist(workspace / "App/App.entitlements", { { "com.apple.security.app-sandbox", false }, { "com.apple.security.network.client", false } });
    // Has neither key, so both are added as true beside the entry it already holds.
    writePlist(workspace / "Widget/Widget.entitlements", { { "aps-environment", "production" } });

    EXPECT_EQ(prepare(workspace), std::nullopt);
    EXPECT_FALSE(fs::exists(workspace / "VorlixMacDistribution.entitlements"));
    EXPECT_EQ(plist(workspace / "App/App.entitlements"),
        (JSON { { "com.apple.security.app-sandbox", true }, { "com.apple.security.network.client", false } }));
    EXPECT_EQ(plist(workspace / "Widget/Widget.entitlements"),
        (JSON { { "aps-environment", "production" }, { "com.apple.security.app-sandbox", true }, { "com.apple.security.network.client", true } }));
}

TEST(MacDistribution, IconSetsGetTheMacEntryNamedAfterTheirFirstImage)
{
    SimulatorSandbox sandbox;
    const auto workspace = sandbox.root() / "VorlixDistribute-3";
    const auto catalog = workspace / "App/Assets.xcassets";
    // An empty dictionary is enough to count as existing entitlements, which is why prepare
    // returns nullopt here and no new file appears.
    test::writeFile(workspace / "App/App.entitlements", xmlPropertyList(JSON::object()));
    // Has no image with a filename, so the added Mac entry falls back to Icon.png.
    test::writeFile(catalog / "Unnamed.appiconset/Contents.json", R"({"images":[{"idiom":"universal","platform":"ios","size":"1024x1024"}],"info":{"version":1}})");
    // The first filename is empty and must be passed over, so the Mac entry takes AppIcon-1024.png
    // from the second image.
    test::writeFile(catalog / "Named.appiconset/Contents.json",
        R"({"images":[{"idiom":"universal","filename":""},{"idiom":"universal","filename":"AppIcon-1024.png"}]})");
    // Already has a Mac entry. The doubled space before "info" would be lost if the file were
    // parsed and written again, so comparing the text shows that it was not rewritten.
    const std::string present = R"({"images":[{"idiom":"mac","scale":"2x","size":"512x512","filename":"a.png"}],  "info":{}})";
    test::writeFile(catalog / "Present.appiconset/Contents.json", present);
    // Readable but not valid JSON: this set is left as it is and the preparation goes on, unlike a
    // file that cannot be read at all.
    test::writeFile(catalog / "Broken.appiconset/Contents.json", "{ not json");
    test::writeFile(catalog / "AccentColor.colorset/Contents.json", R"({"colors":[]})");

    EXPECT_EQ(prepare(workspace), std::nullopt);
    const auto unnamed = json(catalog / "Unnamed.appiconset/Contents.json");
    // The new entry is appended, so it is the last image, and the rest of the document, such as
    // the info version, must survive the rewrite.
    EXPECT_EQ(unnamed["images"].back(), (JSON { { "filename", "Icon.png" }, { "idiom", "mac" }, { "scale", "2x" }, { "size", "512x512" } }));
    EXPECT_EQ(unnamed["info"]["version"], 1);
    EXPECT_TRUE(test::readFile(catalog / "Unnamed.appiconset/Contents.json").starts_with("{\n  \"images\" : ["));
    EXPECT_EQ(json(catalog / "Named.appiconset/Contents.json")["images"].back()["filename"], "AppIcon-1024.png");
    EXPECT_EQ(test::readFile(catalog / "Present.appiconset/Contents.json"), present);
    EXPECT_EQ(test::readFile(catalog / "Broken.appiconset/Contents.json"), "{ not json");
    EXPECT_EQ(test::readFile(catalog / "AccentColor.colorset/Contents.json"), R"({"colors":[]})");
}

TEST(MacDistribution, AnUnreadableIconSetEndsThePreparation)
{
    SimulatorSandbox sandbox;
    const auto workspace = sandbox.root() / "VorlixDistribute-4";
    test::writeFile(workspace / "App/App.entitlements", xmlPropertyList(JSON::object()));
    // A link to nothing is listed but cannot be read.
    fs::create_directories(workspace / "App/Assets.xcassets/AppIcon.appiconset");
    fs::create_symlink("Missing.json", workspace / "App/Assets.xcassets/AppIcon.appiconset/Contents.json");
    try {
        prepare(workspace);
        // Records the failure and returns from the test, so it does not end up in the handler
        // below.
        FAIL() << "the preparation went on";
    } catch (const XcodebuildExecutor::ExecutorError& error) {
        EXPECT_EQ(error.errorCase(), XcodebuildExecutor::ExecutorError::Case::genericError);
        // Just the start is fixed, since the text after the colon gives the reason for the failed
        // read.
        EXPECT_TRUE(error.text().starts_with("Failed to read Contents.json: ")) << error.text();
    }
}

TEST(MacDistribution, AMissingPlistBuddyChangesNothingAndFailsNothing)
{
    SimulatorSandbox sandbox;
    const auto workspace = sandbox.root() / "VorlixDistribute-5";
    writePlist(workspace / "App/Info.plist", { { "CFBundleName", "App" } });
    const auto before = test::readFile(workspace / "App/Info.plist");
    // Must come after the sandbox is set up and before prepare, so that the preparation finds the
    // tool gone.
    fs::remove(SystemPaths::path("/usr/libexec/PlistBuddy"));
    // The workspace has no entitlements, so a file is still created and its path returned. What is
    // skipped without the tool is the category edit, which leaves Info.plist as it was.
    EXPECT_TRUE(prepare(workspace).has_value());
    EXPECT_EQ(test::readFile(workspace / "App/Info.plist"), before);
}

} // namespace
} // namespace vorlix
