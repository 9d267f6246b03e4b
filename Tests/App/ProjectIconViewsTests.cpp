#include "App/Icons/IconComposerRenderer.h"
#include "App/Icons/ProjectIconViews.h"
#include "Support/AwaitTask.h"
#include "Support/PngBytes.h"
#include "Support/Widgets/GoldenImages.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <fstream>

namespace vorlix::projectIconViewsTests {
namespace {

QImage picture(QWidget& view)
{
    view.setPalette(test::goldenLightPalette());
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

QImage composedPicture(const SymbolAppIconConfiguration& configuration, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    IconPresentation::composed(configuration, side).paint(painter, QPointF(0, 0), ColorScheme::light);
    painter.end();
    return image;
}

TEST(ProjectIconViews, NoIconShowsAWhiteStarOnBlue)
{
    AgentProjectIconView agent(std::nullopt, 64);
    const QImage expected = composedPicture({ "star.fill", "blue", "white", "blue" }, 64);
    EXPECT_EQ(picture(agent), expected);
    AppIconView service(std::nullopt, 64, SymbolAppIconConfiguration::defaultConfiguration());
    EXPECT_EQ(picture(service), expected);
}

TEST(ProjectIconViews, ServiceRecordsThatDoNotDecodeShowTheComposedIcon)
{
    const SymbolAppIconConfiguration configuration { "heart.fill", "red", "white", "green" };
    const QImage composed = composedPicture(configuration, 48);
    const std::pair<std::optional<AppIcon>, bool> cases[] = {
        { std::nullopt, true },
        { AppIcon { AppIcon::MediaType::png, "not base64!" }, true },
        { AppIcon { AppIcon::MediaType::jpeg, "not base64!" }, true },
        { AppIcon::make(AppIcon::MediaType::png, Data { 1, 2, 3 }), true },
        { AppIcon::make(AppIcon::MediaType::png, test::pngBytes(Qt::red, 48)), false },
    };
    for (const auto& [icon, showsComposed] : cases) {
        AppIconView view(icon, 48, configuration);
        EXPECT_EQ(picture(view) == composed, showsComposed) << (icon ? icon->data.substr(0, 16) : "(none)");
    }
}

TEST(ProjectIconViews, AnImageIsClippedToTheOutlineAndAnIconComposerIconWaitsBehindThePlaceholder)
{
    AgentProjectIconView image(AgentAppIcon { AgentAppIcon::Image { test::pngBytes(Qt::red, 64) } }, 64);
    const QImage shown = picture(image);
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(shown.pixel(32, 32)), QColor(Qt::red));

    // Nothing rendered, nothing on disk: the neutral outline, never the star.
    AgentProjectIconView composer(AgentAppIcon { AgentAppIcon::IconComposerArchive { Data { 'P', 'K', 9 } } }, 64);
    EXPECT_FALSE(composer.iconComposerPreview());
    const QImage placeholder = picture(composer);
    EXPECT_NE(placeholder, composedPicture(SymbolAppIconConfiguration::defaultConfiguration(), 64));
    EXPECT_EQ(qAlpha(placeholder.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(placeholder.pixel(32, 32)), 0);
}

TEST(ProjectIconViews, ADiskPreviewIsShownAtOnce)
{
    const Data archive { 'P', 'K', 1, 2, 3, 4 };
    const auto folder = IconComposerRenderer::previewCacheDirectory();
    std::filesystem::create_directories(folder);
    const Data png = test::pngBytes(Qt::green, 32);
    std::ofstream(folder / (IconComposerRenderer::digestKey(archive) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    AgentProjectIconView view(AgentAppIcon { AgentAppIcon::IconComposerArchive { archive } }, 64);
    ASSERT_TRUE(view.iconComposerPreview());
    EXPECT_EQ(QColor(picture(view).pixel(32, 32)), QColor(Qt::green));

    // Turned into a plain picture, the view shows it and lets the preview go.
    view.show();
    view.setAppIcon(AgentAppIcon { AgentAppIcon::Image { test::pngBytes(Qt::blue, 32) } });
    EXPECT_FALSE(view.iconComposerPreview());
    EXPECT_EQ(QColor(picture(view).pixel(32, 32)), QColor(Qt::blue));

    // The record's key is its Base64 text, so the same bytes as a record find another entry.
    const auto record = AppIcon::make(AppIcon::MediaType::iconComposer, archive);
    EXPECT_FALSE(AppIconView(record, 64, SymbolAppIconConfiguration::defaultConfiguration()).iconComposerPreview());
    // The render the shown view started runs on after the view let it go; it ends before the test.
    EXPECT_TRUE(test::spinUntil([] { return !IconComposerRenderer::shared().hasRendersInFlight(); }));
}

TEST(ProjectIconViews, TheTaskIdentifierOfAnArchiveLooksAtItsLengthAndFirstBytesOnly)
{
    Data head(32, 7);
    Data a = head, b = head, longer = head;
    a.insert(a.end(), { 1, 2, 3 });
    b.insert(b.end(), { 9, 9, 9 });
    longer.insert(longer.end(), { 1, 2, 3, 4 });
    const auto id = [](const Data& bytes) { return AgentProjectIconView::previewTaskID(AgentAppIcon { AgentAppIcon::IconComposerArchive { bytes } }); };
    EXPECT_EQ(id(a), id(b));
    EXPECT_NE(id(a), id(longer));
    EXPECT_TRUE(id(a)->starts_with("archive:35:"));
    Data differentStart = a;
    differentStart[0] = 8;
    EXPECT_NE(id(a), id(differentStart));
    EXPECT_EQ(AgentProjectIconView::previewTaskID(std::nullopt), std::nullopt);
    EXPECT_EQ(AgentProjectIconView::previewTaskID(AgentAppIcon { AgentAppIcon::Image { a } }), std::nullopt);
    EXPECT_EQ(AgentProjectIconView::previewTaskID(AgentAppIcon { AgentAppIcon::IconComposer { "/p/App Icon.icon" } }), "file:///p/App Icon.icon");

    // A replacement with the same identifier does not restart the task; another one does.
    AgentProjectIconView view(AgentAppIcon { AgentAppIcon::IconComposerArchive { a } }, 32);
    // A render of bytes that are no archive may end before the call that starts it returns, so
    // only a render left running is a sign: the same identifier must never start one.
    view.show();
    ASSERT_TRUE(test::spinUntil([&] { return !view.isRendering(); }));
    view.setAppIcon(AgentAppIcon { AgentAppIcon::IconComposerArchive { b } });
    EXPECT_FALSE(view.isRendering());
    view.setAppIcon(AgentAppIcon { AgentAppIcon::IconComposerArchive { longer } });
    // The render ends before the view goes, so nothing of it is left behind the test.
    EXPECT_TRUE(test::spinUntil([&] { return !view.isRendering(); }));
}

TEST(ProjectIconViews, SnapshotsOfPlainIconsAreClippedAtTheScreensScale)
{
    const auto image = test::awaitTask(AgentProjectIconView::snapshotImage(AgentAppIcon { AgentAppIcon::Image { test::pngBytes(Qt::red, 64) } }, 60));
    ASSERT_TRUE(image);
    const double scale = IconPresentation::snapshotScale();
    EXPECT_EQ(image->width(), static_cast<int>(std::lround(60 * scale)));
    EXPECT_EQ(qAlpha(image->pixel(0, 0)), 0);
    const auto composed = test::awaitTask(AppIconView::snapshotImage(std::nullopt, 64, SymbolAppIconConfiguration::defaultConfiguration()));
    ASSERT_TRUE(composed);
    EXPECT_EQ(qAlpha(composed->pixel(0, 0)), 0);
}

} // namespace
} // namespace vorlix::projectIconViewsTests
