// The rescan of a project after one edit (a full listing, then the delta against the listing
// before) against a plain recursive lstat walk of the same tree: the delta must stay linear,
// so at every size the rescan is within twice the walk's time.
#include "AppServer/Registry/ProjectFileScan.h"

#include "BenchRatio.h"
#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

// A project of `files` files, 50 to a folder, folders 20 to a parent: the shape of a source
// tree with its assets.
const fs::path& project(std::int64_t files)
{
    static std::map<std::int64_t, std::unique_ptr<bench::ScratchPath>> made;
    auto& slot = made[files];
    if (!slot) {
        slot = std::make_unique<bench::ScratchPath>(fs::temp_directory_path() / ("VorlixBench-Rescan-" + std::to_string(files) + "-" + std::to_string(getpid())));
        fs::remove_all(slot->path());
        for (std::int64_t i = 0; i < files; ++i) {
            const auto folder = slot->path() / ("Group" + std::to_string(i / 1000)) / ("Folder" + std::to_string(i / 50));
            if (i % 50 == 0)
                fs::create_directories(folder);
            const int fd = ::open((folder / ("File" + std::to_string(i) + ".swift")).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0) {
                static_cast<void>(::write(fd, "let x = 1\n", 10));
                ::close(fd);
            }
        }
    }
    return slot->path();
}

// Changes one file's size, as an edit does.
void edit(const fs::path& root, std::int64_t round)
{
    const int fd = ::open((root / "Group0" / "Folder0" / "File0.swift").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        const std::string text(std::size_t(10 + round % 7), 'x');
        static_cast<void>(::write(fd, text.data(), text.size()));
        ::close(fd);
    }
}

std::int64_t walked = 0;

int countEntry(const char*, const struct stat*, int, struct FTW*)
{
    ++walked;
    return 0;
}

void Baseline_LstatWalk(benchmark::State& state)
{
    const auto& root = project(state.range(0));
    std::int64_t round = 0;
    for (auto _ : state) {
        edit(root, round++);
        walked = 0;
        ::nftw(root.c_str(), countEntry, 64, FTW_PHYS);
        benchmark::DoNotOptimize(walked);
    }
    state.counters["entries"] = double(walked);
}

void ProjectRescan_AfterOneEdit(benchmark::State& state)
{
    const auto& root = project(state.range(0));
    auto before = scanProjectFiles(root);
    std::int64_t round = 0;
    std::size_t changes = 0;
    for (auto _ : state) {
        edit(root, round++);
        auto after = scanProjectFiles(root);
        changes = fileTreeDelta(before, after).size();
        before = std::move(after);
        benchmark::DoNotOptimize(changes);
    }
    state.counters["deltas"] = double(changes);
}

} // namespace

BENCHMARK(Baseline_LstatWalk)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectRescan_AfterOneEdit)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("ProjectRescan_AfterOneEdit/1000", "Baseline_LstatWalk/1000", 0.5);
VORLIX_BENCH_RATIO_TARGET("ProjectRescan_AfterOneEdit/10000", "Baseline_LstatWalk/10000", 0.5);
VORLIX_BENCH_RATIO_TARGET("ProjectRescan_AfterOneEdit/50000", "Baseline_LstatWalk/50000", 0.5);

VORLIX_BENCH_MAIN();
