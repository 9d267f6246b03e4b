/*
 * Draws a symbol and a header that open to a detail, with an invisible button over the header for
 * clicks, focus and hover. The static layout computes every position, and painting, selection and
 * button placement each call it afresh, so no layout is stored. The open state is read through
 * isExpanded, from the store if there is one and otherwise from the cell's own flag. A click
 * changes that state in toggle; the chevron, button, size and drawing then follow, through the
 * observer set in contentChanged or directly in a cell without a store.
 */
#include "Transcript/Cells/ExpandableTranscriptItemCell.h"

#include "Transcript/Cells/InlineMarkdown.h"
#include "Transcript/Cells/ToolStatusItemCell.h"
#include "Transcript/Cells/TranscriptStyle.h"
#include "UIShared/Theme/FocusRing.h"
#include "UIShared/Theme/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

namespace vorlix {

namespace {

// The header's button: the cell draws symbol and text, the button takes clicks and hover.
class HeaderButton final : public QAbstractButton {
public:
    HeaderButton(QWidget* parent, std::function<void(bool)> onHover) : QAbstractButton(parent), m_onHover(std::move(onHover))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }

protected:
    // Nothing but the focus ring around the header it lies over.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        FocusRing::drawIfShown(painter, *this, rect(), Theme::cornerRadius);
    }
    bool event(QEvent* event) override
    {
        // Enter and hover events may both report the same move. That is harmless, as the callback
        // just sets a flag and asks for a repaint.
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            m_onHover(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            m_onHover(false);
        return QAbstractButton::event(event);
    }

private:
    std::function<void(bool)> m_onHover;
};

} // namespace

