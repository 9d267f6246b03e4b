/*
 * Draws a long transcript with cell widgets only for the rows on screen. Heights are measured once
 * per item and cached by id, m_tops adds them up into row positions, and placeCells() searches
 * those to bind, position and recycle cells. update() takes new content, works again only from the
 * first rebuilt row where it can, and then chooses between restoring an anchor, going to the
 * bottom and staying put. Scrolling, resizing and expanding a row all end in placeCells() too.
 * Rows, store and positions must agree before the scroll range is touched, since a changed scroll
 * value places cells at once.
 */
#include "Transcript/List/TranscriptCollectionView.h"

#include "Foundation/Diff/CollectionChanges.h"
#include "Transcript/Cells/LoadMoreHistoryItemCell.h"
#include "Transcript/Model/ToolItems.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <span>

namespace vorlix {

namespace {

// Estimates for rows not measured yet, so that positions and the scroll range exist before the
// real heights do.
constexpr qreal unmeasuredRowHeight = 60;
constexpr qreal unmeasuredLoadMoreHeight = 44;
// The outer inset lies above the first row and below the last. Neighbouring rows each add the
// inner one, which makes a gap of 4 + 4 = 8 between them.
constexpr qreal outerInset = 12;
constexpr qreal innerInset = 4;

// Two empty lists count as the same, while an empty and a filled one differ; front() is never
// reached on an empty list.
bool sameFirst(const std::vector<TranscriptItemID>& a, const std::vector<TranscriptItemID>& b)
{
    if (a.empty() || b.empty())
        return a.empty() == b.empty();
    return a.front() == b.front();
}

bool sameLast(const std::vector<TranscriptItemID>& a, const std::vector<TranscriptItemID>& b)
{
    if (a.empty() || b.empty())
        return a.empty() == b.empty();
    return a.back() == b.back();
}

} // namespace

TranscriptCollectionView::TranscriptCollectionView(const Content& content, QWidget* parent)
    : QAbstractScrollArea(parent), m_currentContext(content.context), m_currentFontSize(content.transcriptFontSize),
      m_lastMeasuredFontSize(content.transcriptFontSize), m_scrollAnimation(new QVariantAnimation(this)),
      m_scrollerOpacity(new QGraphicsOpacityEffect(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so hiding it never changes the content width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(false);
    m_scrollerOpacity->setOpacity(1);
    verticalScrollBar()->setGraphicsEffect(m_scrollerOpacity);
    verticalScrollBar()->setSingleStep(20);

    m_scrollAnimation->setDuration(150);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step goes through setOffset(), which clamps it to the current content, so a
    // transcript that shrinks meanwhile is not overshot.
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOffset(value.toDouble()); });

    // The weak pointer keeps a late call from the store from reaching a destroyed view.
    QPointer<TranscriptCollectionView> weak(this);
    m_store->setOnExpansionChanged([weak](const TranscriptItemID& id) {
        if (weak)
            weak->expansionChanged(id);
    });
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_isUserScrolling = true; });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { m_isUserScrolling = false; });
    // The view is not visible yet, so this call stores the rows with estimated heights and
    // measures nothing; a later resize or update does that.
    update(content);
}

TranscriptCollectionView::~TranscriptCollectionView()
{
    // The store is also handed to the cells through their context, so it must not keep a callback
    // into a view that is going away.
    m_store->setOnExpansionChanged(nullptr);
}

std::optional<qreal> TranscriptCollectionView::cachedHeight(const TranscriptItemID& id) const
{
    const auto found = m_heightCache.find(id);
    return found == m_heightCache.end() ? std::nullopt : std::optional(found->second);
}

qreal TranscriptCollectionView::contentWidth() const
{
    return std::max<qreal>(0, viewport()->width() - 2 * sideInset);
}

qreal TranscriptCollectionView::contentOffset() const
{
    return verticalScrollBar()->value();
}

qreal TranscriptCollectionView::documentHeight() const
{
    // m_tops has one entry more than there are rows, and the last one is the end of the last row.
    return m_tops.back();
}

