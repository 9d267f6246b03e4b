// Generating the Xcode project of a project folder with 2,000 source files, against copying the
// same folder tree: every build copies the folder anyway, so the copy is the floor the
// generator (which copies too, then reads the sources and writes the project) is held to.
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCodec.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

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
    return bench::swiftProjectFolder("generation");
}

void Baseline_CopyFolder(benchmark::State& state)
{
    const auto& source = projectFolder();
    int run = 0;
    for (auto _ : state) {
        const auto copy = AppPaths::temporary() / fmt::format("bench-copy-{}", run++);
        fs::create_directory(copy);
        for (const auto& entry : fs::directory_iterator(source))
            fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove_all(copy);
    }
}

void GenerateProject(benchmark::State& state)
{
    const auto& source = projectFolder();
    const XcodeProjectGenerator generator { "VorlixBench" };
    for (auto _ : state) {
        const auto generated = generator.generate(source);
        benchmark::DoNotOptimize(generated.projectURL);
        fs::remove_all(generated.workspaceURL);
    }
}

} // namespace

BENCHMARK(Baseline_CopyFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GenerateProject)->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("GenerateProject", "Baseline_CopyFolder", 0.25);

VORLIX_BENCH_MAIN();
