// The Icon Composer renderer and the icon views over the stand-in Xcode tools: `xcrun actool`
// compiles the documents and `ditto` unpacks the archives, both found on PATH as on a Mac.
#include "App/Icons/IconComposerRenderer.h"
#include "App/Icons/ProjectIconViews.h"
#include "Base/Files/AppPaths.h"
#include "Support/AwaitTask.h"
#include "Support/SimulatorSandbox/SimulatorSandbox.h"
#include "Support/TemporaryHome.h"
#include "Support/Widgets/GoldenImages.h"
#include "XcodeProject/Assets/ZipArchive.h"

#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace vorlix::iconComposerIntegrationTests {
namespace {

namespace fs = std::filesystem;
using test::awaitTask;
using test::spinUntil;

// A document filled with one colour, a white disc in its middle.
fs::path makeDocument(const fs::path& icon, const std::string& fill)
{
    fs::create_directories(icon / "Assets");
    // The fill is pasted into the JSON as it stands, so it must not contain quotes or backslashes.
    // "srgb:1,0,0,1" gives opaque red.
    std::ofstream(icon / "icon.json") << R"({"fill": {"solid": ")" << fill
                                      << R"("}, "groups": [{"layers": [{"image-name": "disc.svg", "name": "disc",
                                             "position": {"scale": 1, "translation-in-points": [0, 0]}}]}]})";
    std::ofstream(icon / "Assets" / "disc.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400"><circle cx="200" cy="200" r="200" fill="white"/></svg>)";
    return icon;
}

struct Rig {
    test::SimulatorSandbox sandbox;
    fs::path root = test::temporaryRoot();
    fs::path cache = root / "cache";
    fs::path document = makeDocument(root / "AppIcon.icon", "srgb:1,0,0,1");

    // runsOf() counts from this record, so recording starts before a test can run a tool.
    Rig() { sandbox.recordInvocations(); }

    int runsOf(const std::string& tool) const
    {
        int runs = 0;
        for (const auto& line : sandbox.invocations())
            runs += line.value("tool", "") == tool;
        return runs;
    }
    // The folder has to be one that can be archived, since the result is used without a check.
    Data archive(const fs::path& folder) const { return *zipArchiveData(folder); }
};

