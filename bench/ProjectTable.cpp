// The project table with 1,000 projects. A click on a column header writes the column's sort
// order, and the list answers by sorting its entries and handing them to the table; that round
// should stay within 3x of std::sort of the bare names (target ratio 1/3), copying the input
// included on both sides. Painting one screen of the table with 1,000 projects against the same
// screen with 10: only the rows that show are painted (within 1.5x, target ratio 1/1.5).
#include "BenchRatio.h"

#include "App/Home/ProjectList.h"
#include "App/Home/TableContent.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vorlix {
namespace {

constexpr int rowHeight = 28;

std::vector<ProjectListItem> projects(int count)
{
    std::mt19937 random(11);
    const char* words[] = { "Weather", "notes", "Habit", "recipe", "Budget", "timer", "Garden", "Photo" };
    std::vector<ProjectListItem> items;
    for (int i = 0; i < count; ++i) {
        ClassicProject project;
        // Appended piece by piece: g++ 12 at -O3 sees a false overflow in a chained +.
        std::string id = "p";
        id += std::to_string(i);
        project.id = ClassicProject::ID(id);
        project.name = words[random() % 8];
        project.name += ' ';
        project.name += std::to_string(random() % 500);
        project.updatedAt = Date(static_cast<double>(random() % 100000));
        items.push_back(ProjectListItem::classic(std::move(project)));
    }
    return items;
}

// A table as the list keeps it: a header click sorts the entries by the written order.
struct ShownTable {
    SelectionTracker tracker;
    ObservedField<std::vector<ProjectSortComparator>> sortOrder;
    TableContent table { tracker, sortOrder, nullptr, OpenProjectWindowAction {} };
    std::vector<ProjectListItem> entries;
    ObservableSubscription watch;

    explicit ShownTable(int count) : entries(projects(count))
    {
        watch = sortOrder.changes().observe([this](std::uint64_t) {
            const auto& order = sortOrder.value();
            if (order.empty())
                return;
            auto sorted = entries;
            ProjectList::filterAndSort(sorted, "", order.front().property,
                ProjectSortComparator::storedOrder(order.front().property, order.front().order), nullptr);
            table.setProjects(std::move(sorted));
        });
        table.setProjects(entries);
        // Ten rows under the header.
        table.resize(600, table.horizontalHeader()->sizeHint().height() + 10 * rowHeight + 2);
        table.show();
        QApplication::processEvents();
    }
};

void BM_Baseline_SortNames(benchmark::State& state)
{
    std::vector<std::string> names;
    for (const auto& item : projects(1000))
        names.push_back(item.name(nullptr));
    for (auto _ : state) {
        auto sorted = names;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
}

void BM_ClickTableHeader1000Projects(benchmark::State& state)
{
    ShownTable shown(1000);
    for (auto _ : state) {
        // Each click turns the direction, so every one sorts anew.
        shown.table.clickHeader(TableContent::projectColumn);
        benchmark::DoNotOptimize(shown.table.projects().data());
    }
}

void paintScreen(benchmark::State& state, int count)
{
    ShownTable shown(count);
    QImage image(shown.table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        shown.table.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_Baseline_PaintTable10Projects(benchmark::State& state)
{
    paintScreen(state, 10);
}

void BM_PaintTable1000Projects(benchmark::State& state)
{
    paintScreen(state, 1000);
}

BENCHMARK(BM_Baseline_SortNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickTableHeader1000Projects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_PaintTable10Projects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintTable1000Projects)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_ClickTableHeader1000Projects", "BM_Baseline_SortNames", 1.0 / 3);
VORLIX_BENCH_RATIO_TARGET("BM_PaintTable1000Projects", "BM_Baseline_PaintTable10Projects", 1.0 / 1.5);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
