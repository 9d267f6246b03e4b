#pragma once

#include "Base/Observation/Observable.h"
#include "Transcript/Model/TranscriptItems.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace vorlix {

// The items of one transcript list, their order and which rows are expanded. Writing a value
// equal to the current one tells nobody, so a rebuild that changes little redraws little. Its
// users keep every identifier of the order in the items; expanded rows are never pruned, so a
// row that comes back comes back expanded. Main thread only.
class TranscriptItemStore {
public:
    using ExpandedCellIDs = std::unordered_set<TranscriptItemID>;

    const Observable<TranscriptItemMap>& transcriptItems() const { return m_transcriptItems; }
    const Observable<std::vector<TranscriptItemID>>& transcriptItemIDs() const { return m_transcriptItemIDs; }
    const Observable<ExpandedCellIDs>& expandedCellIDs() const { return m_expandedCellIDs; }
    const std::function<void(const TranscriptItemID&)>& onExpansionChanged() const { return m_onExpansionChanged; }

    // Each returns whether the value changed and its observers were told.
    bool setTranscriptItems(TranscriptItemMap items) { return m_transcriptItems.set(std::move(items)); }
    bool setTranscriptItemIDs(std::vector<TranscriptItemID> ids) { return m_transcriptItemIDs.set(std::move(ids)); }
    bool setExpandedCellIDs(ExpandedCellIDs ids) { return m_expandedCellIDs.set(std::move(ids)); }
    void setOnExpansionChanged(std::function<void(const TranscriptItemID&)> onChange) { m_onExpansionChanged = std::move(onChange); }

    // A list's rebuild: the order first, the items second.
    void replace(TranscriptItems transcript)
    {
        setTranscriptItemIDs(std::move(transcript.ids));
        setTranscriptItems(std::move(transcript.items));
    }

    // A list's update whose rows before `first` are those the store holds already, with the
    // same items: only the rows from `first` on are compared and written, so a streamed update
    // of the newest turn does not pay for the whole history. Observers hear once per value
    // that changed.
    void replaceRows(const TranscriptItems& transcript, std::size_t first);

    // The row's item, when the store has one.
    const AnyTranscriptItem* item(const TranscriptItemID& id) const;
    bool isExpanded(const TranscriptItemID& id) const { return m_expandedCellIDs.value().contains(id); }

    // Observers of the expanded rows hear of every call; onExpansionChanged only of a row whose
    // expansion really changed.
    void setExpanded(bool expanded, const TranscriptItemID& id);

private:
    Observable<TranscriptItemMap> m_transcriptItems;
    Observable<std::vector<TranscriptItemID>> m_transcriptItemIDs;
    Observable<ExpandedCellIDs> m_expandedCellIDs;
    std::function<void(const TranscriptItemID&)> m_onExpansionChanged;
};

// The store and row a cell belongs to.
struct TranscriptCellContext {
    std::shared_ptr<TranscriptItemStore> store;
    TranscriptItemID itemID;
};

} // namespace vorlix
