#include "Transcript/Model/AgentHistoryEntryCache.h"

#include <algorithm>
#include <unordered_map>

namespace vorlix {

const AgentHistoryEntryCache::Result& AgentHistoryEntryCache::update(const Messages& messages, int limit)
{
    if (m_hasResult && limit == m_limit && messages == m_messages) {
        // A render for something else than the transcript: nothing to make.
        m_madeLastUpdate = 0;
        return m_result;
    }
    m_messages = messages;
    m_limit = limit;
    m_hasResult = true;
    const auto turns = makeAgentTurnSpans(messages.size(), [&](std::size_t i) { return startsTurn(*messages[i]); }, limit);
    std::vector<Cached> cached;
    cached.reserve(turns.spans.size());
    // A turn usually stays at its place; older turns arriving above move them all, and then
    // they are found by their first message.
    std::unordered_map<const Message*, std::size_t> byBase;
    bool indexed = false;
    const auto holds = [&](const Cached& previous, const AgentTurnSpans::Span& span) {
        return previous.entry && previous.messages.size() == span.end - span.begin
            && std::equal(previous.messages.begin(), previous.messages.end(), messages.begin() + static_cast<std::ptrdiff_t>(span.begin));
    };
    m_madeLastUpdate = 0;
    for (std::size_t k = 0; k < turns.spans.size(); ++k) {
        const auto& span = turns.spans[k];
        const Message* base = messages[span.begin].get();
        Cached* previous = nullptr;
        if (k < m_cached.size() && m_cached[k].entry && m_cached[k].messages.front().get() == base) {
            previous = &m_cached[k];
        } else {
            if (!indexed) {
                indexed = true;
                byBase.reserve(m_cached.size());
                for (std::size_t i = 0; i < m_cached.size(); ++i) {
                    if (m_cached[i].entry)
                        byBase.emplace(m_cached[i].messages.front().get(), i);
                }
            }
            if (const auto found = byBase.find(base); found != byBase.end())
                previous = &m_cached[found->second];
        }
        if (previous && holds(*previous, span)) {
            // Taken, not copied: each old entry serves one turn at most.
            cached.push_back(std::move(*previous));
            previous->entry.reset();
            continue;
        }
        Cached made;
        made.messages.assign(messages.begin() + static_cast<std::ptrdiff_t>(span.begin), messages.begin() + static_cast<std::ptrdiff_t>(span.end));
        HistoryEntry::Messages content { *made.messages.front(), std::nullopt, {} };
        content.subsequentMessages.reserve(made.messages.size() - 1);
        for (auto it = made.messages.begin() + 1; it != made.messages.end(); ++it)
            content.subsequentMessages.push_back(**it);
        made.entry = std::make_shared<const HistoryEntry>(HistoryEntry { false, {}, std::move(content) });
        cached.push_back(std::move(made));
        ++m_madeLastUpdate;
    }
    m_cached = std::move(cached);

    m_result.hasMore = turns.hasMore;
    m_result.entries.clear();
    m_result.entries.reserve(m_cached.size());
    for (const auto& turn : m_cached)
        m_result.entries.push_back(turn.entry);
    return m_result;
}

} // namespace vorlix