bool isRed(QRgb pixel)
{
    // The margins allow for small shifts in colour. Pure red passes; white fails because its green
    // and blue are 255.
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Whether any thread of this process has a child that has not been reaped.
bool hasChildProcesses()
{
    std::error_code error;
    // Linux lists children by the thread that started them, so every thread's list is looked at. A
    // killed child stays listed until it is reaped. The error code keeps a thread that ends during
    // the walk from throwing.
    for (fs::directory_iterator it("/proc/self/task", error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::ifstream children(it->path() / "children");
        std::string pids;
        if (std::getline(children, pids) && !pids.empty())
            return true;
    }
    return false;
}

// What the renders leave in the temporary folder: nothing of theirs.
int leftoverFolders()
{
    int left = 0;
    std::error_code error;
    // Counts by name prefix. A temporary folder that cannot be read counts as 0.
    for (fs::directory_iterator it(AppPaths::temporary(), error); !error && it != fs::directory_iterator(); it.increment(error))
        left += it->path().filename().string().starts_with("IconComposer");
    return left;
}

TEST(IconComposerRenderer, ConcurrentRequestsShareOneCompileOfTheLargestPicture)
{
    Rig rig;
    IconComposerRenderer renderer(rig.cache);
    auto first = renderer.renderedImage(rig.document);
    // Asked for before the first request is awaited, so that the two overlap and the second can
    // join the compile already under way.
    auto second = renderer.renderedImage(rig.document);
    const auto a = awaitTask(std::move(first));
    const auto b = awaitTask(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), b->size());
    EXPECT_EQ(a->format(), b->format());
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(rig.runsOf("actool"), 1);
    // The compiler writes 120, 152 and 167 pixel pictures: the largest is kept.
    EXPECT_EQ(a->size(), QSize(167, 167));
    // Near the corner lies the fill, which shows that the renderer itself does not round the
    // picture off. Pixel 83 is the middle of 167 and lies on the white disc.
    EXPECT_TRUE(isRed(a->pixel(3, 3)));
    EXPECT_EQ(QColor(a->pixel(83, 83)), QColor(Qt::white));
    EXPECT_EQ(leftoverFolders(), 0);
}

TEST(IconComposerRenderer, FailuresAreRetriedAndImagesServedFromMemoryThenFromDisk)
{
    Rig rig;
    {
        IconComposerRenderer renderer(rig.cache);
        rig.sandbox.setFaults(JSON { { "tools", { { { "tool", "actool" }, { "exitStatus", 1 } } } } });
        EXPECT_FALSE(awaitTask(renderer.renderedImage(rig.document)));
        EXPECT_EQ(leftoverFolders(), 0);
        // An empty list of faults lets the compiler work again. The failure must not have been
        // remembered, or the next request would come back empty without a second run.
        rig.sandbox.setFaults(JSON { { "tools", JSON::array() } });
        EXPECT_TRUE(awaitTask(renderer.renderedImage(rig.document)));
        EXPECT_EQ(rig.runsOf("actool"), 2);
        EXPECT_TRUE(awaitTask(renderer.renderedImage(rig.document)));
        // Still 2: the failed run and the successful one. The repeated request was served without
        // a compile.
        EXPECT_EQ(rig.runsOf("actool"), 2);
    }
    // The disk entry is named by the key alone.
    const std::string key = IconComposerRenderer::fileCacheKey(rig.document);
    EXPECT_TRUE(fs::exists(rig.cache / (key + ".png")));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(rig.cache))
        names.push_back(entry.path().filename().string());
    // The picture is the one entry, so neither the failed render nor the writing of the file left
    // anything beside it.
    EXPECT_EQ(names, std::vector<std::string> { key + ".png" });

    // After a restart: from disk, into memory, without a compile.
    IconComposerRenderer restarted(rig.cache);
    // A new renderer starts with an empty memory, so the image that follows must come from disk.
    // The unchanged count of compiles confirms it.
    EXPECT_FALSE(restarted.memoryImage(key));
    EXPECT_TRUE(awaitTask(restarted.renderedImage(rig.document)));
    EXPECT_TRUE(restarted.memoryImage(key));
    EXPECT_EQ(rig.runsOf("actool"), 2);
}

TEST(IconComposerRenderer, ACompilerThatHangsIsStoppedAtItsTimeLimit)
{
    Rig rig;
    IconComposerRenderer renderer(rig.cache);
    // The compiler stops itself and would wait for ever.
    rig.sandbox.setFaults(JSON { { "tools", { { { "tool", "actool" }, { "signal", SIGSTOP } } } } });
    auto rendering = renderer.renderedImage(rig.document);
    // The clock may move on only after the compiler has started; otherwise the limit could begin
    // after the jump and never be reached.
    ASSERT_TRUE(spinUntil([&] { return rig.runsOf("actool") == 1; }));
    // The sandbox's clock is advanced by hand to one second past the limit, so the test does not
    // sit through the real time.
    rig.sandbox.clock().advance(IconComposerRenderer::toolTimeLimit + std::chrono::seconds(1));
    EXPECT_FALSE(awaitTask(std::move(rendering), std::chrono::seconds(10)));
    EXPECT_EQ(leftoverFolders(), 0);
    // The stopped compiler is killed and reaped after the render has given up on it.
    EXPECT_TRUE(spinUntil([] { return !hasChildProcesses(); }));
}

TEST(IconComposerRenderer, TouchingTheDocumentRendersItAgain)
{
    Rig rig;
    IconComposerRenderer renderer(rig.cache);
    const std::string before = IconComposerRenderer::fileCacheKey(rig.document);
    EXPECT_TRUE(awaitTask(renderer.renderedImage(rig.document)));
    // Only the modification time moves, not the content. Ten seconds is well above the resolution
    // of file times, so the new key is sure to differ if it takes the time into account.
    fs::last_write_time(rig.document, fs::last_write_time(rig.document) + std::chrono::seconds(10));
    EXPECT_NE(IconComposerRenderer::fileCacheKey(rig.document), before);
    EXPECT_TRUE(awaitTask(renderer.renderedImage(rig.document)));
    // The changed key misses both memory and disk, which makes a second compile necessary.
    EXPECT_EQ(rig.runsOf("actool"), 2);
}

