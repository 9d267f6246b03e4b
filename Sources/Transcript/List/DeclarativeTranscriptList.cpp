/*
 * Shows the whole transcript as real cell widgets in one scrolling column, with no recycling by
 * visibility. update() runs the builder, refills the item layout while keeping cells by item id,
 * and then corrects the scroll position. Two pieces of state steer that last step:
 * m_followsGrowth, which keeps the bottom in view, and m_pinAnchorID, which remembers the first
 * row when older history is requested.
 */
#include "Transcript/List/DeclarativeTranscriptList.h"

#include "Transcript/Cells/LoadMoreHistoryItemCell.h"
#include "UIShared/Scroll/ScrollUtilities.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace vorlix {

namespace {

constexpr int cellSpacing = 8;
constexpr int loadMoreSpacing = 24;
constexpr int verticalMargin = 12;
constexpr int leadingMargin = 12;

} // namespace

DeclarativeTranscriptList::DeclarativeTranscriptList(const Content& content, QWidget* parent)
    : QScrollArea(parent), m_column(new QWidget), m_items(new QVBoxLayout)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(leadingMargin, verticalMargin, 0, verticalMargin);
    column->setSpacing(loadMoreSpacing);
    m_items->setSpacing(cellSpacing);
    m_items->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_items);
    // Short content sits at the top.
    column->addStretch(1);
    setWidget(m_column);
    m_column->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    // The bottom stays in view as the content grows while the reader is there.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { m_followsGrowth = isNearBottom(*this, 1); });
    // Growth changes the range but not the value, so the flag still tells whether the reader was
    // at the bottom before the content grew.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_followsGrowth)
            verticalScrollBar()->setValue(maximum);
    });
    update(content);
}

void DeclarativeTranscriptList::update(const Content& content)
{
    const auto& result = m_builder.update(
        content.history, content.projectContext, content.isAgentActive, content.pendingPermissionRequest, content.pendingASCSetupRequestID);
    QFont font = this->font();
    font.setPointSize(content.transcriptFontSize);
    m_column->setFont(font);
    const TranscriptCellEnvironment environment { font, content.context, std::nullopt };

    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    if (content.hasMoreHistoryToLoad && !m_loadMore) {
        m_loadMore = TranscriptCell::make(TranscriptCell::Kind::loadMore, m_column);
        // Pressing the cell only records the present first row; the scroll back to it happens in a
        // later update(), once the first row has changed.
        static_cast<LoadMoreHistoryItemCell*>(m_loadMore.get())->setAction([this] {
            m_pinAnchorID = m_ids.empty() ? std::nullopt : std::optional(m_ids.front());
        });
        column->insertWidget(0, m_loadMore.get());
    } else if (!content.hasMoreHistoryToLoad && m_loadMore) {
        // The cell leaves the layout before it is destroyed, so the layout holds no item for a
        // dead widget.
        column->removeWidget(m_loadMore.get());
        m_loadMore.reset();
    }
    if (m_loadMore)
        m_loadMore->setContent(TranscriptCellContent { TranscriptCellContent::LoadMore {}, false }, environment);

    // The cells in order, each kept while its row stays and given its item's content anew.
    std::unordered_map<TranscriptItemID, std::unique_ptr<TranscriptCell>> cells;
    // Deleting a taken item frees only the layout's wrapper. The cell widgets stay alive in
    // m_cells and are added again below in the new order.
    while (m_items->count() > 0)
        delete m_items->takeAt(0);
    for (const auto& id : result.ids) {
        const auto found = result.items.find(id);
        const TranscriptCellContent cellContent = found == result.items.end() ? TranscriptCellContent {}
                                                                              : makeCellContent(found->second, content.context.isAgentProject, content.pendingASCSetupRequestID.has_value());
        auto cell = m_cells.contains(id) ? std::move(m_cells[id]) : nullptr;
        // A cell can show only its own kind of content, so an item that changed kind gets a new
        // cell under the same id.
        if (!cell || cell->kind() != cellContent.kind())
            cell = TranscriptCell::make(cellContent.kind(), m_column);
        if (!(cell->content() == cellContent) || cell->environment().font != font)
            cell->setContent(cellContent, environment);
        m_items->addWidget(cell.get());
        cell->show();
        cells.emplace(id, std::move(cell));
    }
    // Cells of rows that are gone were never moved out of the old map, so this assignment destroys
    // them.
    m_cells = std::move(cells);

    // Compared before m_ids is overwritten. Going from {a, b} to {x, a, b} changes the first row
    // but not the last, so the view does not jump to the bottom.
    const bool lastChanged = m_ids.empty() != result.ids.empty() || (!m_ids.empty() && m_ids.back() != result.ids.back());
    const bool firstChanged = m_ids.empty() != result.ids.empty() || (!m_ids.empty() && m_ids.front() != result.ids.front());
    m_ids = result.ids;
    // The first call comes from the constructor, before there is a useful layout. Following is
    // switched on so that the first range change moves to the bottom.
    if (!m_hasAppeared) {
        m_hasAppeared = true;
        m_followsGrowth = true;
        return;
    }
    // The layout must be settled now, because the scrolling below reads the new range and the
    // cells' positions.
    m_column->adjustSize();
    m_column->layout()->activate();
    if (lastChanged) {
        m_followsGrowth = true;
        scrollToBottom(*this, ScrollAnimation::Immediate);
    }
    // This comes after the bottom scroll, so the anchor wins when both ends changed. The pin is
    // kept until an update can use it.
    if (firstChanged && m_pinAnchorID && m_cells.contains(*m_pinAnchorID)) {
        scrollToAnchor(*m_pinAnchorID);
        m_pinAnchorID.reset();
    }
}

// The id must have a cell, since at() throws otherwise. Following is switched off first, so that
// later growth does not pull the reader away from the anchor.
void DeclarativeTranscriptList::scrollToAnchor(const TranscriptItemID& id)
{
    m_followsGrowth = false;
    verticalScrollBar()->setValue(m_cells.at(id)->y());
}

TranscriptCell* DeclarativeTranscriptList::cellForItem(const TranscriptItemID& id) const
{
    const auto found = m_cells.find(id);
    return found == m_cells.end() ? nullptr : found->second.get();
}

} // namespace vorlix
