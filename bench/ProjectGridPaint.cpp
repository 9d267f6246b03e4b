// Painting one screen of the project grid with 1,000 projects against the same screen with 10:
// only the tiles that show are laid out and painted, so the long list should cost about what
// the short one does (within 1.5x, target ratio 1/1.5). The screen is two columns of five
// rows, which the ten projects fill exactly.
//
// Home's grid at 10, 100 and 1,000 projects: its first paint (a new grid handed the projects,
// laid out, shown and painted) and a resort (the entries sorted by another setting, as the list
// does when the sort changes, handed over and painted again). Sizes take turns within every
// round. The cost may grow at most linearly: each tenfold step in projects may cost at most ten
// times as much ("growth" counters, target at most 1).
#include "BenchRatio.h"

#include "App/Home/GridContent.h"
#include "App/Home/ProjectGridOption.h"
#include "App/Home/ProjectList.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>

#include <array>
#include <chrono>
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

std::vector<ProjectListItem> projectItems(int projects)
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
    return items;
}

struct ShownGrid {
    SelectionTracker tracker;
    GridContent grid { tracker, nullptr, OpenProjectWindowAction {} };

    explicit ShownGrid(std::vector<ProjectListItem> items)
    {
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
    ShownGrid shown(projectItems(projects));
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

constexpr std::array<int, 3> homeSizes { 10, 100, 1000 };

double secondsOf(const auto& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void paintOnce(GridContent& grid, QImage& image)
{
    image.fill(Qt::white);
    grid.viewport()->render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_HomeScale(benchmark::State& state)
{
    std::array<std::vector<ProjectListItem>, homeSizes.size()> entries;
    for (std::size_t size = 0; size < homeSizes.size(); ++size)
        entries[size] = projectItems(homeSizes[size]);
    std::array<double, homeSizes.size()> firstPaint {};
    std::array<double, homeSizes.size()> resort {};
    std::size_t round = 0;
    for (auto _ : state) {
        for (std::size_t step = 0; step < homeSizes.size(); ++step) {
            const std::size_t size = (round + step) % homeSizes.size();
            std::unique_ptr<ShownGrid> shown;
            QImage image;
            firstPaint[size] += secondsOf([&] {
                shown = std::make_unique<ShownGrid>(entries[size]);
                image = QImage(shown->grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
                paintOnce(shown->grid, image);
            });
            // By name one round, by date the next: every resort reorders the whole grid.
            const auto property = (round % 2) ? ProjectListSortProperty::updatedAt : ProjectListSortProperty::name;
            resort[size] += secondsOf([&] {
                auto sorted = entries[size];
                ProjectList::filterAndSort(sorted, "", property, ProjectListSortOrder::natural, nullptr);
                shown->grid.setProjects(std::move(sorted));
                paintOnce(shown->grid, image);
            });
        }
        ++round;
    }
    const double rounds = static_cast<double>(state.iterations());
    for (std::size_t size = 0; size < homeSizes.size(); ++size) {
        const auto projects = std::to_string(homeSizes[size]);
        state.counters["first_paint_" + projects + "_ms"] = 1000 * firstPaint[size] / rounds;
        state.counters["resort_" + projects + "_ms"] = 1000 * resort[size] / rounds;
    }
    // Each tenfold step's cost over ten times the smaller one's: at most 1 is linear or better.
    for (std::size_t size = 1; size < homeSizes.size(); ++size) {
        const auto step = std::to_string(homeSizes[size - 1]) + "_to_" + std::to_string(homeSizes[size]);
        state.counters["first_paint_growth_" + step] = firstPaint[size] / (10 * firstPaint[size - 1]);
        state.counters["resort_growth_" + step] = resort[size] / (10 * resort[size - 1]);
    }
}
// The figures are the medians of the repetitions.
BENCHMARK(BM_HomeScale)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_PaintGrid1000Projects", "BM_Baseline_PaintGrid10Projects", 1.0 / 1.5);
VORLIX_BENCH_COUNTER_AT_MOST("BM_HomeScale", "first_paint_growth_10_to_100", 1.0);
VORLIX_BENCH_COUNTER_AT_MOST("BM_HomeScale", "first_paint_growth_100_to_1000", 1.0);
VORLIX_BENCH_COUNTER_AT_MOST("BM_HomeScale", "resort_growth_10_to_100", 1.0);
VORLIX_BENCH_COUNTER_AT_MOST("BM_HomeScale", "resort_growth_100_to_1000", 1.0);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