// Rounded up so that the last fraction of a pixel can be reached: a document of 1000.4 in a
// viewport of 600 gives 1001 - 600 = 401. Content shorter than the viewport gives 0.
qreal TranscriptCollectionView::maxContentOffset() const
{
    return std::max<qreal>(0, std::ceil(documentHeight()) - viewport()->height());
}

// Content that fits counts as being at the bottom. With a threshold of 10, a document of 1000 and
// a viewport of 600, an offset of 392 is enough, since 992 is not below 990.
bool TranscriptCollectionView::isScrolledToBottom(qreal threshold) const
{
    const qreal visible = viewport()->height();
    return documentHeight() <= visible + threshold || contentOffset() + visible >= documentHeight() - threshold;
}

void TranscriptCollectionView::scrollToBottom(bool animated)
{
    // A running animation would go on overwriting the new position, and the scroll bar would cut
    // off a target beyond a stale range, so both are put right first.
    m_scrollAnimation->stop();
    updateScrollRange();
    if (!animated) {
        setOffset(maxContentOffset());
        return;
    }
    m_scrollAnimation->setStartValue(contentOffset());
    m_scrollAnimation->setEndValue(maxContentOffset());
    m_scrollAnimation->start();
}

void TranscriptCollectionView::setOffset(qreal offset)
{
    verticalScrollBar()->setValue(int(std::lround(std::clamp<qreal>(offset, 0, maxContentOffset()))));
}

// A row without an item id is the load-more row, whose height is kept apart from the cache by id.
qreal TranscriptCollectionView::rowHeight(std::size_t row) const
{
    if (const auto* id = m_rows[row].itemID()) {
        const auto found = m_heightCache.find(*id);
        return found == m_heightCache.end() ? unmeasuredRowHeight : found->second;
    }
    return m_loadMoreHeight.value_or(unmeasuredLoadMoreHeight);
}

qreal TranscriptCollectionView::topInset(std::size_t row) const
{
    return row == 0 ? outerInset : innerInset;
}

qreal TranscriptCollectionView::bottomInset(std::size_t row) const
{
    return row + 1 == m_rows.size() ? outerInset : innerInset;
}

// The frame is in document coordinates and leaves out the insets; placeCells() shifts it into the
// viewport.
QRectF TranscriptCollectionView::rowFrame(std::size_t row) const
{
    return { sideInset, m_tops[row] + topInset(row), contentWidth(), rowHeight(row) };
}

// Recomputes the running sum from the given row on, trusting the entries before it. Two rows of
// heights 60 and 40 give tops 0, then 12 + 60 + 4 = 76, then 76 + 4 + 40 + 12 = 132, the document
// height. A row past the end is clamped to the last one.
void TranscriptCollectionView::relayoutFrom(std::size_t row)
{
    // The row before also changes when the last row changes: its bottom inset is the last one's.
    row = std::min(row, m_rows.empty() ? 0 : m_rows.size() - 1);
    if (row > 0)
        --row;
    m_tops.resize(m_rows.size() + 1);
    if (m_rows.empty()) {
        m_tops[0] = 0;
    }
    for (std::size_t i = row; i < m_rows.size(); ++i)
        m_tops[i + 1] = m_tops[i] + topInset(i) + rowHeight(i) + bottomInset(i);
    updateScrollRange();
}

// A smaller range can push the scroll value down, which calls placeCells() straight away. Callers
// must therefore have m_rows, m_tops and the store in step before they come here.
void TranscriptCollectionView::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setRange(0, int(maxContentOffset()));
}

TranscriptCellEnvironment TranscriptCollectionView::environment(const std::optional<TranscriptItemID>& id) const
{
    QFont font = this->font();
    font.setPointSize(m_currentFontSize);
    TranscriptCellEnvironment environment { font, m_currentContext, std::nullopt };
    // Only item rows get a cell context with the store and their id; the load-more row stands for
    // no item.
    if (id)
        environment.cellContext = TranscriptCellContext { m_store, *id };
    return environment;
}

// Measures with the same content and environment that placeCells() later binds, so the cached
// height fits the cell that is shown.
qreal TranscriptCollectionView::measureHeight(const AnyTranscriptItem& item, qreal width)
{
    ++m_measureCount;
    return TranscriptCell::measure(makeCellContent(item, m_currentContext.isAgentProject, m_hasPendingASCSetup), width, environment(item.id()));
}

