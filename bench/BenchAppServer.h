/*
 * Construction makes a temporary folder, then a server on it whose outside connections are
 * replaced by stubs or local settings; destruction takes these down in the reverse order, after
 * pending manifest writes.
 */
#pragma once

// A project server for benchmarks, under a folder of its own that goes with it; agents are
// never started and the service is never reached.
#include "AppServer/Server/AppServer.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include "BenchWait.h"
#include "Support/AppServer/StandaloneSessionProjects.h"

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>

namespace vorlix::bench {

struct BenchAppServer {
    std::filesystem::path base;
    std::unique_ptr<AppServer> server;

    BenchAppServer()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "VorlixBench-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        AppServer::Environment environment {
            .baseDirectoryURL = base,
            .directoryEvents = [](std::filesystem::path) { return AppServer::Environment::DirectoryEvents::makeStream().first; },
            .createAgent = [](AgentParameters) { return std::shared_ptr<AgentConnection> {}; },
        };
        auto session = test::standaloneServiceSession(std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(1), [] { return std::string("token"); });
        server = std::make_unique<AppServer>(std::move(session), "bench@example.com", std::move(environment));
    }
    ~BenchAppServer()
    {
        // The writer belongs to the server's registry, so it is waited for while the server still
        // exists; the folder goes last, when nothing of the server is left to use it.
        wait(server->projectRegistry().manifestWriter().finish());
        server.reset();
        std::filesystem::remove_all(base);
    }
};

} // namespace vorlix::bench
