/*
 * Runs the project generator on small base projects and inspects the workspace it leaves on disk.
 * The successful cases read the catalog files and the release build settings back from the
 * generated folder and then remove the workspace themselves. The failing cases count the
 * workspaces before and after the call instead, since a refused project must leave nothing behind.
 * `notesProject` supplies the input for both kinds, with the platforms, accent colour and name as
 * the parts that vary.
 */
#include "GeneratorFixture.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "XcodeProject/Assets/AssetCatalog.h"
#include "XcodeProject/BaseProject/BaseProject.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::readJSON;
using test::readText;
using test::workspaceCount;

const XcodeProjectGenerator baseGenerator { "VorlixBuild" };

// The icon is the first four bytes of the PNG signature and a 7. It is no decodable image, which
// is enough because the generator is expected to copy the bytes unchanged. The platform flags used
// by the callers stand for iPhone, iPad, Mac and watch, in that order.
BaseProject notesProject(SupportedPlatforms platforms, std::optional<std::string> accentColor = "blue", std::string name = "Notes")
{
    return BaseProject(std::move(name), std::nullopt, "1.0", "1", "com.example.notes", {}, "26.0",
        BaseProject::AppIconSource::png({ 0x89, 'P', 'N', 'G', 7 }), std::move(accentColor),
        { { "App.swift", "@main struct NotesApp {}" } }, platforms, {});
}

TEST(BaseProjectGeneration, LaysOutTheAppFolderWithItsFilesCatalogAndImageBesideTheProject)
{
    const auto generated = baseGenerator.generate(notesProject(SupportedPlatforms(true, false, false, false)));
    // The name appears twice in the path: workspace/Notes holds the Xcode project, and
    // workspace/Notes/Notes holds the app's sources and catalog.
    const auto project = generated.workspaceURL / "Notes";
    const auto app = project / "Notes";
    EXPECT_EQ(readText(app / "App.swift"), "@main struct NotesApp {}");
    const auto iconSet = app / "Assets.xcassets" / "AppIcon.appiconset";
    EXPECT_EQ(readJSON(iconSet / "Contents.json")["images"],
        JSONDecoder::parse(R"([{"filename":"Icon.png","idiom":"universal","platform":"ios","size":"1024x1024"}])"));
    // The escape \x89 ends before the P, which is no hex digit, so the expected text is the five
    // bytes given to `notesProject`.
    EXPECT_EQ(readText(iconSet / "Icon.png"), std::string("\x89PNG\x07"));
    EXPECT_FALSE(fs::exists(project / "AppIcon.icon"));
    EXPECT_EQ(generated.schemeName, "Notes");
    EXPECT_EQ(generated.deploymentTarget, std::nullopt);
    EXPECT_EQ(generated.projectURL.parent_path(), project);

    // Read back: the app target carries the family its platforms give and nothing for a Mac.
    auto settings = test::releaseSettings(generated.projectURL);
    EXPECT_EQ(settings["Notes"]["TARGETED_DEVICE_FAMILY"], "1");
    EXPECT_EQ(settings["Notes"]["PRODUCT_BUNDLE_IDENTIFIER"], "com.example.notes");
    EXPECT_EQ(settings["Notes"].count("CODE_SIGN_IDENTITY[sdk=macosx*]"), 0u);
    // The empty key looks up settings that belong to no named target, so the general identity is
    // checked apart from the Mac one on the app target.
    EXPECT_EQ(settings[""]["CODE_SIGN_IDENTITY"], "-");
    // The checks above are EXPECTs, so a failed one still lets the test run on to this removal.
    fs::remove_all(generated.workspaceURL);
}

TEST(BaseProjectGeneration, AnAccentColourThatGivesNoSetWritesTheDefaultSet)
{
    // Five and seven digits after the # are both no colour, and neither is a missing text. The
    // three must end in the same file as the default set, without an error.
    for (const std::optional<std::string>& colour :
        { std::optional<std::string>("#12345"), std::optional<std::string>("#1234567"), std::optional<std::string>() }) {
        const auto generated = baseGenerator.generate(notesProject(SupportedPlatforms(true, false, false, false), colour));
        EXPECT_EQ(readJSON(generated.workspaceURL / "Notes" / "Notes" / "Assets.xcassets" / "AccentColor.colorset" / "Contents.json"),
            ColorSetContents::defaultAccentColor().json())
            << colour.value_or("none");
        fs::remove_all(generated.workspaceURL);
    }
}

// Signing to run locally reaches every target that can run on a Mac; no device family is
// added where the platforms give none.
TEST(BaseProjectGeneration, SignsMacTargetsLocallyAndAddsNoDeviceFamily)
{
    const std::string macSigning = "CODE_SIGN_IDENTITY[sdk=macosx*]";
    const struct {
        SupportedPlatforms platforms;
        std::optional<std::string> signing;
        std::optional<std::string> family;
    } cases[] = {
        { SupportedPlatforms(true, false, true, false), "-", "1" },
        { SupportedPlatforms(false, false, true, false), "-", std::nullopt },
        { SupportedPlatforms(false, true, false, false), std::nullopt, "2" },
    };
    for (const auto& c : cases) {
        const auto generated = baseGenerator.generate(notesProject(c.platforms));
        auto settings = test::releaseSettings(generated.projectURL)["Notes"];
        // Tells an absent setting from an empty one. `contains` is asked first so that a missing
        // key becomes nullopt and can be compared with the table's nullopt.
        const auto value = [&](const std::string& key) { return settings.contains(key) ? std::optional(settings[key]) : std::nullopt; };
        EXPECT_EQ(value(macSigning), c.signing) << c.platforms.macOS;
        EXPECT_EQ(value("TARGETED_DEVICE_FAMILY"), c.family) << c.platforms.macOS;
        fs::remove_all(generated.workspaceURL);
    }
}

TEST(BaseProjectGeneration, ANameThatIsNoSingleFolderNameIsRefusedBeforeAnythingIsMade)
{
    // The count is compared with its own earlier value rather than with zero, so workspaces that
    // were there before don't matter.
    const auto before = workspaceCount();
    for (const std::string name : { "../Escape", "a/b", "..", ".", "" }) {
        EXPECT_THROW(baseGenerator.generate(notesProject(SupportedPlatforms(true, false, false, false), "blue", name)), FileSystemError)
            << name;
    }
    EXPECT_EQ(workspaceCount(), before);
    EXPECT_FALSE(fs::exists(AppPaths::temporary().parent_path() / "Escape"));
}

// A file that leads out of the app folder stops the generation, and the workspace goes.
TEST(BaseProjectGeneration, AFailedLayoutLeavesNoWorkspace)
{
    // The app folder is workspace/Notes/Notes, so "../../outside.swift" would land at
    // workspace/outside.swift. That is still inside the workspace, which shows that the limit is
    // the app folder itself. The project's name is valid here, so it is the file that makes the
    // generation fail.
    auto project = notesProject(SupportedPlatforms(true, false, false, false));
    project.files.push_back({ "../../outside.swift", "" });
    const auto before = workspaceCount();
    EXPECT_THROW(baseGenerator.generate(project), FileSystemError);
    EXPECT_EQ(workspaceCount(), before);
}

} // namespace
} // namespace vorlix