qreal TranscriptCollectionView::measureLoadMoreHeight(qreal width)
{
    ++m_measureCount;
    return TranscriptCell::measure(TranscriptCellContent { TranscriptCellContent::LoadMore {}, false }, width, environment(std::nullopt));
}

// Throws away all heights and measures the items already in the store, for when a new width makes
// every one of them out of date.
void TranscriptCollectionView::measureAll(qreal width)
{
    m_heightCache.clear();
    m_loadMoreHeight.reset();
    for (const auto& id : m_store->transcriptItemIDs().value()) {
        if (const auto* item = m_store->item(id))
            m_heightCache[id] = measureHeight(*item, width);
    }
    if (m_hasMoreHistoryToLoad)
        m_loadMoreHeight = measureLoadMoreHeight(width);
    m_cacheIncomplete = false;
}

// The new content is compared with the stored ids and items first, and only then does
// replaceRows() put it in their place. Moving that call up would hide every change and leave old
// heights in the cache.
void TranscriptCollectionView::update(const Content& content)
{
    m_currentContext = content.context;
    m_currentFontSize = content.transcriptFontSize;
    // Read from the rows as they stand, because the load-more row shifts all item rows by one and
    // the old and new offsets can differ.
    const bool hadLoadMore = !m_rows.empty() && !m_rows.front().itemID();
    m_hasMoreHistoryToLoad = content.hasMoreHistoryToLoad;
    if (const bool pending = content.pendingASCSetupRequestID.has_value(); pending != m_hasPendingASCSetup) {
        // The set-up calls' lines change with no change of their items: measure and bind them anew.
        m_hasPendingASCSetup = pending;
        for (const auto& id : m_store->transcriptItemIDs().value()) {
            if (const auto* item = m_store->item(id); item && item->as<GetASCAuthToolItem>())
                m_heightCache.erase(id);
        }
        // An empty box no longer matches the item's own, so placeCells() binds the cell again even
        // though the item is unchanged.
        for (auto& [row, live] : m_liveCells) {
            if (const auto* id = live.row.itemID(); id && m_store->item(*id) && m_store->item(*id)->as<GetASCAuthToolItem>())
                live.box = nullptr;
        }
    }

    const TranscriptItems& result = m_builder.update(
        content.history, content.projectContext, content.isAgentActive, content.pendingPermissionRequest, content.pendingASCSetupRequestID);
    const auto& ids = result.ids;
    const auto& oldIDs = m_store->transcriptItemIDs().value();
    // Rows before `first` are the last update's, with the same items.
    const std::size_t first = std::min(m_builder.firstRowBuiltLastUpdate(), oldIDs.size());

    // Only the rows from `first` on are made again: the history before them holds its rows.
    const std::size_t rowOffset = m_hasMoreHistoryToLoad ? 1 : 0;
    // Turns an item index into an old row index: with first = 5 and a load-more row on top, the
    // old tail starts at row 6. The limit guards against fewer rows than that.
    const std::size_t oldStart = std::min(first + (hadLoadMore ? 1 : 0), m_rows.size());
    std::vector<TranscriptRow> oldTail(m_rows.begin() + std::ptrdiff_t(oldStart), m_rows.end());
    std::vector<TranscriptRow> newTail;
    newTail.reserve(ids.size() - first);
    for (std::size_t i = first; i < ids.size(); ++i)
        newTail.push_back(TranscriptRow::item(ids[i]));
    // If the load-more row stays as it was, the rows before the tail keep their indices and are
    // left alone. If it came or went, every index moves by one and all rows are made again. The
    // new tail is moved from here, so the row comparison must be done before this runs.
    const auto applyRows = [&] {
        if (hadLoadMore == m_hasMoreHistoryToLoad) {
            m_rows.resize(oldStart);
        } else {
            m_rows.clear();
            if (m_hasMoreHistoryToLoad)
                m_rows.push_back(TranscriptRow::loadMore());
            for (std::size_t i = 0; i < first; ++i)
                m_rows.push_back(TranscriptRow::item(ids[i]));
        }
        m_rows.insert(m_rows.end(), std::make_move_iterator(newTail.begin()), std::make_move_iterator(newTail.end()));
    };

    // Without a real size there is no width to measure at. The heights of changed items are
    // dropped, the rest are kept, and the incomplete flag makes the next sized update look at
    // every row.
    if (!hasSize()) {
        for (std::size_t i = first; i < ids.size(); ++i) {
            const auto* stored = m_store->item(ids[i]);
            if (stored && !(*stored == result.items.at(ids[i])))
                m_heightCache.erase(ids[i]);
        }
        m_store->replaceRows(result, first);
        applyRows();
        m_cacheIncomplete = true;
        relayoutFrom(0);
        return;
    }

    // Cache upkeep.
    const qreal width = contentWidth();
    // Heights depend on both width and font size, so a change of either empties the cache.
    if (width != m_lastMeasuredWidth || m_currentFontSize != m_lastMeasuredFontSize) {
        m_heightCache.clear();
        m_loadMoreHeight.reset();
        m_lastMeasuredWidth = width;
        m_lastMeasuredFontSize = m_currentFontSize;
        m_cacheIncomplete = true;
    }
    for (std::size_t i = first; i < oldIDs.size(); ++i) {
        if (!result.items.contains(oldIDs[i]))
            m_heightCache.erase(oldIDs[i]);
    }
    if (!m_hasMoreHistoryToLoad)
        m_loadMoreHeight.reset();

    // Measuring: what is new or changed, or lost its height.
    bool heightsChanged = false;
    // Starts one past the last row, meaning that nothing changed, and only moves down.
    std::size_t firstChangedRow = ids.size() + rowOffset;
    // Normally only rebuilt rows need a look. After the cache was emptied or left with gaps, the
    // rows before them are checked as well.
    for (std::size_t i = m_cacheIncomplete ? 0 : first; i < ids.size(); ++i) {
        const auto& id = ids[i];
        const auto& item = result.items.at(id);
        const auto* stored = m_store->item(id);
        const auto cached = m_heightCache.find(id);
        if (stored && *stored == item && cached != m_heightCache.end())
            continue;
        const qreal height = measureHeight(item, width);
        // An item whose text changed but whose height did not needs no new positions; its cell is
        // bound again when the cells are placed.
        if (cached != m_heightCache.end() && cached->second == height)
            continue;
        m_heightCache[id] = height;
        heightsChanged = true;
        firstChangedRow = std::min(firstChangedRow, i + rowOffset);
    }
    m_cacheIncomplete = false;
    if (m_hasMoreHistoryToLoad && !m_loadMoreHeight) {
        m_loadMoreHeight = measureLoadMoreHeight(width);
        heightsChanged = true;
        firstChangedRow = 0;
    }

    // The anchor comes back when older rows arrived above it.
    std::optional<TranscriptItemID> anchorToRestore;
    // The pin is used only once the first row has really changed and the pinned item is still
    // listed. Until then it stays set for a later update.
    if (m_pinAnchorID && !sameFirst(oldIDs, ids) && result.items.contains(*m_pinAnchorID)
        && std::find(ids.begin(), ids.end(), *m_pinAnchorID) != ids.end())
        anchorToRestore = m_pinAnchorID;

    // A restored anchor comes before everything else, then the first scroll to the bottom, then a
    // new last row. Otherwise the view sticks only if it was near the bottom, which must be asked
    // now, while the positions are still the old ones.
    bool stick = false;
    if (anchorToRestore)
        stick = false;
    else if (m_needsInitialScrollToBottom)
        stick = true;
    else if (!sameLast(oldIDs, ids))
        stick = true;
    else
        stick = isScrolledToBottom(followThreshold);

    // Row changes of the part that was built again, and of the load-more row.
    bool inserted = false;
    bool structural = false;
    if (hadLoadMore != m_hasMoreHistoryToLoad) {
        structural = true;
        inserted = m_hasMoreHistoryToLoad;
    }
    const std::size_t newStart = first + rowOffset;
    // Only the two tails are compared, and only whether rows were inserted or removed matters, not
    // where.
    const CollectionChanges<std::int64_t, std::int64_t> changes(oldTail, newTail, [](const TranscriptRow& a, const TranscriptRow& b) { return a == b; });
    for (std::int64_t i = 0; i < changes.count(); ++i) {
        const auto element = changes[i];
        if (std::holds_alternative<CollectionChanges<std::int64_t, std::int64_t>::Inserted>(element))
            inserted = structural = true;
        else if (std::holds_alternative<CollectionChanges<std::int64_t, std::int64_t>::Removed>(element))
            structural = true;
    }
    const bool suppress = stick && (heightsChanged || inserted);

    m_store->replaceRows(result, first);
    // When the load-more row came or went, every position below it shifts, so the layout starts
    // again from row 0.
    if (structural)
        firstChangedRow = std::min(firstChangedRow, hadLoadMore != m_hasMoreHistoryToLoad ? 0 : newStart);
    applyRows();
    if (heightsChanged || structural || m_tops.size() != m_rows.size() + 1)
        relayoutFrom(std::min(firstChangedRow, m_rows.size()));
    // Scrolling places cells only when the scroll value really changes, so rows that changed in
    // place have to be bound here.
    refreshVisibleItems();

    if (anchorToRestore) {
        scrollToAnchor(*anchorToRestore);
        m_pinAnchorID.reset();
    } else if (stick && !m_isUserScrolling) {
        if (m_needsInitialScrollToBottom) {
            m_needsInitialScrollToBottom = false;
            scrollToBottom(false);
        } else {
            // The move is animated only when no height changed; otherwise the view jumps, as the
            // positions it would glide across have just shifted.
            scrollToBottom(!heightsChanged);
        }
    }
    // The scroll bar stays invisible from an update that sticks through new rows or heights until
    // the next update that does not.
    if (suppress)
        setScrollerSuppressed(true);
    else if (m_isScrollerSuppressed)
        setScrollerSuppressed(false);
}

