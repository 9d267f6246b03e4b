#pragma once

#include "AppServer/Protocol/AppServerTranscriptMessage.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorlix {

// The loaded messages of a conversation, oldest first, with an index from identifier to the
// first position that holds it. A streamed message arrives as many upserts of one identifier,
// usually at the end of a long list: the index keeps each one from scanning the list.
class TranscriptMessageList {
public:
    TranscriptMessageList() = default;
    explicit TranscriptMessageList(std::vector<AppServerTranscriptMessage> messages) { assign(std::move(messages)); }

    const std::vector<AppServerTranscriptMessage>& items() const { return m_messages; }
    std::size_t size() const { return m_messages.size(); }
    bool empty() const { return m_messages.empty(); }
    const AppServerTranscriptMessage& operator[](std::size_t i) const { return m_messages[i]; }
    auto begin() const { return m_messages.begin(); }
    auto end() const { return m_messages.end(); }

    void assign(std::vector<AppServerTranscriptMessage> messages);
    // Replaces the first message with the same identifier in place, or appends.
    void upsert(AppServerTranscriptMessage message);
    // Marks the last assistant message as ending its turn; false when there is none.
    bool markLastAssistantMessageEndTurn();

private:
    std::vector<AppServerTranscriptMessage> m_messages;
    std::unordered_map<std::string, std::size_t> m_firstPosition;
};

} // namespace vorlix
