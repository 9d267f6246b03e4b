#pragma once

#include "Transcript/Cells/KeptPicture.h"
#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptCell.h"

#include <optional>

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
    void hideEvent(QHideEvent*) override;

private:
    // The layout at the cell's width, made again only when the text, width or font changed:
    // a repaint of a moved or uncovered cell draws what was laid out already.
    const Layout* currentLayout() const;
    void placeButton();
    struct LaidOut {
        TranscriptCellContent::UserText text;
        int width = 0;
        QFont font;
        Layout layout;
    };
    mutable std::optional<LaidOut> m_laidOut;
    // Counts the layouts made, for the kept picture.
    mutable std::uint64_t m_layoutCount = 0;
    KeptPicture m_picture;
    SymbolButton* m_error;
    bool m_isErrorDialogPresented = false;
};

// The bubble of a user message: the text, padded, on a rounded fill that follows the scheme.
void paintUserBubble(QPainter& painter, const QRectF& bubble, const TextBlock& text, const QPointF& textAt, const QPalette& palette,
    const TextRange& selection = {});

} // namespace vorlix
