#include "AppServer/Server/AppServerEnvironment.h"

#include "AI/ClaudeCode/ClaudeAgent.h"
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

bool isGPT(const std::optional<AIModel>& model)
{
    return model && std::holds_alternative<AIModel::GPTVersion>(model->value());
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

AppServerEnvironment::DriverConfiguration AppServerEnvironment::standardDriverConfiguration(AgentParameters parameters)
{
    if (isGPT(parameters.model)) {
        auto modelName = parameters.model->modelIdentifier();
        parameters.additionalDirectoryURLs.clear();
        return CodexAgent::Configuration { std::move(parameters), std::move(modelName), "medium", std::nullopt };
    }
    return ClaudeAgentConfiguration { std::move(parameters), false, false };
}

AgentHandle AppServerEnvironment::createStandardAgent(AgentParameters parameters)
{
    auto configuration = standardDriverConfiguration(std::move(parameters));
    if (auto* codex = std::get_if<CodexAgent::Configuration>(&configuration))
        return CodexAgent::makeHandle(std::move(codex->parameters));
    return ClaudeAgent::makeHandle(std::move(std::get<ClaudeAgentConfiguration>(configuration).parameters));
}

} // namespace vorlix
