#pragma once

#include "AI/Agent/AgentParameters.h"
#include "AI/Model/AIModel.h"
#include "Base/Async/Task.h"
#include "Service/Records/AgentProject.h"
#include "Tools/CommandSocket/MCPRunSecrets.h"

#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace vorlix {

// What a turn of a project's agent is given. The family is the conversation's, else the
// request's, else Sonnet's; the model is the family's current one.
struct TurnRequest {
    std::optional<AIModel::Family> family {};
    std::optional<std::string> conversationID {};
    std::optional<std::string> customInstructions {};
    std::optional<std::string> additionalSystemPrompt {};
};

// What the agents of a turn are started with: the parameters of the project's agents and the
// environment and credentials of each run.
class AgentTurnSetup {
public:
    virtual ~AgentTurnSetup() = default;

    // Everything a turn's agent is given, with a run secret of its own.
    virtual Task<AgentParameters> agentParameters(AgentProject::ID projectID, TurnRequest request, std::stop_token stop = {}) = 0;
    // What every agent of the family is given for the project, turn or not: its folders, its
    // model service with the session token, and the family's current model.
    virtual AgentParameters agentBaseParameters(const AgentProject::ID& projectID, AIModel::Family family) const = 0;
    // A secret for one run: the command socket serves the project it was issued for, and only that one.
    virtual std::string issueRunSecret(const AgentProject::ID& projectID) = 0;
    // Ends a run's secret once the agent process that holds it has ended (or will never start):
    // the command socket refuses it from then on.
    virtual void revokeRunSecret(const std::string& runSecret) = 0;
    // The secret the parameters carry to the agent; none for parameters made without one.
    static std::optional<std::string> runSecret(const AgentParameters& parameters)
    {
        const auto found = parameters.mcpEnvironment.find(std::string(MCPRunSecrets::environmentVariable));
        if (found == parameters.mcpEnvironment.end())
            return std::nullopt;
        return found->second;
    }
    virtual std::map<std::string, std::string> agentEnvironment(const std::string& projectID, const std::string& runSecret) const = 0;
};

} // namespace vorlix
