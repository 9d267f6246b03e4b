// A burst of 1,000 settings changes, written once, against one atomic write of the same file:
// changes must not cost the caller a write each (target: the burst within 2x the single write).
#include "Base/Files/AtomicFile.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Settings/UserDefaultsCoding.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

constexpr int changesPerBurst = 1'000;

// A settings file of a realistic size: a few dozen keys of mixed types.
UserDefaults::Dictionary typicalValues()
{
    UserDefaults::Dictionary values;
    for (int i = 0; i < 40; ++i) {
        values.emplace("flag" + std::to_string(i), UserDefaults::Value(i % 2 == 0));
        values.emplace("name" + std::to_string(i), UserDefaults::Value("value number " + std::to_string(i)));
    }
    return values;
}

void BM_Baseline_OneAtomicWrite(benchmark::State& state)
{
    auto values = typicalValues();
    values.emplace("counter", UserDefaults::Value(changesPerBurst));
    const auto file = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vorlix" / "baseline.json";
    fs::create_directories(file.parent_path());
    for (auto _ : state)
        AtomicFile::write(file, UserDefaultsCoding::encodeFile(values), FileAccess::OwnerOnly);
}
BENCHMARK(BM_Baseline_OneAtomicWrite)->Unit(benchmark::kMicrosecond);

void BM_UserDefaults_ThousandSetsThenFlush(benchmark::State& state)
{
    auto store = UserDefaults::suite("bench");
    for (const auto& [key, value] : typicalValues())
        store->set(key, value);
    store->flush();
    std::int64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < changesPerBurst; ++i)
            store->set("counter", UserDefaults::Value(++counter));
        store->flush();
    }
}
BENCHMARK(BM_UserDefaults_ThousandSetsThenFlush)->Unit(benchmark::kMicrosecond);

// Prints each result as usual and, at the end, the burst's cost in single writes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto baseline = m_times.find("BM_Baseline_OneAtomicWrite");
        const auto burst = m_times.find("BM_UserDefaults_ThousandSetsThenFlush");
        if (baseline != m_times.end() && burst != m_times.end() && baseline->second > 0)
            std::printf("1,000 sets then flush / one atomic write: %.2fx (target at most 2x)\n", burst->second / baseline->second);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    // Settings go to a throw-away folder, never the user's.
    char folder[] = "/tmp/VorlixBench-settings-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    {
        QCoreApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
