#include "AppServer/Server/StoredTranscripts.h"

#include "AI/Agent/AgentConnection.h"
#include "AppServer/Ports/AgentTurnSetup.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Turns/TurnRunner.h"
#include "Base/Async/Background.h"
#include "Base/Async/Clock.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>

namespace vorlix {

StoredTranscripts::StoredTranscripts(Services services)
    : m_services(services)
{
}

std::shared_ptr<AgentConnection> StoredTranscripts::conversationAgent(
    const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID) const
{
    const auto family = (conversationID ? m_services.registry.conversationModel(projectID, *conversationID) : std::nullopt)
                            .value_or(Conversation::legacyDefaultModel);
    AgentParameters parameters;
    try {
        parameters = m_services.agentSetup.agentBaseParameters(projectID, family);
    } catch (const std::exception&) {
        // No folder can be named for such a project: no agent keeps anything of it.
        return nullptr;
    }
    return m_services.agents.conversationAgent(std::move(parameters));
}

Task<StoredConversationLoadResult> StoredTranscripts::loadConversationMessages(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    std::shared_ptr<const AgentConnection> agent = conversationAgent(projectID, conversationID);
    if (!agent || !agent->storedTranscripts())
        co_return StoredConversationLoadResult {};
    // The worker holds the agent; it only reads what the agent was made with.
    auto load = [agent, sessionID = conversationID.rawValue()] { return agent->storedTranscripts()->loadConversation(sessionID); };
    co_return co_await runInBackground(std::move(load), stop);
}

Task<StoredConversationTail> StoredTranscripts::loadConversationTail(
    AgentProject::ID projectID, Conversation::ID conversationID, std::int64_t turnLoadLimit, std::stop_token stop)
{
    std::shared_ptr<const AgentConnection> agent = conversationAgent(projectID, conversationID);
    if (!agent || !agent->storedTranscripts())
        co_return StoredConversationTail {};
    auto load = [agent, sessionID = conversationID.rawValue(), turnLoadLimit] {
        return agent->storedTranscripts()->loadConversationTail(sessionID, turnLoadLimit);
    };
    auto tail = co_await runInBackground(std::move(load), stop);
    if (tail)
        co_return std::move(*tail);
    // This agent's files are only read whole: the window is cut from all of it.
    auto loaded = co_await loadConversationMessages(std::move(projectID), std::move(conversationID), stop);
    const auto window = TurnRunner::transcriptWindow(loaded.messages, turnLoadLimit);
    loaded.messages.erase(loaded.messages.begin(), loaded.messages.begin() + static_cast<std::ptrdiff_t>(window.first));
    co_return StoredConversationTail { std::move(loaded), window.hasMoreHistory };
}

namespace {

std::vector<Conversation> conversationsIn(std::vector<AgentConnection::StoredTranscripts::ConversationSummary> summaries)
{
    // One "now" for every file without a time of its own, so that none of them sorts before
    // another by the moment it happened to be read.
    const Date now = Clock::current().wallNow();
    for (auto& summary : summaries)
        summary.createdAt = summary.createdAt.value_or(now);
    // Earliest first by the transcripts' own times, fractions of a second included; of two that
    // began at one instant the later written file comes last, so it is the one continued.
    std::sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
        if (*a.createdAt != *b.createdAt)
            return *a.createdAt < *b.createdAt;
        if (a.fileWrittenAt != b.fileWrittenAt)
            return a.fileWrittenAt < b.fileWrittenAt;
        return a.conversationID < b.conversationID;
    });
    std::vector<Conversation> conversations;
    for (const auto& summary : summaries) {
        const Date createdAt = *summary.createdAt;
        const Date lastMessageAt = summary.lastMessageAt.value_or(createdAt);
        conversations.push_back(Conversation { Conversation::ID(summary.conversationID), "", createdAt, lastMessageAt });
    }
    return conversations;
}

} // namespace

Task<std::vector<Conversation>> StoredTranscripts::discoverStoredConversations(const AgentProject::ID& projectID, std::stop_token stop) const
{
    // Conversations found on disk have no model recorded: they are the legacy default agent's.
    std::shared_ptr<const AgentConnection> agent = conversationAgent(projectID, std::nullopt);
    return runInBackground(
        [agent] {
            const auto* transcripts = agent ? agent->storedTranscripts() : nullptr;
            return transcripts ? conversationsIn(transcripts->projectConversations()) : std::vector<Conversation> {};
        },
        std::move(stop));
}

Task<std::set<std::string>> StoredTranscripts::storedConversationIDs(AgentProject::ID projectID, std::stop_token stop) const
{
    std::vector<std::shared_ptr<const AgentConnection>> agents;
    for (const auto family : AIModel::allFamilies) {
        try {
            if (auto agent = m_services.agents.conversationAgent(m_services.agentSetup.agentBaseParameters(projectID, family)))
                agents.push_back(std::move(agent));
        } catch (const std::exception&) {
            // No folder can be named for such a project: no agent holds anything of it.
        }
    }
    return runInBackground(
        [agents = std::move(agents)] {
            std::set<std::string> ids;
            for (const auto& agent : agents) {
                if (const auto* transcripts = agent->storedTranscripts())
                    ids.merge(transcripts->storedConversationIDs());
            }
            return ids;
        },
        std::move(stop));
}

} // namespace vorlix
