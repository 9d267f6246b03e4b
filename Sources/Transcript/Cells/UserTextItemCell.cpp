/*
 * Measures, places and paints a text bubble held to the right edge. The static layout() does the
 * arithmetic and currentLayout() keeps its latest result, which the button, the selectable text
 * and the painting share, so they agree on the geometry. A new layout raises a counter, and that
 * counter is part of the key under which the painted bubble is kept.
 */
#include "Transcript/Cells/UserTextItemCell.h"

#include "Transcript/Cells/TranscriptStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vorlix {

UserTextItemCell::UserTextItemCell(QWidget* parent)
    : TranscriptCell(Kind::userText, parent), m_error(new SymbolButton("exclamationmark.circle", QStringLiteral("Error"), this))
{
    m_error->setTint(TranscriptStyle::red());
    m_error->hide();
    connect(m_error, &QAbstractButton::clicked, this, [this] { m_isErrorDialogPresented = true; });
}

UserTextItemCell::Layout UserTextItemCell::layout(const TranscriptCellContent::UserText& text, qreal width, const QFont& font)
{
    Layout layout;
    const QSizeF slot = TranscriptStyle::symbolSlot(font);
    const qreal trailing = text.hasError ? slot.width() + TranscriptStyle::bubbleSpacing : 0;
    const qreal padding = TranscriptStyle::bubblePadding;
    // A width of 400 without an error leaves 400 - 52 - 8 - 16 = 324 for the text; an error slot
    // 19 wide and its gap take 27 more.
    const qreal available = std::max<qreal>(1, width - TranscriptStyle::bubbleLeadingGap - TranscriptStyle::bubbleSpacing - trailing - 2 * padding);
    layout.text = TextBlock(QString::fromStdString(text.text), font, available);
    // The bubble shrinks to fit short text: 100.3 wide becomes 101 plus 16 of padding, 117 in all.
    const QSizeF bubble(std::ceil(std::min(layout.text.width(), available)) + 2 * padding, layout.text.height() + 2 * padding);
    layout.bubble = QRectF(QPointF(width - trailing - bubble.width(), 0), bubble);
    layout.textAt = layout.bubble.topLeft() + QPointF(padding, padding);
    if (text.hasError)
        layout.errorButton = QRectF(QPointF(width - slot.width(), (bubble.height() - slot.height()) / 2), slot);
    layout.height = std::ceil(bubble.height());
    return layout;
}

void paintUserBubble(QPainter& painter, const QRectF& bubble, const TextBlock& text, const QPointF& textAt, const QPalette& palette,
    const TextRange& selection)
{
    QPainterPath shape;
    shape.addRoundedRect(bubble, TranscriptStyle::cornerRadius, TranscriptStyle::cornerRadius);
    painter.fillPath(shape, TranscriptStyle::primaryAt(palette, 0.04, 0.12));
    text.draw(painter, textAt, TranscriptStyle::primary(palette), selection, palette);
}

const UserTextItemCell::Layout* UserTextItemCell::currentLayout() const
{
    const auto* text = content().as<TranscriptCellContent::UserText>();
    if (!text) {
        m_laidOut.reset();
        return nullptr;
    }
    const QFont& font = environment().font;
    // These are the inputs of layout(); one added there must be compared here too, or an outdated
    // layout stays in use. The returned pointer refers to the kept copy, so callers use it at once
    // and do not store it.
    if (!m_laidOut || m_laidOut->width != width() || !(m_laidOut->text == *text) || m_laidOut->font != font) {
        m_laidOut = LaidOut { *text, width(), font, layout(*text, width(), font) };
        ++m_layoutCount;
    }
    return &m_laidOut->layout;
}

void UserTextItemCell::contentChanged()
{
    placeButton();
}

void UserTextItemCell::resizeEvent(QResizeEvent*)
{
    placeButton();
}

void UserTextItemCell::placeButton()
{
    const auto* text = content().as<TranscriptCellContent::UserText>();
    const bool shown = text && text->hasError;
    m_error->setVisible(shown);
    if (shown) {
        // Both dereferences hold because the text and its hasError were checked above, and
        // layout() sets errorButton whenever hasError is true.
        m_error->setGeometry(currentLayout()->errorButton->toAlignedRect());
        m_error->setDrawOpacity(opacity());
    }
}

std::vector<SelectableText> UserTextItemCell::selectableTexts() const
{
    const auto* layout = currentLayout();
    if (!layout)
        return {};
    return { { layout->text, layout->textAt } };
}

void UserTextItemCell::paintEvent(QPaintEvent*)
{
    const auto* layout = currentLayout();
    if (!layout)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const TextRange selection = selectionIn(0);
    // Cut to the cell, so the kept picture is never larger than the cell, however tall the bubble
    // is.
    const QRect bounds = layout->bubble.toAlignedRect() & rect();
    // The key names what the bubble's look depends on, so anything new that paintUserBubble()
    // draws from has to join it. Opacity is set on the outer painter and is not part of the key.
    m_picture.draw(painter, { bounds, m_layoutCount, palette().cacheKey(), selection },
        [&](QPainter& picture) { paintUserBubble(picture, layout->bubble, layout->text, layout->textAt, palette(), selection); });
}

void UserTextItemCell::hideEvent(QHideEvent*)
{
    // The layout stays when the picture goes, so a cell shown again with the same text, width and
    // font is redrawn without being measured again.
    m_picture.clear();
}

} // namespace vorlix