TEST(IconComposerRenderer, ArchivesAndTheFilesThatHoldThem)
{
    Rig rig;
    IconComposerRenderer renderer(rig.cache);
    const Data archive = rig.archive(rig.document);
    const auto write = [&](const fs::path& file, const Data& bytes) {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    };
    // "ICON" in capitals is no document: the file is read as an archive.
    const fs::path capitals = write(rig.root / "Zipped.ICON", archive);
    const fs::path notZip = write(rig.root / "Broken.ICON", Data { 'n', 'o', 't', ' ', 'z', 'i', 'p' });
    makeDocument(rig.root / "outer" / "Inner.icon", "srgb:0,0,1,1");
    const Data nested = rig.archive(rig.root / "outer");

    EXPECT_TRUE(awaitTask(renderer.renderedImage(archive)));
    EXPECT_TRUE(awaitTask(renderer.renderedImage(capitals)));
    EXPECT_FALSE(awaitTask(renderer.renderedImage(notZip)));
    // The document inside a folder of the archive is not looked for.
    EXPECT_FALSE(awaitTask(renderer.renderedImage(nested)));
    const int compiles = rig.runsOf("actool"), unpackings = rig.runsOf("ditto");
    // The bare archive and the capitalised file account for the two compiles. The broken file and
    // the nested document fail before the compiler is reached.
    EXPECT_EQ(compiles, 2);

    // A record's key is its text: equal bytes in another text render anew.
    const auto record = AppIcon::make(AppIcon::MediaType::iconComposer, archive);
    // A record holds the archive as Base64 text, and the digest is taken over that text, so it
    // differs from the digest of the raw bytes.
    EXPECT_NE(IconComposerRenderer::digestKey(record.data), IconComposerRenderer::digestKey(archive));
    EXPECT_TRUE(awaitTask(renderer.renderedImage(record)));
    EXPECT_EQ(rig.runsOf("actool"), compiles + 1);
    // Text that is not Base64 gives nothing at once: no tool runs.
    EXPECT_FALSE(awaitTask(renderer.renderedImage(AppIcon { AppIcon::MediaType::iconComposer, "not base64!" })));
    // The one further unpacking belongs to the valid record. The text that cannot be decoded added
    // none.
    EXPECT_EQ(rig.runsOf("ditto"), unpackings + 1);
    EXPECT_EQ(leftoverFolders(), 0);
}

TEST(IconComposerRenderer, AnArchiveUnpackingToMoreThanTheLimitIsNotUnpacked)
{
    Rig rig;
    IconComposerRenderer renderer(rig.cache);
    // Zeros compress to almost nothing; unpacked they are over the limit.
    std::ofstream(rig.document / "Assets" / "padding.bin", std::ios::binary)
        .write(std::string(IconComposerRenderer::maximumUnpackedSize + 1, '\0').data(), std::streamsize(IconComposerRenderer::maximumUnpackedSize + 1));
    EXPECT_FALSE(awaitTask(renderer.renderedImage(rig.archive(rig.document))));
    // The size is judged before the unpacking tool is started, so an oversized archive does not
    // reach the disk. The padding alone is one byte over the limit.
    EXPECT_EQ(rig.runsOf("ditto"), 0);
}

TEST(IconComposerRenderer, PrerenderWarmsOnlyIconComposerRecords)
{
    Rig rig;
    IconComposerRenderer renderer(rig.cache);
    const auto record = AppIcon::make(AppIcon::MediaType::iconComposer, rig.archive(rig.document));
    // The PNG record has to be passed over, and its two bytes are no picture anyway. The same
    // record given twice must lead to one compile.
    awaitTask(renderer.prerender({ AppIcon::make(AppIcon::MediaType::png, Data { 1, 2 }), record, record }));
    EXPECT_TRUE(renderer.memoryImage(IconComposerRenderer::digestKey(record.data)));
    EXPECT_EQ(rig.runsOf("actool"), 1);
    // An empty list has to finish as well, with nothing to wait for.
    awaitTask(renderer.prerender({}));
}

