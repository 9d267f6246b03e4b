// Naming a conversation: the record changes at once and is saved and broadcast.
#include "AppServer/Server/AppServer.h"
#include "AppServer/Server/ProjectRegistry.h"

namespace vorlix {

// Renaming works on the registry first and tells others after; an unknown project or conversation
// returns early, with nothing saved or broadcast.
void AppServer::renameConversation(const AgentProject::ID& projectID, const Conversation::ID& conversationID, std::string name)
{
    const auto* current = m_projectRegistry->record(projectID);
    if (!current)
        return;
    // The edit is made on a copy because the looked-up record is const; the registry changes only
    // through setRecord.
    auto record = *current;
    auto found = std::find_if(record.conversations.begin(), record.conversations.end(),
        [&](const Conversation& conversation) { return conversation.id == conversationID; });
    if (found == record.conversations.end())
        return;
    found->name = std::move(name);
    m_projectRegistry->setRecord(projectID, std::move(record));
    try {
        saveManifest();
    } catch (...) {
        // A failed save is only logged: the new name stays in the registry and is still broadcast.
        m_logger.error("Failed to save the project registry for {}: {}", shortProjectID(projectID.rawValue()), describeFailure(std::current_exception()));
    }
    broadcastConversationsChanged(projectID);
}

} // namespace vorlix
