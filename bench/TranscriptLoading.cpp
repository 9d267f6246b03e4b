// The first snapshot of a transcript subscription: a 20 MB stored conversation loaded with a
// limit of 15 turns, against reading the file and splitting its lines alone (target: within 2x;
// it runs on every transcript subscription).
#include "AppServer/Registry/ProjectRegistry.h"
#include "BenchAppServer.h"
#include "BenchRatio.h"
#include "BenchScratch.h"
#include "Support/AppServer/ClaudeTranscriptFolder.h"
#include "Support/AppServer/TurnRunnerAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t transcriptSize = 20u << 20;
const AgentProject::ID projectID("bench-project");

// Turns as Claude Code stores them: a prompt, a tool call, its result and a reply of about a
// kilobyte each.
void writeTranscript(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string text(900, 'x');
    std::size_t written = 0;
    for (int turn = 0; written < transcriptSize; ++turn) {
        const auto n = std::to_string(turn);
        const std::string records = R"({"type":"user","sessionId":"conv","message":{"role":"user","content":"prompt )" + n + " " + text
            + "\"}}\n"
            + R"({"type":"assistant","sessionId":"conv","message":{"id":"m)" + n + R"(a","type":"message","model":"m","role":"assistant","content":[{"type":"tool_use","id":"t)"
            + n + R"(","name":"Bash","input":{"command":"echo )" + text + R"("}}],"usage":{"input_tokens":1,"output_tokens":1}}})" "\n"
            + R"({"type":"user","sessionId":"conv","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t)" + n
            + R"(","content":")" + text + R"("}]}})" "\n"
            + R"({"type":"assistant","sessionId":"conv","message":{"id":"m)" + n + R"(b","type":"message","model":"m","role":"assistant","content":[{"type":"text","text":")"
            + text + R"("}],"usage":{"input_tokens":1,"output_tokens":2}}})" "\n";
        out << records;
        written += records.size();
    }
}

struct Fixture {
    bench::BenchAppServer server;
    fs::path file;

    Fixture()
    {
        file = test::claudeTranscriptFolder(*server.server, projectID) / "conv.jsonl";
        writeTranscript(file);
        AppServerProjectRecord record;
        record.conversationID = Conversation::ID("conv");
        record.conversations = { Conversation { Conversation::ID("conv"), "Bench", Date {}, Date {} } };
        server.server->projectRegistry().registerProject(projectID, record);
    }
};

// Made on first use and dropped by main while the application still exists: the server's
// writer needs its event loop to end.
std::unique_ptr<Fixture>& fixtureSlot()
{
    static std::unique_ptr<Fixture> made;
    return made;
}

Fixture& fixture()
{
    if (!fixtureSlot())
        fixtureSlot() = std::make_unique<Fixture>();
    return *fixtureSlot();
}

void BM_Baseline_ReadAndSplitLines(benchmark::State& state)
{
    const auto& file = fixture().file;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string_view> lines;
        std::string_view rest(text);
        for (auto end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
            lines.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 1);
        }
        benchmark::DoNotOptimize(lines.data());
        bytes += text.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Real time: the load runs on a worker thread, so the main thread's CPU time says nothing.
BENCHMARK(BM_Baseline_ReadAndSplitLines)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadTranscript20MB(benchmark::State& state)
{
    auto& f = fixture();
    const auto size = fs::file_size(f.file);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto snapshot = bench::wait(test::turnRunner(*f.server.server).loadTranscript(projectID, 15));
        const auto& messages = std::get<TranscriptServerMessage::Snapshot>(snapshot.value).messages;
        if (messages.empty())
            state.SkipWithError("no messages loaded");
        benchmark::DoNotOptimize(messages.data());
        bytes += size;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LoadTranscript20MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("BM_LoadTranscript20MB", "BM_Baseline_ReadAndSplitLines", 0.5);

} // namespace

int main(int argc, char** argv)
{
    static const bench::ScratchPath home(fs::temp_directory_path() / ("VorlixBench-TranscriptLoading-" + std::to_string(::getpid())));
    bench::useOwnHome(home.path());
    QCoreApplication app(argc, argv);
    const int status = bench::runBenchmarks(argc, argv);
    fixtureSlot().reset();
    return status;
}
