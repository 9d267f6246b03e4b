// The agent factory: the one file of the server that knows the agent drivers. Everything else
// drives an AgentConnection and asks it what it can do.
#include "AppServer/Server/AppServerEnvironment.h"

#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/Codex/CodexAgent.h"
#include "AppServer/Server/AppServer.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Files/AppPaths.h"

#include <memory>

namespace vorlix {

namespace {

constexpr double monitorLatency = 0.3;

Task<> forwardBatches(AsyncStream<DirectoryMonitor::Batch> batches, AppServerEnvironment::DirectoryEvents::Continuation events,
    std::stop_token stop)
{
    try {
        while (auto batch = co_await batches.next(stop)) {
            if (stop.stop_requested())
                break;
            events.yield({});
        }
    } catch (...) {
        events.finish();
        throw;
    }
    events.finish();
}

} // namespace

AppServerEnvironment AppServerEnvironment::live()
{
    return AppServerEnvironment {
        .baseDirectoryURL = AppPaths::library() / "Vorlix",
        .directoryEvents = [](std::filesystem::path folder) { return eventsPerBatch(DirectoryMonitor(folder, monitorLatency).events()); },
        .createAgent = createStandardAgent,
    };
}

AppServerEnvironment::DirectoryEvents AppServerEnvironment::eventsPerBatch(AsyncStream<DirectoryMonitor::Batch> batches)
{
    auto [stream, continuation] = DirectoryEvents::makeStream();
    auto reader = std::make_shared<TaskHandle>(
        [batches = std::make_shared<AsyncStream<DirectoryMonitor::Batch>>(std::move(batches)), continuation = continuation](std::stop_token stop) {
            return forwardBatches(std::move(*batches), continuation, stop);
        });
    // The consumer going away stops the reader; the handle is released with the handler.
    continuation.setOnTermination([reader](DirectoryEvents::Termination) mutable {
        reader->cancel();
        reader.reset();
    });
    return std::move(stream);
}

AppServerEnvironment::AgentProgram AppServerEnvironment::agentProgram(const std::optional<AIModel>& model)
{
    return model && std::holds_alternative<AIModel::GPTVersion>(model->value()) ? AgentProgram::codex : AgentProgram::claudeCode;
}

std::shared_ptr<AgentConnection> AppServerEnvironment::createStandardAgent(AgentParameters parameters)
{
    if (agentProgram(parameters.model) == AgentProgram::codex) {
        auto modelName = parameters.model->modelIdentifier();
        parameters.additionalDirectoryURLs.clear();
        return std::make_shared<CodexAgent>(
            CodexAgent::Configuration { std::move(parameters), std::move(modelName), "medium", std::nullopt });
    }
    return std::make_shared<ClaudeAgent>(ClaudeAgentConfiguration { std::move(parameters), false, false });
}

// The server names Claude Code's transcript folder of a project itself (it restores and lists
// those files); the name is the program's own convention.
std::string AppServer::claudeProjectFolderName(std::string_view path)
{
    return ClaudeTranscripts::projectFolderName(path);
}

} // namespace vorlix
