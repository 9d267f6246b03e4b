#include "ArchiveFixture.h"

#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCodec.h"
#include "Support/TemporaryHome.h"
#include "XcodeProject/Assets/AppIconInstaller.h"
#include "XcodeProject/Assets/ProjectDescriptionEditor.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;
using test::zipArchive;

class AppIconInstallerTest : public ::testing::Test {
protected:
    fs::path project = test::temporaryRoot() / "project";
    fs::path iconSet = project / "App" / "Assets.xcassets" / "AppIcon.appiconset";

    void describe(const std::string& targets) { writeText(project / "Project.json", R"({"name":"Project","targets":)" + targets + "}"); }
    JSON sources(const std::string& target = "App") const
    {
        return JSONDecoder::parse(readText(project / "Project.json"))["targets"][target]["sources"];
    }
    JSON iconSetImages() const { return JSONDecoder::parse(readText(iconSet / "Contents.json"))["images"]; }
    static Data iconArchive(const std::string& folder = "Logo.icon")
    {
        return zipArchive({ { folder + "/", "" }, { folder + "/icon.json", R"({"fill":"blue"})" }, { folder + "/Assets/", "" },
            { folder + "/Assets/layer.png", "layer" } });
    }
};

TEST_F(AppIconInstallerTest, AnImageReplacesAnIconComposerIcon)
{
    describe(R"({"App":{"type":"application","sources":["App",{"path":"AppIcon.icon"}]}})");
    AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive() }, project);
    EXPECT_EQ(readText(project / "AppIcon.icon" / "icon.json"), R"({"fill":"blue"})");
    EXPECT_EQ(readText(project / "AppIcon.icon" / "Assets" / "layer.png"), "layer");
    EXPECT_EQ(iconSetImages(), JSON::array());
    EXPECT_EQ(sources(), JSON::array({ "App", "AppIcon.icon" }));

    AppIconInstaller::install(AppIconInstaller::Image { Data { 'p', 'n', 'g' } }, project);
    EXPECT_FALSE(fs::exists(project / "AppIcon.icon"));
    EXPECT_EQ(readText(iconSet / "Icon.png"), "png");
    EXPECT_EQ(iconSetImages(), JSONDecoder::parse(R"([{"filename":"Icon.png","idiom":"universal","platform":"ios","size":"1024x1024"},
        {"filename":"Icon.png","idiom":"mac","scale":"2x","size":"512x512"}])"));
    EXPECT_EQ(sources(), JSON::array({ "App" }));
}

TEST_F(AppIconInstallerTest, AnIconComposerIconInstalledTwiceIsListedOnceAtTheEnd)
{
    describe(R"({"App":{"type":"application","sources":["AppIcon.icon","App",{"path":"AppIcon.icon"},"Shared"]}})");
    AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive() }, project);
    AppIconInstaller::install(AppIconInstaller::IconComposer { iconArchive("Other.icon") }, project);
    EXPECT_EQ(sources(), JSON::array({ "App", "Shared", "AppIcon.icon" }));
    EXPECT_TRUE(fs::is_directory(project / "AppIcon.icon"));
}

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

// The archive comes from a client: it may not write outside its folder, bring links in, or
// leave its unpacking behind.
TEST_F(AppIconInstallerTest, AnArchiveThatIsNoIconOrLeadsOutsideIsRefused)
{
    describe(R"({"App":{"type":"application","sources":["App"]}})");
    const struct {
        const char* what;
        Data archive;
    } refused[] = {
        { "not a zip", Data { 'P', 'K', 3, 4, 0, 0 } },
        { "no icon folder", zipArchive({ { "notes.txt", "hi" } }) },
        { "an entry leading out", zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/../../escaped.txt", "out" } }) },
        { "an absolute entry", zipArchive({ { "Logo.icon/", "" }, { (test::temporaryRoot() / "absolute.txt").string(), "out" } }) },
    };
    for (const auto& c : refused) {
        EXPECT_THROW(AppIconInstaller::install(AppIconInstaller::IconComposer { c.archive }, project), std::exception) << c.what;
        EXPECT_FALSE(fs::exists(project / "AppIcon.icon")) << c.what;
    }
    EXPECT_FALSE(fs::exists(test::temporaryRoot() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(test::temporaryRoot() / "absolute.txt"));

    // A link inside the bundle is left out; the rest is installed.
    AppIconInstaller::install(
        AppIconInstaller::IconComposer { zipArchive({ { "Logo.icon/", "" }, { "Logo.icon/icon.json", "{}" }, { "Logo.icon/passwd", "", "/etc/passwd" } }) },
        project);
    EXPECT_EQ(readText(project / "AppIcon.icon" / "icon.json"), "{}");
    EXPECT_FALSE(fs::exists(fs::symlink_status(project / "AppIcon.icon" / "passwd")));

    std::error_code error;
    for (const auto& entry : fs::directory_iterator(AppPaths::temporary(), error))
        ADD_FAILURE() << "left behind: " << entry.path();
}

} // namespace
} // namespace vorlix
