#pragma once

#include "AI/Agent/AgentConnection.h"
#include "AI/Agent/AgentParameters.h"
#include "AI/Model/UserMCPServer.h"
#include "Base/Async/AsyncStream.h"
#include "Base/Async/Task.h"
#include "Base/Settings/UserDefaults.h"
#include "Service/Records/AgentProject.h"
#include "Foundation/DirectoryMonitor/DirectoryMonitor.h"

#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vorlix {

class SimulatorOperations;

// The project server's seams to the outside: where its base folder is, how a folder is
// watched, and how a coding agent is made. The application passes live(); tests pass their own.
struct AppServerEnvironment {
    // One batch of changes somewhere below a watched folder.
    struct DirectoryEvent {
        bool operator==(const DirectoryEvent&) const = default;
    };
    using DirectoryEvents = AsyncStream<DirectoryEvent>;

    // The agent program a model runs on; each keeps its own configuration folder in the base
    // folder and talks to its own model service.
    enum class AgentProgram { claudeCode, codex };

    std::filesystem::path baseDirectoryURL;
    // A new stream per call; may be called from any thread.
    std::function<DirectoryEvents(std::filesystem::path folder)> directoryEvents;
    // Builds a turn's driver without starting it; cannot fail.
    std::function<std::shared_ptr<AgentConnection>(AgentParameters parameters)> createAgent;
    // The settings the server reads (whether transcripts are synced): the application's own.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::standard();
    // Builds the agent a stored conversation belongs to, never run: to read what it stored or
    // to ask it a question on a fork of the conversation. May be called from any thread.
    std::function<std::shared_ptr<AgentConnection>(AgentParameters parameters)> conversationAgent = createStandardAgent;
    // GitHub's web host, ending in "/", that imported projects are cloned from; empty for
    // GitHub's own (tests give a local git host).
    QUrl gitHubWebBaseURL {};
    // The git headers a project's work carries to that host; empty for the server's own (an
    // installation token the service mints, for a GitHub import only). Tests give their host's.
    std::function<Task<std::optional<std::vector<std::string>>>(AgentProject::ID projectID, std::stop_token stop)> gitHubAuthHeaders {};
    // The user's MCP servers that a turn's agent is given; empty for the service's list.
    std::function<Task<std::vector<ResolvedUserMCPServer>>(std::stop_token stop)> userMCPServers {};
    // What the server's parts and its clients' requests reach of the previews, made once with
    // the server from the simulator sessions' own operations; empty for the sessions themselves.
    // Tests that need the platform's simulators stand in here, passing on what they keep.
    std::function<std::unique_ptr<SimulatorOperations>(SimulatorOperations& sessions)> simulatorOperations {};

    // Base folder "Vorlix" in the user's Library folder, folder monitors with a latency of
    // 0.3 seconds, and the standard agent creation.
    static AppServerEnvironment live();

    // One event per batch of the monitor's stream. Ending the returned stream ends the reading
    // of `batches` (and with it the monitor's watch); the end of `batches` ends it.
    static DirectoryEvents eventsPerBatch(AsyncStream<DirectoryMonitor::Batch> batches);

    // GPT models run on Codex, every other model and no model at all on Claude Code.
    static AgentProgram agentProgram(const std::optional<AIModel>& model);

    // The model service an agent program talks to.
    enum class ModelService { anthropic, openAI };
    static ModelService modelService(const std::optional<AIModel>& model);
    // The configuration folder in the base folder of the program the model runs on, as the
    // program's backend names it.
    static std::filesystem::path agentConfigurationFolder(const std::filesystem::path& base, const std::optional<AIModel>& model);
    // What a sign-out removes of every agent program's files, each backend's own list.
    static std::vector<std::filesystem::path> agentSignOutRemovals(const std::filesystem::path& base);
    // The folders in which a transcript restore of any agent program writes, where one cut
    // short may have left a temporary file.
    static std::vector<std::filesystem::path> agentRestoreFolders(const std::filesystem::path& base);
    // The standard creation, the only place that knows the drivers: Codex with reasoning effort
    // "medium" and no additional folders; Claude Code with its tools and without a fork.
    static std::shared_ptr<AgentConnection> createStandardAgent(AgentParameters parameters);
};

} // namespace vorlix
