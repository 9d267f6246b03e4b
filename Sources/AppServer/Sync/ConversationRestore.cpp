// A project whose record lists no conversation gets them back from its metadata repository
// when it is opened. The restore waits on the network, and meanwhile a turn started from
// another connection may record a conversation: the restored list is merged into the record by
// conversation identifier, so such an entry is kept, and transcripts the agents already hold
// here are not overwritten by the repository's copies: not those held when the restore began,
// nor one such a turn wrote while it waited (the restore asks as it puts each copy in place).
// A restore that never reaches the record (it failed or was stopped, or the turn's conversation
// came first and the record was no longer empty) leaves the conversations in the repository,
// where the next metadata sync finds them for the record.
#include "AppServer/Sync/ConversationRestore.h"

#include "AppServer/Agents/AppServerEnvironment.h"
#include "AppServer/Ports/ConversationDiscovery.h"
#include "AppServer/Metadata/MetadataSync.h"
#include "AppServer/Registry/ProjectRegistry.h"
#include "AppServer/Lifetime/ServerLifetime.h"
#include "AppServer/Registry/ShortProjectID.h"
#include "Base/Async/Detach.h"
#include "Base/Files/PathSafety.h"
#include "Base/Settings/UserDefaults.h"
#include "Foundation/Settings/TranscriptSyncingSetting.h"

#include <QPointer>

#include <algorithm>

namespace vorlix {

ConversationRestore::ConversationRestore(Services services)
    : m_services(std::move(services))
    , m_registry(m_services.registry)
    , m_logger(m_services.logger)
{
    m_services.metadataSync.observeListedConversations(this);
}

void ConversationRestore::recordListedConversations(const AgentProject::ID& projectID, std::vector<Conversation> listed)
{
    const auto* record = m_registry.record(projectID);
    if (!record)
        return;
    std::erase_if(listed, [record](const Conversation& found) {
        return std::any_of(record->conversations.begin(), record->conversations.end(),
            [&found](const Conversation& conversation) { return conversation.id == found.id; });
    });
    if (listed.empty())
        return;
    const auto count = listed.size();
    const auto project = shortProjectID(projectID.rawValue());
    auto pass = m_registry.pass("taking in the conversations the metadata repository of " + project + " lists");
    m_registry.restoreConversations(projectID, listed, std::nullopt, pass);
    pass.end();
    m_logger.info("Restored {} conversation(s) the record lacked from metadata repo for project {}", count, project);
}

Task<> ConversationRestore::restoreConversationsIfNeeded(AgentProject::ID projectID, std::stop_token stop)
{
    if (!settingValue<TranscriptSyncingSetting>(*m_services.environment.defaults))
        co_return;
    const auto* record = m_registry.record(projectID);
    if (!record || !record->conversations.empty())
        co_return;
    auto coordinator = m_services.metadataSync.coordinator(projectID);
    if (!coordinator)
        co_return;
    QPointer<ConversationRestore> self(this);
    const auto local = co_await m_services.conversations.storedConversationIDs(projectID, stop);
    ensureAlive(self);
    const auto restored = co_await coordinator->restoreConversations(local, stop);
    ensureAlive(self);
    if (!restored)
        co_return;
    const auto& [conversations, activeConversationID] = *restored;

    // A conversation recorded during the wait is the one a turn runs in now: it stays the active
    // one, whatever the repository last had.
    std::optional<Conversation::ID> active;
    if (activeConversationID)
        active = Conversation::ID(*activeConversationID);
    // Saved whatever came of it; only the project list is told, and only of a restored record.
    auto pass = m_registry.pass("restoring the conversations of " + shortProjectID(projectID.rawValue()), ProjectRegistry::Telling::nobody);
    if (m_registry.restoreConversations(projectID, conversations, std::move(active), pass))
        pass.tell(projectID, { .list = true });
    pass.end();
    m_logger.info("Restored {} conversation(s) from metadata repo for project {}", conversations.size(),
        shortProjectID(projectID.rawValue()));
}

} // namespace vorlix
