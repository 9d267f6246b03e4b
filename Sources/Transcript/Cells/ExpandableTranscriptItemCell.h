#pragma once

#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptCell.h"

namespace vorlix {

// A symbol and a header that open in place to the detail under them. Whether a row is open lives
// in the list's store under the row's identifier, so it survives the cell being recycled; a cell
// without a store keeps it itself and starts closed.
class ExpandableTranscriptItemCell final : public TranscriptCell {
public:
    struct Layout {
        QRectF symbol;
        TextBlock header;
        QPointF headerAt;
        // The symbol and header together: the disclosure button.
        QRectF button;
        std::optional<TextBlock> detail;
        QPointF detailAt;
        qreal height = 0;
    };

    explicit ExpandableTranscriptItemCell(QWidget* parent = nullptr);

    static Layout layout(const TranscriptCellContent::Expandable& line, qreal width, const TranscriptCellEnvironment& environment,
        std::optional<bool> localIsExpanded = std::nullopt);
    static bool isExpanded(const TranscriptCellEnvironment& environment, bool localIsExpanded);

    bool isExpanded() const;
    // The header's button; absent for a line that does not open.
    QAbstractButton* headerButton() const { return m_button; }
    QVariantAnimation* pulseAnimation() const override { return m_pulse; }
    // The hover chevron's turn between closed (0°) and open (90°), on a spring.
    QVariantAnimation* chevronAnimation() const { return m_chevron; }
    qreal chevronDegrees() const;

protected:
    void contentChanged() override;
    std::vector<SelectableText> selectableTexts() const override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    const TranscriptCellContent::Expandable& line() const;
    void toggle();
    void placeButton();
    void turnChevron(bool animated);

    QVariantAnimation* m_pulse;
    QVariantAnimation* m_chevron;
    qreal m_chevronTarget = 0;
    QAbstractButton* m_button;
    bool m_localIsExpanded = false;
    bool m_isHovering = false;
    ObservableSubscription m_expansion;
};

} // namespace vorlix
