// A burst of 1,000 settings changes, written once, against one atomic write of the same file:
// changes must not cost the caller a write each (target: the burst within 2x the single write).
#include "Base/Files/AtomicFile.h"
#include "Base/Settings/UserDefaults.h"
#include "Base/Settings/UserDefaultsCoding.h"

#include <QCoreApplication>

#include "BenchRatio.h"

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

// A burst may cost at most two single writes.
VORLIX_BENCH_RATIO_TARGET("BM_UserDefaults_ThousandSetsThenFlush", "BM_Baseline_OneAtomicWrite", 0.5);

} // namespace

int main(int argc, char** argv)
{
    // Settings go to a throw-away folder, never the user's.
    char folder[] = "/tmp/VorlixBench-settings-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    ::setenv("XDG_CONFIG_HOME", folder, 1);
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        status = vorlix::bench::runBenchmarks(argc, argv);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
