// The project list's entries worked out anew, as on every change the list observes: 1,000
// agent projects of which 200 come from 50 GitHub imports (four each), the GitHub rules, the
// empty search and the default sort by date, against copying the controller's identifier set
// (target: within 4x, ratio 1/4).
#include "BenchNoServer.h"
#include "BenchRatio.h"

#include "App/Home/ProjectList.h"
#include "ProjectClient/Controller/AgentProjectController.h"

#include <QCoreApplication>

#include <memory>
#include <random>
#include <string>

namespace vorlix {
namespace {

constexpr int projectCount = 1000;
constexpr int importCount = 50;
constexpr int projectsPerImport = 4;

// Appended piece by piece: g++ 12 at -O3 sees a false overflow in a chained +.
std::string numbered(std::string_view prefix, int number)
{
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

struct Projects {
    std::shared_ptr<AgentProjectController> controller = AgentProjectController::make(std::make_shared<bench::NoServer>(), std::nullopt);
    std::unordered_set<AgentProjectID> ids;

    Projects()
    {
        QCoreApplication::processEvents();
        std::mt19937 random(11);
        const char* words[] = { "Weather", "notes", "Habit", "recipe", "Budget", "timer", "Garden", "Photo" };
        controller->statesByID.mutate([&](auto& states) {
            for (int i = 0; i < projectCount; ++i) {
                auto state = std::make_shared<AgentProjectState>();
                std::string name = words[random() % 8];
                name += ' ';
                name += std::to_string(i);
                state->projectName.set(name);
                state->projectUpdatedAt.set(Date(static_cast<double>(random() % 100000)));
                if (i < importCount * projectsPerImport)
                    state->githubImportID.set(GitHubImportID(numbered("import-", i % importCount)));
                states[AgentProjectID(numbered("a", i))] = state;
            }
        });
        ids = controller->projectList().projectIDs();
    }
};

Projects& projects()
{
    static Projects shared;
    return shared;
}

void BM_Baseline_CopyIdentifierSet(benchmark::State& state)
{
    const auto& ids = projects().ids;
    for (auto _ : state) {
        auto copy = ids;
        benchmark::DoNotOptimize(copy);
    }
}

void BM_ProjectListItems(benchmark::State& state)
{
    const auto& controller = *projects().controller;
    for (auto _ : state) {
        auto items = ProjectList::agentEntries(controller, false);
        ProjectList::filterAndSort(items, {}, ProjectListSortProperty::updatedAt, ProjectListSortOrder::natural, &controller);
        benchmark::DoNotOptimize(items.data());
    }
}

BENCHMARK(BM_Baseline_CopyIdentifierSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProjectListItems)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_ProjectListItems", "BM_Baseline_CopyIdentifierSet", 1.0 / 4.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
