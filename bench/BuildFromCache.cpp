// A build of an unchanged, committed project served from the built-products cache (the input
// resolved, the key's git status, HEAD, Xcode version and SDK build read together, the app
// copied out of the cache), against `git status --porcelain` alone in the same repository.
#include "BuildPipeline/Executor/XcodebuildExecutor.h"
#include "Simulator/Models/DeveloperDirectory.h"

#include "BenchGit.h"
#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;
using namespace vorlix;
using vorlix::bench::ScratchPath;

// The stand-in system for the developer directory, a committed project of 5,000 files, and the
// request that builds it as an imported project, its app already in the cache.
struct Scene {
    ScratchPath scratch;
    fs::path repository;
    BuildSettings request;
};

BuildSettings requestFor(const fs::path& repository)
{
    ImportedXcodeProject project;
    project.rootURL = repository;
    ImportedXcodeProject::RunnableTarget target;
    target.container = ImportedXcodeProject::Container::xcodeProject(repository / "App.xcodeproj");
    target.schemeName = "App";
    target.targetName = "App";
    target.bundleIdentifier = "com.example.app";
    target.fullProductName = "App.app";
    project.runnableTargets = { target };
    return BuildSettings { BuildProject(ProjectReference(AgentProjectID("bench")), "App", "1.0", "17.0", {}, std::nullopt,
                               SymbolAppIconConfiguration::defaultConfiguration(), SupportedPlatforms(true, false, false, false)),
        BuildSettings::Source::imported(std::move(project)), BuildSettings::Destination::simulator(), Device::Family::iphone, std::nullopt,
        std::nullopt, std::nullopt };
}

const Scene& scene()
{
    static const Scene made = [] {
        std::string pattern = (fs::temp_directory_path() / "vorlix-build-cache-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        const fs::path root(pattern);
        bench::useOwnHome(root / "home");
        ::setenv("XDG_CACHE_HOME", (root / "home" / ".cache").c_str(), 1);
        ::setenv("VORLIX_SYSTEM_ROOT", (root / "system").c_str(), 1);
        const auto installed
            = bench::wait(Process::run({ .arguments = { VORLIX_XCODE_TOOLS, "install-system", (root / "system").string() } }));
        if (!installed.status.isSuccess())
            throw std::runtime_error("install-system failed: " + installed.standardError);
        const char* path = std::getenv("PATH");
        ::setenv("PATH", ((root / "system" / "usr" / "bin").string() + ":" + (path ? path : "")).c_str(), 1);
        bench::wait(DeveloperDirectory::developerDirectoryPath(true));

        const fs::path repository = root / "App";
        bench::makeFiveThousandFileProject(repository);
        BuildSettings request = requestFor(repository);

        // The app a first build would have left in the cache: a bundle of a few small files.
        const fs::path app = root / "Built" / "App.app";
        for (int i = 0; i < 20; ++i)
            bench::writeFile(app / ("Resource" + std::to_string(i) + ".txt"), std::string(4096, 'x'));
        bench::writeFile(app / "Info.plist", "<plist><dict/></plist>\n");
        const auto input = XcodebuildExecutor::ResolvedBuildInput::resolve(request);
        const auto key = bench::wait(XcodebuildExecutor::buildInputKey(request, input));
        if (!key)
            throw std::runtime_error("the committed project has no build-input key");
        XcodebuildExecutor::storeBuildInCache(*key, input.fullProductName, app);
        return Scene { ScratchPath(root), repository, std::move(request) };
    }();
    return made;
}

void BM_Baseline_GitStatus(benchmark::State& state)
{
    const Scene& s = scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::git(s.repository, { "status", "--porcelain" }));
}

void BM_BuildFromCache(benchmark::State& state)
{
    const Scene& s = scene();
    XcodebuildExecutor executor;
    for (auto _ : state) {
        const auto result = bench::wait(executor.build(s.request));
        if (!result.logs.output().empty())
            state.SkipWithError("xcodebuild ran: the cache missed");
    }
}

} // namespace

BENCHMARK(BM_Baseline_GitStatus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFromCache)->Unit(benchmark::kMillisecond);
// Under 3 times the baseline's time: the key's four reads run side by side.
VORLIX_BENCH_RATIO_TARGET("BM_BuildFromCache", "BM_Baseline_GitStatus", 1.0 / 3.0);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
