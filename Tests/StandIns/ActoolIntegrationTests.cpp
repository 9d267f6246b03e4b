#include "Base/Process/Process.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "Support/TemporaryHome.h"
#include "XcodeProject/ArchiveFixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <set>

namespace vorlix {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::writeText;

// `xcrun actool` as the Icon Composer renderer runs it: through the selected developer folder.
Process::Result compile(const fs::path& output, const fs::path& document, const std::string& name = "AppIcon")
{
    return awaitTask(Process::run({ .arguments = { "xcrun", "actool", "--compile", output.string(), "--app-icon", name,
                                        "--output-partial-info-plist", (output / "Info.plist").string(), "--platform", "iphoneos",
                                        "--minimum-deployment-target", "18.0", document.string() } }));
}

TEST(Actool, DrawsTheFillAndLayersIntoThePicturesOfAnAppIcon)
{
    test::SimulatorSandbox sandbox;
    const fs::path document = test::temporaryRoot() / "AppIcon.icon";
    fs::create_directories(document / "Assets");
    // Front first: the green square lies over the larger white one.
    writeText(document / "icon.json", R"({"fill": {"solid": "srgb:0,0,1,1"}, "groups": [
        {"layers": [{"image-name": "green.svg", "position": {"scale": 0.5, "translation-in-points": [0, 0]}}]},
        {"layers": [{"image-name": "white.png"}, {"image-name": "hidden.svg", "hidden": true}]}]})");
    writeText(document / "Assets" / "green.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400"><rect width="400" height="400" fill="#00ff00"/></svg>)");
    QImage white(600, 600, QImage::Format_ARGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(QString::fromStdString((document / "Assets" / "white.png").string())));

    const fs::path output = test::temporaryRoot() / "out";
    const auto result = compile(output, document);
    ASSERT_TRUE(result.status.isSuccess()) << result.standardError;
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(output))
        written.insert(entry.path().filename().string());
    EXPECT_EQ(written, (std::set<std::string> { "AppIcon60x60@2x.png", "AppIcon76x76@2x~ipad.png", "AppIcon83.5x83.5@2x~ipad.png", "Assets.car", "Info.plist" }));
    const QImage large(QString::fromStdString((output / "AppIcon83.5x83.5@2x~ipad.png").string()));
    ASSERT_EQ(large.size(), QSize(167, 167));
    EXPECT_EQ(QColor(large.pixel(2, 2)), QColor(Qt::blue));
    EXPECT_EQ(QColor(large.pixel(40, 83)), QColor(Qt::white));
    EXPECT_EQ(QColor(large.pixel(83, 83)), QColor(Qt::green));
    EXPECT_EQ(QImage(QString::fromStdString((output / "AppIcon60x60@2x.png").string())).size(), QSize(120, 120));
}

TEST(Actool, FailsWithAStatusForWhatItCannotCompile)
{
    test::SimulatorSandbox sandbox;
    const fs::path root = test::temporaryRoot();
    fs::create_directories(root / "NoJSON.icon");
    fs::create_directories(root / "Missing.icon");
    writeText(root / "Missing.icon" / "icon.json", R"({"groups": [{"layers": [{"image-name": "absent.png"}]}]})");
    fs::create_directories(root / "Outside.icon");
    writeText(root / "Outside.icon" / "icon.json", R"({"groups": [{"layers": [{"image-name": "../../secret.png"}]}]})");
    fs::create_directories(root / "Folder");
    const std::pair<fs::path, int> cases[] = {
        { root / "NoJSON.icon", 1 },
        { root / "Missing.icon", 1 },
        { root / "Outside.icon", 1 },
        { root / "Folder", 1 },
    };
    for (const auto& [document, status] : cases) {
        const auto result = compile(root / "out", document);
        EXPECT_EQ(result.status, Process::ExitStatus::exited(status)) << document;
        EXPECT_TRUE(result.standardError.starts_with("actool: error: ")) << result.standardError;
    }
    const auto usage = awaitTask(Process::run({ .arguments = { "xcrun", "actool", "--compile" } }));
    EXPECT_EQ(usage.status, Process::ExitStatus::exited(64));
}

} // namespace
} // namespace vorlix
