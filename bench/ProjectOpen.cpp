// Opening a 10,000-file project that is already in step with the service, up to its first
// snapshot (the sync through the project's git chain, the record refresh, the session's scan
// and the branch read), against `git fetch` from the same remote plus the plain scan of the
// tree, in the same run (target: within 1.5x). The remote is git's HTTP backend, its header
// checked, as the tests serve it.
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Registry/ProjectFileScan.h"
#include "AppServer/Projects/ProjectTracking.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Sync/ProjectOpening.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/GitHttpBackend.h"
#include "Support/HttpTestServer.h"

#include "BenchGit.h"
#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"
#include "Support/AppServer/StandaloneSessionProjects.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace vorlix;
using bench::git;
using bench::wait;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 10000;

// One project folder in step with its served remote, and the server that opens it.
struct Scene {
    bench::ScratchPath scratch { fs::temp_directory_path() / ("VorlixBench-ProjectOpen-" + std::to_string(getpid())) };
    std::unique_ptr<test::HttpTestServer> service;
    std::unique_ptr<test::GitHttpBackend> backend;
    std::unique_ptr<AppServer> server;
    fs::path folder;
    const AgentProject::ID projectID { "p1" };

    Scene()
    {
        const auto root = scratch.path();
        bench::useOwnHome(root / "home");
        ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "bench@example.com", 1);
        UserDefaults::standard()->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        const auto remote = root / "served" / "repo" / "p1";
        fs::create_directories(remote);
        git(remote, { "init", "-q", "--bare", "-b", "main" });
        // The whole tree as one commit, written by fast-import.
        std::string stream = "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata 5\nFirst\n";
        for (int i = 0; i < fileCount; ++i) {
            const std::string text = "let x" + std::to_string(i) + " = 1\n";
            stream += "M 100644 inline App/Group" + std::to_string(i / 1000) + "/Folder" + std::to_string(i / 50) + "/File" + std::to_string(i)
                + ".swift\ndata " + std::to_string(text.size()) + "\n" + text;
        }
        git(remote, { "fast-import", "--quiet" }, stream);

        service = std::make_unique<test::HttpTestServer>();
        backend = std::make_unique<test::GitHttpBackend>(root / "served", bench::serviceGitHeader("token"));
        service->setHandler([this](const test::HttpRequest& request) {
            if (request.path.starts_with("/repo/"))
                return backend->handle(request);
            return test::HttpResponse::json(200, "{}");
        });
        AppServer::Environment environment {
            .baseDirectoryURL = root / "base",
            .directoryEvents = [](fs::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; },
            .createAgent = [](AgentParameters) { return std::shared_ptr<AgentConnection> {}; },
        };
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(service->port()),
            [] { return std::string("token"); });
        server = std::make_unique<AppServer>(std::move(session), "bench@example.com", std::move(environment));
        folder = server->agentProvisioning().projectDirectoryURL(projectID);
        fs::create_directories(folder.parent_path());
        git(folder.parent_path(), { "clone", "-q", remote.string(), folder.string() });
        git(folder, { "remote", "set-url", "origin", server->agentProvisioning().serviceGitRemoteURL("p1") });
        server->projectRegistry().registerProject(projectID, AppServerProjectRecord {});
    }

    ~Scene()
    {
        wait(server->projectRegistry().manifestWriter().finish());
        server.reset();
    }
};

Scene& scene()
{
    return bench::LoopScene<Scene>::get();
}

void Baseline_FetchAndScan(benchmark::State& state)
{
    auto& s = scene();
    Logger::Capture quiet;
    std::size_t entries = 0;
    for (auto _ : state) {
        git(s.folder, { "-c", "http.extraHeader=Authorization: " + bench::serviceGitHeader("token"), "fetch", "-q", "origin" });
        entries = scanProjectFiles(s.folder).size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}

void ProjectOpen_InSync(benchmark::State& state)
{
    auto& s = scene();
    Logger::Capture quiet;
    // No connection holds the subscription: the snapshot is built and then dropped.
    const AppServer::ConnectionID nobody { UUID::random() };
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh open: no session with its scan, no branch read yet.
        test::projectSessions(*s.server).removeSession(s.projectID);
        s.server->projectTracking().removeProject(s.projectID);
        state.ResumeTiming();
        wait(s.server->projectOpening()
                 .openProjectContent(nobody, AppServerSubscriptionID("content"), ProjectContentSubscription { AgentProjectID("p1") }));
        state.PauseTiming();
        // The backfill the open starts ends before the next round.
        if (auto coordinator = s.server->metadataSync().coordinator(s.projectID))
            while (coordinator->isSyncInProgress())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
    }
    // After the loop nothing is timed (and pausing would stop the run).
    if (!quiet.contains("Synced with remote for project p1"))
        state.SkipWithError("the open did not sync");
}

} // namespace

BENCHMARK(Baseline_FetchAndScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProjectOpen_InSync)->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO_TARGET("ProjectOpen_InSync", "Baseline_FetchAndScan", 1.0 / 1.5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = bench::runBenchmarks(argc, argv);
    bench::LoopScene<Scene>::end();
    return status;
}
