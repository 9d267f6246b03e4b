#pragma once

#include "Transcript/Cells/TranscriptCell.h"
#include "Transcript/List/TranscriptListContent.h"

#include <QScrollArea>

#include <memory>
#include <optional>
#include <unordered_map>

class QVBoxLayout;

namespace vorlix {

// The plain form of the transcript list: a scroll area over a column of every row's cell, laid
// out by the layout. It follows the bottom when a new last row arrives (and, once there, as
// the content grows) and brings the row that was first back to the top when older rows arrive.
class DeclarativeTranscriptList final : public QScrollArea {
public:
    using Content = TranscriptListContent;

    explicit DeclarativeTranscriptList(const Content& content, QWidget* parent = nullptr);

    using QScrollArea::update;
    void update(const Content& content);

    const std::optional<TranscriptItemID>& pinAnchorID() const { return m_pinAnchorID; }
    TranscriptCell* cellForItem(const TranscriptItemID& id) const;
    TranscriptCell* loadMoreCell() const { return m_loadMore.get(); }

private:
    void scrollToAnchor(const TranscriptItemID& id);

    TranscriptBuilder m_builder;
    QWidget* m_column;
    QVBoxLayout* m_items;
    std::unique_ptr<TranscriptCell> m_loadMore;
    std::unordered_map<TranscriptItemID, std::unique_ptr<TranscriptCell>> m_cells;
    std::vector<TranscriptItemID> m_ids;
    std::optional<TranscriptItemID> m_pinAnchorID;
    bool m_hasAppeared = false;
    bool m_followsGrowth = true;
};

} // namespace vorlix
