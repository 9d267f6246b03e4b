/*
 * Parses the agent's text as inline Markdown, lays it out at the cell's width and keeps that
 * layout for painting, link hits and selection. A change of content or size goes through relayout,
 * which replaces the layout and raises the count that tells the kept picture its drawing is out of
 * date. Without assistant text there is no layout, and the other methods then do nothing of their
 * own.
 */
#include "Transcript/Cells/AssistantTextItemCell.h"

#include "Transcript/Cells/TranscriptLinkOpener.h"
#include "Transcript/Cells/TranscriptStyle.h"

#include <QMouseEvent>
#include <QPainter>

namespace vorlix {

AssistantTextItemCell::AssistantTextItemCell(QWidget* parent) : TranscriptCell(Kind::assistantText, parent) { }

AssistantTextItemCell::Layout AssistantTextItemCell::layout(
    const TranscriptCellContent::AssistantText& text, qreal width, const QFont& font, const QPalette& palette)
{
    Layout layout { InlineMarkdown::parse(text.text), {} };
    // Built from the parsed text, so a character position in the block is also a position in the
    // Markdown, which linkAt relies on.
    layout.text = TextBlock(layout.markdown.text, font, width, layout.markdown.formats(font, TranscriptStyle::link(palette)));
    return layout;
}

void AssistantTextItemCell::contentChanged()
{
    relayout();
}

void AssistantTextItemCell::resizeEvent(QResizeEvent*)
{
    relayout();
}

void AssistantTextItemCell::relayout()
{
    const auto* text = content().as<TranscriptCellContent::AssistantText>();
    m_layout.reset();
    ++m_layoutCount;
    if (text)
        m_layout = layout(*text, width(), environment().font, palette());
}

std::optional<QUrl> AssistantTextItemCell::linkAt(const QPointF& point) const
{
    if (!m_layout)
        return std::nullopt;
    const int position = m_layout->text.characterAt(point);
    if (const auto* link = position >= 0 ? m_layout->markdown.linkAt(position) : nullptr)
        return link->url;
    return std::nullopt;
}

void AssistantTextItemCell::mouseMoveEvent(QMouseEvent* event)
{
    // The base class goes first, so the hand set below is the cursor that stays.
    TranscriptCell::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton && linkAt(event->position()))
        setCursor(Qt::PointingHandCursor);
}

void AssistantTextItemCell::mouseReleaseEvent(QMouseEvent* event)
{
    // A click opens a link; a drag that selected text over it does not.
    if (event->button() == Qt::LeftButton && selectedText().isEmpty()) {
        // Taken before the base class handles the release, while the selection and layout are
        // still those of the click.
        if (const auto url = linkAt(event->position())) {
            TranscriptCell::mouseReleaseEvent(event);
            TranscriptLinkOpener::open(*url);
            return;
        }
    }
    TranscriptCell::mouseReleaseEvent(event);
}

std::vector<SelectableText> AssistantTextItemCell::selectableTexts() const
{
    if (!m_layout)
        return {};
    return { { m_layout->text, QPointF(0, 0) } };
}

void AssistantTextItemCell::paintEvent(QPaintEvent*)
{
    if (!m_layout)
        return;
    QPainter painter(this);
    painter.setOpacity(opacity());
    const TextRange selection = selectionIn(0);
    // Whatever changes the drawing must be in this key. Opacity is set on the outer painter
    // instead.
    m_picture.draw(painter, { rect(), m_layoutCount, palette().cacheKey(), selection },
        [&](QPainter& picture) { m_layout->text.draw(picture, QPointF(0, 0), TranscriptStyle::primary(palette()), selection, palette()); });
}

void AssistantTextItemCell::hideEvent(QHideEvent*)
{
    m_picture.clear();
}

} // namespace vorlix
