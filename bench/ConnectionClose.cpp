// Closing connections on the project server: two connections that each watch the same N projects
// (content, transcript and one file each) are closed one after the other, the second releasing
// every project's session; against a plain pass over the same subscriptions that collects the
// projects they name (the least any close has to do) in the same run. The ratio stays level as N
// grows when closing is linear in the connection's subscriptions and the projects it releases.
#include "AppServer/Connection/AppServerConnections.h"
#include "AppServer/Server/AppServer.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include "BenchAppServer.h"
#include "BenchRatio.h"
#include "BenchWait.h"
#include "Support/AppServer/RegistryAccess.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <stdlib.h>

using namespace vorlix;

namespace {

constexpr const char* watchedKinds[] = { "projectContent", "transcript", "fileText" };
// "App.swift" as a project file path travels.
constexpr const char* appSwiftPath = R"({"_storage":{"nullTerminatedStorage":[65,112,112,46,115,119,105,102,116,0]}})";

using Server = bench::BenchAppServer;

std::vector<AppServerClientMessage> watchRequests(int projects, const std::string& connection)
{
    std::vector<AppServerClientMessage> requests;
    for (int project = 0; project < projects; ++project) {
        const std::string id = "project-" + std::to_string(project);
        for (const char* kind : watchedKinds) {
            const std::string parameters = R"({"projectID":")" + id + R"(","path":)" + std::string(appSwiftPath) + "}";
            requests.push_back(AppServerClientMessage::SubscribeResource {
                AppServerSubscriptionID(connection + "-" + kind + "-" + id), kind, dataFromString(parameters) });
        }
    }
    return requests;
}

Task<AppServer::ConnectionID> openWatching(AppServer* server, std::vector<AppServerClientMessage> requests)
{
    const auto before = test::connections(*server).connectionIDs();
    auto opening = test::connections(*server).openConnection(AppServerConnectionSource::Local {});
    co_await std::move(opening);
    AppServer::ConnectionID id;
    for (const auto& candidate : test::connections(*server).connectionIDs())
        if (std::find(before.begin(), before.end(), candidate) == before.end())
            id = candidate;
    for (auto& request : requests) {
        auto handling = server->requestRouter().handle(std::move(request), id);
        try {
            co_await std::move(handling);
        } catch (const GenericError&) {
            // Opening a project's content is not built yet; its subscription is recorded first.
        }
    }
    co_return id;
}

void Baseline_CollectProjects(benchmark::State& state)
{
    Server host;
    const int projects = int(state.range(0));
    const auto first = bench::wait(openWatching(host.server.get(), watchRequests(projects, "a")));
    const auto second = bench::wait(openWatching(host.server.get(), watchRequests(projects, "b")));
    for (auto _ : state) {
        std::unordered_set<std::string> named;
        for (const auto& id : test::connections(*host.server).connectionIDs())
            for (const auto& projectID : host.server->connections().fileSubscriptions(id))
                named.insert(projectID.rawValue());
        benchmark::DoNotOptimize(named.size());
    }
    bench::wait(host.server->connections().closeConnection(first));
    bench::wait(host.server->connections().closeConnection(second));
}

void ConnectionClose_TwoConnectionsSharingProjects(benchmark::State& state)
{
    Server host;
    const int projects = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const auto first = bench::wait(openWatching(host.server.get(), watchRequests(projects, "a")));
        const auto second = bench::wait(openWatching(host.server.get(), watchRequests(projects, "b")));
        state.ResumeTiming();
        bench::wait(host.server->connections().closeConnection(first));
        bench::wait(host.server->connections().closeConnection(second));
    }
}

} // namespace

BENCHMARK(Baseline_CollectProjects)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConnectionClose_TwoConnectionsSharingProjects)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
VORLIX_BENCH_RATIO("ConnectionClose_TwoConnectionsSharingProjects/100", "Baseline_CollectProjects/100");
VORLIX_BENCH_RATIO("ConnectionClose_TwoConnectionsSharingProjects/1000", "Baseline_CollectProjects/1000");

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
