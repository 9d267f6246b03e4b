// Generating the Xcode project of a project folder with 2,000 source files, against copying the
// same folder tree: every build copies the folder anyway, so the copy is the floor the
// generator (which copies too, then reads the sources and writes the project) is held to.
#include "Base/Files/AppPaths.h"
#include "Base/JSON/JSONCodec.h"
#include "XcodeProject/Generator/XcodeProjectGenerator.h"

#include "BenchRatio.h"
#include "BenchScratch.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

using namespace vorlix;

namespace {

namespace fs = std::filesystem;

constexpr int folderCount = 20;
constexpr int filesPerFolder = 100;

// An app of 2,000 Swift files in 20 feature folders, with an asset catalog and an Info.plist.
const fs::path& projectFolder()
{
    static const bench::ScratchPath scratch = [] {
        const auto root = fs::temp_directory_path() / fmt::format("vorlix-bench-generation-{}", ::getpid());
        fs::create_directories(root / "App/Assets.xcassets");
        std::ofstream(root / "App/Assets.xcassets/Contents.json") << R"({"info":{"author":"xcode","version":1}})";
        for (int folder = 0; folder < folderCount; ++folder) {
            const auto features = root / "App" / fmt::format("Feature{}", folder);
            fs::create_directories(features);
            for (int file = 0; file < filesPerFolder; ++file)
                std::ofstream(features / fmt::format("Feature{}View{}.swift", folder, file))
                    << fmt::format("import SwiftUI\n\nstruct Feature{}View{}: View {{\n    var body: some View {{ Text(\"{}\") }}\n}}\n",
                           folder, file, file);
        }
        const JSON description { { "name", "Bench" },
            { "targets",
                { { "App",
                    { { "type", "application" }, { "platform", "iOS" }, { "deploymentTarget", "26.0" },
                        { "sources", JSON::array({ "App" }) },
                        { "settings", { { "base", { { "PRODUCT_BUNDLE_IDENTIFIER", "com.example.bench" } } } } },
                        { "info", { { "path", "App/Info.plist" }, { "properties", { { "CFBundleDisplayName", "Bench" } } } } } } } } } };
        std::ofstream(root / "Project.json") << description.dump(2);
        return bench::ScratchPath(root);
    }();
    return scratch.path();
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
