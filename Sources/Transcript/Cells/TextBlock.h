#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace vorlix {

// One piece of text laid out with QTextLayout at a width: plain text and format ranges only,
// line breaks kept as written. What measures a row is what paints it.
class TextBlock {
public:
    enum class Wrap { atWidth, never };

    TextBlock() = default;
    TextBlock(const QString& text, const QFont& font, qreal width, const QList<QTextLayout::FormatRange>& formats = {}, Wrap wrap = Wrap::atWidth);

    qreal height() const { return m_height; }
    // The widest line.
    qreal width() const { return m_width; }
    qreal firstBaseline() const { return m_firstBaseline; }
    void draw(QPainter& painter, const QPointF& topLeft, const QColor& color) const;
    // The character under `point` (relative to the block's top left), or -1.
    int characterAt(const QPointF& point) const;

private:
    std::shared_ptr<QTextLayout> m_layout;
    qreal m_height = 0;
    qreal m_width = 0;
    qreal m_firstBaseline = 0;
};

} // namespace vorlix
