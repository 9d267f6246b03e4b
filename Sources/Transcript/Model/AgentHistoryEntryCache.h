#pragma once

#include "Transcript/Model/HistoryEntry.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace vorlix {

// makeAgentHistoryEntries over and over for one project's shown messages, at the cost of what
// changed. The messages come as shared objects that stay the same while a message does; a
// turn's entry is kept, the same object, while its messages are the same objects as last
// time, so that the transcript builder keeps its rows by identity and a streamed answer costs
// its own turn alone, and a long transcript is read only where it changed. The entries equal makeAgentHistoryEntries of the same messages.
// Main thread, like its view.
class AgentHistoryEntryCache {
public:
    using Messages = std::vector<std::shared_ptr<const Message>>;
    using Entries = std::vector<std::shared_ptr<const HistoryEntry>>;
    struct Result {
        Entries entries;
        bool hasMore = false;
    };

    // Valid until the next update.
    const Result& update(const Messages& messages, int limit);

    // How many entries the last update made anew (the rest were kept), for tests.
    std::size_t entriesMadeLastUpdate() const { return m_madeLastUpdate; }

private:
    struct Cached {
        // Held, so that no message's address can pass for a later one's.
        Messages messages;
        std::shared_ptr<const HistoryEntry> entry;
    };

    std::vector<Cached> m_cached;
    // The turns of the last update, as spans of m_messages; m_cached holds one per span.
    std::vector<AgentTurnSpans::Span> m_spans;
    // What the result was made of: the same messages again make the same result. Whether
    // each one opens a turn is kept beside it, so that only messages that changed are read.
    Messages m_messages;
    std::vector<bool> m_opensTurn;
    int m_limit = 0;
    bool m_hasResult = false;
    Result m_result;
    std::size_t m_madeLastUpdate = 0;
};

} // namespace vorlix