void TranscriptCollectionView::setScrollerSuppressed(bool suppressed)
{
    m_scrollerOpacity->setOpacity(suppressed ? 0 : 1);
    m_isScrollerSuppressed = suppressed;
}

// Puts the row's top anchorTopGap below the viewport's upper edge, as far as the scroll range
// allows. An unknown anchor leaves the position as it is.
void TranscriptCollectionView::scrollToAnchor(const TranscriptItemID& anchor)
{
    const auto row = std::find(m_rows.begin(), m_rows.end(), TranscriptRow::item(anchor));
    if (row == m_rows.end())
        return;
    m_scrollAnimation->stop();
    updateScrollRange();
    const auto index = std::size_t(row - m_rows.begin());
    setOffset(std::clamp<qreal>(rowFrame(index).top() - anchorTopGap, 0, maxContentOffset()));
}

// Remembers the item that is first now, so that update() can bring it back into place after older
// rows have been put above it.
void TranscriptCollectionView::loadMoreRequested()
{
    const auto& ids = m_store->transcriptItemIDs().value();
    m_pinAnchorID = ids.empty() ? std::nullopt : std::optional(ids.front());
}

bool TranscriptCollectionView::hasSize() const
{
    // A widget that was never shown has a default size, not one of a window.
    return isVisible() && viewport()->width() > 0 && viewport()->height() > 0 && contentWidth() > 0;
}

