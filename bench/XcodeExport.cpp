// Exporting an agent project of 2,000 source files as an Xcode project folder, against copying
// the same folder with std::filesystem::copy: the export copies the project once into the
// generator's workspace, writes the Xcode project there and renames the result into place.
#include "App/Projects/XcodeProjectFileDocument.h"
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCodec.h"

#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchSwiftProject.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

const std::filesystem::path& projectFolder()
{
    return bench::swiftProjectFolder("export");
}

const fs::path& exportFolder()
{
    static const bench::ScratchPath scratch = [] {
        const auto root = AppPaths::temporary() / fmt::format("vorlix-bench-exported-{}", ::getpid());
        fs::create_directories(root);
        return bench::ScratchPath(root);
    }();
    return scratch.path();
}

void Baseline_CopyFolder(benchmark::State& state)
{
    const auto& source = projectFolder();
    int run = 0;
    for (auto _ : state) {
        const auto copy = exportFolder() / fmt::format("copy-{}", run++);
        fs::copy(source, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(copy);
    }
}

void ExportAgentProject(benchmark::State& state)
{
    XcodeProjectFileDocument document;
    document.name = "Bench";
    document.defaultFilename = "Bench";
    document.source = XcodeProjectFileDocument::Source { XcodeProjectFileDocument::Source::Agent { projectFolder() } };
    int run = 0;
    for (auto _ : state) {
        const auto target = exportFolder() / fmt::format("export-{}", run++);
        document.exportTo(target);
        fs::remove_all(target);
    }
}

} // namespace

BENCHMARK(Baseline_CopyFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportAgentProject)->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("ExportAgentProject", "Baseline_CopyFolder", 0.5);

VORLIX_BENCH_MAIN();
