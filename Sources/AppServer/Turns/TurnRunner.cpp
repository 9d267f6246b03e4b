// The runner made, a project's agent session found or made, and its conversation named.
#include "AppServer/Turns/TurnRunner.h"
#include "AppServer/Agents/AppServerAgentSession.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Ports/ConversationMetadataSync.h"
#include "AppServer/Ports/ConversationRecords.h"
#include "AppServer/Ports/RemoteSync.h"
#include "AppServer/Ports/StoredConversations.h"
#include "AppServer/Ports/TurnCommits.h"
#include "Base/Async/Detach.h"
#include "Base/Text/VisibleLine.h"
#include "Net/LocalService/LocalServiceLease.h"

#include <QPointer>

namespace vorlix {

namespace {

// A conversation keeps at most this many characters of its title, and this many bytes.
constexpr std::size_t conversationTitleLength = 60;
constexpr std::size_t conversationTitleBytes = 1024;

Task<> commitInBackground(
    QPointer<TurnRunner> turns, AgentProject::ID projectID, std::optional<Conversation::ID> conversationID, std::optional<std::string> commitTitle)
{
    if (turns)
        co_await turns->commitTurnChanges(std::move(projectID), std::move(conversationID), std::move(commitTitle));
}

} // namespace

TurnRunner::TurnRunner(Services services)
    : m_services(std::move(services))
    , m_agentSessions(m_services.agentSessions)
{
    // The turns of a service that went are stopped at once: their agents hold its address and
    // the session token, and whatever takes the port next is no service of this user's.
    if (auto* lease = LocalServiceLease::current())
        lease->whenLost(this, [this] { stopTurnsForLostService(); });
}

TurnRunner::~TurnRunner() = default;

Task<> TurnRunner::commitTurnChanges(AgentProject::ID projectID, std::optional<Conversation::ID> conversationID,
    std::optional<std::string> commitTitle, std::stop_token stop)
{
    return m_services.commits.commitTurnChanges(std::move(projectID), std::move(conversationID), std::move(commitTitle), std::move(stop));
}

void TurnRunner::prepareTurnCommit(AgentSession& session)
{
    if (!session.conversationID || (session.preparedCommit && session.preparedCommit->conversationID == *session.conversationID))
        return;
    // The one prepared for another conversation ends here.
    session.preparedCommit.reset();
    session.preparedCommit = m_services.commits.prepareTurnCommit(session.projectID, *session.conversationID);
}

void TurnRunner::commitTurnChangesInBackground(
    const AgentProject::ID& projectID, std::optional<Conversation::ID> conversationID, std::optional<std::string> commitTitle)
{
    detach(commitInBackground(QPointer<TurnRunner>(this), projectID, std::move(conversationID), std::move(commitTitle)), logger());
}

Task<> TurnRunner::commitInterruptedTurn(AgentProject::ID projectID, Conversation::ID conversationID, std::stop_token stop)
{
    return m_services.commits.commitInterruptedTurn(std::move(projectID), std::move(conversationID), std::move(stop));
}

Task<> TurnRunner::syncConversationMetadata(
    AgentProject::ID projectID, Conversation::ID conversationID, std::optional<TurnResult> turnResult, std::stop_token stop)
{
    return m_services.metadata.syncConversationMetadata(std::move(projectID), std::move(conversationID), std::move(turnResult), std::move(stop));
}

Task<std::shared_ptr<TurnRunner::AgentSession>> TurnRunner::agentSession(
    AgentProject::ID projectID, std::optional<Conversation::ID> conversationID, AIModel::Family modelFamily, std::stop_token stop)
{
    if (auto existing = m_agentSessions.session(projectID))
        co_return existing;
    if (!conversationID) {
        auto session = std::make_shared<AgentSession>(projectID, std::nullopt, modelFamily);
        m_agentSessions.setSession(projectID, session);
        co_return session;
    }
    QPointer<TurnRunner> self(this);
    auto stored = co_await m_services.storedConversations.loadConversationMessages(projectID, *conversationID, stop);
    if (!self)
        throw CancelledError();
    // Another turn's start may have registered a session while the conversation was read.
    if (auto existing = m_agentSessions.session(projectID))
        co_return existing;
    auto session = std::make_shared<AgentSession>(projectID, conversationID, modelFamily);
    session->messages = std::move(stored.messages);
    applyConversationTitle(stored.latestTitle, projectID, *conversationID);
    m_agentSessions.setSession(projectID, session);
    co_return session;
}

std::optional<AIModel::Family> TurnRunner::storedModelFamily(
    const AgentProject::ID& projectID, const std::optional<Conversation::ID>& conversationID) const
{
    if (!conversationID)
        return std::nullopt;
    return m_services.registry.conversationModel(projectID, *conversationID);
}

void TurnRunner::applyConversationTitle(
    const std::optional<std::string>& title, const AgentProject::ID& projectID, const Conversation::ID& conversationID)
{
    if (!title)
        return;
    // Whichever agent wrote it, the name reaches every window, the metadata repository and the
    // service: one line of plain text, bounded.
    auto name = visibleLine(*title, conversationTitleLength, conversationTitleBytes);
    if (name.empty())
        return;
    if (const auto* record = m_services.registry.record(projectID)) {
        for (const auto& conversation : record->conversations) {
            if (conversation.id == conversationID && conversation.name == name)
                return;
        }
    }
    m_services.conversations.renameConversation(projectID, conversationID, std::move(name));
}

} // namespace vorlix