// Expanding changes a row's height without changing its item, so update() would not notice it. An
// unchanged height needs no new layout.
void TranscriptCollectionView::expansionChanged(const TranscriptItemID& id)
{
    if (!hasSize())
        return;
    const auto* item = m_store->item(id);
    if (!item)
        return;
    const qreal height = measureHeight(*item, contentWidth());
    if (const auto cached = m_heightCache.find(id); cached != m_heightCache.end() && cached->second == height)
        return;
    m_heightCache[id] = height;
    const auto row = std::find(m_rows.begin(), m_rows.end(), TranscriptRow::item(id));
    // If the row is not found the index equals the row count, which relayoutFrom() clamps to the
    // last row.
    relayoutFrom(std::size_t(row - m_rows.begin()));
    placeCells();
}

void TranscriptCollectionView::resizeEvent(QResizeEvent* event)
{
    // The old height and offset are taken before anything changes the range, since a new range can
    // move the scroll value. A reader at offset 400 of a 1000 high document in a 600 viewport was
    // at the bottom, and a new height of 500 then moves the offset to 500.
    const int oldHeight = m_lastViewportHeight;
    const qreal oldOffset = contentOffset();
    const bool wasAtBottom = documentHeight() <= oldHeight + followThreshold || oldOffset + oldHeight >= documentHeight() - followThreshold;
    QAbstractScrollArea::resizeEvent(event);
    m_lastViewportHeight = viewport()->height();

    const qreal width = contentWidth();
    // Only a new width makes the heights stale. Recording width and font size here keeps the next
    // update() from emptying the cache just filled.
    if (width > 0 && width != m_lastMeasuredWidth) {
        m_lastMeasuredWidth = width;
        m_lastMeasuredFontSize = m_currentFontSize;
        measureAll(width);
        relayoutFrom(0);
    } else {
        updateScrollRange();
    }
    if (oldHeight > 0 && oldHeight != m_lastViewportHeight) {
        if (wasAtBottom)
            scrollToBottom(false);
        else if (oldOffset > maxContentOffset())
            setOffset(maxContentOffset());
    }
    placeCells();
}

