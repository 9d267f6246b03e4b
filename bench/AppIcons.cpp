// App icons as the browser and the icon tool draw them.
//
// Painting the icons of 1,000 tiles whose Icon Composer icons the renderer holds in memory (each
// tile's picture found through the browser's icon cache, which holds it scaled and clipped to
// the icon outline) against drawing the same 1,000 images with QPainter alone: within 2x
// (target ratio 1/2).
//
// Rendering one 1024-pixel composed icon (gradient, symbol, hairline) against filling and
// stroking the same outline with QPainter alone: within 3x (target ratio 1/3).
#include "BenchRatio.h"

#include "App/Icons/IconComposerRenderer.h"
#include "App/Icons/ProjectIconViews.h"
#include "App/Kit/Icon.h"
#include "Base/Async/Detach.h"
#include "Graphics/Geometry/AppIconShape.h"
#include "Graphics/Icons/ComposedIcon.h"

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <vector>

namespace vorlix {
namespace {

constexpr int tileCount = 1000;
constexpr int pictureCount = 16;
constexpr double side = 120;

QImage picture(int seed)
{
    QImage image(167, 167, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv(seed * 37 % 360, 200, 220));
    return image;
}

QRectF tileRect(int index)
{
    // Ten across a 1200-point canvas, wrapping down it.
    return QRectF((index % 10) * side, ((index / 10) % 10) * side, side, side);
}

struct CachedTiles {
    std::vector<ProjectListItem> items;
    Icon::Cache cache { side };

    CachedTiles()
    {
        auto& renderer = IconComposerRenderer::shared();
        std::vector<AppIcon> records;
        for (int i = 0; i < pictureCount; ++i) {
            records.push_back(AppIcon::make(AppIcon::MediaType::iconComposer, Data { std::uint8_t('P'), std::uint8_t('K'), std::uint8_t(i) }));
            const QImage image = picture(i);
            // Rendered once, as a list that has shown them before holds them.
            detach(renderer.renderedImage(IconComposerRenderer::digestKey(records.back().data),
                       [image]() -> Task<std::optional<QImage>> { co_return image; }),
                Logger("com.vorlix", "Bench"));
            while (!renderer.memoryImage(IconComposerRenderer::digestKey(records.back().data)))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        for (int i = 0; i < tileCount; ++i) {
            ClassicProject project;
            // Appended piece by piece: g++ 12 at -O3 sees a false overflow in a chained +.
            std::string id = "p";
            id += std::to_string(i);
            project.id = ClassicProject::ID(id);
            project.appIcon = records[static_cast<std::size_t>(i % pictureCount)];
            items.push_back(ProjectListItem::classic(std::move(project)));
        }
    }
};

void BM_Baseline_DrawImages(benchmark::State& state)
{
    std::vector<QImage> images;
    for (int i = 0; i < pictureCount; ++i)
        images.push_back(picture(i).scaled(int(side), int(side), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QImage canvas(1200, 1200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < tileCount; ++i)
            painter.drawImage(tileRect(i), images[static_cast<std::size_t>(i % pictureCount)]);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

void BM_PaintCachedIconComposerTiles(benchmark::State& state)
{
    CachedTiles tiles;
    QImage canvas(1200, 1200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < tileCount; ++i)
            painter.drawImage(tileRect(i), tiles.cache.entry(tiles.items[static_cast<std::size_t>(i)], nullptr, 1.0).image);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}

void BM_Baseline_FillAndStrokeOutline(benchmark::State& state)
{
    const QRectF square(0, 0, 1024, 1024);
    for (auto _ : state) {
        QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath outline = AppIconShape {}.path(square);
        QLinearGradient gradient(square.topLeft(), square.bottomLeft());
        gradient.setColorAt(0, QColor(60, 150, 255));
        gradient.setColorAt(1, QColor(0, 122, 255));
        painter.fillPath(outline, gradient);
        painter.strokePath(AppIconShape { 0.5 }.path(square), QPen(QColor(0, 0, 0, 13), 1));
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_RenderComposedIcon1024(benchmark::State& state)
{
    const ComposedIcon icon { 1024, true, "star.fill", false, std::nullopt, "white", "blue" };
    for (auto _ : state) {
        const QImage image = icon.image(1.0, ColorScheme::light);
        benchmark::DoNotOptimize(image.constBits());
    }
}

BENCHMARK(BM_Baseline_DrawImages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintCachedIconComposerTiles)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_FillAndStrokeOutline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderComposedIcon1024)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_PaintCachedIconComposerTiles", "BM_Baseline_DrawImages", 1.0 / 2);
VORLIX_BENCH_RATIO_TARGET("BM_RenderComposedIcon1024", "BM_Baseline_FillAndStrokeOutline", 1.0 / 3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The renderer's disk cache goes to a folder of this run's own.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
