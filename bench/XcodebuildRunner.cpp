// A build's xcodebuild run printing a 16 MiB log, through the runner (the developer directory,
// the child, both streams collected, the log parsed), against cat printing the same file
// through Process and the same parse of its text.
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Foundation/LogParser/XcodebuildLogParser.h"

#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using namespace vorlix;
using vorlix::bench::ScratchPath;

// The stand-in system for the developer directory, an xcodebuild ahead of it on PATH that
// prints its argument's file, and that file: compiler lines with a located error every 50.
const fs::path& logFile()
{
    // The setup runs on the first call and also changes the environment of the whole process. If
    // it throws, the static stays uninitialised and the next call tries again.
    static const ScratchPath scratch([] {
        // mkdtemp replaces the X's inside the string itself, so root may be built from it only
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "vorlix-xcodebuild-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        const fs::path root(pattern);
        bench::useOwnHome(root / "home");
        ::setenv("VORLIX_SYSTEM_ROOT", (root / "system").c_str(), 1);
        const auto installed
            = bench::wait(Process::run({ .arguments = { VORLIX_XCODE_TOOLS, "install-system", (root / "system").string() } }));
        if (!installed.status.isSuccess())
            throw std::runtime_error("install-system failed: " + installed.standardError);
        fs::create_directories(root / "tools");
        // The temporary stream closes the file at the end of this statement, before it is made
        // executable and run. With exec, cat takes the shell's place, so the process being waited
        // for is the one that prints.
        std::ofstream(root / "tools" / "xcodebuild") << "#!/bin/sh\nexec cat \"$1\"\n";
        // A newly written file has no execute permission, and the PATH search would pass over the
        // script without it.
        fs::permissions(root / "tools" / "xcodebuild", fs::perms::owner_all);
        // The tools folder goes first so that this xcodebuild is found ahead of an installed one.
        // An unset PATH counts as empty.
        const char* path = std::getenv("PATH");
        ::setenv(
            "PATH", ((root / "tools").string() + ":" + (root / "system" / "usr" / "bin").string() + ":" + (path ? path : "")).c_str(), 1);

        std::ofstream log(root / "build.log", std::ios::binary);
        std::size_t written = 0;
        for (int i = 0; written + 200 < XcodebuildExecutor::outputLimit; ++i) {
            std::string line = i % 50 == 0
                ? "/Users/me/App/Sources/File" + std::to_string(i) + ".swift:12:5: error: cannot find 'x' in scope\n"
                : "CompileSwift normal arm64 /Users/me/App/Sources/File" + std::to_string(i) + ".swift (in target 'App')\n";
            log << line;
            written += line.size();
        }
        return ScratchPath(root);
    }());
    static const fs::path file = scratch.path() / "build.log";
    return file;
}

void BM_Baseline_CatAndParse(benchmark::State& state)
{
    const fs::path& file = logFile();
    for (auto _ : state) {
        // Both limits are raised to the runner's constant so that the whole log is collected here
        // too, and both sides parse the same amount of text.
        const auto result = bench::wait(Process::run({ .arguments = { "cat", file.string() },
            .standardOutputLimit = XcodebuildExecutor::outputLimit,
            .standardErrorLimit = XcodebuildExecutor::outputLimit }));
        benchmark::DoNotOptimize(XcodebuildLogParser::outputSummary(result.standardOutput, result.standardError));
        benchmark::DoNotOptimize(XcodebuildLogParser::parseDiagnostics(result.standardOutput, result.standardError));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_RunXcodebuild(benchmark::State& state)
{
    const fs::path& file = logFile();
    for (auto _ : state) {
        const auto result = bench::wait(XcodebuildExecutor::runXcodebuild({ file.string() }));
        // The log is full of located errors, so an empty list means that it was not read or not
        // parsed, and the time would mean nothing.
        if (result.logs.diagnostics.empty())
            state.SkipWithError("no diagnostics");
    }
    // Iterations times file size lets the library report throughput in bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

} // namespace

BENCHMARK(BM_Baseline_CatAndParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunXcodebuild)->Unit(benchmark::kMillisecond);
// Under 1.2 times the baseline's time.
VORLIX_BENCH_RATIO_TARGET("BM_RunXcodebuild", "BM_Baseline_CatAndParse", 1.0 / 1.2);

// The application object exists before the benchmarks start and outlives them. The log file is set
// up inside the first benchmark that asks for it, so its child process also starts after this
// point.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
