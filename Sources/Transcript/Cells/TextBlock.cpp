#include "Transcript/Cells/TextBlock.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

namespace vorlix {

TextBlock::TextBlock(const QString& text, const QFont& font, qreal width, const QList<QTextLayout::FormatRange>& formats, Wrap wrap)
{
    QString shown = text;
    // QTextLayout breaks lines only at line separators; the length stays, so the ranges hold.
    shown.replace(QChar(u'\n'), QChar::LineSeparator);
    m_layout = std::make_shared<QTextLayout>(shown, font);
    QTextOption option;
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

void TextBlock::draw(QPainter& painter, const QPointF& topLeft, const QColor& color) const
{
    if (!m_layout)
        return;
    painter.setPen(color);
    m_layout->draw(&painter, topLeft);
}

int TextBlock::characterAt(const QPointF& point) const
{
    if (!m_layout)
        return -1;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (point.y() >= line.y() && point.y() < line.y() + line.height()) {
            if (point.x() > line.naturalTextWidth())
                return -1;
            return line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        }
    }
    return -1;
}

} // namespace vorlix
