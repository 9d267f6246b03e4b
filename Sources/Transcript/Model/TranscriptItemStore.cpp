#include "Transcript/Model/TranscriptItemStore.h"

namespace vorlix {

const AnyTranscriptItem* TranscriptItemStore::item(const TranscriptItemID& id) const
{
    const auto& items = m_transcriptItems.value();
    const auto found = items.find(id);
    return found == items.end() ? nullptr : &found->second;
}

void TranscriptItemStore::setExpanded(bool expanded, const TranscriptItemID& id)
{
    bool changed = false;
    m_expandedCellIDs.mutate([&](ExpandedCellIDs& ids) { changed = expanded ? ids.insert(id).second : ids.erase(id) > 0; });
    if (changed && m_onExpansionChanged)
        m_onExpansionChanged(id);
}

} // namespace vorlix