TEST(IconComposerRenderer, AFixtureDocumentAsItIsDrawn)
{
    Rig rig;
    const fs::path document = rig.root / "Fixture.icon";
    fs::create_directories(document / "Assets");
    // A gradient fill; a tilted square behind, a half-transparent disc moved up in front.
    std::ofstream(document / "icon.json") << R"({"fill": {"automatic-gradient": "srgb:0.2,0.4,0.9,1"}, "groups": [
        {"opacity": 0.8, "layers": [{"image-name": "disc.svg", "position": {"scale": 0.8, "translation-in-points": [0, -120]}}]},
        {"layers": [{"image-name": "square.svg", "position": {"scale": 1.2, "translation-in-points": [0, 80]}}]}]})";
    std::ofstream(document / "Assets" / "disc.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400"><circle cx="200" cy="200" r="200" fill="#ffcc00"/></svg>)";
    std::ofstream(document / "Assets" / "square.svg")
        << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400"><rect x="60" y="60" width="280" height="280" fill="white" transform="rotate(15 200 200)"/></svg>)svg";
    IconComposerRenderer renderer(rig.cache);
    const auto image = awaitTask(renderer.renderedImage(document));
    ASSERT_TRUE(image);
    // The comparison with a stored picture covers what the single-pixel checks of the other tests
    // do not: gradient, rotation, transparency and the stacking of the groups.
    test::expectMatchesGolden(*image, QStringLiteral(QT_TESTCASE_SOURCEDIR "/Golden/icon-composer-fixture.png"),
        QStringLiteral(QT_TESTCASE_BUILDDIR "/golden-icon-composer-fixture.png"));
}

TEST(ProjectIconViewsIntegration, AnIconComposerIconShowsThePlaceholderUntilItsRenderFinishes)
{
    Rig rig;
    const Data archive = rig.archive(rig.document);
    AgentProjectIconView view(AgentAppIcon { AgentAppIcon::IconComposerArchive { archive } }, 64);
    // The render runs in the background, so a view just made has no preview yet and falls back to
    // its placeholder.
    EXPECT_FALSE(view.iconComposerPreview());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(spinUntil([&] { return view.iconComposerPreview().has_value(); }));
    // Halfway across and 4 pixels down is above the disc and clear of the rounded corners, so the
    // fill's red shows there.
    EXPECT_TRUE(isRed(view.grab().toImage().pixel(32, 4)));

    // Made again, it shows the preview the renderer left on disk at once.
    AgentProjectIconView again(AgentAppIcon { AgentAppIcon::IconComposerArchive { archive } }, 64);
    // Checked without showing the view or waiting, so the preview has to be there once the
    // constructor returns.
    EXPECT_TRUE(again.iconComposerPreview());

    // A snapshot is clipped to the outline.
    const auto snapshot = awaitTask(AgentProjectIconView::snapshotImage(AgentAppIcon { AgentAppIcon::IconComposer { rig.document } }, 64));
    ASSERT_TRUE(snapshot);
    // The corner is transparent here, while the renderer's own picture is filled up to its
    // corners. The clipping is therefore the view's work.
    EXPECT_EQ(qAlpha(snapshot->pixel(0, 0)), 0);
    EXPECT_TRUE(isRed(snapshot->pixel(snapshot->width() / 2, 4)));
}

TEST(ProjectIconViewsIntegration, AServiceRecordShowsThePlaceholderThenItsRender)
{
    Rig rig;
    // The same archive as a service record, which takes it through Base64 text and the other view
    // class.
    const auto record = AppIcon::make(AppIcon::MediaType::iconComposer, rig.archive(rig.document));
    AppIconView view(record, 64, SymbolAppIconConfiguration::defaultConfiguration());
    EXPECT_FALSE(view.iconComposerPreview());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(spinUntil([&] { return view.iconComposerPreview().has_value(); }));
    AppIconView again(record, 64, SymbolAppIconConfiguration::defaultConfiguration());
    // The second view finds the finished render during its construction and skips the placeholder.
    EXPECT_TRUE(again.iconComposerPreview());
}

} // namespace
} // namespace vorlix::iconComposerIntegrationTests
