/*
 * Checks how build sources are understood before a build. The first test derives platform flags
 * and a symbol name from imported targets, singly and combined over a project. The second resolves
 * real folders on disk and shows that a description entry decides the outcome before any Xcode
 * project is looked at.
 */
#include "Support/AwaitTask.h"
#include "Support/TemporaryHome.h"

#include "BuildPipeline/Build/BuildSettings.h"
#include "XcodeProject/XcodeProjectImport/XcodeProjectImportError.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using Target = ImportedXcodeProject::RunnableTarget;

// Only the platform names and device families vary; the derivation is tested on these two alone.
Target platformTarget(std::vector<std::string> platforms, std::vector<int> families)
{
    return Target{ImportedXcodeProject::Container::xcodeProject("/p/App.xcodeproj"), "App", "App", "id", "App.app",
                  "com.apple.product-type.application", std::move(platforms), std::move(families), std::nullopt};
}

TEST(SupportedPlatformDerivations, DeriveFlagsFromPlatformNamesAndFamiliesAndNameTheirSymbol)
{
    struct Row {
        std::vector<std::string> platforms;
        std::vector<int> families;
        SupportedPlatforms expected;
        std::string_view symbol;
    };
    // The flags stand for iPhone, iPad, Mac and Apple Watch, in that order. An iOS target without
    // families counts as iPhone, while family 2 alone gives iPad only. Families do not affect the
    // Mac and watch rows, and "MacOSX" shows that letter case is ignored. "xros" sets no flag, yet
    // the symbol still falls back to "iphone".
    const Row rows[] = {
        {{"iphoneos", "iphonesimulator"}, {}, {true, false, false, false}, "iphone"},
        {{"iphoneos", "iphonesimulator"}, {1, 2}, {true, true, false, false}, "ipad.landscape.and.iphone"},
        {{"iphoneos"}, {2}, {false, true, false, false}, "ipad.landscape"},
        {{"MacOSX"}, {2}, {false, false, true, false}, "iphone"},
        {{"watchsimulator"}, {7}, {false, false, false, true}, "applewatch"},
        {{"iphonesimulator", "watchos"}, {2}, {false, true, false, true}, "ipad.landscape"},
        {{"xros"}, {1}, {}, "iphone"},
    };
    for (const auto& row : rows) {
        const auto platforms = supportedPlatforms(platformTarget(row.platforms, row.families));
        EXPECT_EQ(platforms, row.expected) << testing::PrintToString(row.platforms);
        EXPECT_EQ(platforms.systemImageName(), row.symbol) << testing::PrintToString(row.platforms);
    }
    // A project's flags are the union of its targets' flags: Mac from the first, iPad from the
    // second, nothing from the third.
    const ImportedXcodeProject project{"/p", {platformTarget({"macosx"}, {}), platformTarget({"iphoneos"}, {2}), platformTarget({"xros"}, {})}};
    EXPECT_EQ(supportedPlatforms(project), SupportedPlatforms(false, true, true, false));
    EXPECT_EQ(supportedPlatforms(ImportedXcodeProject{"/p", {platformTarget({"xros"}, {})}}), SupportedPlatforms());
    EXPECT_EQ(supportedPlatforms(ImportedXcodeProject{}), SupportedPlatforms());
}

TEST(BuildSource, AFolderWithItsDescriptionIsADirectorySourceAndAnyOtherIsImported)
{
    const auto root = test::temporaryRoot() / "build-source";
    fs::create_directories(root / "Described/Broken.xcodeproj");
    // Content that cannot be parsed, so an attempt to import this project would show up as an
    // error.
    std::ofstream(root / "Described/Broken.xcodeproj/project.pbxproj") << "{ not read";
    std::ofstream(root / "Described/Project.json") << "{}";
    // A directory bearing the description's name, not a file.
    fs::create_directories(root / "Folder/Project.json");
    fs::create_directories(root / "Plain");

    // The Xcode project beside the description is never opened: it would fail.
    EXPECT_EQ(test::awaitTask(BuildSettings::Source::resolve(root / "Described/")), BuildSettings::Source::directory(root / "Described/"));
    // The entry's existence is enough; it need not be a readable file.
    EXPECT_EQ(test::awaitTask(BuildSettings::Source::resolve(root / "Folder")), BuildSettings::Source::directory(root / "Folder"));
    try {
        (void)test::awaitTask(BuildSettings::Source::resolve(root / "Plain"));
        // Reached only if resolving returns normally. Without it, a missing error would go
        // unnoticed.
        ADD_FAILURE();
    } catch (const XcodeProjectImportError& error) {
        // The plain folder has neither a description nor a project container, so the import finds
        // nothing to open.
        EXPECT_EQ(error.errorCase(), XcodeProjectImportError::Case::projectContainerNotFound);
    }
}

} // namespace
} // namespace vorlix
