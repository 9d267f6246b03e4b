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
    // The messages both lists begin with are the same objects: only those after them are read.
    std::size_t same = 0;
    if (m_hasResult) {
        const std::size_t both = std::min(messages.size(), m_messages.size());
        while (same < both && messages[same] == m_messages[same])
            ++same;
    }
    m_messages.resize(same);
    m_messages.insert(m_messages.end(), messages.begin() + static_cast<std::ptrdiff_t>(same), messages.end());
    m_opensTurn.resize(same);
    for (std::size_t i = same; i < messages.size(); ++i)
        m_opensTurn.push_back(startsTurn(*messages[i]));
    m_limit = limit;
    m_hasResult = true;
    const auto turns = makeAgentTurnSpans(
        messages.size(), [&](std::size_t i) { return bool(m_opensTurn[i]); }, limit);

    // Turns at the same place as last time, all of whose messages are the same objects, keep
    // their entries where they are.
    std::size_t kept = 0;
    const std::size_t comparable = std::min({ turns.spans.size(), m_spans.size(), m_cached.size() });
    while (kept < comparable && turns.spans[kept].begin == m_spans[kept].begin && turns.spans[kept].end == m_spans[kept].end
        && turns.spans[kept].end <= same && m_cached[kept].entry)
        ++kept;

    std::vector<Cached> cached;
    cached.reserve(turns.spans.size() - kept);
    // A turn usually stays at its place; older turns arriving above move them all, and then
    // they are found by their first message.
    std::unordered_map<const Message*, std::size_t> byBase;
    bool indexed = false;
    const auto holds = [&](const Cached& previous, const AgentTurnSpans::Span& span) {
        return previous.entry && previous.messages.size() == span.end - span.begin
            && std::equal(previous.messages.begin(), previous.messages.end(), messages.begin() + static_cast<std::ptrdiff_t>(span.begin));
    };
    m_madeLastUpdate = 0;
    for (std::size_t k = kept; k < turns.spans.size(); ++k) {
        const auto& span = turns.spans[k];
        const Message* base = messages[span.begin].get();
        Cached* previous = nullptr;
        if (k < m_cached.size() && m_cached[k].entry && m_cached[k].messages.front().get() == base) {
            previous = &m_cached[k];
        } else {
            if (!indexed) {
                indexed = true;
                byBase.reserve(m_cached.size() - kept);
                for (std::size_t i = kept; i < m_cached.size(); ++i) {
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
        made.messages.assign(
            messages.begin() + static_cast<std::ptrdiff_t>(span.begin), messages.begin() + static_cast<std::ptrdiff_t>(span.end));
        HistoryEntry::Messages content { *made.messages.front(), std::nullopt, {} };
        content.subsequentMessages.reserve(made.messages.size() - 1);
        for (auto it = made.messages.begin() + 1; it != made.messages.end(); ++it)
            content.subsequentMessages.push_back(**it);
        made.entry = std::make_shared<const HistoryEntry>(HistoryEntry { false, {}, std::move(content) });
        cached.push_back(std::move(made));
        ++m_madeLastUpdate;
    }
    m_cached.resize(kept);
    m_cached.insert(m_cached.end(), std::make_move_iterator(cached.begin()), std::make_move_iterator(cached.end()));
    m_spans = turns.spans;

    m_result.hasMore = turns.hasMore;
    m_result.entries.resize(kept);
    for (std::size_t k = kept; k < m_cached.size(); ++k)
        m_result.entries.push_back(m_cached[k].entry);
    return m_result;
}

} // namespace vorlix
