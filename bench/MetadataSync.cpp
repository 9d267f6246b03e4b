// A conversation sync with a 20 MB transcript against copying the file and committing it with
// git run straight (target: within 2x), each iteration running both under the same load. The
// remote refuses at once (nothing listens), so the push costs a connection attempt only.
#include "AI/ClaudeCode/ClaudeTranscripts.h"
#include "AppServer/Metadata/MetadataSyncCoordinator.h"
#include "Base/Logging/Logger.h"
#include "BenchGit.h"
#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace vorlix;
using bench::git;
using bench::wait;
namespace fs = std::filesystem;

namespace {

// The folder's name is fixed by the first call and carries the process id, so two runs at once
// don't share repositories. Creating the directories again on later calls does nothing when they
// exist.
const fs::path& scratch()
{
    static const bench::ScratchPath folder(fs::temp_directory_path() / ("VorlixBench-MetadataSync-" + std::to_string(getpid())));
    fs::create_directories(folder.path());
    return folder.path();
}

// The name may hold slashes, as "Metadata/project" does, because the missing parents are created
// too. Name and email go into the repository's own config, so commits need no global git identity.
fs::path repository(const std::string& name)
{
    auto directory = scratch() / name;
    fs::create_directories(directory);
    git(directory, { "init", "-q", "-b", "main" });
    git(directory, { "config", "user.name", "Bench" });
    git(directory, { "config", "user.email", "bench@example.com" });
    git(directory, { "remote", "add", "origin", "http://127.0.0.1:9/metadata.git" });
    // Gives the branch a first commit, so the timed commits always add to an existing history.
    git(directory, { "commit", "-q", "--allow-empty", "-m", "Start" });
    return directory;
}

// The stream is a temporary, closed at the end of the statement, so the line is in the file before
// the caller starts its clock.
void appendTurn(const fs::path& transcript, int round)
{
    std::ofstream(transcript, std::ios::binary | std::ios::app) << "{\"type\":\"assistant\",\"round\":" << round << "}\n";
}

template<typename Function>
double seconds(Function&& function)
{
    auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SyncConversation20MB_vs_CopyAddCommit(benchmark::State& state)
{
    // Where Claude Code keeps the conversation of a project folder.
    const auto claude = std::make_shared<ClaudeTranscripts>(scratch() / "ClaudeConfig", scratch() / "project");
    const auto transcript = *claude->transcriptFile("conv");
    fs::create_directories(transcript.parent_path());
    {
        // Lines of 1,041 bytes are written until 20 MiB is reached: 20,146 of them, 20,971,986
        // bytes. The enclosing block closes the stream before the first turn is appended.
        std::ofstream out(transcript, std::ios::binary);
        const std::string line = "{\"type\":\"user\",\"message\":{\"content\":\"" + std::string(1000, 'x') + "\"}}\n";
        for (std::size_t written = 0; written < (20u << 20); written += line.size())
            out << line;
    }
    const auto plain = repository("plain");
    const auto metadata = repository("Metadata/project");
    MetadataSyncCoordinator coordinator("project", MetadataGitRepository(GitRepository(metadata), std::string("bench@example.com")),
        MetadataRepoWriter { metadata }, "http://127.0.0.1:9/metadata.git",
        [claude](AIModel::Family) -> std::shared_ptr<const AgentConnection::StoredTranscripts> { return claude; });
    Conversation conversation;
    conversation.id = Conversation::ID("conv");
    conversation.name = "Bench";
    const MetadataSyncCoordinator::ProjectConversations record { { conversation }, conversation.id };
    Logger::Capture quiet; // the refused push logs a failure each round

    int round = 0;
    double baseline = 0;
    double subject = 0;
    for (auto _ : state) {
        // Each side gets a new line just before its turn, outside the timing: the baseline sees
        // rounds 1, 3, 5 and the sync 2, 4, 6. Without it, later baseline rounds would leave git
        // commit nothing to commit, which it reports as an error.
        appendTurn(transcript, ++round);
        baseline += seconds([&] {
            // From the second iteration on the copy already exists, and without overwrite_existing
            // copy_file would fail.
            fs::copy_file(transcript, plain / "conv.jsonl", fs::copy_options::overwrite_existing);
            git(plain, { "add", "-A" });
            git(plain, { "commit", "-q", "-m", "Update conversation transcript" });
        });
        appendTurn(transcript, ++round);
        auto synced = seconds([&] { wait(coordinator.syncConversation(record, "conv", std::nullopt, std::nullopt)); });
        subject += synced;
        state.SetIterationTime(synced);
    }
    state.counters["baseline_ms"] = 1000 * baseline / double(state.iterations());
    // A ratio of the two totals, not a mean of per-round ratios: 2 means the syncs took twice as
    // long altogether.
    state.counters["ratio"] = subject / baseline;
}
// Manual time makes the reported figure the sync's alone; the appends and the baseline inside the
// loop don't count towards it.
BENCHMARK(BM_SyncConversation20MB_vs_CopyAddCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

int main(int argc, char** argv)
{
    bench::useOwnHome(scratch() / "home");
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
