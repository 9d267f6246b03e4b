// The ditto stand-in zipping an Icon Composer folder of 200 files, against Info-ZIP's zip -r of
// the same folder; both are started as programs, as the icon installer starts ditto.
#include "BenchRatio.h"
#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared at global scope because inside the unnamed namespace it would name a different
// variable, not the C library's.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vorlix::bench::ScratchPath;

// Both benchmarks archive this one folder, which is filled on the first call, before their timing
// loops start.
const ScratchPath& scratch()
{
    static const ScratchPath folder = [] {
        // mkdtemp overwrites the six X characters with a unique suffix, so the pattern has to be a
        // writable string.
        std::string pattern = (fs::temp_directory_path() / "vorlix-ditto-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        const fs::path icon = fs::path(pattern) / "AppIcon.icon";
        fs::create_directories(icon / "Assets");
        std::ofstream(icon / "icon.json") << R"({"groups":[{"layers":[]}]})";
        // Layers of a few kilobytes, as an icon's drawings are.
        for (int i = 0; i < 199; ++i) {
            std::ofstream layer(icon / "Assets" / ("layer-" + std::to_string(i) + ".svg"), std::ios::binary);
            for (int line = 0; line < 60; ++line)
                layer << "<path d=\"M" << i << ' ' << line << " L" << line * 7 % 1024 << ' ' << i * 13 % 1024 << " Z\"/>\n";
        }
        return ScratchPath(fs::path(pattern));
    }();
    return folder;
}

void runProgram(benchmark::State& state, const std::string& program, std::vector<std::string> arguments, const fs::path& folder)
{
    // These pointers lead into the strings of the by-value parameter, which must stay unchanged
    // until the spawn; the null pointer ends the list.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child changes directory, so the relative archive and icon names resolve in the
    // folder while the benchmark's own working directory stays put.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = 0;
    int status = 0;
    // waitpid runs only after a successful spawn, and waiting puts the program's whole run inside
    // the timing. A signal or nonzero exit marks the benchmark as failed.
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0 || ::waitpid(child, &status, 0) != child
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        state.SkipWithError(("cannot run " + program).c_str());
    posix_spawn_file_actions_destroy(&actions);
}

void BM_Baseline_ZipRecursive(benchmark::State& state)
{
    const auto& folder = scratch().path();
    for (auto _ : state) {
        // zip updates an archive that already exists, so the previous one is removed to make each
        // pass start from nothing. Removing a missing file on the first pass is no error.
        fs::remove(folder / "zip.zip");
        runProgram(state, "/usr/bin/zip", { "zip", "-qry", "zip.zip", "AppIcon.icon" }, folder);
    }
}

void BM_DittoCreate(benchmark::State& state)
{
    const auto& folder = scratch().path();
    // The child sees "ditto" as argv[0], whatever the path of the program started.
    for (auto _ : state)
        runProgram(state, VORLIX_XCODE_TOOLS, { "ditto", "-c", "-k", "--rsrc", "--keepParent", "AppIcon.icon", "ditto.zip" }, folder);
}

} // namespace

BENCHMARK(BM_Baseline_ZipRecursive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DittoCreate)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("BM_DittoCreate", "BM_Baseline_ZipRecursive", 0.5);

VORLIX_BENCH_MAIN();
