// What a running turn reports of its agent's silences, and the lookups the turn requests use.
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "Platform/CrashReporter/CrashReporter.h"

#include <chrono>

namespace vorlix {

void TurnRunner::reportAgentInactivity(const AgentProject::ID& projectID, Clock::Duration idle)
{
    // Any running turn of the project counts: the report is about the project's agent.
    if (!m_agentSessions.session(projectID))
        return;
    // Whole seconds: the fraction is dropped, not rounded.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(idle).count();
    CrashReporter::captureMessage(std::string(inactivityCheckpointMessage),
        { { "projectID", projectID.rawValue() }, { "cumulativeIdleSeconds", static_cast<std::int64_t>(seconds) } });
}

std::optional<AIModel::Family> TurnRunner::conversationModel(
    const AgentProject::ID& projectID, const Conversation::ID& conversationID) const
{
    return m_services.registry.conversationModel(projectID, conversationID);
}

} // namespace vorlix
