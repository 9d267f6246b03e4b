#include "AppServer/Server/AppServer.h"

#include "AppServer/Server/AppServerProjectSession.h"
#include "AppServer/Server/MetadataSync.h"
#include "AppServer/Server/ProjectRegistry.h"
#include "AppServer/Sync/ProjectSync.h"
#include "AppServer/Turns/TurnRunner.h"
#include "Base/Async/Clock.h"
#include "Base/Async/Background.h"
#include "Base/Async/LoggingFailure.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <map>

namespace vorlix {

std::optional<MetadataSyncCoordinator> AppServer::metadataCoordinator(const AgentProject::ID& projectID)
{
    return m_metadataSync->coordinator(projectID);
}

std::optional<MetadataSyncCoordinator> AppServer::makeMetadataCoordinator(const AgentProject::ID& projectID)
{
    const auto folder = MetadataGitRepository::directoryURL(m_environment.baseDirectoryURL, projectID.rawValue());
    const auto remote = MetadataGitRepository::remoteURL(m_session.environment.apiBaseURL(), projectID.rawValue());
    if (!folder || !remote)
        return std::nullopt;
    const QUrl remoteURL(QString::fromStdString(*remote));
    GitRepository repository(folder->lexically_normal(), m_agentProvisioning->serviceGitAuthHeaders(),
        remoteURL.adjusted(QUrl::RemovePath).toString().toStdString());
    // As the project's: whatever the metadata repository's configuration says of "origin", its
    // fetches and pushes reach the service's metadata remote and nothing else.
    repository.pinnedRemote = GitRepository::PinnedRemote { std::string(MetadataGitRepository::remoteName), *remote };
    // The agent of each family for this project, made when a conversation's files are asked for.
    std::map<AIModel::Family, AgentParameters> familyAgents;
    for (const auto family : AIModel::allFamilies)
        familyAgents.emplace(family, m_agentProvisioning->agentBaseParameters(projectID, family));
    MetadataSyncCoordinator coordinator(projectID.rawValue(),
        MetadataGitRepository(std::move(repository), m_agentProvisioning->commitAuthorEmail()), MetadataRepoWriter { *folder }, *remote,
        [createAgent = m_environment.conversationAgent, familyAgents = std::move(familyAgents)](
            AIModel::Family family) -> std::shared_ptr<const AgentConnection::StoredTranscripts> {
            std::shared_ptr<const AgentConnection> agent = createAgent(familyAgents.at(family));
            const auto* transcripts = agent ? agent->storedTranscripts() : nullptr;
            // Held with the agent that owns them.
            return transcripts ? std::shared_ptr<const AgentConnection::StoredTranscripts>(agent, transcripts) : nullptr;
        });
    QPointer<AppServer> self(this);
    coordinator.setListedConversationsHandler([self, projectID](std::vector<Conversation> listed) {
        if (self)
            self->m_projectSync->recordListedConversations(projectID, std::move(listed));
    });
    return coordinator;
}

Task<> AppServer::syncConversationMetadata(
    AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop)
{
    // Read each time: the settings pane switches it while the server runs.
    if (!settingValue<TranscriptSyncingSetting>(*m_environment.defaults))
        co_return;
    if (!m_projectRegistry->contains(projectID))
        co_return;
    auto session = m_projectRegistry->session(projectID);
    if (!session)
        co_return;
    const auto repository = session->gitRepository.repo;
    QPointer<AppServer> self(this);
    // A repository without commits is synced without a code commit.
    std::optional<std::string> head = co_await ignoringFailure(repository.revParseVerify("HEAD", stop));
    if (!self)
        co_return;
    // Looked up again: the registry may have changed while git ran.
    const auto* record = m_projectRegistry->record(projectID);
    if (!record)
        co_return;
    auto coordinator = metadataCoordinator(projectID);
    if (!coordinator)
        co_return;
    MetadataSyncCoordinator::ProjectConversations conversations { record->conversations, record->conversationID };
    std::optional<MetadataSyncCoordinator::TurnUsage> usage;
    if (turnResult)
        usage = MetadataSyncCoordinator::TurnUsage { turnResult->usage, turnResult->contextWindow };
    co_await coordinator->syncConversation(std::move(conversations), conversationID.rawValue(), std::move(head), std::move(usage), stop);
}

Task<StoredConversationLoadResult> AppServer::loadConversationMessages(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    std::shared_ptr<const AgentConnection> agent = conversationAgent(projectID, conversationID);
    if (!agent || !agent->storedTranscripts())
        co_return StoredConversationLoadResult {};
    // The worker holds the agent; it only reads what the agent was made with.
    auto load = [agent, sessionID = conversationID.rawValue()] { return agent->storedTranscripts()->loadConversation(sessionID); };
    co_return co_await runInBackground(std::move(load), stop);
}

Task<StoredConversationTail> AppServer::loadConversationTail(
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
    std::vector<Conversation> conversations;
    for (const auto& summary : summaries) {
        const Date createdAt = summary.createdAt.value_or(Clock::current().wallNow());
        const Date lastMessageAt = summary.lastMessageAt.value_or(createdAt);
        conversations.push_back(Conversation { Conversation::ID(summary.conversationID), "", createdAt, lastMessageAt });
    }
    std::stable_sort(conversations.begin(), conversations.end(), [](const Conversation& a, const Conversation& b) { return a.createdAt < b.createdAt; });
    return conversations;
}

} // namespace

Task<std::vector<Conversation>> AppServer::discoverStoredConversations(const AgentProject::ID& projectID, std::stop_token stop) const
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

Task<std::set<std::string>> AppServer::storedConversationIDs(AgentProject::ID projectID, std::stop_token stop) const
{
    std::vector<std::shared_ptr<const AgentConnection>> agents;
    for (const auto family : AIModel::allFamilies) {
        try {
            if (auto agent = m_environment.conversationAgent(m_agentProvisioning->agentBaseParameters(projectID, family)))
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
