#pragma once

#include "Transcript/Cells/TranscriptCell.h"

namespace vorlix {

class RollbackCommitView;

// A commit the user made directly: a person symbol with "Edited …", and under it the control
// that restores or reapplies it. An obsolete edit dims its row but not its control, which is
// what the user reaches for then.
class UserEditCell final : public TranscriptCell {
public:
    static constexpr qreal rowSpacing = 8;

    explicit UserEditCell(QWidget* parent = nullptr);
    static qreal height(const TranscriptCellContent::UserEdit& content, qreal width, const QFont& font);

    RollbackCommitView* rollbackControl() const { return m_rollback; }
    qreal summaryOpacity() const;

protected:
    void contentChanged() override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    std::vector<SelectableText> selectableTexts() const override;

private:
    RollbackCommitView* m_rollback;
};

// The buttons under a finished turn: "Thumbs Up" and "Thumbs Down", which ask for the feedback
// sheet of the turn's message, and the rollback control of its commit.
class ResponseFooterCell final : public TranscriptCell {
public:
    static constexpr qreal buttonSpacing = 8;

    explicit ResponseFooterCell(QWidget* parent = nullptr);
    static qreal height(const QFont& font);

    // The buttons shown, in order; the thumbs are named by their titles.
    std::vector<QAbstractButton*> buttons() const;
    RollbackCommitView* rollbackControl() const;

protected:
    void contentChanged() override;
    void resizeEvent(QResizeEvent*) override;

private:
    QAbstractButton* m_thumbsUp;
    QAbstractButton* m_thumbsDown;
    RollbackCommitView* m_rollback;
};

} // namespace vorlix
