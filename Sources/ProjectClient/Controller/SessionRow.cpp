/*
 * Builds a row's id, whose prefix keeps a project and a conversation with equal raw values apart.
 */
#include "ProjectClient/Controller/SessionRow.h"

namespace vorlix {

std::string SessionRow::id() const
{
    if (const auto* sibling = std::get_if<Kind::Sibling>(&kind.value()))
        return "sibling:" + sibling->projectID.rawValue();
    return "conversation:" + std::get<Kind::ConversationCase>(kind.value()).conversationID.rawValue();
}

} // namespace vorlix
