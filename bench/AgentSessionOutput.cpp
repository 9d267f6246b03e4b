// Agent output is the server's hot path: every line an agent prints goes through its session
// (activity marked, queued, handed to the server one at a time). 100,000 short lines from a
// scripted agent through a session to its output callback, against a plain loop handing the
// same lines to the same callback (target: within 2x of the loop). The agent prints as a driver
// reading its pipe does, a thousand lines per read.
#include "AppServer/Server/AppServer.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "BenchRatio.h"
#include "BenchWait.h"
#include "Base/Async/PostTo.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace vorlix;

namespace {

constexpr std::size_t lineCount = 100000;

const std::vector<std::string>& agentLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> made;
        made.reserve(lineCount);
        for (std::size_t i = 0; i < lineCount; ++i)
            made.push_back(R"({"type":"stream_event","index":)" + std::to_string(i) + "}");
        return made;
    }();
    return lines;
}

// What the server's callback costs at least: a coroutine that looks at the line.
Task<> consume(std::shared_ptr<std::size_t> bytes, std::string line)
{
    *bytes += line.size();
    co_return;
}

AppServerAgentSession::OnOutput consumer(std::shared_ptr<std::size_t> bytes)
{
    return [bytes](std::string line) { return consume(bytes, std::move(line)); };
}

Task<> plainLoop(std::shared_ptr<std::size_t> bytes)
{
    const auto onOutput = consumer(bytes);
    for (const auto& line : agentLines())
        co_await onOutput(line);
}

void Baseline_PlainLoop(benchmark::State& state)
{
    auto bytes = std::make_shared<std::size_t>(0);
    for (auto _ : state)
        bench::wait(plainLoop(bytes));
    benchmark::DoNotOptimize(*bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lineCount));
}

// Prints the lines as a driver does: a pipe's worth at a time, back to the event loop between.
Task<> scriptedRun(AgentConnection::OutputHandler output)
{
    constexpr std::size_t linesPerRead = 1000;
    const auto& lines = agentLines();
    for (std::size_t at = 0; at < lines.size(); ++at) {
        output(lines[at]);
        if ((at + 1) % linesPerRead == 0) {
            Event nextRead;
            postTo(currentThreadContext(), [nextRead]() mutable { nextRead.set(); });
            co_await nextRead.wait();
        }
    }
}

// An agent that only prints the script; the session reads nothing of its lines here.
class ScriptedAgent final : public AgentConnection {
public:
    Task<> run(OutputHandler onOutput, std::stop_token) override { return scriptedRun(std::move(onOutput)); }
    void send(std::vector<ContentPart>) override { }
    void requestStop() override { }
    void forceStop() override { }
    std::vector<AgentParseResult> interpretOutput(std::string_view, const PermissionPolicy&) override { return {}; }
    std::optional<TurnResult> latestTurnResult() const override { return std::nullopt; }
};

Task<> throughSession(std::shared_ptr<std::size_t> bytes)
{
    AppServerAgentSession session(AgentProject::ID("bench"), std::nullopt, AIModel::Family::sonnet);
    Event exited;
    session.start(
        std::make_shared<ScriptedAgent>(), consumer(bytes),
        [exited](std::exception_ptr) mutable -> Task<> {
            exited.set();
            co_return;
        },
        [](Clock::Duration, std::stop_token) -> Task<> { co_return; });
    co_await exited.wait();
}

void AgentSession_LinesToOnOutput(benchmark::State& state)
{
    auto bytes = std::make_shared<std::size_t>(0);
    for (auto _ : state)
        bench::wait(throughSession(bytes));
    benchmark::DoNotOptimize(*bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lineCount));
}

} // namespace

BENCHMARK(Baseline_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(AgentSession_LinesToOnOutput)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("AgentSession_LinesToOnOutput", "Baseline_PlainLoop", 0.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
