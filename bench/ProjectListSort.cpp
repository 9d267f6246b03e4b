// Sorting the project browser's 1,000 entries, half classic and half agent projects read through
// a controller, against std::sort of their names alone: the comparator reads every entry once
// and compares collation keys, so the whole sort should stay within 3x of sorting the bare
// names (target ratio 1/3). Copying the input is left out of both.
#include "BenchNoServer.h"
#include "BenchRatio.h"

#include "App/Home/ProjectSortComparator.h"
#include "ProjectClient/Controller/AgentProjectController.h"

#include <QCoreApplication>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vorlix {
namespace {

constexpr int entryCount = 1000;

// A one-character string followed by the number: numbered('c', 4) gives "c4".
std::string numbered(char prefix, int number)
{
    std::string text(1, prefix);
    text += std::to_string(number);
    return text;
}

// `names` and `items` are filled side by side, so index i has the same name in both and the two
// sorts start from the same order. The fixed seed repeats the data on each run. The controller is
// declared first and so destroyed last, after the items made from it.
struct Entries {
    std::shared_ptr<AgentProjectController> controller = AgentProjectController::make(std::make_shared<bench::NoServer>(), std::nullopt);
    std::vector<ProjectListItem> items;
    std::vector<std::string> names;

    Entries()
    {
        QCoreApplication::processEvents();
        std::mt19937 random(7);
        const char* words[] = { "Weather", "notes", "Habit", "recipe", "Budget", "timer", "Garden", "Photo" };
        for (int i = 0; i < entryCount; ++i) {
            // Appended piece by piece: g++ 12 at -O3 sees a false overflow in a chained +.
            std::string name = words[random() % 8];
            name += ' ';
            // Eight words and 200 numbers allow 1,600 names, so names can repeat among the 1,000
            // entries and the sorts have ties to deal with.
            name += std::to_string(random() % 200);
            const Date updated(static_cast<double>(random() % 100000));
            names.push_back(name);
            // Even indexes become classic projects and odd ones agent projects, 500 of each,
            // alternating through the input.
            if (i % 2 == 0) {
                ClassicProject project;
                project.id = ClassicProject::ID(numbered('c', i));
                project.name = name;
                project.updatedAt = updated;
                items.push_back(ProjectListItem::classic(std::move(project)));
                continue;
            }
            auto state = std::make_shared<AgentProjectState>();
            state->projectName.set(name);
            state->projectUpdatedAt.set(updated);
            // Odd indexes alone get here: 1 sets just the first flag, 3 adds the second, 5 the
            // fourth, and 15 both.
            state->listSupportedPlatforms.set(SupportedPlatforms(true, i % 3 == 0, false, i % 5 == 0));
            const AgentProject::ID id(numbered('a', i));
            // The state is entered under its id before the item is made from that id and the
            // controller.
            controller->statesByID.mutate([&](auto& states) { states[id] = state; });
            items.push_back(ProjectListItem::agent(id, *controller));
        }
    }
};

// Built on the first call, which must come after main() has made the application object, since the
// constructor processes events. The benchmarks call it ahead of their loops, so the set-up is not
// timed.
Entries& entries()
{
    static Entries shared;
    return shared;
}

void BM_Baseline_SortNames(benchmark::State& state)
{
    const auto& names = entries().names;
    for (auto _ : state) {
        // Sorting is in place, so each pass needs a fresh unsorted copy; without it, later passes
        // would sort sorted input. The pause keeps the copying out of the time.
        state.PauseTiming();
        auto sorted = names;
        state.ResumeTiming();
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
}

void sortEntries(benchmark::State& state, ProjectListSortProperty property)
{
    auto& shown = entries();
    // Made once outside the loop, so its construction is not measured. It gets a plain pointer to
    // the controller, which the static entries keep alive.
    const auto comparator = ProjectSortComparator::fromSettings(property, ProjectListSortOrder::natural, shown.controller.get());
    for (auto _ : state) {
        state.PauseTiming();
        auto sorted = shown.items;
        state.ResumeTiming();
        comparator.sort(sorted);
        benchmark::DoNotOptimize(sorted.data());
    }
}

void BM_SortEntriesByName(benchmark::State& state)
{
    sortEntries(state, ProjectListSortProperty::name);
}

void BM_SortEntriesByDate(benchmark::State& state)
{
    sortEntries(state, ProjectListSortProperty::updatedAt);
}

BENCHMARK(BM_Baseline_SortNames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortEntriesByName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortEntriesByDate)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_SortEntriesByName", "BM_Baseline_SortNames", 1.0 / 3.0);
// The date sort is held to the sort of names too, not to a sort of bare dates: if the names take
// 100 µs, it may take 300 µs.
VORLIX_BENCH_RATIO_TARGET("BM_SortEntriesByDate", "BM_Baseline_SortNames", 1.0 / 3.0);

int main(int argc, char** argv)
{
    // Must exist before the benchmarks run, as the first of them builds the entries.
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
