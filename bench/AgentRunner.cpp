// The agent runner's two hot paths against what they cannot do better than:
// - the streaming builder fed a 1 MiB tool input in 4 KiB deltas, with a snapshot after each,
//   against appending the same deltas to a string and parsing once (target under 3x);
// - 50 MB of standard-output lines through runAgentProcess against the bare Process line
//   stream of the same child (target under 1.2x).
// Each subject reports its ratio to the baseline measured just before it in the same run.
#include "AI/Agent/AgentProcess.h"
#include "BenchWait.h"
#include "AI/Agent/StreamingMessageBuilder.h"
#include "Base/JSON/JSONCodec.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace vorlix;

namespace {

double secondsPerIteration(const benchmark::State& state, std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count() / static_cast<double>(state.iterations());
}

// The baseline's time per iteration, by name, for the subject that follows it.
std::map<std::string, double>& baselines()
{
    static std::map<std::string, double> map;
    return map;
}

void reportRatio(benchmark::State& state, const std::string& baseline, double seconds)
{
    const auto it = baselines().find(baseline);
    if (it != baselines().end() && it->second > 0)
        state.counters["ratio"] = seconds / it->second;
}

using bench::wait;

// {"file_path":"…","content":"<1 MiB>"} cut into 4 KiB pieces.
std::vector<std::string> toolInputDeltas()
{
    std::string text = R"({"file_path":"/project/Sources/Big.swift","content":")";
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += "let value" + std::to_string(i) + " = \\\"text\\\" // line\\n";
    text += "\"}";
    std::vector<std::string> deltas;
    for (std::size_t at = 0; at < text.size(); at += 4096)
        deltas.push_back(text.substr(at, 4096));
    return deltas;
}

void BM_Baseline_AppendDeltasAndParseOnce(benchmark::State& state)
{
    const auto deltas = toolInputDeltas();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string text;
        for (const auto& delta : deltas)
            text += delta;
        benchmark::DoNotOptimize(JSONDecoder::parse(text));
    }
    baselines()["builder"] = secondsPerIteration(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_Baseline_AppendDeltasAndParseOnce)->Unit(benchmark::kMillisecond);

void BM_StreamingMessageBuilder_ToolInputDeltas(benchmark::State& state)
{
    const auto deltas = toolInputDeltas();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        StreamingMessageBuilder builder;
        builder.process({ StreamEvent::MessageStart { "msg", "req" } });
        builder.process({ StreamEvent::ContentBlockStart { "tool_use", "tool", "Write" } });
        for (const auto& delta : deltas) {
            StreamEvent::ContentBlockDelta event { "input_json_delta" };
            event.partialJson = delta;
            benchmark::DoNotOptimize(builder.process({ event }));
        }
        benchmark::DoNotOptimize(builder.process({ StreamEvent::ContentBlockStop {} }));
    }
    reportRatio(state, "builder", secondsPerIteration(state, std::chrono::steady_clock::now() - start));
}
BENCHMARK(BM_StreamingMessageBuilder_ToolInputDeltas)->Unit(benchmark::kMillisecond);

// About 50 MB of 100-byte lines.
const std::vector<std::string> childArguments { "sh", "-c",
    "yes 'agent output line of a typical streamed JSON event, about one hundred bytes long......' | head -c 50000000" };

void BM_Baseline_BareProcessLineStream(benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Process::Configuration configuration;
        configuration.arguments = childArguments;
        configuration.standardOutput = Process::Output::Lines;
        auto process = Process::start(std::move(configuration));
        auto read = [](Process* p) -> Task<std::size_t> {
            std::size_t lines = 0;
            auto stream = p->standardOutputLines();
            while (auto line = co_await stream.next())
                ++lines;
            co_await p->wait();
            co_return lines;
        };
        benchmark::DoNotOptimize(wait(read(process.get())));
    }
    baselines()["runner"] = secondsPerIteration(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_Baseline_BareProcessLineStream)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AgentRunner_OutputLines(benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::size_t lines = 0;
        AgentProcessRun run;
        run.configuration.arguments = childArguments;
        run.onOutputLine = [&](std::string) { ++lines; };
        auto whole = [](AgentProcessRun r) -> Task<bool> {
            co_await runAgentProcess(std::move(r), std::make_shared<AgentRunState>());
            co_return true;
        };
        wait(whole(std::move(run)));
        benchmark::DoNotOptimize(lines);
    }
    reportRatio(state, "runner", secondsPerIteration(state, std::chrono::steady_clock::now() - start));
}
BENCHMARK(BM_AgentRunner_OutputLines)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
