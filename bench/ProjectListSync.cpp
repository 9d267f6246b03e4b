// A project-list change reaches the client as the whole list, of which usually one record
// changed. Mirroring it into the per-project states should cost about as much as copying the
// list once, and should tell views only of what changed: the per-record work is comparisons,
// and the notifications other than the list of conversations (which always notifies) stay at
// one, however many unchanged records come with it.

#include "BenchNoServer.h"
#include "BenchRatio.h"

#include "ProjectClient/Controller/AgentProjectController.h"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorlix {
namespace {

AppServerProjectRecord recordNumber(std::size_t i)
{
    AppServerProjectRecord record;
    record.name = "Project " + std::to_string(i);
    record.createdAt = Date(1000.0 + double(i));
    record.updatedAt = Date(2000.0 + double(i));
    record.accentColor = "blue";
    record.supportedPlatforms = SupportedPlatforms(true, i % 2 == 0, false, false);
    Conversation conversation;
    conversation.id = Conversation::ID("conversation-" + std::to_string(i));
    conversation.name = "Make the app";
    conversation.createdAt = Date(1000.0 + double(i));
    conversation.lastMessageAt = Date(2000.0 + double(i));
    record.conversationID = conversation.id;
    record.conversations = { conversation };
    if (i % 10 == 0)
        record.githubImport = GitHubImport { GitHubImport::ID("import-" + std::to_string(i)), "octo/app-" + std::to_string(i), 77, "main" };
    return record;
}

ProjectListSubscription::State listOf(std::size_t count)
{
    ProjectListSubscription::State list;
    list.hasReceivedSnapshot = true;
    for (std::size_t i = 0; i < count; ++i)
        list.projects.emplace(AgentProject::ID("project-" + std::to_string(i)), recordNumber(i));
    return list;
}

void Baseline_CopyListVector(benchmark::State& state)
{
    const auto list = listOf(std::size_t(state.range(0)));
    const std::vector<std::pair<AgentProject::ID, AppServerProjectRecord>> records(list.projects.begin(), list.projects.end());
    for (auto _ : state) {
        auto copy = records;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void ProjectListSync_OneChangedRecord(benchmark::State& state)
{
    const auto count = std::size_t(state.range(0));
    auto controller = AgentProjectController::make(std::make_shared<bench::NoServer>(), std::nullopt);
    QCoreApplication::processEvents();
    // Two lists a record apart, applied in turn: every sync changes that one record.
    std::vector<ProjectListSubscription::State> lists { listOf(count), listOf(count) };
    lists[1].projects.at(AgentProject::ID("project-7")).updatedAt = Date(9999.0);
    controller->projectList().syncProjectList(lists[0]);

    std::size_t notifications = 0;
    std::size_t conversationNotifications = 0;
    std::vector<ObservableSubscription> watching;
    const auto watch = [&](const auto& field, std::size_t& counter) {
        watching.push_back(field.changes().observe([&counter](std::uint64_t) { ++counter; }));
    };
    watch(controller->statesByID, notifications);
    watch(controller->githubImports, notifications);
    for (const auto& [id, projectState] : controller->statesByID.value()) {
        watch(projectState->projectName, notifications);
        watch(projectState->projectCreatedAt, notifications);
        watch(projectState->projectUpdatedAt, notifications);
        watch(projectState->projectAccentColor, notifications);
        watch(projectState->isRemix, notifications);
        watch(projectState->githubImportID, notifications);
        watch(projectState->githubBranch, notifications);
        watch(projectState->listSupportedPlatforms, notifications);
        watch(projectState->listConversationID, notifications);
        // Always told, as the list of conversations has no equality of its own to go by.
        watch(projectState->listConversations, conversationNotifications);
        // Told for every listed GitHub import, whose placeholder the sync retires.
        watch(projectState->pendingGitHubImport, conversationNotifications);
    }

    std::size_t syncs = 0;
    for (auto _ : state) {
        ++syncs;
        controller->projectList().syncProjectList(lists[syncs % 2]);
    }
    state.counters["notifications_per_sync"] = double(notifications) / double(syncs);
    state.counters["always_notified_per_sync"] = double(conversationNotifications) / double(syncs);
}

} // namespace
} // namespace vorlix

BENCHMARK(vorlix::Baseline_CopyListVector)->Name("Baseline_CopyListVector")->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(vorlix::ProjectListSync_OneChangedRecord)->Name("ProjectListSync_OneChangedRecord")->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
VORLIX_BENCH_RATIO_TARGET("ProjectListSync_OneChangedRecord/2000", "Baseline_CopyListVector/2000", 0.33);
VORLIX_BENCH_RATIO("ProjectListSync_OneChangedRecord/200", "Baseline_CopyListVector/200");

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
