// The end of an agent turn on a 5,000-file project with 20 files changed: from the agent's
// "result" line to the project's send state back at idle (the turn's messages closed, the turn
// result sent, the commit made, the restore timeline and the branch read, the push to the
// service's remote), against `git add -A`, `git commit` and `git push` run by Process on a
// project of the same size, in the same run (target: within 3x). The title query answers at
// once, since its time is the model's; the metadata sync, which follows idle, is left out. The
// remotes are git's HTTP backend, its header checked, as the tests serve it.
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Agents/AgentSessionRegistry.h"
#include "AppServer/Server/AppServer.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Base/Logging/Logger.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"
#include "Net/HTTP/URLSessionHTTPClient.h"
#include "Support/AppServer/RegistryAccess.h"
#include "Support/AppServer/ScriptedAgent.h"
#include "Support/GitHttpBackend.h"
#include "Support/HttpTestServer.h"

#include "BenchGit.h"
#include "BenchRatio.h"
#include "BenchScratch.h"
#include "BenchWait.h"
#include "Support/AppServer/StandaloneSessionProjects.h"
#include "Support/AppServer/TitleAnsweringAgent.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace vorlix;
using bench::git;
using bench::wait;
using bench::waitUntil;
namespace fs = std::filesystem;

namespace {

const AgentProject::ID projectID("p1");
const std::string initLine = R"({"type":"system","subtype":"init","session_id":"bench-session","model":"claude-sonnet-4-6"})";
const std::string assistantLine
    = R"({"type":"assistant","message":{"id":"msg_1","type":"message","model":"claude-sonnet-4-6","role":"assistant","content":[{"type":"text","text":"Done."}],"usage":{"input_tokens":3,"output_tokens":4}}})";
const std::string resultLine
    = R"({"type":"result","subtype":"success","is_error":false,"result":"Done","usage":{"input_tokens":1,"output_tokens":2,"cache_creation_input_tokens":0,"cache_read_input_tokens":0}})";

Task<std::optional<std::string>> benchTitle()
{
    co_return std::optional<std::string>("<commit_title>Bench turn</commit_title>");
}

class TurnEndServer : public AppServer {
public:
    TurnEndServer(ServiceSession session, std::string commitAuthorEmail, Environment environment)
        : AppServer(std::move(session), std::move(commitAuthorEmail),
              test::TitleAnsweringAgent::answering(std::move(environment), [](const AgentParameters&, std::stop_token) { return benchTitle(); }))
    {
    }
};

// The project and the baseline's copy of it, each with a served remote of its own, and the
// server whose turns end on the project.
struct Scene {
    bench::ScratchPath scratch { fs::temp_directory_path() / ("VorlixBench-TurnEnd-" + std::to_string(getpid())) };
    std::unique_ptr<test::HttpTestServer> service;
    std::unique_ptr<test::GitHttpBackend> backend;
    std::unique_ptr<TurnEndServer> server;
    test::ScriptedAgent agent;
    std::shared_ptr<AppServerConnection> connection;
    AppServer::ConnectionID connectionID;
    fs::path folder;
    fs::path baselineFolder;
    int round = 0;

    Scene()
    {
        const auto root = scratch.path();
        bench::useOwnHome(root / "home");
        ::setenv("GIT_COMMITTER_NAME", "Bench", 1);
        ::setenv("GIT_COMMITTER_EMAIL", "bench@example.com", 1);
        const auto work = root / "work";
        bench::makeFiveThousandFileProject(work);
        for (const char* name : { "p1", "baseline" }) {
            const auto remote = root / "served" / "repo" / name;
            fs::create_directories(remote);
            git(remote, { "init", "-q", "--bare", "-b", "main" });
            git(work, { "push", "-q", remote.string(), "main" });
        }

        service = std::make_unique<test::HttpTestServer>();
        backend = std::make_unique<test::GitHttpBackend>(root / "served", bench::serviceGitHeader("token"));
        service->setHandler([this](const test::HttpRequest& request) {
            if (request.path.starts_with("/repo/"))
                return backend->handle(request);
            // The service's list of projects, which the server reads again after each push.
            if (request.method == "GET" && request.path == "/projects/v2")
                return test::HttpResponse::json(200,
                    R"({"projects":[{"id":"p1","name":"Bench","created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z"}]})");
            // Each ended turn's report of its agent's send.
            if (request.path == "/messages/track-agent-send")
                return test::HttpResponse::json(200, R"({"tracked":true})");
            // The user's MCP servers, which the start of a turn asks for: none.
            return test::HttpResponse::json(200, R"({"servers":[]})");
        });
        // The conversation's metadata repository is not what a turn's end is measured by: the
        // user's setting leaves it out.
        auto defaults = UserDefaults::makeInMemory();
        defaults->set(TranscriptSyncingSetting::key, UserDefaults::Value(false));
        AppServer::Environment environment {
            .baseDirectoryURL = root / "base",
            .directoryEvents = [](fs::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; },
            .createAgent = [this](AgentParameters parameters) { return agent.connection(std::move(parameters)); },
            .defaults = defaults,
        };
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(service->port()),
            [] { return std::string("token"); });
        server = std::make_unique<TurnEndServer>(std::move(session), "bench@example.com", std::move(environment));

