#pragma once

#include "Transcript/Cells/InlineMarkdown.h"
#include "Transcript/Cells/KeptPicture.h"
#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptCell.h"

namespace vorlix {

// The agent's text, inline Markdown drawn through QTextLayout formats; its links open through
// the link opener.
class AssistantTextItemCell final : public TranscriptCell {
public:
    struct Layout {
        InlineMarkdown markdown;
        TextBlock text;
    };

    explicit AssistantTextItemCell(QWidget* parent = nullptr);

    static Layout layout(const TranscriptCellContent::AssistantText& text, qreal width, const QFont& font, const QPalette& palette);
    // The link under `point`, in the cell's coordinates.
    std::optional<QUrl> linkAt(const QPointF& point) const;

protected:
    void contentChanged() override;
    std::vector<SelectableText> selectableTexts() const override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    std::optional<Layout> m_layout;
    // Counts the layouts made, for the kept picture.
    std::uint64_t m_layoutCount = 0;
    KeptPicture m_picture;
};

} // namespace vorlix
