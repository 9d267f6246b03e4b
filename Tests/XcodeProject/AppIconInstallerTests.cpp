#include "AppIconInstallerFixture.h"

#include "Base/Files/AppPaths.h"
#include "Base/Files/FileSystemError.h"
#include "Base/Files/SystemPaths.h"
#include "Base/Process/ProcessError.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/TemporaryHome.h"
#include "XcodeProject/Assets/AppIconInstaller.h"
#include "XcodeProject/Assets/IconComposerBundle.h"
#include "XcodeProject/Assets/ProjectDescriptionEditor.h"
#include "XcodeProject/Assets/ZipArchive.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::AppIconInstallerTest;
using test::readText;
using test::writeText;
using test::zipArchive;

TEST_F(AppIconInstallerTest, RemovingTheIconCreatesNoIconSetAndCleansTheSources)
{
    describe(R"({"App":{"type":"application","sources":["App","AppIcon.icon"]}})");
    fs::create_directories(project / "AppIcon.icon");
    AppIconInstaller::removeIcon(project);
    EXPECT_FALSE(fs::exists(project / "AppIcon.icon"));
    EXPECT_FALSE(fs::exists(project / "App"));
    EXPECT_EQ(sources(), JSON::array({ "App" }));

    // With an icon set, its images are emptied and the image goes.
    AppIconInstaller::install(AppIconInstaller::Image { Data { 1 } }, project);
    AppIconInstaller::removeIcon(project);
    EXPECT_FALSE(fs::exists(iconSet / "Icon.png"));
    EXPECT_EQ(iconSetImages(), JSON::array());
}

TEST_F(AppIconInstallerTest, TheAppTargetIsTheFirstApplicationByName)
{
    const struct {
        std::string targets;
        std::string edited;
        JSON sources;
    } cases[] = {
        { R"({"Beta":{"type":"application"},"Alpha":{"type":"framework","sources":["Lib"]}})", "Beta", JSON::array({ "App", "AppIcon.icon" }) },
        { R"({"Zed":{"type":"application","sources":["Z"]},"Beta":{"type":"application","sources":["B"]}})", "Beta", JSON::array({ "B", "AppIcon.icon" }) },
        { R"({"Zed":{"type":"framework"},"Kit":{"type":"framework","sources":"K"}})", "Kit", JSON::array({ "App", "AppIcon.icon" }) },
    };
    for (const auto& c : cases) {
        describe(c.targets);
        ProjectDescriptionEditor::setIconComposerSource(true, project);
        EXPECT_EQ(sources(c.edited), c.sources) << c.targets;
        const auto others = JSONDecoder::parse(readText(project / "Project.json"))["targets"];
        for (const auto& [name, target] : others.items()) {
            if (name != c.edited) {
                // Compared whatever the order of their members.
                EXPECT_EQ(nlohmann::json::parse(target.dump()), nlohmann::json::parse(JSONDecoder::parse(c.targets)[name].dump())) << name;
            }
        }
    }
}

TEST_F(AppIconInstallerTest, ADescriptionThatCannotBeEditedIsLeftAlone)
{
    for (const std::string text : { "not json", "[1,2]", R"({"targets":[]})", R"({"targets":{}})", R"({"targets":{"App":"text"}})" }) {
        writeText(project / "Project.json", text);
        AppIconInstaller::install(AppIconInstaller::Image { Data { 1 } }, project);
        EXPECT_EQ(readText(project / "Project.json"), text);
        EXPECT_EQ(readText(iconSet / "Icon.png"), std::string(1, '\1'));
    }
    fs::remove(project / "Project.json");
    AppIconInstaller::removeIcon(project);
    EXPECT_FALSE(fs::exists(project / "Project.json"));
}

// Unpacking is ditto's: where it is not installed, the installer fails to start it, says so,
// and leaves neither an icon nor its temporary files.
TEST_F(AppIconInstallerTest, WithoutDittoAnArchiveIsNotInstalledAndNothingIsLeft)
{
    describe(R"({"App":{"type":"application","sources":["App"]}})");
    ASSERT_FALSE(fs::exists(SystemPaths::path("/usr/bin/ditto")));
    EXPECT_THROW(AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive() }, project), ProcessError);
    EXPECT_FALSE(fs::exists(project / "AppIcon.icon"));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(AppPaths::temporary(), error))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// The archive is a peer's: what it unpacks to is counted from its data, before ditto is even
// looked for, so a few hundred kilobytes of zip cannot fill the disk.
TEST_F(AppIconInstallerTest, AnArchiveUnpackingPastTheLimitIsRefusedBeforeDittoRuns)
{
    const auto small = zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/a", "hello" }, { "Logo.icon/b", "world!" } });
    const struct {
        const Data* archive;
        std::uint64_t limit;
        bool within;
    } cases[] = { { &small, 11, true }, { &small, 10, false }, { &small, 0, false } };
    for (const auto& c : cases)
        EXPECT_EQ(zipUnpacksWithin(*c.archive, c.limit), c.within) << c.limit;
    EXPECT_FALSE(zipUnpacksWithin(Data { 'P', 'K', 3, 4, 0, 0 }, 1000));
    EXPECT_TRUE(zipUnpacksWithin(zipArchive({ { "Logo.icon/", "" } }), 0));

    const auto bomb = zipArchive({ { "Logo.icon/", "" },
        { "Logo.icon/icon.json", std::string(IconComposerBundle::maximumUnpackedSize + 1, '\0') } });
    ASSERT_LT(bomb.size(), std::size_t { 1 } << 20);
    ASSERT_FALSE(fs::exists(SystemPaths::path("/usr/bin/ditto")));
    // Without the count this would fail to start the missing ditto (a ProcessError).
    EXPECT_THROW(IconComposerBundle::install(bomb, project), FileSystemError);
    EXPECT_FALSE(fs::exists(project / "AppIcon.icon"));
}

// The image's name goes into the icon set, where Xcode opens it inside that folder.
TEST_F(AppIconInstallerTest, TheIconSetNamesOnlyAnImageInsideItself)
{
    fs::create_directories(iconSet);
    for (const std::string name : { "../Icon.png", "Images/Icon.png", "/etc/passwd", "..", "" }) {
        EXPECT_THROW(AppIconAssetCatalog::writeContents(iconSet, name), FileSystemError) << name;
        EXPECT_FALSE(fs::exists(iconSet / "Contents.json")) << name;
    }
    AppIconAssetCatalog::writeContents(iconSet, "Logo.png");
    EXPECT_EQ(iconSetImages()[1]["filename"], "Logo.png");
}

} // namespace
} // namespace vorlix
