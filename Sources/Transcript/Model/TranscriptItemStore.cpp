/*
 * Looks up rows, rewrites the tail of the list and switches expansion. replaceRows first compares
 * the incoming rows with the stored ones and then writes at most twice, the order before the
 * items, skipping a value that stays the same. Expansion is a separate set that replaceRows leaves
 * alone.
 */
#include "Transcript/Model/TranscriptItemStore.h"

#include <algorithm>
#include <span>

namespace vorlix {

const AnyTranscriptItem* TranscriptItemStore::item(const TranscriptItemID& id) const
{
    const auto& items = m_transcriptItems.value();
    const auto found = items.find(id);
    return found == items.end() ? nullptr : &found->second;
}

void TranscriptItemStore::replaceRows(const TranscriptItems& transcript, std::size_t first)
{
    const auto& ids = m_transcriptItemIDs.value();
    // Keeps both subspans in range: with 5 stored rows, 3 incoming and first at 4, it becomes 3
    // and the incoming tail is empty.
    first = std::min({ first, ids.size(), transcript.ids.size() });
    const auto tail = [first](const std::vector<TranscriptItemID>& all) { return std::span(all).subspan(first); };
    const bool idsChange = ids.size() != transcript.ids.size() || !std::ranges::equal(tail(ids), tail(transcript.ids));

    const auto& items = m_transcriptItems.value();
    std::vector<TranscriptItemID> removed;
    for (const auto& id : tail(ids)) {
        // Tests the whole incoming map, not just its tail, so a row that only moved keeps its
        // item.
        if (!transcript.items.contains(id))
            removed.push_back(id);
    }
    std::vector<std::pair<TranscriptItemID, AnyTranscriptItem>> changed;
    for (const auto& id : tail(transcript.ids)) {
        const auto found = items.find(id);
        // Throws std::out_of_range for an identifier without an item. That happens before either
        // write, so the store is then unchanged.
        const auto& item = transcript.items.at(id);
        if (found == items.end() || !(found->second == item))
            changed.emplace_back(id, item);
    }

    // Between the two writes the order is new and the items are still old, so item() gives null
    // for a row just added.
    if (idsChange)
        m_transcriptItemIDs.mutate([&](std::vector<TranscriptItemID>& stored) {
            stored.resize(first);
            stored.insert(stored.end(), transcript.ids.begin() + std::ptrdiff_t(first), transcript.ids.end());
        });
    if (!removed.empty() || !changed.empty())
        m_transcriptItems.mutate([&](TranscriptItemMap& stored) {
            for (const auto& id : removed)
                stored.erase(id);
            for (auto& [id, item] : changed)
                stored.insert_or_assign(id, std::move(item));
        });
}

void TranscriptItemStore::setExpanded(bool expanded, const TranscriptItemID& id)
{
    bool changed = false;
    // Repeating a call inserts or erases nothing, so changed stays false. The callback below runs
    // after the write and can read the new state.
    m_expandedCellIDs.mutate([&](ExpandedCellIDs& ids) { changed = expanded ? ids.insert(id).second : ids.erase(id) > 0; });
    if (changed && m_onExpansionChanged)
        m_onExpansionChanged(id);
}

} // namespace vorlix
