#pragma once

#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptCell.h"

namespace vorlix {

// A user's text in a bubble at the trailing edge, shown exactly as typed, with the red error
// button after it when the message failed.
class UserTextItemCell final : public TranscriptCell {
public:
    struct Layout {
        QRectF bubble;
        TextBlock text;
        QPointF textAt;
        std::optional<QRectF> errorButton;
        qreal height = 0;
    };

    explicit UserTextItemCell(QWidget* parent = nullptr);

    static Layout layout(const TranscriptCellContent::UserText& text, qreal width, const QFont& font);
    bool isErrorDialogPresented() const { return m_isErrorDialogPresented; }

protected:
    void contentChanged() override;
    std::vector<SelectableText> selectableTexts() const override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void placeButton();
    SymbolButton* m_error;
    bool m_isErrorDialogPresented = false;
};

// The bubble of a user message: the text, padded, on a rounded fill that follows the scheme.
void paintUserBubble(QPainter& painter, const QRectF& bubble, const TextBlock& text, const QPointF& textAt, const QPalette& palette,
    const TextRange& selection = {});

} // namespace vorlix
