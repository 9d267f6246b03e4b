#pragma once

#include "Transcript/Cells/TranscriptCell.h"

class QPushButton;

namespace vorlix {

// "Set Up" and "Cancel" under a waiting App Store Connect set-up: each press answers the request
// through the transcript's handler. The buttons stay as they are until the request goes away,
// so a second press answers again.
class ASCSetupPromptItemCell final : public TranscriptCell {
public:
    struct Layout {
        QRectF setUp;
        QRectF cancel;
        qreal height = 0;
    };

    explicit ASCSetupPromptItemCell(QWidget* parent = nullptr);
    static Layout layout(const QFont& font);

    QPushButton* setUpButton() const { return m_setUp; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void contentChanged() override;
    void resizeEvent(QResizeEvent*) override;

private:
    void answer(bool approved) const;

    QPushButton* m_setUp;
    QPushButton* m_cancel;
};

} // namespace vorlix
