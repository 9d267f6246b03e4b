/*
 * Breaks a text into lines once, in the constructor, and answers drawing, hit tests, caret and
 * word lookups from that finished layout. Positions are indices into the laid-out string, which is
 * as long as the given one, so a caller's offsets hold throughout. A default-constructed block has
 * no layout, and the methods that read it check for that first. Copies share the layout through
 * the shared pointer, and nothing here changes it after construction.
 */
#include "Transcript/Cells/TextBlock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>

namespace vorlix {

TextBlock::TextBlock(const QString& text, const QFont& font, qreal width, const QList<QTextLayout::FormatRange>& formats, Wrap wrap)
{
    QString shown = text;
    // QTextLayout breaks lines only at line separators; the length stays, so the ranges hold.
    shown.replace(QChar(u'\n'), QChar::LineSeparator);
    m_layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
    // Words stay whole where they fit; one too long for the width is broken inside, so it can't
    // run past the edge.
    option.setWrapMode(wrap == Wrap::never ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    m_layout->setTextOption(option);
    m_layout->setFormats(formats);
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        // A line that never wraps still needs a width to take its text.
        line.setLineWidth(wrap == Wrap::never ? 1e6 : std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        if (y == 0)
            m_firstBaseline = line.ascent();
        y += line.height();
        // The natural width leaves out the 1e6 given to a line that never wraps, so the badge in
        // ToolStatusItemCell can size itself by its text.
        m_width = std::max(m_width, line.naturalTextWidth());
    }
    m_layout->endLayout();
    if (y == 0) {
        // An empty text still takes one line of its font.
        const QFontMetricsF metrics(font);
        y = metrics.height();
        m_firstBaseline = metrics.ascent();
    }
    m_height = std::ceil(y);
}

void TextBlock::draw(QPainter& painter, const QPointF& topLeft, const QColor& color, const TextRange& selection, const QPalette& palette) const
{
    if (!m_layout)
        return;
    painter.setPen(color);
    QList<QTextLayout::FormatRange> selections;
    if (!selection.isEmpty()) {
        QTextLayout::FormatRange selected;
        selected.start = selection.start;
        selected.length = selection.length;
        selected.format.setBackground(palette.brush(QPalette::Active, QPalette::Highlight));
        selected.format.setForeground(palette.brush(QPalette::Active, QPalette::HighlightedText));
        selections.append(selected);
    }
    m_layout->draw(&painter, topLeft, selections);
}

int TextBlock::cursorAt(const QPointF& point) const
{
    if (!m_layout || m_layout->lineCount() == 0)
        return 0;
    if (point.y() < 0)
        return 0;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (point.y() < line.y() + line.height())
            return line.xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    }
    return length();
}

TextRange TextBlock::wordAt(int position) const
{
    if (!m_layout || position < 0 || position >= length())
        return { position, 0 };
    const QString& text = m_layout->text();
    // A click on white space or punctuation selects that one character, as text views do.
    if (!text.at(position).isLetterOrNumber())
        return { position, 1 };
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    // Searching back from one past the position finds the word's start even when the position is
    // that start. In "ab cd", position 3 goes back from 4 to 3 and on from 3 to 5, giving { 3, 2
    // }.
    words.setPosition(position + 1);
    const int start = int(words.toPreviousBoundary());
    words.setPosition(position);
    const int end = int(words.toNextBoundary());
    if (start < 0 || end < 0 || end <= start)
        return { position, 1 };
    return { start, end - start };
}

int TextBlock::length() const
{
    return m_layout ? int(m_layout->text().size()) : 0;
}

QString TextBlock::text(const TextRange& range) const
{
    if (!m_layout)
        return {};
    QString text = m_layout->text().mid(range.start, range.length);
    text.replace(QChar::LineSeparator, QChar(u'\n'));
    return text;
}

std::optional<QPointF> TextBlock::cursorPoint(int position) const
{
    if (!m_layout)
        return std::nullopt;
    const QTextLine line = m_layout->lineForTextPosition(position);
    if (!line.isValid())
        return std::nullopt;
    // The y is the line's top, not its baseline.
    return QPointF(line.cursorToX(position), line.y());
}

int TextBlock::lineCount() const
{
    return m_layout ? m_layout->lineCount() : 0;
}

int TextBlock::characterAt(const QPointF& point) const
{
    if (!m_layout)
        return -1;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (point.y() >= line.y() && point.y() < line.y() + line.height()) {
            // Unlike cursorAt, which settles on a caret position, a point past the end of the
            // line's text hits no character.
            if (point.x() > line.naturalTextWidth())
                return -1;
            return line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        }
    }
    return -1;
}

} // namespace vorlix
