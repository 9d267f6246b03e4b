// Saving the project registry: the server encodes the whole registry on the main thread after
// every change, so encoding must stay close to nlohmann's own dump of the same tree.
// - 500 projects with 50 conversations each, encoded as the registry file (records to a JSON
//   tree, then written pretty printed with sorted keys and ISO 8601 dates);
// - baseline: nlohmann's indented dump of the same tree, built once outside the loop.
// Target: within 2x of the baseline (ratio at least 0.5).
#include "AppServer/Registry/ManifestWriter.h"
#include "Base/JSON/JSONWriter.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vorlix;

namespace {

ManifestWriter::Projects registry()
{
    ManifestWriter::Projects projects;
    for (int p = 0; p < 500; ++p) {
        AppServerProjectRecord record;
        record.name = "Project " + std::to_string(p);
        record.createdAt = Date { 7.0e8 + p };
        record.updatedAt = Date { 7.1e8 + p };
        record.accentColor = "#3366FF";
        for (int c = 0; c < 50; ++c) {
            Conversation conversation;
            conversation.id = Conversation::ID("5f1c2a3b-" + std::to_string(p) + "-" + std::to_string(c));
            conversation.name = "Make the list show favourites first, " + std::to_string(c);
            conversation.createdAt = Date { 7.0e8 + c };
            conversation.lastMessageAt = Date { 7.2e8 + c };
            conversation.model = AIModel::Family::sonnet;
            conversation.branch = "vorlix/conversation-" + std::to_string(c);
            record.conversations.push_back(std::move(conversation));
        }
        record.conversationID = record.conversations.front().id;
        projects.emplace(AgentProject::ID("7d0c1e2f-project-" + std::to_string(p)), std::move(record));
    }
    return projects;
}

void Baseline_NlohmannDump(benchmark::State& state)
{
    const auto projects = registry();
    const auto bytes = ManifestWriter::encodeProjects(projects);
    const JSON tree = JSON::parse(bytes.begin(), bytes.end());
    std::size_t written = 0;
    for (auto _ : state) {
        const std::string text = tree.dump(2);
        benchmark::DoNotOptimize(text);
        written += text.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

void AppServer_SaveManifestEncoding(benchmark::State& state)
{
    const auto projects = registry();
    std::size_t written = 0;
    for (auto _ : state) {
        const auto bytes = ManifestWriter::encodeProjects(projects);
        benchmark::DoNotOptimize(bytes);
        written += bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

} // namespace

BENCHMARK(Baseline_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(AppServer_SaveManifestEncoding)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("AppServer_SaveManifestEncoding", "Baseline_NlohmannDump", 0.5);

VORLIX_BENCH_MAIN();
