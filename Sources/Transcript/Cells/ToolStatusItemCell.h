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
    // The changes of a row the line keeps showing, each run from 0 to 1: the title's transition,
    // the symbol's replacement, and the one turn of the attempt symbol.
    QVariantAnimation* titleAnimation() const { return m_titleTransition; }
    QVariantAnimation* symbolAnimation() const { return m_symbolSwap; }
    QVariantAnimation* rotateOnceAnimation() const { return m_rotateOnce; }
    // The key whose change animates the title.
    static std::string animationKey(const TranscriptCellContent::StatusLine& line);

protected:
    void contentChanged() override;
    std::vector<SelectableText> selectableTexts() const override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    const TranscriptCellContent::StatusLine& line() const;
    void placeButton();
    void paintTitle(QPainter& painter, const Layout& layout, bool withSelection) const;
    void paintTitleTransition(QPainter& painter, const Layout& from, const Layout& to) const;

    QVariantAnimation* m_pulse;
    QVariantAnimation* m_rotation;
    QVariantAnimation* m_titleTransition;
    QVariantAnimation* m_symbolSwap;
    QVariantAnimation* m_rotateOnce;
    // What the line showed when the running transitions began.
    TranscriptCellContent::StatusLine m_fromTitle;
    std::string m_fromSymbol;
    SymbolButton* m_feedback;
};

// Draws `name` in the symbol column's box at `box`, turned by `degrees` and scaled by `scale`
// about its centre.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color, qreal degrees = 0, qreal scale = 1);
QColor tintColor(SymbolTint tint, const QPalette& palette);

} // namespace vorlix