ExpandableTranscriptItemCell::ExpandableTranscriptItemCell(QWidget* parent)
    : TranscriptCell(Kind::expandable, parent), m_pulse(makePulseAnimation(this)), m_chevron(new QVariantAnimation(this))
{
    m_chevron->setDuration(TranscriptStyle::chevronSpringMilliseconds);
    m_chevron->setEasingCurve(TranscriptStyle::chevronSpringCurve());
    // The angle is read while painting, so each step of the turn needs a repaint.
    connect(m_chevron, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_button = new HeaderButton(this, [this](bool hovering) {
        m_isHovering = hovering;
        update();
    });
    // Stays hidden until placeButton finds a line that opens.
    m_button->hide();
    connect(m_button, &QAbstractButton::clicked, this, [this] { toggle(); });
}

const TranscriptCellContent::Expandable& ExpandableTranscriptItemCell::line() const
{
    static const TranscriptCellContent::Expandable none;
    const auto* line = content().as<TranscriptCellContent::Expandable>();
    return line ? *line : none;
}

bool ExpandableTranscriptItemCell::isExpanded(const TranscriptCellEnvironment& environment, bool localIsExpanded)
{
    // The store wins over the local flag, which counts only in a cell without one.
    if (environment.cellContext && environment.cellContext->store)
        return environment.cellContext->store->isExpanded(environment.cellContext->itemID);
    return localIsExpanded;
}

bool ExpandableTranscriptItemCell::isExpanded() const
{
    return isExpanded(environment(), m_localIsExpanded);
}

ExpandableTranscriptItemCell::Layout ExpandableTranscriptItemCell::layout(
    const TranscriptCellContent::Expandable& line, qreal width, const TranscriptCellEnvironment& environment, std::optional<bool> localIsExpanded)
{
    Layout layout;
    const QFont& font = environment.font;
    const QSizeF slot = TranscriptStyle::symbolSlot(font);
    const qreal textX = slot.width() + TranscriptStyle::symbolSpacing;
    // Kept at 1 or more, so a cell narrower than the symbol still gives the text a positive width.
    const qreal available = std::max<qreal>(1, width - textX);
    const QFont headerFont = line.headerIsMonospaced ? TranscriptStyle::monospaced(font) : font;
    layout.header = TextBlock(QString::fromStdString(line.header), headerFont, available);
    // Symbol and header share one baseline, and whichever has the smaller ascent moves down. With
    // a font ascent of 12 and a header baseline of 10 the header starts at 2 and the symbol at 0;
    // with a header baseline of 14 the symbol starts at 2 and the header at 0.
    const qreal baseline = std::max(QFontMetricsF(font).ascent(), layout.header.firstBaseline());
    layout.headerAt = QPointF(textX, baseline - layout.header.firstBaseline());
    layout.symbol = QRectF(QPointF(0, baseline - QFontMetricsF(font).ascent()), slot);
    layout.button = QRectF(0, 0, textX + layout.header.width(), std::max(layout.symbol.bottom(), layout.headerAt.y() + layout.header.height()));
    layout.height = layout.button.height();
    // A given value overrides even the store. Without one the store decides, and a row without a
    // store is measured closed.
    const bool expanded = localIsExpanded ? *localIsExpanded : isExpanded(environment, false);
    if (line.isExpandable && expanded && line.detail) {
        if (line.detailIsMarkdown) {
            const InlineMarkdown markdown = InlineMarkdown::parse(*line.detail);
            layout.detail = TextBlock(markdown.text, font, available, markdown.formats(font, TranscriptStyle::link(QPalette())));
        } else {
            layout.detail = TextBlock(QString::fromStdString(*line.detail), TranscriptStyle::monospaced(font), available);
        }
        // Here the height is still that of the header, so the detail starts one spacing below it.
        layout.detailAt = QPointF(textX, layout.height + TranscriptStyle::symbolSpacing);
        layout.height = layout.detailAt.y() + layout.detail->height();
    }
    layout.height = std::ceil(layout.height);
    return layout;
}

void ExpandableTranscriptItemCell::contentChanged()
{
    const auto& line = this->line();
    runWhile(m_pulse, line.isPulsing);
    // The old subscription goes first, since the new content may come with another store or with
    // none.
    m_expansion.reset();
    if (const auto& cellContext = environment().cellContext; cellContext && cellContext->store) {
        // The observer ignores which row changed. For a change to another row turnChevron finds
        // its target unaltered and returns.
        m_expansion = cellContext->store->expandedCellIDs().observe([this](const auto&) {
            turnChevron(true);
            placeButton();
            updateGeometry();
            update();
        });
    }
    // A line that does not open has its button hidden, so a hover left from the earlier content
    // must not linger.
    m_isHovering = m_isHovering && line.isExpandable;
    // A row opened or closed while another row was shown in this cell is shown as it is now.
    turnChevron(continuesRow());
    placeButton();
}

qreal ExpandableTranscriptItemCell::chevronDegrees() const
{
    // At rest the target is the angle, because a turn without animation sets only the target and
    // leaves the animation's value behind.
    return m_chevron->state() == QAbstractAnimation::Running ? m_chevron->currentValue().toDouble() : m_chevronTarget;
}

void ExpandableTranscriptItemCell::turnChevron(bool animated)
{
    const qreal target = isExpanded() ? 90 : 0;
    if (target == m_chevronTarget)
        return;
    // Read before the target changes and the animation stops, as both alter what chevronDegrees
    // returns. A row closed while its chevron stands at 40 degrees thus turns back from 40 to 0
    // without a jump.
    const qreal from = chevronDegrees();
    m_chevronTarget = target;
    m_chevron->stop();
    if (!animated) {
        update();
        return;
    }
    m_chevron->setStartValue(from);
    m_chevron->setEndValue(target);
    m_chevron->start();
}

std::vector<SelectableText> ExpandableTranscriptItemCell::selectableTexts() const
{
    // Only the detail can be selected. It is the single entry, so paintEvent asks for the
    // selection at index 0.
    const Layout layout = ExpandableTranscriptItemCell::layout(line(), width(), environment(), isExpanded());
    if (!layout.detail)
        return {};
    return { { *layout.detail, layout.detailAt } };
}

void ExpandableTranscriptItemCell::resizeEvent(QResizeEvent*)
{
    placeButton();
}

void ExpandableTranscriptItemCell::placeButton()
{
    const auto& line = this->line();
    m_button->setVisible(line.isExpandable);
    if (!line.isExpandable)
        return;
    // The button covers just the header, so its rectangle is the same whether the row is open or
    // closed.
    const Layout layout = ExpandableTranscriptItemCell::layout(line, width(), environment(), m_localIsExpanded);
    m_button->setGeometry(layout.button.toAlignedRect());
    m_button->setAccessibleName(QString::fromStdString(isExpanded() ? line.collapseAccessibilityLabel : line.expandAccessibilityLabel));
}

void ExpandableTranscriptItemCell::toggle()
{
    if (!line().isExpandable)
        return;
    if (const auto& cellContext = environment().cellContext; cellContext && cellContext->store) {
        // Nothing is updated here: the observer set in contentChanged does that when the store's
        // set changes.
        cellContext->store->setExpanded(!isExpanded(), cellContext->itemID);
        return;
    }
    m_localIsExpanded = !m_localIsExpanded;
    turnChevron(true);
    placeButton();
    updateGeometry();
    update();
}

void ExpandableTranscriptItemCell::paintEvent(QPaintEvent*)
{
    const auto& line = this->line();
    const Layout layout = ExpandableTranscriptItemCell::layout(line, width(), environment(), isExpanded());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const QColor secondary = TranscriptStyle::secondary(palette());
    if (m_isHovering && line.isExpandable) {
        // The chevron takes the symbol's place while the pointer is over the header, and it does
        // not pulse.
        drawSymbol(painter, "chevron.right", layout.symbol.adjusted(3, 3, -3, -3), secondary, chevronDegrees());
    } else {
        painter.save();
        // Saved and restored around the symbol, so the pulse dims the symbol alone and not the
        // header or detail drawn after it.
        if (line.isPulsing)
            painter.setOpacity(opacity() * m_pulse->currentValue().toDouble());
        drawSymbol(painter, line.systemImage, layout.symbol, secondary);
        painter.restore();
    }
    layout.header.draw(painter, layout.headerAt, secondary);
    if (layout.detail)
        layout.detail->draw(painter, layout.detailAt, secondary, selectionIn(0), palette());
}

} // namespace vorlix
