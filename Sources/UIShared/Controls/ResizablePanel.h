#pragma once

#include "UIShared/Controls/ResizablePanelModifier.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

namespace vorlix {

// A view with a panel at one edge that the user resizes by dragging the bar between them,
// collapses and brings back by dragging (when collapsible) and toggles by double-clicking.
// The bar is the handle unless parts of it are named as handles; every handle takes at least
// 8 × 8 points around its centre and shows the split cursor of the panel's axis. A change of
// expansion made by the caller slides the panel in or out over 0.25 s; one made on a handle
// takes effect at once. Main thread.
class ResizablePanel : public QWidget {
    Q_OBJECT
public:
    ResizablePanel(ResizablePanelModifier::Edge edge, QWidget* content, QWidget* panel, QWidget* bar, std::optional<Binding<double>> length,
        std::optional<Binding<bool>> isExpanded, ResizablePanelModifier::Options options, QWidget* parent = nullptr);
    ~ResizablePanel() override;

    // Marks a part of the bar (or of the content or panel) as a drag handle of this panel.
    void addGestureTarget(QWidget* target, const QString& id);

    ResizablePanelModifier& modifier() { return m_modifier; }
    // The hit areas over the handles, in declaration order.
    std::vector<QWidget*> handles() const;

    QSize sizeHint() const override;
    static constexpr int expansionMilliseconds = 250;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Handle;
    void relayout();
    void placeHandles();
    void expansionChanged();
    // Runs a change the user made on a handle, which takes effect without animation.
    template<class Change>
    void byGesture(Change&& change);
    double barThickness() const;

    ResizablePanelModifier m_modifier;
    QWidget* m_content;
    QWidget* m_panel;
    QWidget* m_bar;
    struct Target {
        QPointer<QWidget> widget;
        QString id;
    };
    std::vector<Target> m_targets;
    std::vector<Handle*> m_handles;
    bool m_layingOut = false;
    bool m_inGesture = false;
    int m_shownLength = 0;
    // While the caller's change of expansion animates, the panel's length on screen.
    std::optional<double> m_animatedLength;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace vorlix
