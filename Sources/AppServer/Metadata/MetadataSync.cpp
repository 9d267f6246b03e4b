/*
 * Keeps one metadata coordinator per project and starts syncs through it. A coordinator is built
 * from the project's folder, remote, credentials and agents when first asked for, then kept in a
 * map; callers get copies that share its state. Syncs take the conversations from the registry's
 * record just before they hand them to the coordinator. As they are coroutines that can outlive
 * this object, they hold it weakly and check it again after waiting for git.
 */
#include "AppServer/Metadata/MetadataSync.h"

#include "AppServer/Metadata/MetadataGitRepository.h"
#include "AppServer/Ports/AgentTurnSetup.h"
#include "AppServer/Ports/ServiceGitCredentials.h"
#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Registry/AppServerProjectSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Records/ServiceSession.h"
#include "AppServer/Registry/ProjectSessions.h"
#include "Base/Async/Detach.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"

#include <QPointer>
#include <QUrl>

#include <map>
#include <utility>

namespace vorlix {

namespace {

// Runs one operation in the background. The operation, the coordinator copy and the conversations
// live in this coroutine's frame or are moved on, so they last until the operation ends even if
// the project is removed from the map meanwhile.
Task<> runSync(QPointer<MetadataSync> sync, const ProjectRegistry* registry, AgentProject::ID projectID, MetadataSync::Operation operation)
{
    // Checked before the registry is touched, because the registry is only sure to exist as long
    // as the sync object does.
    if (!sync)
        co_return;
    const auto* record = registry->record(projectID);
    if (!record)
        co_return;
    auto coordinator = sync->coordinator(projectID);
    if (!coordinator)
        co_return;
    // Named first: g++ 12 frees a braced temporary inside a co_await expression twice.
    MetadataSyncCoordinator::ProjectConversations conversations { record->conversations, record->conversationID };
    co_await operation(*coordinator, std::move(conversations));
}

} // namespace

MetadataSync::MetadataSync(Services services)
    : m_services(std::move(services))
{
}

MetadataSync::~MetadataSync() = default;

std::optional<MetadataSyncCoordinator> MetadataSync::coordinator(const AgentProject::ID& projectID)
{
    // Asked before the map, so a coordinator kept for a project that has since lost its record is
    // not handed out.
    if (!m_services.registry.contains(projectID))
        return std::nullopt;
    if (auto existing = m_coordinators.find(projectID); existing != m_coordinators.end())
        return existing->second;
    auto made = makeCoordinator(projectID);
    // The map and the caller hold copies of one coordinator with one turn queue. A failed attempt
    // is not stored, so the next call tries again.
    if (made)
        m_coordinators.emplace(projectID, *made);
    return made;
}

std::optional<MetadataSyncCoordinator> MetadataSync::makeCoordinator(const AgentProject::ID& projectID)
{
    const auto folder = MetadataGitRepository::directoryURL(m_services.environment.baseDirectoryURL, projectID.rawValue());
    const auto remote = MetadataGitRepository::remoteURL(m_services.session.environment.apiBaseURL(), projectID.rawValue());
    if (!folder || !remote)
        return std::nullopt;
    // Removing the path leaves the scheme and host of the remote, which tell the repository for
    // which origin the auth headers are meant.
    const QUrl remoteURL(QString::fromStdString(*remote));
    GitRepository repository(folder->lexically_normal(), m_services.credentials.serviceGitAuthHeaders(),
        remoteURL.adjusted(QUrl::RemovePath).toString().toStdString());
    // As the project's: whatever the metadata repository's configuration says of "origin", its
    // fetches and pushes reach the service's metadata remote and nothing else.
    repository.pinnedRemote = GitRepository::PinnedRemote { std::string(MetadataGitRepository::remoteName), *remote };
    // The agent of each family for this project, made when a conversation's files are asked for.
    std::map<AIModel::Family, AgentParameters> familyAgents;
    // An entry is made for every listed family, which the at() lookup below relies on: it throws
    // for a family that is not in the map.
    for (const auto family : AIModel::allFamilies)
        familyAgents.emplace(family, m_services.agentSetup.agentBaseParameters(projectID, family));
    MetadataSyncCoordinator coordinator(projectID.rawValue(), MetadataGitRepository(std::move(repository), m_services.commitAuthorEmail),
        MetadataRepoWriter { *folder }, *remote,
        [createAgent = m_services.environment.conversationAgent, familyAgents = std::move(familyAgents)](
            AIModel::Family family) -> std::shared_ptr<const AgentConnection::StoredTranscripts> {
            std::shared_ptr<const AgentConnection> agent = createAgent(familyAgents.at(family));
            const auto* transcripts = agent ? agent->storedTranscripts() : nullptr;
            // Held with the agent that owns them.
            return transcripts ? std::shared_ptr<const AgentConnection::StoredTranscripts>(agent, transcripts) : nullptr;
        });
    // The handler is kept in the coordinator's state, which running syncs can hold longer than
    // this object lives. The weak pointer lets a late call do nothing, where a plain one would
    // dangle.
    QPointer<MetadataSync> self(this);
    coordinator.setListedConversationsHandler([self, projectID](std::vector<Conversation> listed) {
        if (self && self->m_listedConversations)
            self->m_listedConversations->recordListedConversations(projectID, std::move(listed));
    });
    return coordinator;
}

// Syncs one conversation after a turn, with the project's HEAD and the turn's usage. Each missing
// piece (setting off, no record, session or coordinator) ends it quietly. A cancellation from the
// coordinator reaches the caller.
Task<> MetadataSync::syncConversationMetadata(
    AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop)
{
    // Read each time: the settings pane switches it while the server runs.
    if (!settingValue<TranscriptSyncingSetting>(*m_services.environment.defaults))
        co_return;
    const ProjectRegistry& registry = m_services.registry;
    if (!registry.contains(projectID))
        co_return;
    auto session = m_services.sessions.session(projectID);
    if (!session)
        co_return;
    // Copied before the wait, so the git call does not depend on the session staying there.
    const auto repository = session->gitRepository;
    QPointer<MetadataSync> self(this);
    // A repository without commits is synced without a code commit.
    std::optional<std::string> head = co_await repository.headSHA(stop);
    // The registry and m_services may be used again only after this check, since this object may
    // have gone during the wait.
    if (!self)
        co_return;
    // Looked up again: the registry may have changed while git ran.
    const auto* record = registry.record(projectID);
    if (!record)
        co_return;
    auto found = coordinator(projectID);
    if (!found)
        co_return;
    MetadataSyncCoordinator::ProjectConversations conversations { record->conversations, record->conversationID };
    std::optional<MetadataSyncCoordinator::TurnUsage> usage;
    // Without a turn result the usage stays absent, and the session file is then written without
    // token counts or context window.
    if (turnResult)
        usage = MetadataSyncCoordinator::TurnUsage { turnResult->usage, turnResult->contextWindow };
    co_await found->syncConversation(std::move(conversations), conversationID.rawValue(), std::move(head), std::move(usage), stop);
}

void MetadataSync::syncInBackground(const AgentProject::ID& projectID, Operation operation)
{
    // The weak pointer is made here, while this is certainly alive; exceptions that leave the
    // coroutine have no awaiting caller to go to.
    detach(runSync(QPointer<MetadataSync>(this), &m_services.registry, projectID, std::move(operation)), m_services.logger);
}

} // namespace vorlix
