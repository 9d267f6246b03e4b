/*
 * Stacks a panel, a bar and a content widget along one axis and lays clear handles over the parts
 * that can be dragged. Mouse events on a handle go through byGesture to the modifier, which holds
 * the rules, and relayout then reads the new length from it. Changes from outside reach relayout
 * through the callbacks set in the constructor, a change of expansion by way of a slide when the
 * widget is visible. relayout reports the settled length back to the modifier and places the
 * handles last, since they follow the bar.
 */
#include "UIShared/Controls/ResizablePanel.h"

#include "UIShared/Geometry/Geometry.h"
#include "UIShared/Views/AnimationTimingCurve.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace vorlix {

namespace {
constexpr int minimumHandleSize = 8;
}

// A clear hit area over one handle: the drag and the double click of the panel.
class ResizablePanel::Handle : public QWidget {
public:
    Handle(ResizablePanel* panel, QString id) : QWidget(panel), m_owner(panel)
    {
        setObjectName(id);
        setAccessibleName(id.isEmpty() ? QString("Resize") : "Resize " + id);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void refreshCursor()
    {
        auto& modifier = m_owner->m_modifier;
        const bool any = modifier.canGrow() || modifier.canShrink();
        setCursor(!any ? Qt::ArrowCursor : modifier.isVertical() ? Qt::SplitVCursor : Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            // Global coordinates, because the handle moves along with the bar during the drag and
            // a local position would shift under the pointer.
            m_start = event->globalPosition();
            m_dragging = false;
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || !m_start)
            return;
        const QPointF delta = event->globalPosition() - *m_start;
        // A drag begins once the pointer has moved a point.
        if (!m_dragging && distance(*m_start, event->globalPosition()) < 1)
            return;
        m_dragging = true;
        m_owner->byGesture([&] { m_owner->m_modifier.dragChanged(delta.x(), delta.y()); });
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_start.reset();
        if (m_dragging) {
            m_dragging = false;
            m_owner->byGesture([&] { m_owner->m_modifier.dragEnded(); });
        }
    }
    // Qt sends the second press of a double click here instead of to mousePressEvent, so m_start
    // stays empty and moving on with the button held starts no drag.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_owner->byGesture([&] { m_owner->m_modifier.doubleClicked(); });
    }

private:
    ResizablePanel* m_owner;
    std::optional<QPointF> m_start;
    bool m_dragging = false;
};

ResizablePanel::ResizablePanel(ResizablePanelModifier::Edge edge, QWidget* content, QWidget* panel, QWidget* bar, std::optional<Binding<double>> length,
    std::optional<Binding<bool>> isExpanded, ResizablePanelModifier::Options options, QWidget* parent)
    : QWidget(parent), m_modifier(edge, std::move(length), std::move(isExpanded), options), m_content(content), m_panel(panel), m_bar(bar)
{
    for (auto* child : { m_content, m_panel, m_bar })
        child->setParent(this);
    // The effect has to be in place before the first relayout, which sets its opacity.
    m_bar->setGraphicsEffect(new QGraphicsOpacityEffect(m_bar));
    m_modifier.length().setOnChange([this] { relayout(); });
    m_modifier.isExpanded().setOnChange([this] { expansionChanged(); });
    relayout();
}

ResizablePanel::~ResizablePanel() = default;

template<class Change>
void ResizablePanel::byGesture(Change&& change)
{
    // The flag makes expansionChanged skip the slide if the change flips the expansion. The
    // relayout below picks up what fires no callback, such as a new translation.
    QScopedValueRollback inGesture(m_inGesture, true);
    std::forward<Change>(change)();
    relayout();
}

