/*
 * Keeps the message vector and its identifier index in step: assign rebuilds both, and upsert
 * overwrites in place or appends, so stored positions stay valid because no single message is
 * erased or moved.
 */
#include "AppServer/Subscriptions/TranscriptMessageList.h"

namespace vorlix {

void TranscriptMessageList::assign(std::vector<AppServerTranscriptMessage> messages)
{
    m_messages = std::move(messages);
    m_firstPosition.clear();
    m_firstPosition.reserve(m_messages.size());
    for (std::size_t i = 0; i < m_messages.size(); ++i)
        m_firstPosition.try_emplace(m_messages[i].id, i); // the first of repeated identifiers
}

void TranscriptMessageList::upsert(AppServerTranscriptMessage message)
{
    const auto found = m_firstPosition.find(message.id);
    if (found != m_firstPosition.end()) {
        m_messages[found->second] = std::move(message);
        return;
    }
    // Must precede the push: size() is still the new message's position, and the identifier is
    // read before the message is moved from.
    m_firstPosition.emplace(message.id, m_messages.size());
    m_messages.push_back(std::move(message));
}

bool TranscriptMessageList::markLastAssistantMessageEndTurn()
{
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
        if (it->role == AIMessage::Role::assistant) {
            it->endTurn = true;
            return true;
        }
    }
    return false;
}

} // namespace vorlix
