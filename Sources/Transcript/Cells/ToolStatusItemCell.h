#pragma once

#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptCell.h"

#include <optional>

namespace vorlix {

// The one line most tool calls are shown as: a symbol in the shared column, the status text, and
// for an error-tagged title with feedback the feedback button at the trailing edge. A title of
// one tagged element is drawn as a badge and its message; an error tag turns badge and symbol red.
class ToolStatusItemCell final : public TranscriptCell {
public:
    struct Layout {
        QRectF symbol;
        bool isErrorTagged = false;
        std::optional<QRectF> badge;
        TextBlock badgeText;
        QPointF badgeTextAt;
        TextBlock message;
        QPointF messageAt;
        std::optional<QRectF> feedbackButton;
        qreal height = 0;
    };

    explicit ToolStatusItemCell(QWidget* parent = nullptr);

    static Layout layout(const TranscriptCellContent::StatusLine& line, qreal width, const QFont& font);
    QVariantAnimation* pulseAnimation() const override { return m_pulse; }

protected:
    void contentChanged() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    const TranscriptCellContent::StatusLine& line() const;
    void placeButton();

    QVariantAnimation* m_pulse;
    QVariantAnimation* m_rotation;
    SymbolButton* m_feedback;
};

// Draws `name` in the symbol column's box at `box`, turned by `degrees`.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, qreal degrees = 0);
QColor tintColor(SymbolTint tint, const QPalette& palette);

} // namespace vorlix
