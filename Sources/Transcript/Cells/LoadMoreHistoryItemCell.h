#pragma once

#include "Transcript/Cells/TranscriptCell.h"

#include <functional>

namespace vorlix {

// The "Load More" capsule at the top of a transcript with older history. A click asks the
// transcript's owner for it (`loadMoreHistory`) and then runs the list's own action.
class LoadMoreHistoryItemCell final : public TranscriptCell {
public:
    explicit LoadMoreHistoryItemCell(QWidget* parent = nullptr);
    static qreal height(const QFont& font);

    void setAction(std::function<void()> action) { m_action = std::move(action); }
    QAbstractButton* button() const { return m_button; }

protected:
    void contentChanged() override;
    void resizeEvent(QResizeEvent*) override;

private:
    QAbstractButton* m_button;
    std::function<void()> m_action;
};

} // namespace vorlix
