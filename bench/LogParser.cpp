// Parser throughput against a plain line split of the same log.
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Foundation/LogParser/XcodebuildLogParser.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace vorlix;

namespace {

// A build log as xcodebuild writes it: per source file a header, a "cd" and a long compile
// command (about 1 kB a line on average); every 18th file a warning and every 215th an error,
// each with its source excerpt and marker.
std::string makeLog(std::size_t bytes)
{
    std::string flags;
    for (int i = 0; flags.size() < 2600; ++i)
        flags += " -I/Users/dev/App/Build/Intermediates.noindex/App.build/Debug-iphonesimulator/Module" + std::to_string(i)
            + ".build/DerivedSources -DFEATURE_" + std::to_string(i) + "=1";
    std::string log;
    log.reserve(bytes + 8192);
    for (std::size_t unit = 0; log.size() < bytes; ++unit) {
        const std::string file = "/Users/dev/App/Sources/Feature" + std::to_string(unit % 97) + "/File" + std::to_string(unit) + ".m";
        log += "CompileC /Users/dev/App/Build/Intermediates.noindex/App.build/Debug-iphonesimulator/App.build/Objects-normal/arm64/File"
            + std::to_string(unit) + ".o " + file
            + " normal arm64 objective-c com.apple.compilers.llvm.clang.1_0.compiler (in target 'App' from project 'App')\n";
        log += "    cd /Users/dev/App\n";
        log += "    /Applications/Xcode.app/Contents/Developer/Toolchains/XcodeDefault.xctoolchain/usr/bin/clang -x objective-c -target "
               "arm64-apple-ios17.0-simulator"
            + flags + " -c " + file + " -o File" + std::to_string(unit) + ".o\n";
        if (unit % 18 == 5) {
            log += file + ":" + std::to_string(unit % 400 + 1) + ":17: warning: unused variable 'value" + std::to_string(unit)
                + "' [-Wunused-variable]\n";
            log += "        NSInteger value" + std::to_string(unit) + " = [self count];\n";
            log += "                  ^\n";
        }
        if (unit % 215 == 7) {
            log += file + ":" + std::to_string(unit % 300 + 1) + ":9: error: use of undeclared identifier 'counter'\n";
            log += "        counter += 1;\n";
            log += "        ^~~~~~~\n";
        }
    }
    return log;
}

// Held as the build's captured output is: by whoever parses it, who can share it.
const std::shared_ptr<const std::string>& sharedLog50()
{
    static const auto log = std::make_shared<const std::string>(makeLog(50u << 20));
    return log;
}

const std::string& log50()
{
    return *sharedLog50();
}

void BM_Baseline_LineSplit(benchmark::State& state)
{
    const auto& log = log50();
    for (auto _ : state) {
        std::size_t lines = 0;
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_Baseline_LineSplit)->Unit(benchmark::kMillisecond);

// What standard error cost when every diagnostic owned its line as a string of its own.
void BM_Baseline_LineSplitCopy(benchmark::State& state)
{
    const auto& log = log50();
    for (auto _ : state) {
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            lines.emplace_back(log, start, end - start);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_Baseline_LineSplitCopy)->Unit(benchmark::kMillisecond);

// On standard error nearly every line becomes a diagnostic whose message must outlive the log
// it came from (the parser takes views), so its bytes are written once into fresh memory: the
// least any parser must do there is this split that copies each line into blocks shared by all.
// Zeroing and copying 50 MB costs more than the split itself, which is why standard error's
// ratio to the plain split stays well below standard output's.
void BM_Baseline_LineSplitCopyIntoBlocks(benchmark::State& state)
{
    const auto& log = log50();
    for (auto _ : state) {
        SharedTextArena arena;
        SharedText last;
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            last = arena.add(std::string_view(log).substr(start, end - start));
        benchmark::DoNotOptimize(last);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_Baseline_LineSplitCopyIntoBlocks)->Unit(benchmark::kMillisecond);

void BM_ParseDiagnostics(benchmark::State& state)
{
    const auto& log = log50();
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::parseDiagnostics(log, std::nullopt));
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_ParseDiagnostics)->Unit(benchmark::kMillisecond);

void BM_OutputSummary(benchmark::State& state)
{
    const auto& log = log50();
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::outputSummary(log, std::nullopt));
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_OutputSummary)->Unit(benchmark::kMillisecond);

void BM_Parse50MBLog(benchmark::State& state)
{
    const auto& log = log50();
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::parseDiagnostics(std::nullopt, log));
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_Parse50MBLog)->Unit(benchmark::kMillisecond);

// Standard error as the build's runner parses it: it owns the captured text and hands it over,
// so the messages that stand in it as they are share it rather than being copied out.
void BM_Parse50MBLogSharingIt(benchmark::State& state)
{
    const auto& log = sharedLog50();
    for (auto _ : state)
        benchmark::DoNotOptimize(XcodebuildLogParser::parseDiagnostics(std::nullopt, *log, log));
    state.SetBytesProcessed(std::int64_t(state.iterations() * log->size()));
}
BENCHMARK(BM_Parse50MBLogSharingIt)->Unit(benchmark::kMillisecond);

// Standard error as the build's runner takes it: the logs of a run from its captured streams
// (summary, diagnostics, the joined output), the diagnostics sharing the text the run captured.
// Each round captures afresh, and lets go of the run's logs, outside the timing: the log is
// there before the runner reads it, and its memory goes whenever the logs do.
void BM_RunnerLogsOf50MBStandardError(benchmark::State& state)
{
    const auto& log = log50();
    for (auto _ : state) {
        state.PauseTiming();
        std::string captured = log;
        state.ResumeTiming();
        auto logs = XcodebuildExecutor::logsOfRun({}, std::move(captured));
        benchmark::DoNotOptimize(logs);
        state.PauseTiming();
        logs = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_RunnerLogsOf50MBStandardError)->Unit(benchmark::kMillisecond);

// The same with text on standard output too, as a real xcodebuild always writes some: 1 MiB of
// it, the summary's lines, before the 50 MiB of standard error.
void BM_RunnerLogsOf50MBStandardErrorWithOutput(benchmark::State& state)
{
    const auto& log = log50();
    static const std::string output = makeLog(1u << 20);
    for (auto _ : state) {
        state.PauseTiming();
        std::string capturedOutput = output;
        std::string capturedError = log;
        state.ResumeTiming();
        auto logs = XcodebuildExecutor::logsOfRun(std::move(capturedOutput), std::move(capturedError));
        benchmark::DoNotOptimize(logs);
        state.PauseTiming();
        logs = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * log.size()));
}
BENCHMARK(BM_RunnerLogsOf50MBStandardErrorWithOutput)->Unit(benchmark::kMillisecond);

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

// The plain split is the reference on both streams: it is what reading the log at all costs.
VORLIX_BENCH_RATIO_TARGET("BM_ParseDiagnostics", "BM_Baseline_LineSplit", 0.5);
VORLIX_BENCH_RATIO("BM_OutputSummary", "BM_Baseline_LineSplit");
VORLIX_BENCH_RATIO("BM_Parse50MBLog", "BM_Baseline_LineSplit");
VORLIX_BENCH_RATIO_TARGET("BM_Parse50MBLogSharingIt", "BM_Baseline_LineSplit", 0.5);
VORLIX_BENCH_RATIO_TARGET("BM_RunnerLogsOf50MBStandardError", "BM_Baseline_LineSplit", 0.5);
VORLIX_BENCH_RATIO_TARGET("BM_RunnerLogsOf50MBStandardErrorWithOutput", "BM_Baseline_LineSplit", 0.5);
// Against the copies standard error must make: one string per line as it once was, and the
// floor of writing every line out once.
VORLIX_BENCH_RATIO("BM_Parse50MBLog", "BM_Baseline_LineSplitCopy");
VORLIX_BENCH_RATIO("BM_Parse50MBLog", "BM_Baseline_LineSplitCopyIntoBlocks");
VORLIX_BENCH_RATIO("BM_Parse100kBLine", "BM_Baseline_LineSplit");

} // namespace

VORLIX_BENCH_MAIN();
