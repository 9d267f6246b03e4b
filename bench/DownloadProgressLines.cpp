// The download reporter over 100,000 lines of xcodebuild's progress against cutting the same
// text into lines alone, and the least any reporter of one stage per line can cost: cutting the
// lines and yielding a stage with a message of its own for each into the download's unbounded
// stream, with no line parsed or kept.
#include "BenchRatio.h"
#include "Base/Process/LineSplitter.h"
#include "Simulator/Runtimes/DownloadReporter.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

using namespace vorlix;

namespace {

constexpr int lineCount = 100'000;
// What the output is handed over in: the pieces a process's line stream gives.
constexpr std::size_t pieceSize = 64 * 1024;

const std::string& progressText()
{
    static const std::string text = [] {
        std::string out = "Preparing iOS 18.2 Simulator (22C150)…\n";
        for (int i = 1; i < lineCount - 1; ++i) {
            const double percent = 100.0 * i / lineCount;
            out += fmt::format("Downloading iOS 18.2 Simulator (22C150): {:.1f}% ({:.2f} GB of 7.5 GB)\n", percent, 7.5 * percent / 100);
        }
        out += "Installing iOS 18.2 Simulator (22C150)…\n";
        return out;
    }();
    return text;
}

void Baseline_SplitLines(benchmark::State& state)
{
    const std::string& text = progressText();
    for (auto _ : state) {
        LineSplitter splitter(DownloadLineReader::lineLimit);
        std::size_t lines = 0;
        const LineSplitter::Emit deliver = [&](std::string line) {
            benchmark::DoNotOptimize(line.data());
            ++lines;
        };
        for (std::size_t at = 0; at < text.size(); at += pieceSize)
            splitter.append(std::string_view(text).substr(at, pieceSize), deliver);
        splitter.finish(deliver);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

void DownloadReporter_ProgressLines(benchmark::State& state)
{
    const std::string& text = progressText();
    for (auto _ : state) {
        auto [stream, continuation] = AsyncStream<DownloadStage>::makeStream();
        DownloadReporter reporter(continuation);
        DownloadLineReader reader;
        const auto deliver = [&](std::string_view line) { reporter.handle(line, DownloadReporter::Stream::standardOutput); };
        for (std::size_t at = 0; at < text.size(); at += pieceSize)
            reader.append(std::string_view(text).substr(at, pieceSize), deliver);
        reader.finish(deliver);
        benchmark::DoNotOptimize(reporter.stdoutTranscript().size());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

void CuttingAndYieldingAlone(benchmark::State& state)
{
    const std::string& text = progressText();
    for (auto _ : state) {
        auto [stream, continuation] = AsyncStream<DownloadStage>::makeStream();
        DownloadLineReader reader;
        const auto deliver = [&](std::string_view) {
            static_cast<void>(continuation.yield(DownloadStage { std::string("Downloading 3.40 GB of 7.5 GB…"), 0.4533 }));
        };
        for (std::size_t at = 0; at < text.size(); at += pieceSize)
            reader.append(std::string_view(text).substr(at, pieceSize), deliver);
        reader.finish(deliver);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

} // namespace

BENCHMARK(Baseline_SplitLines)->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadReporter_ProgressLines)->Unit(benchmark::kMillisecond);
BENCHMARK(CuttingAndYieldingAlone)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO("CuttingAndYieldingAlone", "Baseline_SplitLines");
VORLIX_BENCH_RATIO_TARGET("DownloadReporter_ProgressLines", "Baseline_SplitLines", 0.5);

VORLIX_BENCH_MAIN();