// Cells are placed from the current offset rather than moved by the scroll distance, so the two
// deltas are not needed.
void TranscriptCollectionView::scrollContentsBy(int, int)
{
    placeCells();
}

bool TranscriptCollectionView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        // A touchpad's scroll is live from its first event to its last.
        const auto phase = static_cast<QWheelEvent*>(event)->phase();
        // Events of an ordinary wheel, which carry no phase, leave the flag alone, but any wheel
        // event stops a running scroll animation.
        if (phase == Qt::ScrollBegin || phase == Qt::ScrollUpdate || phase == Qt::ScrollMomentum)
            m_isUserScrolling = true;
        else if (phase == Qt::ScrollEnd)
            m_isUserScrolling = false;
        m_scrollAnimation->stop();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Hands out a spare cell of the kind if there is one. It still holds its former row's content and
// is hidden, so the caller must bind and show it. The load-more action is wired once, at creation,
// and survives reuse.
std::unique_ptr<TranscriptCell> TranscriptCollectionView::takeCell(TranscriptCell::Kind kind)
{
    auto& reusable = m_reusable[std::size_t(kind)];
    if (!reusable.empty()) {
        auto cell = std::move(reusable.back());
        reusable.pop_back();
        return cell;
    }
    auto cell = TranscriptCell::make(kind, viewport());
    if (auto* loadMore = dynamic_cast<LoadMoreHistoryItemCell*>(cell.get())) {
        QPointer<TranscriptCollectionView> weak(this);
        loadMore->setAction([weak] {
            if (weak)
                weak->loadMoreRequested();
        });
    }
    return cell;
}

void TranscriptCollectionView::refreshVisibleItems()
{
    placeCells();
}

