// The agent factory: the one file of the server that knows the agent drivers. Everything else
// drives an AgentConnection and asks it what it can do.
#include "AppServer/Agents/AppServerEnvironment.h"

#include "AI/ClaudeCode/ClaudeAgent.h"
#include "AI/Codex/CodexAgent.h"
#include "Base/Async/TaskHandle.h"
#include "Base/Files/AppPaths.h"

#include <memory>

namespace vorlix {

namespace {

constexpr double monitorLatency = 0.3;

// Turns each batch into one empty event, however many changes it holds: a batch of 200 changes
// gives one yield. Whichever way the loop ends, by the end of the batches, a stop or an exception,
// events is finished; a consumer waiting on it would otherwise not learn that nothing more comes.
// An exception then goes on to the task that runs this.
Task<> forwardBatches(AsyncStream<DirectoryMonitor::Batch> batches, AppServerEnvironment::DirectoryEvents::Continuation events,
    std::stop_token stop)
{
    try {
        while (auto batch = co_await batches.next(stop)) {
            // A stop asked for while a batch was on its way wins: that batch is dropped.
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
    // The stream sits behind a shared_ptr so that the lambda, whose captures are const, can move
    // it out into the coroutine. That empties it, so the lambda is good for one run.
    auto reader = std::make_shared<TaskHandle>(
        [batches = std::make_shared<AsyncStream<DirectoryMonitor::Batch>>(std::move(batches)), continuation = continuation](std::stop_token stop) {
            return forwardBatches(std::move(*batches), continuation, stop);
        });
    // The consumer going away stops the reader; the handle is released with the handler.
    continuation.setOnTermination([reader](DirectoryEvents::Termination) mutable {
        reader->cancel();
        reader.reset();
    });
    // A structured binding is not moved by a plain return, so the move is spelled out.
    return std::move(stream);
}

AppServerEnvironment::AgentProgram AppServerEnvironment::agentProgram(const std::optional<AIModel>& model)
{
    // The null check comes first: without a model there is no value to look into, and the answer
    // is claudeCode.
    return model && std::holds_alternative<AIModel::GPTVersion>(model->value()) ? AgentProgram::codex : AgentProgram::claudeCode;
}

std::shared_ptr<AgentConnection> AppServerEnvironment::createStandardAgent(AgentParameters parameters)
{
    if (agentProgram(parameters.model) == AgentProgram::codex) {
        // agentProgram answers codex only for a model that is set, so the dereference holds. The
        // name is read before parameters is moved into the configuration, which takes the model
        // with it.
        auto modelName = parameters.model->modelIdentifier();
        parameters.additionalDirectoryURLs.clear();
        return std::make_shared<CodexAgent>(
            CodexAgent::Configuration { std::move(parameters), std::move(modelName), "medium", std::nullopt });
    }
    return std::make_shared<ClaudeAgent>(ClaudeAgentConfiguration { std::move(parameters), false, false });
}

AppServerEnvironment::ModelService AppServerEnvironment::modelService(const std::optional<AIModel>& model)
{
    // Goes through agentProgram, like the folder below and the driver above, so a model cannot get
    // the driver of one program and the service or folder of the other.
    return agentProgram(model) == AgentProgram::codex ? ModelService::openAI : ModelService::anthropic;
}

std::filesystem::path AppServerEnvironment::agentConfigurationFolder(const std::filesystem::path& base, const std::optional<AIModel>& model)
{
    return base
        / (agentProgram(model) == AgentProgram::codex ? CodexTranscripts::configurationFolderName : ClaudeTranscripts::configurationFolderName);
}

std::vector<std::filesystem::path> AppServerEnvironment::agentSignOutRemovals(const std::filesystem::path& base)
{
    // Both programs are listed whatever model is in use, as the base folder can hold the files of
    // either.
    auto removals = ClaudeTranscripts::signOutRemovals(base / ClaudeTranscripts::configurationFolderName);
    for (auto& path : CodexTranscripts::signOutRemovals(base / CodexTranscripts::configurationFolderName))
        removals.push_back(std::move(path));
    return removals;
}

std::vector<std::filesystem::path> AppServerEnvironment::agentRestoreFolders(const std::filesystem::path& base)
{
    auto folders = CodexTranscripts::restoreFolders(base / CodexTranscripts::configurationFolderName);
    for (auto& folder : ClaudeTranscripts::restoreFolders(base / ClaudeTranscripts::configurationFolderName))
        folders.push_back(std::move(folder));
    return folders;
}

} // namespace vorlix
