#pragma once

#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/TranscriptItem.h"

#include <QAbstractButton>
#include <QTimer>

#include <string>

namespace vorlix {

// The small buttons of user-edit rows and response footers: a symbol in the status-symbol slot,
// optionally followed by a title, in the secondary colour, padded 8 points across and 4 down;
// the whole padded rectangle takes clicks, and the button dims to half while pressed.
class FeedbackStyleButton : public QAbstractButton {
public:
    static constexpr qreal horizontalPadding = 8;
    static constexpr qreal verticalPadding = 4;
    static constexpr qreal pressedOpacity = 0.5;

    // `showsTitle` false draws the icon only; the title still names the button.
    FeedbackStyleButton(std::string systemImage, const QString& title, bool showsTitle, QWidget* parent);

    void setSymbol(std::string systemImage, const QString& title);
    const std::string& systemImage() const { return m_systemImage; }
    bool showsTitle() const { return m_showsTitle; }
    // What the button draws at now: half while held down, nothing while hidden in place.
    qreal drawOpacity() const;
    void setHiddenInPlace(bool hidden);

    static QSizeF sizeFor(const QString& title, bool showsTitle, const QFont& font);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string m_systemImage;
    bool m_showsTitle;
    bool m_hiddenInPlace = false;
};

// Restores the project to a commit, reapplies one that was undone, or marks the current version
// (drawn invisible in its place and inert). A click sends `rollback`, a press held half a second
// without moving more than 10 points sends `showRollbackOptions`. The rollback goes out once per
// row shown, so repeated presses while the request is on its way ask for nothing more.
class RollbackCommitView final : public FeedbackStyleButton {
public:
    static constexpr int longPressMilliseconds = 500;
    static constexpr qreal longPressSlop = 10;

    explicit RollbackCommitView(QWidget* parent = nullptr);

    static QString title(const TranscriptRollbackControlContent& content);
    static std::string symbol(const TranscriptRollbackControlContent& content);
    static QSizeF sizeFor(const TranscriptRollbackControlContent& content, const QFont& font);

    // A new commit, or a new state of the same one, makes the control ready again.
    void setContent(const TranscriptRollbackControlContent& content, const TranscriptContext& context);
    const TranscriptRollbackControlContent& content() const { return m_content; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void sendRollback();

    TranscriptRollbackControlContent m_content;
    TranscriptContext m_context;
    QTimer m_longPress;
    QPointF m_pressedAt;
    bool m_longPressed = false;
    bool m_sent = false;
};

} // namespace vorlix
