#pragma once

#include <QAbstractButton>

class QHBoxLayout;
class QVariantAnimation;

namespace vorlix {

// A quiet button of the bars around the composer and the transcript: no background until the
// pointer is over it or it is pressed, then a faint rounded one that fades in and out over
// 0.15 s. It adds no padding: its row of children brings its own. Children take no clicks, so
// the whole button does. Main thread.
class ControlBarHoverButton : public QAbstractButton {
public:
    static constexpr int fadeMilliseconds = 150;

    ControlBarHoverButton(qreal cornerRadius, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }
    bool isHovering() const { return m_isHovering; }
    // The background's opacity the style aims at now: 1 while hovered or pressed, else 0.
    qreal targetBackgroundOpacity() const { return m_isHovering || isDown() ? 1 : 0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    void setHovering(bool hovering);
    void fadeTowardsTarget();

    qreal m_cornerRadius;
    bool m_isHovering = false;
    QHBoxLayout* m_row;
    QVariantAnimation* m_fade;
};

// A row of a picker popover: a rounded accent highlight of radius 14, stronger while pressed
// than while hovered, drawn at once. The whole rounded rectangle takes the click. Main thread.
class PopoverPickerRowButton : public QAbstractButton {
public:
    static constexpr qreal cornerRadius = 14;

    explicit PopoverPickerRowButton(QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }
    bool isHovering() const { return m_isHovering; }
    // Pressed wins over hovered.
    static qreal highlightOpacity(bool isPressed, bool isHovering) { return isPressed ? 0.25 : isHovering ? 0.15 : 0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    bool m_isHovering = false;
    QHBoxLayout* m_row;
};

} // namespace vorlix
