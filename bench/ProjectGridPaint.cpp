// Painting one screen of the project grid with 1,000 projects against the same screen with 10:
// only the tiles that show are laid out and painted, so the long list should cost about what
// the short one does (within 1.5x, target ratio 1/1.5). The screen is two columns of five
// rows, which the ten projects fill exactly.
#include "BenchRatio.h"

#include "App/Home/GridContent.h"
#include "App/Home/ProjectGridOption.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>

#include <memory>
#include <string>
#include <vector>

namespace vorlix {
namespace {

Data encodedIcon(int seed)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(seed * 37 % 360, 200, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Data(bytes.begin(), bytes.end());
}

// Sixteen pictures, shared by the projects.
const Data& pngIcon(int seed)
{
    static const std::vector<Data> icons = [] {
        std::vector<Data> made;
        for (int i = 0; i < 16; ++i)
            made.push_back(encodedIcon(i));
        return made;
    }();
    return icons[static_cast<std::size_t>(seed % 16)];
}

struct ShownGrid {
    SelectionTracker tracker;
    GridContent grid { tracker, nullptr, OpenProjectWindowAction {} };

    explicit ShownGrid(int projects)
    {
        std::vector<ProjectListItem> items;
        for (int i = 0; i < projects; ++i) {
            ClassicProject project;
            // Appended piece by piece: g++ 12 at -O3 sees a false overflow in a chained +.
            std::string id = "p";
            id += std::to_string(i);
            project.id = ClassicProject::ID(id);
            project.name = "Project number ";
            project.name += std::to_string(i);
            project.updatedAt = Date(800000000.0 - i * 3600.0);
            project.appIcon = AppIcon::make(AppIcon::MediaType::png, pngIcon(i));
            items.push_back(ProjectListItem::classic(std::move(project)));
        }
        grid.setProjects(std::move(items));
        // Two columns of exactly five rows, padding included.
        const double rows = 5;
        const double height = 2 * GridContent::contentPadding + rows * grid.delegate().tileHeight() + (rows - 1) * GridContent::rowSpacing;
        grid.resize(320, static_cast<int>(height));
        grid.show();
        QApplication::processEvents();
        tracker.setSelection({ ProjectListEntryID { ProjectReference(ClassicProject::ID("p3")) } });
    }
};

void paintScreen(benchmark::State& state, int projects)
{
    ShownGrid shown(projects);
    QImage image(shown.grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        shown.grid.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    const auto rows = shown.grid.visibleRows();
    state.counters["tiles"] = rows ? rows->second - rows->first + 1 : 0;
}

void BM_Baseline_PaintGrid10Projects(benchmark::State& state)
{
    paintScreen(state, 10);
}

void BM_PaintGrid1000Projects(benchmark::State& state)
{
    paintScreen(state, 1000);
}

BENCHMARK(BM_Baseline_PaintGrid10Projects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintGrid1000Projects)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_PaintGrid1000Projects", "BM_Baseline_PaintGrid10Projects", 1.0 / 1.5);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