void ResizablePanel::expansionChanged()
{
    // A slide still under way gives way to the newer change.
    if (m_animation)
        m_animation->stop();
    // stop() before the end does not emit finished, so the sliding length is cleared here.
    m_animatedLength.reset();
    if (m_inGesture || !m_modifier.options().isEnabled || !isVisible()) {
        relayout();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(expansionMilliseconds);
    animation->setEasingCurve(systemEaseInOut());
    // Starts from what is on screen: a 200-point panel caught at 120 while opening closes from 120
    // rather than jumping to 200 first.
    animation->setStartValue(static_cast<double>(m_shownLength));
    animation->setEndValue(m_modifier.isExpanded().value() ? m_modifier.effectiveLength() : 0.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_animatedLength = value.toDouble();
        relayout();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        m_animatedLength.reset();
        relayout();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ResizablePanel::addGestureTarget(QWidget* target, const QString& id)
{
    m_targets.push_back({ target, id });
    relayout();
}

std::vector<QWidget*> ResizablePanel::handles() const
{
    return { m_handles.begin(), m_handles.end() };
}

double ResizablePanel::barThickness() const
{
    // A plain QWidget has an invalid size hint of -1, so a bar that only sets a minimum height of
    // 1 still counts as 1 thick.
    const QSize hint = m_bar->sizeHint().expandedTo(m_bar->minimumSize());
    return m_modifier.isVertical() ? hint.height() : hint.width();
}

QSize ResizablePanel::sizeHint() const
{
    return m_content->sizeHint().expandedTo(QSize(200, 150));
}

void ResizablePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ResizablePanel::relayout()
{
    // Writing the measured length below can come back through the length callback; that inner call
    // ends here.
    if (m_layingOut)
        return;
    QScopedValueRollback guard(m_layingOut, true);
    const bool vertical = m_modifier.isVertical();
    const bool enabled = m_modifier.options().isEnabled;
    const int total = vertical ? height() : width();
    const int across = vertical ? width() : height();
    const int bar = enabled ? static_cast<int>(barThickness()) : 0;
    const bool shown = m_modifier.isShown();
    const bool sliding = m_animatedLength.has_value();
    const double wanted = sliding ? *m_animatedLength : shown ? m_modifier.effectiveLength() : 0;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // With a total of 300 and a bar of 8, a wanted 400 gives a panel of 292 and no content.
    const int panel = std::clamp(static_cast<int>(std::lround(wanted)), 0, std::max(0, total - bar));
    m_shownLength = panel;
    const int content = std::max(0, total - bar - panel);

    // Along the axis: panel, bar, content from the panel's own edge.
    const bool fromStart = m_modifier.edge() == ResizablePanelModifier::Edge::Top || m_modifier.edge() == ResizablePanelModifier::Edge::Leading;
    auto place = [&](QWidget* widget, int start, int length) {
        const QRect r = vertical ? QRect(0, start, across, length) : QRect(start, 0, length, across);
        widget->setGeometry(isRightToLeft() && !vertical ? QStyle::visualRect(layoutDirection(), rect(), r) : r);
    };
    if (fromStart) {
        place(m_panel, 0, panel);
        place(m_bar, panel, bar);
        place(m_content, panel + bar, content);
    } else {
        place(m_content, 0, content);
        place(m_bar, content, bar);
        place(m_panel, content + bar, panel);
    }
    // While the panel collapses, shown is already false and sliding keeps it visible until the
    // slide ends.
    m_panel->setVisible((shown || sliding) && panel > 0);
    m_bar->setVisible(enabled);
    // A hairline bar goes with its panel; a thicker bar stays.
    static_cast<QGraphicsOpacityEffect*>(m_bar->graphicsEffect())->setOpacity(bar <= 1 && !shown ? 0.0 : 1.0);
    if (shown && !sliding)
        m_modifier.measuredLengthChanged(panel);
    placeHandles();
}

void ResizablePanel::placeHandles()
{
    std::vector<Target> targets;
    // Targets destroyed since they were added drop out here; with none left the bar is the handle
    // again.
    for (const auto& target : m_targets) {
        if (target.widget)
            targets.push_back(target);
    }
    if (targets.empty())
        targets.push_back({ m_bar, QString() });
    while (m_handles.size() > targets.size()) {
        delete m_handles.back();
        m_handles.pop_back();
    }
    while (m_handles.size() < targets.size())
        m_handles.push_back(new Handle(this, targets[m_handles.size()].id));
    const bool enabled = m_modifier.options().isEnabled;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto* handle = m_handles[i];
        handle->setObjectName(targets[i].id);
        // mapTo needs a target that lies inside this widget.
        const QRect area(targets[i].widget->mapTo(this, QPoint(0, 0)), targets[i].widget->size());
        const QSize size(std::max(minimumHandleSize, area.width()), std::max(minimumHandleSize, area.height()));
        // A bar 1 wide at x 200 gets a hit area 8 wide, from 197 to 204.
        QRect hit(QPoint(0, 0), size);
        hit.moveCenter(area.center());
        handle->setGeometry(hit);
        handle->setVisible(enabled);
        // Handles are siblings of the panel, bar and content, and must lie above them to get the
        // mouse.
        handle->raise();
        handle->refreshCursor();
    }
}

} // namespace vorlix
