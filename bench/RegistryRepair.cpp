// The registry repair that runs at every project-list subscription: each project's folder is
// walked for its newest file and its description read for a placeholder name. Against a plain
// recursive lstat walk of the same folders it should stay within 1.5 times the walk's time.
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Server/AgentProvisioning.h"
#include "AppServer/Sync/ServiceProjectList.h"

#include "BenchAppServer.h"
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

constexpr int projectCount = 200;
constexpr int filesPerProject = 500;

void writeSmallFile(const fs::path& path, std::string_view text)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static_cast<void>(::write(fd, text.data(), text.size()));
        ::close(fd);
    }
}

// 200 projects of 500 files, 50 to a folder, each with its description; every other one still
// carries the placeholder name, so its description is read too.
std::unique_ptr<bench::BenchAppServer> made;

bench::BenchAppServer& registry()
{
    if (!made) {
        auto server = std::make_unique<bench::BenchAppServer>();
        for (int p = 0; p < projectCount; ++p) {
            const AgentProject::ID projectID("project-" + std::to_string(p));
            const auto folder = server->server->agentProvisioning().projectDirectoryURL(projectID);
            for (int i = 0; i < filesPerProject; ++i) {
                const auto sub = folder / "App" / ("Folder" + std::to_string(i / 50));
                if (i % 50 == 0)
                    fs::create_directories(sub);
                writeSmallFile(sub / ("File" + std::to_string(i) + ".swift"), "let x = 1\n");
            }
            writeSmallFile(folder / "Project.json",
                R"({"targets":{"App":{"type":"application","info":{"properties":{"CFBundleDisplayName":"App )" + std::to_string(p) + R"("}}}}})");
            AppServerProjectRecord record;
            record.name = p % 2 == 0 ? "Project" : "Named " + std::to_string(p);
            server->server->projectRegistry().registerProject(projectID, std::move(record));
        }
        made = std::move(server);
    }
    return *made;
}

std::int64_t walked = 0;

int countEntry(const char*, const struct stat*, int, struct FTW*)
{
    ++walked;
    return 0;
}

void Baseline_LstatWalk(benchmark::State& state)
{
    auto& bench = registry();
    std::vector<fs::path> folders;
    for (const auto& projectID : bench.server->projectRegistry().projectIDs())
        folders.push_back(bench.server->agentProvisioning().projectDirectoryURL(projectID));
    for (auto _ : state) {
        walked = 0;
        for (const auto& folder : folders)
            ::nftw(folder.c_str(), countEntry, 64, FTW_PHYS);
        benchmark::DoNotOptimize(walked);
    }
    state.counters["entries"] = double(walked);
}

void RegistryRepair_LoadProjectsFromDisk(benchmark::State& state)
{
    auto& bench = registry();
    for (auto _ : state)
        bench::wait(bench.server->serviceProjectList().loadProjectsFromDisk());
    // The registry writes it queued are not left to pile up behind the measurement.
    bench::wait(bench.server->projectRegistry().manifestWriter().flush());
    state.counters["projects"] = double(bench.server->projectRegistry().projects().size());
}

} // namespace

BENCHMARK(Baseline_LstatWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(RegistryRepair_LoadProjectsFromDisk)->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO_TARGET("RegistryRepair_LoadProjectsFromDisk", "Baseline_LstatWalk", 1.0 / 1.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    // The server's folder goes while its event loop still runs.
    made.reset();
    return status;
}