        folder = server->agentProvisioning().projectDirectoryURL(projectID);
        baselineFolder = root / "baseline";
        fs::create_directories(folder.parent_path());
        git(folder.parent_path(), { "clone", "-q", (root / "served" / "repo" / "p1").string(), folder.string() });
        git(folder, { "remote", "set-url", "origin", server->agentProvisioning().serviceGitRemoteURL("p1") });
        git(root, { "clone", "-q", (root / "served" / "repo" / "baseline").string(), baselineFolder.string() });
        git(baselineFolder, { "remote", "set-url", "origin", server->agentProvisioning().serviceGitRemoteURL("baseline") });
        git(baselineFolder, { "config", "user.name", "Bench" });
        git(baselineFolder, { "config", "user.email", "bench@example.com" });
        server->projectRegistry().registerProject(projectID, AppServerProjectRecord {});

        const auto before = test::connections(*server).connectionIDs();
        connection = wait(test::connections(*server).openConnection(AppServerConnectionSource::Local {}));
        for (const auto& id : test::connections(*server).connectionIDs())
            if (std::find(before.begin(), before.end(), id) == before.end())
                connectionID = id;
    }

    ~Scene()
    {
        test::agentSessions(*server).forceStopAll();
        wait(server->projectSessions().projectSession(projectID)->waitForGitWork());
        wait(server->connections().closeConnection(connectionID));
        wait(server->projectRegistry().manifestWriter().finish());
        server.reset();
    }

    // A turn under way whose agent has announced its session and answered, and waits for its end.
    std::shared_ptr<AppServerAgentSession> startTurn()
    {
        agent = test::ScriptedAgent {};
        agent.state->lines = { initLine, assistantLine };
        agent.state->release.emplace();
        wait(server->requestRouter().handle(AppServerClientMessage::SendMessage { projectID, std::nullopt,
                                                { ContentPart::text("Change twenty files") }, std::nullopt, std::nullopt },
            connectionID));
        auto session = test::agentSessions(*server).session(projectID);
        waitUntil([&] { return session->conversationID && session->messages.size() >= 2; });
        return session;
    }
};

Scene& scene()
{
    return bench::LoopScene<Scene>::get();
}

template<typename Function>
double seconds(Function&& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Baseline_GitAddCommitPush5000Files(benchmark::State& state)
{
    auto& s = scene();
    Logger::Capture quiet;
    const std::string header = "http.extraHeader=Authorization: " + bench::serviceGitHeader("token");
    for (auto _ : state) {
        bench::changeTwentyFiles(s.baselineFolder, ++s.round);
        state.SetIterationTime(seconds([&] {
            git(s.baselineFolder, { "add", "-A" });
            git(s.baselineFolder, { "commit", "-q", "-m", "Plain commit" });
            git(s.baselineFolder, { "-c", header, "push", "-q", "origin", "main" });
        }));
    }
}

void TurnEnd_ResultLineToIdle5000Files(benchmark::State& state)
{
    auto& s = scene();
    Logger::Capture quiet;
    for (auto _ : state) {
        bench::changeTwentyFiles(s.folder, ++s.round);
        const auto session = s.startTurn();
        state.SetIterationTime(seconds([&] {
            s.agent.state->output(std::string(resultLine));
            waitUntil([&] { return test::agentSessions(*s.server).session(projectID) != session; });
        }));
        if (!s.agent.state->requestStops)
            std::abort();
        wait(s.server->projectSessions().projectSession(projectID)->waitForGitWork());
    }
    if (git(s.folder, { "status", "--porcelain" }) != "")
        std::abort();
    // And every turn's commit reached the service's remote.
    if (git(s.folder, { "rev-parse", "HEAD" }) != git(s.scratch.path() / "served" / "repo" / "p1", { "rev-parse", "main" }))
        std::abort();
}

} // namespace

BENCHMARK(Baseline_GitAddCommitPush5000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(TurnEnd_ResultLineToIdle5000Files)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
VORLIX_BENCH_RATIO_TARGET("TurnEnd_ResultLineToIdle5000Files", "Baseline_GitAddCommitPush5000Files", 1.0 / 3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = vorlix::bench::runBenchmarks(argc, argv);
    bench::LoopScene<Scene>::end();
    return status;
}
