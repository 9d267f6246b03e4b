#pragma once

#include "Transcript/Cells/TranscriptCell.h"
#include "Transcript/List/TranscriptListContent.h"
#include "Transcript/List/TranscriptRow.h"

#include <QAbstractScrollArea>

#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace vorlix {

// The transcript as one scrolling surface over its rows: heights are measured per item at the
// content width and cached, and measured again only when the item changed, the width or font
// changed, or its cell opened or closed. Widgets exist for the visible rows only and are reused
// per cell kind, so a long transcript holds a screen of them. It follows the bottom while the
// agent streams, never during the user's own scroll, and keeps the reader's place when older
// turns arrive above. Main thread only.
class TranscriptCollectionView final : public QAbstractScrollArea {
public:
    using Content = TranscriptListContent;

    static constexpr qreal followThreshold = 100;
    static constexpr qreal anchorTopGap = 12;
    static constexpr qreal sideInset = 12;

    explicit TranscriptCollectionView(const Content& content, QWidget* parent = nullptr);
    ~TranscriptCollectionView() override;

    using QAbstractScrollArea::update;
    void update(const Content& content);

    const std::shared_ptr<TranscriptItemStore>& store() const { return m_store; }
    const std::vector<TranscriptRow>& rows() const { return m_rows; }
    std::optional<qreal> cachedHeight(const TranscriptItemID& id) const;
    std::optional<qreal> loadMoreHeight() const { return m_loadMoreHeight; }
    // How many rows were measured so far, for tests and benchmarks.
    std::size_t measureCount() const { return m_measureCount; }
    const std::optional<TranscriptItemID>& pinAnchorID() const { return m_pinAnchorID; }
    bool isUserScrolling() const { return m_isUserScrolling; }
    bool isScrollerSuppressed() const { return m_isScrollerSuppressed; }
    bool needsInitialScrollToBottom() const { return m_needsInitialScrollToBottom; }

    qreal contentWidth() const;
    qreal contentOffset() const;
    qreal maxContentOffset() const;
    qreal documentHeight() const;
    bool isScrolledToBottom(qreal threshold) const;
    void scrollToBottom(bool animated);
    QVariantAnimation* scrollAnimation() const { return m_scrollAnimation; }
    // The row's frame in document coordinates, insets excluded.
    QRectF rowFrame(std::size_t row) const;

    // The cell showing a row, when the row is on screen.
    TranscriptCell* cellForRow(std::size_t row) const;
    TranscriptCell* cellForItem(const TranscriptItemID& id) const;
    // Every cell widget made so far, shown or kept for reuse.
    std::size_t cellWidgetCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct LiveCell {
        std::unique_ptr<TranscriptCell> cell;
        TranscriptRow row;
        std::shared_ptr<const TranscriptItemBoxBase> box;
        int width = 0;
        int fontSize = 0;
    };

    bool hasSize() const;
    qreal rowHeight(std::size_t row) const;
    qreal topInset(std::size_t row) const;
    qreal bottomInset(std::size_t row) const;
    void relayoutFrom(std::size_t row);
    void updateScrollRange();
    void placeCells();
    void keepInReadingOrder(const std::vector<TranscriptCell*>& placed);
    void refreshVisibleItems();
    TranscriptCellEnvironment environment(const std::optional<TranscriptItemID>& id) const;
    qreal measureHeight(const AnyTranscriptItem& item, qreal width);
    qreal measureLoadMoreHeight(qreal width);
    void measureAll(qreal width);
    void loadMoreRequested();
    void expansionChanged(const TranscriptItemID& id);
    void scrollToAnchor(const TranscriptItemID& anchor);
    void setOffset(qreal offset);
    void setScrollerSuppressed(bool suppressed);
    std::unique_ptr<TranscriptCell> takeCell(TranscriptCell::Kind kind);

    std::shared_ptr<TranscriptItemStore> m_store = std::make_shared<TranscriptItemStore>();
    TranscriptBuilder m_builder;
    TranscriptContext m_currentContext;
    int m_currentFontSize = 13;
    // Whether an App Store Connect set-up waits for the user: the set-up call's line says so.
    bool m_hasPendingASCSetup = false;
    bool m_needsInitialScrollToBottom = true;
    bool m_isUserScrolling = false;
    bool m_isScrollerSuppressed = false;
    bool m_hasMoreHistoryToLoad = false;
    std::vector<TranscriptRow> m_rows;
    // Top of every row's section in the document, and the document's height last.
    std::vector<qreal> m_tops { 0 };
    std::optional<TranscriptItemID> m_pinAnchorID;
    std::unordered_map<TranscriptItemID, qreal> m_heightCache;
    // The cache lacks rows it should hold (emptied, or filled while the view had no size).
    bool m_cacheIncomplete = true;
    std::optional<qreal> m_loadMoreHeight;
    qreal m_lastMeasuredWidth = 0;
    int m_lastMeasuredFontSize = 13;
    int m_lastViewportHeight = 0;
    std::size_t m_measureCount = 0;

    std::unordered_map<std::size_t, LiveCell> m_liveCells;
    std::array<std::vector<std::unique_ptr<TranscriptCell>>, TranscriptCellContent::kindCount> m_reusable;
    QVariantAnimation* m_scrollAnimation;
    QGraphicsOpacityEffect* m_scrollerOpacity;
};

} // namespace vorlix
