// One search keystroke of the MCP registry browser over 5,000 registry entries against
// QString::contains over their names alone (within 3x): the keystroke trims and lower-cases the
// query, matches it against each entry's name, registry name and description, and orders the
// matches, featured first, then by name.
#include "BenchRatio.h"

#include "App/Settings/Extensions/RegistryEntrySearch.h"

#include <QCoreApplication>
#include <QStringList>

#include <string>
#include <vector>

namespace vorlix {
namespace {

constexpr int entryCount = 5000;

const char* const words[] = { "Weather", "Notes", "Calendar", "Tickets", "Files", "Search", "Maps", "Music", "Deploy", "Metrics" };

std::vector<MCPRegistryEntry> registryEntries()
{
    std::vector<MCPRegistryEntry> entries;
    entries.reserve(entryCount);
    for (int i = 0; i < entryCount; ++i) {
        MCPRegistryEntry entry;
        const std::string word = words[i % 10];
        entry.registryName = "io.github.maker" + std::to_string(i) + "/" + word + "-server-" + std::to_string(i);
        entry.title = word + " Tools " + std::to_string(i);
        entry.description = "Connects agents to " + word + " data of team " + std::to_string(i % 97) + ".";
        entry.url = QUrl(QString::fromStdString("https://mcp" + std::to_string(i) + ".example.com/mcp"));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Keystrokes of three characters and more, which search the whole registry.
const std::vector<std::string> queries { "wea", "weat", "not", "cal", "team 4", "maps" };

void BM_Baseline_ContainsOverNames(benchmark::State& state)
{
    QStringList names;
    for (const auto& entry : registryEntries())
        names.append(QString::fromStdString(entry.displayName()));
    std::size_t at = 0;
    for (auto _ : state) {
        const QString query = QString::fromStdString(queries[at++ % queries.size()]);
        int found = 0;
        for (const QString& name : names)
            found += name.contains(query, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries"] = entryCount;
}

void BM_RegistrySearchKeystroke5000Entries(benchmark::State& state)
{
    const auto entries = registryEntries();
    RegistryEntrySearch search;
    search.setRegistryEntries(entries);
    std::size_t at = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const auto matches = search.filteredEntries(queries[at++ % queries.size()]);
        found += matches.size();
        benchmark::DoNotOptimize(matches.data());
    }
    state.counters["entries"] = entryCount;
    state.counters["matches_per_keystroke"] = double(found) / double(state.iterations());
}

BENCHMARK(BM_Baseline_ContainsOverNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistrySearchKeystroke5000Entries)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vorlix

VORLIX_BENCH_RATIO_TARGET("BM_RegistrySearchKeystroke5000Entries", "BM_Baseline_ContainsOverNames", 1.0 / 3.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
