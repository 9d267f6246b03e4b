#pragma once

// A project server for benchmarks, under a folder of its own that goes with it; agents are
// never started and the service is never reached.
#include "AppServer/Server/AppServer.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Net/HTTP/URLSessionHTTPClient.h"

#include "BenchWait.h"

#include <filesystem>
#include <memory>
#include <string>

#include <stdlib.h>
#include "AI/Agent/AgentParameters.h"
#include "AI/Model/AIModel.h"
#include "AppServer/Ports/ConversationDiscovery.h"
#include "AppServer/Ports/ServiceGitCredentials.h"
#include "AppServer/Server/AgentProvisioning.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Event.h"
#include "Base/Core/UUID.h"
#include "BuildPipeline/Build/BuildSettings.h"
#include "Foundation/LogParser/Diagnostic.h"
#include "ProjectProtocol/Protocol/AppServerEvent.h"
#include "ProjectProtocol/Protocol/AppServerHello.h"
#include "ProjectProtocol/Protocol/AppServerRestoreTimelineContent.h"
#include "ProjectProtocol/Protocol/AppServerSendState.h"
#include "ProjectProtocol/Protocol/Conversation.h"
#include "ProjectProtocol/Protocol/ProjectFilePath.h"
#include "ProjectProtocol/Subscriptions/FileSubscriptions.h"
#include "ProjectProtocol/Subscriptions/GitHubSubscriptions.h"
#include "ProjectProtocol/Subscriptions/ProjectContentSubscription.h"
#include "ProjectProtocol/Subscriptions/RestoreTimelineSubscription.h"
#include "ProjectProtocol/Subscriptions/ShareAndRemixSubscriptions.h"
#include "ProjectProtocol/Subscriptions/SimulatorSubscription.h"
#include "ProjectProtocol/Subscriptions/TranscriptSubscription.h"
#include "Service/Records/AppIcon.h"
#include "Simulator/Preview/PreviewSlotID.h"
#include "Streaming/Messages/StreamMessages.h"
#include "Tools/CommandSocket/MCPCommandServer.h"
#include "Tools/Registry/VorlixMCPToolRegistry.h"
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>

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
        ServiceSession session { std::make_shared<URLSessionHTTPClient>(), VorlixClientEnvironment::makeLocal(1), [] { return std::string("token"); } };
        server = std::make_unique<AppServer>(std::move(session), "bench@example.com", std::move(environment));
    }
    ~BenchAppServer()
    {
        wait(server->projectRegistry().manifestWriter().finish());
        server.reset();
        std::filesystem::remove_all(base);
    }
};

} // namespace vorlix::bench