void TranscriptCollectionView::placeCells()
{
    const qreal top = contentOffset();
    const qreal bottom = top + viewport()->height();
    // With no rows or no area the range stays empty, with last at 0, so every live cell is put
    // back for reuse.
    std::size_t first = m_rows.size();
    std::size_t last = 0;
    if (!m_rows.empty() && viewport()->height() > 0 && contentWidth() > 0) {
        // Finds the half-open range of rows that touch the viewport. With tops 0, 76 and 132 and
        // an offset of 80, the first end beyond 80 is 132, so first is 1; a bottom of 680 lies
        // past both row starts, so last is 2. A row ending exactly at the offset is left out.
        first = std::size_t(std::upper_bound(m_tops.begin() + 1, m_tops.end(), top) - m_tops.begin() - 1);
        last = std::size_t(std::lower_bound(m_tops.begin(), m_tops.end() - 1, bottom) - m_tops.begin());
    }

    // Cells of rows that left the screen go back for reuse.
    for (auto it = m_liveCells.begin(); it != m_liveCells.end();) {
        // Live cells are keyed by row index, so after rows are inserted above, the cell at an
        // index may belong to another row and is given back as well.
        if (it->first < first || it->first >= last || it->first >= m_rows.size() || !(it->second.row == m_rows[it->first])) {
            it->second.cell->hide();
            const auto kind = std::size_t(it->second.cell->kind());
            m_reusable[kind].push_back(std::move(it->second.cell));
            it = m_liveCells.erase(it);
        } else {
            ++it;
        }
    }
    const int width = int(contentWidth());
    std::vector<TranscriptCell*> placed;
    for (std::size_t row = first; row < last && row < m_rows.size(); ++row) {
        const TranscriptRow& shown = m_rows[row];
        const auto* id = shown.itemID();
        const AnyTranscriptItem* item = id ? m_store->item(*id) : nullptr;
        const auto box = item ? item->box() : nullptr;
        TranscriptCellContent content = id ? TranscriptCellContent {} : TranscriptCellContent { TranscriptCellContent::LoadMore {}, false };
        auto live = m_liveCells.find(row);
        // A cell counts as bound while the item's box, the width and the font size are the same,
        // which saves building content on every scroll step. The load-more row has no box, so only
        // width and font size decide for it.
        const bool bound = live != m_liveCells.end() && live->second.box == box && live->second.width == width && live->second.fontSize == m_currentFontSize;
        if (!bound) {
            if (item)
                content = makeCellContent(*item, m_currentContext.isAgentProject, m_hasPendingASCSetup);
            // An item can change its kind under the same id, and then its cell must be swapped for
            // one of the new kind.
            if (live != m_liveCells.end() && live->second.cell->kind() != content.kind()) {
                live->second.cell->hide();
                m_reusable[std::size_t(live->second.cell->kind())].push_back(std::move(live->second.cell));
                m_liveCells.erase(live);
                live = m_liveCells.end();
            }
            if (live == m_liveCells.end())
                live = m_liveCells.emplace(row, LiveCell { takeCell(content.kind()), shown, nullptr, 0, 0 }).first;
            live->second.cell->setContent(content, environment(id ? std::optional(*id) : std::nullopt));
            live->second.row = shown;
            live->second.box = box;
            live->second.width = width;
            live->second.fontSize = m_currentFontSize;
        }
        // Document coordinates become viewport coordinates by taking off the offset. The rectangle
        // is rounded outward, so a cell from 10.3 to 30.7 covers 10 to 31 and no edge is cut.
        const QRectF frame = rowFrame(row).translated(0, -top);
        live->second.cell->setGeometry(frame.toAlignedRect());
        live->second.cell->show();
        placed.push_back(live->second.cell.get());
    }
    keepInReadingOrder(placed);
}

void TranscriptCollectionView::keepInReadingOrder(const std::vector<TranscriptCell*>& placed)
{
    // A screen reader reads the cells in the order of the viewport's children, which reuse
    // scrambles: they go back into the order of their rows, only when they left it (a raise
    // repaints).
    const QObjectList& children = viewport()->children();
    qsizetype previous = -1;
    for (TranscriptCell* cell : placed) {
        const qsizetype at = children.indexOf(cell);
        if (at < previous) {
            // Raising moves a widget to the end of its parent's children, so raising all of them
            // in row order leaves them in exactly that order.
            for (TranscriptCell* each : placed)
                each->raise();
            return;
        }
        previous = at;
    }
}

TranscriptCell* TranscriptCollectionView::cellForRow(std::size_t row) const
{
    const auto found = m_liveCells.find(row);
    return found == m_liveCells.end() ? nullptr : found->second.cell.get();
}

// Searches only the live cells, so an item that is scrolled out of view gives null even though it
// is in the transcript.
TranscriptCell* TranscriptCollectionView::cellForItem(const TranscriptItemID& id) const
{
    for (const auto& [row, live] : m_liveCells) {
        if (live.row == TranscriptRow::item(id))
            return live.cell.get();
    }
    return nullptr;
}

// Counts the spare cells along with the ones on screen, that is, all the cell widgets the view
// holds.
std::size_t TranscriptCollectionView::cellWidgetCount() const
{
    std::size_t count = m_liveCells.size();
    for (const auto& reusable : m_reusable)
        count += reusable.size();
    return count;
}

} // namespace vorlix
