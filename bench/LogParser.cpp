// Parser throughput against a plain line split of the same log.
#include "Foundation/LogParser/XcodebuildLogParser.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vorlix;

namespace {

std::string makeLog(std::size_t bytes)
{
    const std::string block =
        "CompileSwift normal arm64 /Users/dev/App/Sources/Feature/View.swift (in target 'App' from project 'App')\n"
        "    cd /Users/dev/App\n"
        "    /Applications/Xcode.app/Contents/Developer/Toolchains/XcodeDefault.xctoolchain/usr/bin/swift-frontend -c -primary-file View.swift\n"
        "/Users/dev/App/Sources/Feature/View.swift:42:17: error: cannot find 'counter' in scope\n"
        "        let x = counter + 1\n"
        "                ^~~~~~~\n"
        "/Users/dev/App/Sources/Feature/Model.swift:7:9: warning: variable 'y' was never used\n"
        "    var y = 0\n"
        "        ^\n"
        "ld: warning: ignoring duplicate libraries: '-lc++'\n"
        "note: Building targets in dependency order\n";
    std::string log;
    log.reserve(bytes + block.size());
    while (log.size() < bytes)
        log += block;
    return log;
}

const std::string& log16()
{
    static const std::string log = makeLog(16u << 20);
    return log;
}

void BM_Baseline_LineSplit(benchmark::State& state)
{
    const auto& log = log16();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_Baseline_LineSplit)->Unit(benchmark::kMillisecond);

void BM_ParseDiagnostics(benchmark::State& state)
{
    const auto& log = log16();
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::parseDiagnostics(log, std::nullopt));
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_ParseDiagnostics)->Unit(benchmark::kMillisecond);

void BM_OutputSummary(benchmark::State& state)
{
    const auto& log = log16();
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::outputSummary(log, std::nullopt));
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_OutputSummary)->Unit(benchmark::kMillisecond);

void BM_Parse50MBLog(benchmark::State& state)
{
    static const std::string log = makeLog(50u << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::parseDiagnostics(std::nullopt, log));
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_Parse50MBLog)->Unit(benchmark::kMillisecond)->Iterations(2);

// One 100 kB line full of would-be path starts: must stay linear.
void BM_Parse100kBLine(benchmark::State& state)
{
    std::string line;
    while (line.size() < 100'000)
        line += " /a b";
    line += ":1:x error: y";
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::parseDiagnostics(line, line));
    state.SetBytesProcessed(std::int64_t(state.iterations() * line.size() * 2));
}
BENCHMARK(BM_Parse100kBLine)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
