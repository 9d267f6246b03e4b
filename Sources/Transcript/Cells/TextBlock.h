#pragma once

#include <QFont>
#include <QList>
#include <QPalette>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;

namespace vorlix {

// A run of characters of a text: [start, start + length).
struct TextRange {
    int start = 0;
    int length = 0;
    bool isEmpty() const { return length <= 0; }
    int end() const { return start + length; }
    bool operator==(const TextRange&) const = default;
};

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
    // `selection` is a range of characters drawn highlighted in `palette`'s selection colours.
    void draw(QPainter& painter, const QPointF& topLeft, const QColor& color, const TextRange& selection = {},
        const QPalette& palette = {}) const;
    // The character under `point` (relative to the block's top left), or -1.
    int characterAt(const QPointF& point) const;
    // The caret position nearest to `point`: before the first line it is 0, after the last the end.
    int cursorAt(const QPointF& point) const;
    // The word around `position`: the range a double click selects.
    TextRange wordAt(int position) const;
    int length() const;
    // The characters of `range` as they were given (line breaks as line feeds).
    QString text(const TextRange& range) const;
    // Where the caret before `position` stands on its line, for drawing text from there on.
    std::optional<QPointF> cursorPoint(int position) const;
    int lineCount() const;

private:
    std::shared_ptr<QTextLayout> m_layout;
    qreal m_height = 0;
    qreal m_width = 0;
    qreal m_firstBaseline = 0;
};

} // namespace vorlix
