/*
 * Works out the panel's length from the stored one or, during a drag, from where the drag began
 * plus how far it has moved. The first dragChanged creates the gesture; the layout reports the
 * real length through measuredLengthChanged, and the next move uses it to tell whether the panel
 * is stuck. dragEnded drops the gesture, and the last stored length stands.
 */
#include "UIShared/Controls/ResizablePanelModifier.h"

#include <algorithm>

namespace vorlix {

ResizablePanelModifier::ResizablePanelModifier(Edge edge, std::optional<Binding<double>> length, std::optional<Binding<bool>> isExpanded, Options options)
    : m_edge(edge), m_length(std::move(length), 0.0), m_isExpanded(std::move(isExpanded), true), m_options(options)
{
}

double ResizablePanelModifier::effectiveLength() const
{
    if (!m_isExpanded.value())
        return 0;
    // The translation is added to the length at the start, since m_length is overwritten with
    // measured values as the drag goes on.
    double requested = m_gesture ? m_gesture->initialLength + m_gesture->translation : m_length.value();
    requested = std::max(requested, minimum());
    if (m_options.maxLength)
        requested = std::min(requested, *m_options.maxLength);
    return requested;
}

bool ResizablePanelModifier::canShrink() const
{
    if (!m_isExpanded.value())
        return false;
    if (m_options.isCollapsible)
        return true;
    return m_length.value() > minimum();
}

bool ResizablePanelModifier::canGrow() const
{
    if (!m_isExpanded.value())
        return m_options.isCollapsible;
    if (m_options.maxLength)
        return m_length.value() < *m_options.maxLength;
    // Without a maximum the panel grows until the layout gives it no more room, which shows as
    // an outward drag that no longer changes its measured length.
    const bool stoppedOutward = m_gesture && m_gesture->translation > 0 && m_gesture->initialLength + m_gesture->translation - minimum() >= 1
        && m_gesture->isPhysicallyStopped;
    return !stoppedOutward;
}

void ResizablePanelModifier::dragChanged(double deltaX, double deltaY)
{
    const bool created = !m_gesture;
    if (created)
        m_gesture = ResizeGestureState { m_isExpanded.value() ? m_length.value() : 0, 0, m_length.value(), false };
    double translation = isVertical() ? deltaY : deltaX;
    // Moving the bar away from the panel's own edge grows it.
    if (m_edge == Edge::Bottom || m_edge == Edge::Trailing)
        translation = -translation;
    if (!created && translation != m_gesture->translation) {
        // Stopped means that the previous move left the measured length as it was.
        m_gesture->isPhysicallyStopped = m_length.value() == m_gesture->lastMeasuredLength;
        m_gesture->lastMeasuredLength = m_length.value();
    }
    m_gesture->translation = translation;
    if (m_options.isCollapsible) {
        // With a minimum of 200 the threshold is 100: a drag from 200 by -120 gives 80 and
        // collapses, by -90 gives 110 and stays expanded, shown at 200.
        const double threshold = m_options.minLength ? *m_options.minLength / 2 : 4;
        const bool expanded = m_gesture->initialLength + m_gesture->translation >= threshold;
        if (m_isExpanded.value() != expanded)
            m_isExpanded.setValue(expanded);
    }
}

void ResizablePanelModifier::measuredLengthChanged(double measured)
{
    // Outside a drag, a squeezed layout must not overwrite the length asked for.
    if (m_gesture && m_length.value() != measured)
        m_length.setValue(measured);
}

void ResizablePanelModifier::doubleClicked()
{
    if (m_options.isCollapsible) {
        m_isExpanded.setValue(!m_isExpanded.value());
        return;
    }
    // With a range of 100 to 300, 250 goes to 300 and 300 to 100; without a maximum nothing
    // happens.
    if (m_isExpanded.value() && m_options.maxLength)
        m_length.setValue(m_length.value() >= *m_options.maxLength ? minimum() : *m_options.maxLength);
}

} // namespace vorlix
