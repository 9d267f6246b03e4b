#pragma once

#include <QWidget>

namespace vorlix {

// A top area kept above a bottom area: the bottom view sits at the bottom at its own height,
// and the top view fills from the top down to the bottom view's top edge, never below it (and
// gets no height at all when the bottom view reaches above the container). With no software
// keyboard on this desktop, nothing else moves them. Main thread.
class KeyboardAvoidanceContainer : public QWidget {
    Q_OBJECT
public:
    KeyboardAvoidanceContainer(QWidget* topContent, QWidget* bottomContent, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();

    QWidget* m_top;
    QWidget* m_bottom;
};

} // namespace vorlix
