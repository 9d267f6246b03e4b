// Keeping a project window's selection, expansion and open file consistent after one file of a
// 50,000-entry project has gone, against filtering the entries once (within 2x): the kept paths
// and their folders are looked up in the list in one pass, and no tree is built while nothing
// shown has gone.
#include "BenchNoServer.h"
#include "BenchRatio.h"
#include "BenchWait.h"

#include "ProjectClient/Controller/AgentProjectController.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vorlix {
namespace {

using ContentState = SubscriptionTraits<ProjectContentSubscription>::State;

const AgentProject::ID projectID("bench-project");
constexpr int folderCount = 500;
constexpr int filesPerFolder = 99; // with the folders, 50,000 entries

std::string folderName(int folder)
{
    char name[16];
    std::snprintf(name, sizeof name, "Dir%03d", folder);
    return name;
}

ProjectFilePath filePath(int folder, int file)
{
    char name[16];
    std::snprintf(name, sizeof name, "/f%02d.swift", file);
    return ProjectFilePath(folderName(folder) + name);
}

std::vector<AppServerFileEntry> projectEntries()
{
    std::vector<AppServerFileEntry> entries;
    entries.reserve(folderCount * (filesPerFolder + 1));
    for (int folder = 0; folder < folderCount; ++folder) {
        entries.push_back({ ProjectFilePath(folderName(folder)), true });
        for (int file = 0; file < filesPerFolder; ++file)
            entries.push_back({ filePath(folder, file), false });
    }
    return entries;
}

// The entries without the one that went: what the list subscription's state holds after it.
std::vector<AppServerFileEntry> without(const std::vector<AppServerFileEntry>& entries, const ProjectFilePath& gone)
{
    std::vector<AppServerFileEntry> kept;
    kept.reserve(entries.size());
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(kept), [&](const AppServerFileEntry& entry) { return entry.path != gone; });
    return kept;
}

// The gone file of round `i`: never the open one, spread over the whole project.
ProjectFilePath goneIn(int round)
{
    return filePath((round * 37) % folderCount, 1 + (round % (filesPerFolder - 1)));
}

void BM_Baseline_FilterEntriesOnce(benchmark::State& state)
{
    const auto entries = projectEntries();
    int round = 0;
    for (auto _ : state) {
        auto kept = without(entries, goneIn(round++));
        benchmark::DoNotOptimize(kept.data());
    }
}

// A controller with the project's list shown, a hundred folders expanded and one file open and
// selected; each round the list loses another file, and the controller reconciles.
void BM_ReconcileAfterOneRemoval(benchmark::State& state)
{
    auto controller = AgentProjectController::make(std::make_shared<bench::NoServer>(), std::nullopt);
    bench::waitUntil([&] { return controller->hasCompletedInitialLoad.value(); });
    bench::wait(controller->beginEditorObservation(projectID));
    auto& project = *controller->projectList().state(projectID);
    const auto entries = projectEntries();
    auto subscription = std::make_shared<Subscription<ProjectContentSubscription>>(ProjectContentSubscription { projectID }, SubscriptionID());
    project.projectContentSubscription.set(subscription);
    const auto open = filePath(folderCount / 2, 0);
    controller->fileEditing().setSelectedPaths({ open }, projectID);
    bench::waitUntil([&] { return controller->fileEditing().openFilePath(projectID) == std::optional(open); });
    std::set<ProjectFilePath> expanded;
    for (int folder = 0; folder < folderCount; folder += folderCount / 100)
        expanded.insert(ProjectFilePath(folderName(folder)));
    project.expandedPaths.set(expanded);

    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto kept = without(entries, goneIn(round++));
        subscription->updateState([&](ContentState& content) {
            content.hasReceivedSnapshot = true;
            content.fileEntries = std::move(kept);
        });
        state.ResumeTiming();
        controller->fileEditing().reconcileFileSelection(projectID);
    }
    if (controller->fileEditing().openFilePath(projectID) != std::optional(open) || project.expandedPaths.value() != expanded)
        state.SkipWithError("the reconciliation changed what it should have kept");
}

BENCHMARK(BM_Baseline_FilterEntriesOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReconcileAfterOneRemoval)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_ReconcileAfterOneRemoval", "BM_Baseline_FilterEntriesOnce", 0.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
